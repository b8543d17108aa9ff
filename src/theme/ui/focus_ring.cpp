/*
 * Draws the focus ring, either with a caller's painter or through an overlay child that watches
 * its target's events. Focus changes, resizes and new children all lead to follow(), which refits
 * the overlay, shows or hides it and puts it back on top.
 */
#include "theme/ui/focus_ring.h"

#include "theme/ui/palette.h"

#include <QEvent>
#include <QPainter>

void paintFocusRing(QPainter &painter, const QRectF &box, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(Palette::amber), 1.5));
    painter.setBrush(Qt::NoBrush);
    // Inset by half the 1.5 px pen, so the stroke's outer edge meets the box and is not clipped.
    painter.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), radius, radius);
    painter.restore();
}

FocusFrame *FocusFrame::attach(QWidget *target, qreal radius)
{
    return new FocusFrame(target, radius);
}

FocusFrame::FocusFrame(QWidget *target, qreal radius) : QWidget(target), m_target(target), m_radius(radius)
{
    setObjectName(QStringLiteral("focus-frame"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    target->installEventFilter(this);
    follow();
}

void FocusFrame::follow()
{
    if (!m_target)
        return;
    setGeometry(m_target->rect());
    setVisible(m_target->hasFocus());
    raise();
}

bool FocusFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::Resize:
        // A child added later would stack above the ring, so it has to be raised again.
        case QEvent::ChildAdded: follow(); break;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FocusFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintFocusRing(painter, QRectF(rect()), m_radius);
}
