/*
 * Sizes and paints the chip through two shared helpers, so the live widget and the drag pixmap
 * look alike for the same text. chipSize adds the padding to the measured text, and paintChip
 * centres the text in the box it is given. Both build the same font themselves: change it in one
 * alone and the text no longer fits its padding.
 */
#include "theme/ui/drag_label.h"

#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"

#include <QPainter>

namespace {
constexpr int sidePadding = 10;
constexpr int verticalPadding = 6;

QSize chipSize(const QString &text)
{
    const QFontMetrics metrics(uiFont(13, QFont::DemiBold));
    return {metrics.horizontalAdvance(text) + 2 * sidePadding, metrics.height() + 2 * verticalPadding};
}

void paintChip(QPainter &painter, const QRectF &box, const QString &text)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(Palette::amber), 1));
    painter.setBrush(QColor(Palette::neutralFill));
    // The half-pixel inset keeps the whole 1 px outline inside the box; on the bare edge, half of
    // it would be clipped.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.setPen(QColor(Palette::text));
    painter.setFont(uiFont(13, QFont::DemiBold));
    painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text);
}
} // namespace

DragLabel::DragLabel(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(uiFont(13, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString DragLabel::textFor(int count, const QString &firstName)
{
    return count == 1 ? firstName : QStringLiteral("%1 songs").arg(count);
}

QPixmap DragLabel::pixmap(const QString &text, qreal devicePixelRatio)
{
    const QSize size = chipSize(text);
    // At ratio 2 a 100 by 30 chip gets 200 by 60 real pixels, yet paintChip still works in 100 by
    // 30.
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintChip(painter, QRectF(QPointF(0, 0), QSizeF(size)), text);
    return pixmap;
}

QSize DragLabel::sizeHint() const
{
    return chipSize(m_text);
}

void DragLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintChip(painter, QRectF(rect()), m_text);
}
