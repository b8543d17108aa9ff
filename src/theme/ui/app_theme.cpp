/*
 * Gives the application its dark look in two parts: a palette and font that widgets take up by
 * themselves, and a proxy style over Fusion that measures and paints the controls which should
 * look different. applyAppTheme installs both, together with the event filter that paints the text
 * cursor. From then on Qt calls the AppStyle overrides during layout and painting; they use the
 * free helpers above them and pass what they don't handle on to Fusion. Measuring and painting
 * share the same insets and paddings, so a change to one must suit the other. The style keeps no
 * state of its own between calls.
 */
#include "theme/ui/app_theme.h"

#include "theme/ui/desk_button.h"
#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"
#include "theme/ui/text_field_look.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextEdit>

#include <algorithm>

namespace {

// A text field's frame: a 1 px outline with 4 px corners, and the room inside it (4 px above and below the text,
// 6 px at the sides), in the deep background; the outline is amber while the field has the keyboard.
constexpr QMargins fieldInset(7, 5, 7, 5);
constexpr qreal fieldRadius = 4;

// Both classes are tried because QPlainTextEdit doesn't derive from QTextEdit. A null widget gives
// false, so callers needn't check for one.
bool isTextBox(const QWidget *widget)
{
    return qobject_cast<const QTextEdit *>(widget) || qobject_cast<const QPlainTextEdit *>(widget);
}

// A line edit with its frame, or a text box that keeps its frame (some draw none).
bool hasFieldFrame(const QStyleOption *option, const QWidget *widget)
{
    const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
    // The cast gives null for a missing option or one of another type; both count as having no
    // frame.
    if (!frame)
        return false;
    // The two kinds report a missing frame differently: a text box through its frame shape, a line
    // edit through a line width of zero.
    if (isTextBox(widget))
        return frame->frameShape != QFrame::NoFrame;
    return frame->lineWidth > 0;
}

// Paints background and outline in one go, so the callers return right after it or leave the
// separate frame element empty; otherwise Fusion would draw its own frame on top.
void drawField(QPainter *painter, const QStyleOption &option)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(QColor(option.state & QStyle::State_HasFocus ? Palette::amber : Palette::controlBorder), 1));
    painter->setBrush(QColor(Palette::deepBackground));
    // A 1 px pen is centred on its path. Half a pixel inwards puts it on whole pixels: in a field
    // 100 px wide the path runs from 0.5 to 99.5 and the line covers 0 to 1 and 99 to 100, sharp
    // and not clipped.
    painter->drawRoundedRect(QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5), fieldRadius, fieldRadius);
    painter->restore();
}

// A 1 px line just inside the box.
void outline(QPainter *painter, const QRect &box, QRgb colour)
{
    painter->save();
    painter->setPen(QColor(colour));
    painter->setBrush(Qt::NoBrush);
    // drawRect with a 1 px pen covers one pixel more than the rectangle's width and height, so a
    // box 10 px wide is passed as 9 to keep the right and bottom lines inside it.
    painter->drawRect(box.adjusted(0, 0, -1, -1));
    painter->restore();
}

// Popup menus of text fields (cut, copy, paste): entries with 22 px before the label and 16 px after it, 3 px
// above and below, highlighted blue; a separator is a 1 px line with 5 px above and below.
constexpr QMargins menuEntryPadding(22, 3, 16, 3);
// 5 + 1 + 5. The height is odd so that the line has a true middle row: in rows 0 to 10, center()
// gives row 5.
constexpr int menuSeparatorHeight = 11;

void drawMenuEntry(QPainter *painter, const QStyleOptionMenuItem &entry)
{
    if (entry.menuItemType == QStyleOptionMenuItem::Separator) {
        painter->fillRect(QRect(entry.rect.left(), entry.rect.center().y(), entry.rect.width(), 1),
                          QColor(Palette::menuSeparator));
        return;
    }
    const bool enabled = entry.state & QStyle::State_Enabled;
    // The menu can select a disabled entry too, for example by keyboard; it then stays grey and
    // without the highlight.
    const bool hovered = enabled && (entry.state & QStyle::State_Selected);
    if (hovered)
        painter->fillRect(entry.rect, QColor(Palette::menuHighlight));
    painter->save();
    painter->setFont(entry.font);
    painter->setPen(QColor(hovered ? Palette::white : enabled ? Palette::text : Palette::greyText));
    const QRect box = entry.rect.marginsRemoved(menuEntryPadding);
    // The menu passes label and shortcut as one string with a tab between them, such as
    // "&Copy\tCtrl+C".
    const qsizetype tab = entry.text.indexOf(u'\t');
    const int flags = Qt::AlignVCenter | Qt::TextShowMnemonic | Qt::TextSingleLine;
    // Without a tab the index is -1, for which left() returns the whole text, so an entry without
    // a shortcut needs no case of its own. TextShowMnemonic turns the "&" into an underline
    // instead of drawing it.
    painter->drawText(box, flags | Qt::AlignLeft, entry.text.left(tab));
    if (tab >= 0)
        painter->drawText(box, flags | Qt::AlignRight, entry.text.mid(tab + 1));
    painter->restore();
}

