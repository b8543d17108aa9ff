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

// The UI font at a pixel size and weight. Every text of the theme uses this family. The weight is the one of the
// installed faces that the text is drawn in (see drawnWeight): two weights drawn in one face are one font, loaded
// and measured once.
[[nodiscard]] QFont uiFont(int pixelSize = 14, QFont::Weight weight = QFont::Normal);

// Of the weights a family's installed faces have, the one text of the wanted weight is drawn in, chosen as font
// matching chooses it: for 400–500 the wanted weight up to 500, then lighter ones, then heavier; below 400 lighter
// ones first; above 500 heavier ones first. The wanted weight itself when nothing is offered.
[[nodiscard]] int drawnWeight(int wanted, const QList<int> &offered);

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
