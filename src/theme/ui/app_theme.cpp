#include "theme/ui/app_theme.h"

#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"
#include "theme/ui/text_cursor.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

namespace {

QString styleSheet()
{
    using namespace Palette;
    return QStringLiteral(
               "QToolTip { background-color: %1; color: %2; border: 1px solid %3; padding: 4px 6px; }\n"
               "QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox, QDateEdit, QTimeEdit {"
               " background-color: %4; color: %2; border: 1px solid %3; border-radius: 4px; padding: 4px 6px;"
               " selection-background-color: %5; selection-color: #000000; }\n"
               "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus,"
               " QDateEdit:focus, QTimeEdit:focus { border-color: %5; }\n"
               "QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled { color: %6; }\n"
               "QMenu { background-color: %7; border: 1px solid %8; padding: 4px 0px; }\n"
               "QMenu::item { color: %2; padding: 3px 16px 3px 22px; }\n"
               "QMenu::item:selected { background-color: %9; color: #ffffff; }\n"
               "QMenu::item:disabled { color: %6; }\n"
               "QMenu::separator { height: 1px; background: %10; margin: 5px 0px; }\n")
        .arg(css(surface), css(text), css(controlBorder), css(deepBackground), css(amber), css(greyText), css(menuFill),
             css(menuOutline), css(menuHighlight))
        .arg(css(menuSeparator));
}

} // namespace

AppTheme appTheme()
{
    using namespace Palette;
    QPalette palette;
    auto both = [&palette](QPalette::ColorRole role, QRgb rgb) { palette.setColor(QPalette::All, role, QColor(rgb)); };
    both(QPalette::Window, pageBackground);
    both(QPalette::WindowText, text);
    both(QPalette::Base, deepBackground);
    both(QPalette::AlternateBase, surface);
    both(QPalette::Text, text);
    both(QPalette::BrightText, white);
    both(QPalette::Button, neutralFill);
    both(QPalette::ButtonText, text);
    both(QPalette::Highlight, amber);
    both(QPalette::HighlightedText, black);
    both(QPalette::ToolTipBase, surface);
    both(QPalette::ToolTipText, text);
    both(QPalette::PlaceholderText, greyText);
    both(QPalette::Link, amber);
    both(QPalette::LinkVisited, amber);
    both(QPalette::Light, controlBorder);
    both(QPalette::Midlight, panelBorder);
    both(QPalette::Mid, divider);
    both(QPalette::Dark, deepBackground);
    both(QPalette::Shadow, black);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(greyText));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(greyText));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(greyText));
    return AppTheme{palette, uiFont(14), styleSheet()};
}

void applyAppTheme(QApplication &app)
{
    const AppTheme theme = appTheme();
    QApplication::setStyle(new AppStyle); // the application owns the style
    QApplication::setPalette(theme.palette);
    QApplication::setFont(theme.font);
    app.setStyleSheet(theme.styleSheet);
    app.installEventFilter(new AmberTextCursor(&app));
}

AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{}

int AppStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                        QStyleHintReturn *returnData) const
{
    if (hint == SH_ToolTip_WakeUpDelay)
        return toolTipDelayMs;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

int AppStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight: return 16;
    case PM_TextCursorWidth: return 0; // AmberTextCursor paints it
    default: return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                             const QWidget *widget) const
{
    if (element != PE_IndicatorCheckBox && element != PE_IndicatorItemViewItemCheck) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool enabled = option->state & State_Enabled;
    if (!enabled)
        painter->setOpacity(Palette::disabledButtonOpacity);
    const int side = qMin(option->rect.width(), option->rect.height());
    QRectF box(0, 0, side, side);
    box.moveCenter(QRectF(option->rect).center());
    box.adjust(1, 1, -1, -1);
    const bool checked = option->state & (State_On | State_NoChange);
    if (checked) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(Palette::amber));
        painter->drawRoundedRect(box, 3, 3);
        QPen mark(QColor(Palette::black), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter->setPen(mark);
        painter->setBrush(Qt::NoBrush);
        if (option->state & State_NoChange) {
            painter->drawLine(QPointF(box.left() + box.width() * 0.25, box.center().y()),
                              QPointF(box.right() - box.width() * 0.25, box.center().y()));
        } else {
            QPainterPath path;
            path.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
            path.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
            path.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.30);
            painter->drawPath(path);
        }
    } else {
        painter->setPen(QPen(QColor(Palette::greyText), 1.2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(box.adjusted(0.6, 0.6, -0.6, -0.6), 3, 3);
    }
    painter->restore();
}
