#pragma once

#include <QFont>
#include <QPalette>
#include <QProxyStyle>

class QApplication;

// The application's one dark theme: the Fusion style under AppStyle, with the palette's colours and the UI font.
// No style sheet for the whole application: every widget under one would be styled through it, at every start.
struct AppTheme {
    QPalette palette;
    QFont font; // uiFont(14)
};

[[nodiscard]] AppTheme appTheme();

// Gives the application the theme: the style (AppStyle over Fusion), palette, font and the amber text cursor. Called
// once by the application at start-up, and by screen tests before they render.
void applyAppTheme(QApplication &app);

// Fusion with the theme's own touches: tooltips after the pointer has rested 600 ms, checkboxes with 3 px
// corners, a grey outline when unchecked and an amber fill with a black mark when checked, no text cursor of its
// own (TextFieldLook paints it amber), thin scroll bars (a rounded handle in the neutral fill on the background
// of what they scroll, without arrow buttons), text fields in the deep background with a rounded outline that is
// amber while focused, tooltips on the surface colour, the text fields' popup menus in the menu colours, and a
// clear button of its own drawing.
class AppStyle final : public QProxyStyle {
    Q_OBJECT
public:
    AppStyle();

    static constexpr int toolTipDelayMs = 600;
    static constexpr int scrollBarWidth = 10;
    // The scroll bar's handle at rest: 4:1 on the surface, 3.3:1 on a menu.
    static constexpr QRgb scrollHandle = 0xFF767B83;

    int styleHint(StyleHint hint, const QStyleOption *option = nullptr, const QWidget *widget = nullptr,
                  QStyleHintReturn *returnData = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contents,
                           const QWidget *widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                         const QWidget *widget = nullptr) const override;
};
