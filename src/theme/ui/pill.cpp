/*
 * Draws one line of text and its outline in one colour, at a fixed size measured from the text.
 */
#include "theme/ui/pill.h"

#include "theme/ui/fonts.h"

#include <QPainter>

namespace {
constexpr int sidePadding = 8;
constexpr int verticalPadding = 2;
} // namespace

Pill::Pill(const QString &text, QColor color, QWidget *parent) : QLabel(parent), m_color(color)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(uiFont(11, QFont::Bold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Pill::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    // The colour does not affect the size, so a repaint suffices.
    update();
}

QSize Pill::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Text 30 px wide and 14 px high gives 46 by 20.
    return {metrics.horizontalAdvance(text()) + 2 * sidePadding, metrics.height() + 2 * verticalPadding + 2};
}

void Pill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the height rounds the ends fully: a 20 px high pill has a 19 px box and radius 9.5.
    const qreal radius = box.height() / 2;
    painter.setPen(QPen(m_color, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, radius, radius);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}
