#include "shell/ui/toolbar_button.h"

#include "theme/ui/focus_ring.h"
#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

// The icons are glyphs in the size and weight of the toolbar's title, a font the window draws anyway.
constexpr int iconPixelSize = 16;
constexpr QFont::Weight iconWeight = QFont::Bold;
constexpr int menuMarkPixelSize = 11;
constexpr int sidePadding = 10;
constexpr int menuMarkGap = 3;

} // namespace

ToolbarButton::ToolbarButton(QString icon, const QString &tooltip, bool opensMenu, Action onTap, QWidget *parent)
    : QAbstractButton(parent), m_icon(std::move(icon)), m_opensMenu(opensMenu)
{
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    // Tab reaches it (Space presses it); a click leaves the focus where it was, in the field being typed in.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
    setAction(std::move(onTap));
}

void ToolbarButton::setIcon(const QString &icon)
{
    if (icon == m_icon)
        return;
    m_icon = icon;
    updateGeometry();
    update();
}

void ToolbarButton::setAction(Action onTap)
{
    const bool had = static_cast<bool>(m_action);
    m_action = std::move(onTap);
    // The root view gives the undo buttons their actions again at every refresh; setting the same cursor again
    // costs a round trip to the window system each time, and the look changes only with the tap.
    const bool has = static_cast<bool>(m_action);
    if (has == had && testAttribute(Qt::WA_SetCursor))
        return;
    setEnabled(has);
    setCursor(has ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

QSize ToolbarButton::sizeHint() const
{
    const QFontMetrics icon(uiFont(iconPixelSize, iconWeight));
    int width = sidePadding * 2 + icon.horizontalAdvance(m_icon);
    if (m_opensMenu)
        width += menuMarkGap + QFontMetrics(uiFont(menuMarkPixelSize)).horizontalAdvance(QStringLiteral("▾"));
    return {std::max(width, 36), height};
}

void ToolbarButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ToolbarButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ToolbarButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = box.height() / 2;

    // The pill shows itself only under the pointer or while pressed.
    if (enabled && (isDown() || m_hovered)) {
        QPainterPath pill;
        pill.addRoundedRect(box, radius, radius);
        painter.fillPath(pill, Palette::withOpacity(Palette::white, isDown() ? 0.16 : 0.08));
    }

    if (hasFocus())
        paintFocusRing(painter, QRectF(rect()), radius);

    const QColor colour = enabled ? QColor(Palette::text) : Palette::withOpacity(Palette::text, 0.35);
    painter.setPen(colour);
    painter.setFont(uiFont(iconPixelSize, iconWeight));
    const QFontMetrics icon(painter.font());
    const int iconWidth = icon.horizontalAdvance(m_icon);
    const int markWidth =
        m_opensMenu ? menuMarkGap + QFontMetrics(uiFont(menuMarkPixelSize)).horizontalAdvance(QStringLiteral("▾")) : 0;
    const int left = (width() - iconWidth - markWidth) / 2;
    painter.drawText(QRect(left, 0, iconWidth, height), Qt::AlignCenter, m_icon);
    if (m_opensMenu) {
        painter.setFont(uiFont(menuMarkPixelSize));
        painter.drawText(QRect(left + iconWidth + menuMarkGap, 0, markWidth - menuMarkGap, height), Qt::AlignCenter,
                         QStringLiteral("▾"));
    }
}
