#include "theme/ui/status_dot.h"

#include <QPainter>

StatusDot::StatusDot(int side, QColor color, QWidget *parent) : QWidget(parent), m_color(std::move(color))
{
    setFixedSize(side, side);
}

void StatusDot::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

void StatusDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    // Half a pixel in, so the edge's antialiasing stays inside the square.
    painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}