// The menu gives the label's size and keeps room for the widest shortcut itself; a gap stands before it.
QSize menuEntrySize(const QStyleOptionMenuItem &entry, const QSize &contents)
{
    if (entry.menuItemType == QStyleOptionMenuItem::Separator)
        return {contents.width(), menuSeparatorHeight};
    // A label of 80 by 17 px becomes 118 by 23 with the padding, and 130 by 23 when the entry has
    // a shortcut. drawMenuEntry takes the same padding off again, so both must use
    // menuEntryPadding.
    const int shortcutGap = entry.text.contains(u'\t') ? 12 : 0;
    return contents.grownBy(menuEntryPadding) + QSize(shortcutGap, 0);
}

// Where each part of a scroll bar lies: the handle's length in proportion to the page, at least minimumHandle,
// over the whole length, with no room for arrow buttons.
QRect scrollBarPart(const QStyleOptionSlider &bar, QStyle::SubControl part, int minimumHandle)
{
    const bool horizontal = bar.orientation == Qt::Horizontal;
    const int length = horizontal ? bar.rect.width() : bar.rect.height();
    // Worked out in 64 bits, since the distance between two int limits, and the length times the
    // page step below, can exceed an int.
    const qint64 range = qint64(bar.maximum) - bar.minimum;
    int handle = length;
    // A bar 200 px long with a range of 300 and a page of 100 gets a handle of 200 * 100 / 400 =
    // 50 px. The lower bound is itself capped at the length, because std::clamp needs its low end
    // not above its high end and a bar can be shorter than the minimum handle. With no range the
    // handle fills the bar, and the division is never reached with a sum of zero.
    if (range > 0)
        handle = int(std::clamp<qint64>(qint64(length) * bar.pageStep / (range + bar.pageStep),
                                        std::min(minimumHandle, length), length));
    // The handle travels over the length left beside it. In the example above that is 150 px, so
    // position 150 of 300 starts the handle at 75; the page areas are then 0 to 75 and 125 to 200.
    // upsideDown counts from the far end instead.
    const int start =
        QStyle::sliderPositionFromValue(bar.minimum, bar.maximum, bar.sliderPosition, length - handle, bar.upsideDown);
    auto along = [&](int from, int size) {
        return horizontal ? QRect(bar.rect.left() + from, bar.rect.top(), size, bar.rect.height())
                          : QRect(bar.rect.left(), bar.rect.top() + from, bar.rect.width(), size);
    };
    QRect rect;
    switch (part) {
    case QStyle::SC_ScrollBarGroove: rect = bar.rect; break;
    case QStyle::SC_ScrollBarSlider: rect = along(start, handle); break;
    case QStyle::SC_ScrollBarSubPage: rect = along(0, start); break;
    case QStyle::SC_ScrollBarAddPage: rect = along(start + handle, length - start - handle); break;
    default: return {}; // no arrow buttons, no first and last
    }
    // The parts are laid out from left to right and mirrored here for right-to-left layouts: a 50
    // px handle at the left of a 200 px bar moves to 150. Vertical parts span the full width, so
    // mirroring leaves them where they are.
    return QStyle::visualRect(bar.direction, bar.rect, rect);
}

