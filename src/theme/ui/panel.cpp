/*
 * Paints a rounded box behind one child, which a layout insets by the padding.
 */
#include "theme/ui/panel.h"

#include "theme/ui/palette.h"

#include <QPainter>
#include <QVBoxLayout>

Panel::Panel(QWidget *child, int padding, QWidget *parent) : QFrame(parent)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(padding, padding, padding, padding);
    m_layout->setSpacing(0);
    setChild(child);
}

void Panel::setChild(QWidget *child)
{
    // Without this return, passing the current child again would delete it and then add the
    // dangling pointer.
    if (child == m_child)
        return;
    if (m_child) {
        m_layout->removeWidget(m_child);
        delete m_child;
    }
    m_child = child;
    if (m_child)
        m_layout->addWidget(m_child);
}

void Panel::setPadding(int padding)
{
    m_layout->setContentsMargins(padding, padding, padding, padding);
}

void Panel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(Palette::panelBorder), 1));
    painter.setBrush(QColor(Palette::surface));
    // The half-pixel inset keeps the whole 1 px outline inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}
