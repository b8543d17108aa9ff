/*
 * Paints a rounded card whose frame colour can change, and offers setters that do nothing when the
 * value is already there, so a refresh may call them each time.
 */
#include "console/ui/console_card.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

ConsoleCard::ConsoleCard(QWidget *parent) : QFrame(parent)
{
    // Built with the card as its parent, the layout becomes the card's own layout; callers add
    // their rows through body().
    m_body = new QVBoxLayout(this);
    m_body->setContentsMargins(14, 12, 14, 12);
    m_body->setSpacing(6);
}

void ConsoleCard::setFrameColor(const QColor &color)
{
    if (m_frameColor == color)
        return;
    m_frameColor = color;
    update();
}

void ConsoleCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the outline, so half a pixel of inset keeps the 1 px frame whole
    // inside the widget: at a width of 100 it runs from 0.5 to 99.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(m_frameColor, 1));
    painter.setBrush(QColor(Palette::surface));
    painter.drawRoundedRect(box, 10, 10);
}

void setTextColor(QWidget *widget, const QColor &color)
{
    // A label inside a button draws with the button's text role, so all three are set.
    QPalette palette = widget->palette();
    if (palette.color(QPalette::WindowText) == color && palette.color(QPalette::Text) == color
        && palette.color(QPalette::ButtonText) == color)
        return;
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

void setLabelText(QLabel *label, const QString &text)
{
    if (label->text() != text)
        label->setText(text);
}