// A text field's clear button, as Fusion draws it: a white cross on a grey disc, at 16 px and twice that.
QIcon clearButtonIcon()
{
    QIcon icon;
    for (const int side : {16, 32}) {
        QPixmap pixmap(side, side);
        // A new pixmap has undefined contents, so the area around the disc must be cleared first.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // The shapes are given in 16 px units for both sizes; at 32 px the factor is 2 and the
        // disc's radius of 6 becomes 12.
        p.scale(side / 16.0, side / 16.0);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(Palette::menuOutline));
        p.drawEllipse(QPointF(8, 8), 6, 6);
        p.setPen(QPen(QColor(Palette::text), 1.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
        p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
        // Painting has to end before the icon takes its copy of the pixmap.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

AppTheme appTheme()
{
    using namespace Palette;
    QPalette palette;
    // QColor made from a QRgb ignores the alpha byte, so colours set this way are opaque in all
    // three colour groups.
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
    both(QPalette::Link, amber);
    both(QPalette::LinkVisited, amber);
    both(QPalette::Light, controlBorder);
    both(QPalette::Midlight, panelBorder);
    both(QPalette::Mid, divider);
    both(QPalette::Dark, deepBackground);
    both(QPalette::Shadow, black);
    // A field's hint in the text colour at half strength.
    palette.setColor(QPalette::All, QPalette::PlaceholderText, withOpacity(text, 0.5));
    // These must follow the calls to both(), which write the disabled group as well and would
    // overwrite the grey.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(greyText));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(greyText));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(greyText));
    return AppTheme{palette, uiFont(14)};
}

// Meant for one call per application: a second call would replace the style but add another
// TextFieldLook filter beside the first.
void applyAppTheme(QApplication &app)
{
    const AppTheme theme = appTheme();
    QApplication::setStyle(new AppStyle); // the application owns the style
    QApplication::setPalette(theme.palette);
    QApplication::setFont(theme.font);
    // Belongs with the style: AppStyle sets the text cursor's width to 0, so without this filter
    // fields would show no cursor. Installed on the application, it sees the events of the widgets
    // in every window.
    app.installEventFilter(new TextFieldLook(&app));
}

// The proxy takes ownership of the Fusion style created here.
AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{}

int AppStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                        QStyleHintReturn *returnData) const
{
    if (hint == SH_ToolTip_WakeUpDelay)
        return toolTipDelayMs;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

QIcon AppStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option, const QWidget *widget) const
{
    // Drawn rather than looked up: on a desktop the icon theme's search for it alone is a tenth of the start.
    if (standardIcon == SP_LineEditClearButton)
        return clearButtonIcon();
    return QProxyStyle::standardIcon(standardIcon, option, widget);
}

// These values feed Qt's layout and this style's own painting alike: the indicator size gives the
// square that drawPrimitive fills, and the least slider length comes back through subControlRect.
int AppStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight: return 16;
    case PM_TextCursorWidth: return 0; // TextFieldLook paints it
    case PM_ScrollBarExtent: return scrollBarWidth;
    case PM_ScrollBarSliderMin: return 32;
    case PM_ToolTipLabelFrameWidth: return 7; // with the 1 px the label adds, 8 px around the text
    // Keeps the entries clear of the 1 px outline drawn for PE_FrameMenu.
    case PM_MenuPanelWidth: return 1;
    case PM_MenuVMargin: return 4;
    case PM_MenuHMargin: return 0;
    default: return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

void AppStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                           const QWidget *widget) const
{
    // CE_ShapedFrame is asked for by other framed widgets too; those, and text boxes without a
    // frame, go on to Fusion.
    if (element == CE_ShapedFrame && isTextBox(widget) && hasFieldFrame(option, widget)) {
        drawField(painter, *option);
        return;
    }
    if (element == CE_MenuItem) {
        if (const auto *entry = qstyleoption_cast<const QStyleOptionMenuItem *>(option)) {
            drawMenuEntry(painter, *entry);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

QRect AppStyle::subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const
{
    // Qt asks for the inner area of line edits and text boxes through different elements. Each is
    // answered only for its own kind, since hasFieldFrame judges the two by different values.
    if ((element == SE_LineEditContents && !isTextBox(widget))
        || (element == SE_ShapedFrameContents && isTextBox(widget))) {
        if (hasFieldFrame(option, widget))
            return visualRect(option->direction, option->rect, option->rect.marginsRemoved(fieldInset));
    }
    return QProxyStyle::subElementRect(element, option, widget);
}

QSize AppStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contents,
                                 const QWidget *widget) const
{
    // The counterpart of subElementRect: contents of 100 by 20 px make a field of 114 by 30, from
    // which the same inset leaves 100 by 20 at (7, 5). With different insets the text would be cut
    // or sit off centre.
    if (type == CT_LineEdit && hasFieldFrame(option, widget))
        return contents.grownBy(fieldInset);
    if (type == CT_MenuItem) {
        if (const auto *entry = qstyleoption_cast<const QStyleOptionMenuItem *>(option))
            return menuEntrySize(*entry, contents);
    }
    return QProxyStyle::sizeFromContents(type, option, contents, widget);
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                             const QWidget *widget) const
{
    switch (element) {
    case PE_PanelLineEdit:
        // A line edit without a frame is filled from its own palette, so a colour set on that
        // widget still shows.
        if (hasFieldFrame(option, widget))
            drawField(painter, *option);
        else
            painter->fillRect(option->rect, option->palette.base());
        return;
    case PE_FrameLineEdit: return; // in the panel
    case PE_PanelTipLabel:
        painter->fillRect(option->rect, QColor(Palette::surface));
        outline(painter, option->rect, Palette::controlBorder);
        return;
    case PE_PanelMenu: painter->fillRect(option->rect, QColor(Palette::menuFill)); return;
    case PE_FrameMenu: outline(painter, option->rect, Palette::menuOutline); return;
    // Only the two checkbox elements leave the switch and reach the painting below, so checkboxes
    // in lists look the same as those on their own.
    case PE_IndicatorCheckBox:
    case PE_IndicatorItemViewItemCheck: break;
    default: QProxyStyle::drawPrimitive(element, option, painter, widget); return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool enabled = option->state & State_Enabled;
    if (!enabled)
        painter->setOpacity(Palette::disabledButtonOpacity);
    // The largest square that fits, centred in the area. From the usual 16 px indicator, 1 px off
    // each side leaves a box of 14 px.
    const int side = qMin(option->rect.width(), option->rect.height());
    QRectF box(0, 0, side, side);
    box.moveCenter(QRectF(option->rect).center());
    box.adjust(1, 1, -1, -1);
    // A partly checked box (State_NoChange) gets the amber fill as well and differs only in its
    // mark, a dash instead of a tick.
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
            // The tick is given in fractions of the box so that it scales with it: at 14 px it
            // runs from about (3.1, 7.3) down to (5.9, 10.1) and up to (10.9, 4.2).
            QPainterPath path;
            path.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
            path.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
            path.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.30);
            painter->drawPath(path);
        }
    } else {
        painter->setPen(QPen(QColor(Palette::greyText), 1.2));
        painter->setBrush(Qt::NoBrush);
        // Inset by half the 1.2 px pen, so the outline's outer edge meets the edge of the filled
        // box and the size doesn't jump when the box is checked.
        painter->drawRoundedRect(box.adjusted(0.6, 0.6, -0.6, -0.6), 3, 3);
    }
    painter->restore();
}

// QScrollBar finds what the mouse is over through this same method, so the handle that is painted
// and the one that can be dragged stay together.
QRect AppStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl subControl,
                               const QWidget *widget) const
{
    if (control == CC_ScrollBar) {
        if (const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option))
            return scrollBarPart(*bar, subControl, pixelMetric(PM_ScrollBarSliderMin, option, widget));
    }
    return QProxyStyle::subControlRect(control, option, subControl, widget);
}

void AppStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                  const QWidget *widget) const
{
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // On whatever lies under the bar, only the handle, lit more while hovered or held. It is the one sign that a
    // list goes on, so it stands out at least 3:1 from every background of the look (the menu's the lightest).
    if (bar->maximum == bar->minimum)
        return;
    // The handle lights up only when it is itself the active part; the pointer over the empty
    // track leaves it at rest.
    const bool onHandle = (option->activeSubControls & SC_ScrollBarSlider) && (option->state & State_Enabled);
    qreal light = 0;
    // Tested before hovering, because a held handle usually has the pointer over it too and would
    // otherwise get the weaker light.
    if (onHandle && (option->state & State_Sunken))
        light = DeskButton::pressOverlay;
    else if (onHandle && (option->state & State_MouseOver))
        light = DeskButton::hoverOverlay;
    const QColor fill = DeskButton::blendWhite(QColor(scrollHandle), light);
    // Only the painting is inset: the handle looks 6 px thick in the 10 px bar, while the full 10
    // px can be grabbed.
    const QRectF handle = QRectF(subControlRect(control, option, SC_ScrollBarSlider, widget)).adjusted(2, 2, -2, -2);
    // Half the shorter side gives fully round ends, 3 px for a handle 6 px thick.
    const qreal radius = std::min(handle.width(), handle.height()) / 2;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawRoundedRect(handle, radius, radius);
    painter->restore();
}
