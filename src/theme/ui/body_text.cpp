/*
 * Draws plain wrapped text with a line height of its own choosing, which QLabel doesn't offer. One
 * routine, layOut, does both measuring and painting, so the height given to the layouts matches
 * what is drawn. Measured heights are kept per width until the text or font changes.
 */
#include "theme/ui/body_text.h"

#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace {
constexpr int preferredWidth = 400;
} // namespace

BodyText::BodyText(const QString &text, qreal lineHeight, QWidget *parent) : QLabel(parent), m_lineHeight(lineHeight)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int BodyText::linePixels() const
{
    // A font set in points has no pixel size (-1), so its height stands in. A 14 px font at 1.35
    // gives 18.9, rounded to 19; the font's own height is the least, so lines never overlap.
    const int size = font().pixelSize() > 0 ? font().pixelSize() : QFontMetrics(font()).height();
    return qMax(QFontMetrics(font()).height(), int(std::lround(size * m_lineHeight)));
}

int BodyText::layOut(int width, QPainter *painter) const
{
    const QFontMetricsF metrics(font());
    const int line = linePixels();
    // The glyphs sit in the middle of the taller line, as the leading is shared above and below.
    const qreal ascentTop = (line - metrics.height()) / 2.0;
    int top = 0;
    const QStringList paragraphs = text().split(u'\n');
    for (const QString &paragraph : paragraphs) {
        // Each paragraph has its own layout, and an empty one still yields a line, so blank lines
        // keep their height.
        QTextLayout layout(paragraph, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine textLine = layout.createLine(); textLine.isValid(); textLine = layout.createLine()) {
            // Margins can leave no width at all; 1 px keeps the wrapping going.
            textLine.setLineWidth(qMax(1, width));
            textLine.setPosition(QPointF(0, top + ascentTop));
            top += line;
        }
        layout.endLayout();
        if (painter)
            layout.draw(painter, QPointF(0, 0));
    }
    return top;
}

int BodyText::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const int inside = width - margins.left() - margins.right();
    // Heights are kept without margins, so changed margins need no clearing. The line height is
    // set only in the constructor and needs no check.
    if (m_keptText != text() || m_keptFont != font()) {
        m_keptText = text();
        m_keptFont = font();
        m_heights.clear();
    }
    if (const std::optional<int> kept = m_heights.at(inside))
        return *kept + margins.top() + margins.bottom();
    const int height = layOut(inside, nullptr);
    m_heights.keep(inside, height);
    return height + margins.top() + margins.bottom();
}

QSize BodyText::sizeHint() const
{
    return {preferredWidth, heightForWidth(preferredWidth)};
}

QSize BodyText::minimumSizeHint() const
{
    return {80, linePixels()};
}

// Doesn't call QLabel's painting, which would draw the text a second time.
void BodyText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect box = contentsRect();
    painter.translate(box.topLeft());
    layOut(box.width(), &painter);
}
