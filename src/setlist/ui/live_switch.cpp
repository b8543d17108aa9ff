/*
 * Shows the link's state as a switch and turns clicks into requests to the link. No on/off state
 * is kept here: toggle() and the painting ask the link, and refresh() copies its state into the
 * word, tooltip and enabled flag. After a change of the link made elsewhere, refresh() has to be
 * called for these to follow.
 */
#include "setlist/ui/live_switch.h"

#include "console/console_link.h"
#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"

#include <QPainter>
#include <QPainterPath>

LiveSwitch::LiveSwitch(ConsoleLink &link, QWidget *parent) : QAbstractButton(parent), m_link(link)
{
    setObjectName(QStringLiteral("live-switch"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, &LiveSwitch::toggle);
    refresh();
}

void LiveSwitch::refresh()
{
    const bool live = m_link.live();
    setText(live ? QStringLiteral("LIVE") : QStringLiteral("SAFE"));
    if (m_link.paused())
        setToolTip(QStringLiteral("The desk link is paused (Console screen)"));
    else if (live)
        setToolTip(QStringLiteral("GO fires the desk. Click for SAFE."));
    else
        setToolTip(QStringLiteral("GO doesn't fire. Click to go LIVE."));
    // Paused while LIVE it stays clickable, so the operator can still go SAFE; only going LIVE is
    // barred.
    setEnabled(!(m_link.paused() && !live));
    update();
}

void LiveSwitch::toggle()
{
    if (m_link.live())
        m_link.stopLive();
    else
        m_link.goLive();
    // Needed even after goLive(), which may have refused.
    refresh();
}

QSize LiveSwitch::sizeHint() const
{
    return {112, 44};
}

void LiveSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool live = m_link.live();
    if (!isEnabled())
        p.setOpacity(Palette::disabledButtonOpacity);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath shape;
    shape.addRoundedRect(track, track.height() / 2, track.height() / 2);
    p.fillPath(shape, live ? QColor(Palette::red) : QColor(Palette::neutralFill));
    // The knob sits on the side the switch is on.
    const qreal d = track.height() - 10;
    // At 112 by 44 the track is 110 by 42 and the knob 32 across: it spans x 74 to 106 when LIVE,
    // 6 to 38 when SAFE.
    const QRectF knob(live ? track.right() - 5 - d : track.left() + 5, track.top() + 5, d, d);
    p.setBrush(live ? QColor(Palette::white) : QColor(Palette::greyText));
    p.setPen(Qt::NoPen);
    p.drawEllipse(knob);
    p.setPen(live ? QColor(Palette::white) : QColor(Palette::text));
    p.setFont(uiFont(16, QFont::Bold));
    const QRectF label = live ? track.adjusted(14, 0, -d - 10, 0) : track.adjusted(d + 10, 0, -14, 0);
    p.drawText(label, Qt::AlignCenter, text());
}
