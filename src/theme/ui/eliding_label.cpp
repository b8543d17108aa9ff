#include "theme/ui/eliding_label.h"

#include <QPainter>

#include <utility>

ElidingLabel::ElidingLabel(const QString &text, QWidget *parent) : PlainLabel(parent)
{
    // Plain text before the text: given with it, the label would first look for markup in it.
    setTextFormat(Qt::PlainText);
    setText(text);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Layout checks look for cut text; this label cuts its own on purpose.
    setProperty("elides", true);
}

void ElidingLabel::setColor(std::optional<QColor> color)
{
    m_color = std::move(color);
    update();
}

void ElidingLabel::setMinimumWidthHint(int width)
{
    m_minimumWidth = width;
    updateGeometry();
}

QSize ElidingLabel::minimumSizeHint() const
{
    return {m_minimumWidth, PlainLabel::minimumSizeHint().height()};
}

void ElidingLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_color.value_or(palette().color(QPalette::WindowText)));
    const QRect box = contentsRect();
    const Qt::Alignment across = alignment() & Qt::AlignHorizontal_Mask;
    const int flags = Qt::AlignVCenter | (across ? across : Qt::AlignLeft);
    if (!drawFitting(painter, box, flags))
        painter.drawText(box, flags, fontMetrics().elidedText(text(), Qt::ElideRight, box.width()));
}
