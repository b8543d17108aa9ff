#pragma once

#include <QFont>
#include <QPalette>
#include <QProxyStyle>
#include <QString>

class QApplication;

// The application's one dark theme: the Fusion style with the palette's colours, the UI font and one style sheet
// for text fields, tooltips and stock menus.
struct AppTheme {
    QPalette palette;
    QFont font;         // uiFont(14)
    QString styleSheet; // applied to the whole application
};

[[nodiscard]] AppTheme appTheme();

// Gives the application the theme: the style (AppStyle over Fusion), palette, font, style sheet and the amber text
// cursor. Called once by the application at start-up, and by screen tests before they render.
void applyAppTheme(QApplication &app);

// Fusion with the theme's own touches: tooltips after the pointer has rested 600 ms, checkboxes with 3 px
// corners, a grey outline when unchecked and an amber fill with a black mark when checked, and no text cursor of
// its own (AmberTextCursor paints it amber).
class AppStyle final : public QProxyStyle {
    Q_OBJECT
public:
    AppStyle();

    static constexpr int toolTipDelayMs = 600;

    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
};
