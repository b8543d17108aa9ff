#pragma once

#include "theme/ui/palette.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

class QLabel;
class QWidget;

// The UI typeface: "Segoe UI", falling back to "DejaVu Sans" where it is not installed, so every machine that
// runs the tests draws the same text. Sizes are pixel sizes throughout ("14 pt" is setPixelSize(14)).
inline constexpr const char *uiFontFamily = "Segoe UI";

// The UI font at a pixel size and weight. Every text of the theme uses this family.
[[nodiscard]] QFont uiFont(int pixelSize = 14, QFont::Weight weight = QFont::Normal);

// A text style: a font and, optionally, a colour (none: the surrounding text colour).
struct TextStyle {
    QFont font;
    std::optional<QColor> color;

    // Sets the widget's font and, when given, its text colour (QPalette::WindowText and Text).
    void applyTo(QWidget *widget) const;
};

// The monospaced style for numbers, song IDs, versions, command lines and the activity log: "Cascadia Mono",
// then "Consolas", ".SF NS Mono", "Menlo", "DejaVu Sans Mono" and any monospace family.
[[nodiscard]] TextStyle mono(int pixelSize, std::optional<QColor> color = std::nullopt,
                             QFont::Weight weight = QFont::Normal);

// A label for text from the desk, a file or the user: plain text (markup shows as typed, "&" stays an "&"), in
// the given font and colour.
[[nodiscard]] QLabel *plainLabel(const QString &text, const QFont &font = uiFont(),
                                 const QColor &color = QColor(Palette::text), QWidget *parent = nullptr);
