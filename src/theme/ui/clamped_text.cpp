/*
 * Wraps plain text to a width and limits it to a number of lines, either cutting the end or
 * shortening one named part in the middle. The free functions do the text work, and ClampedText
 * uses them for its height, its tooltip and its painting. The lines are worked out anew at each
 * call from the text, font and width, so nothing kept can go stale.
 */
#include "theme/ui/clamped_text.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace {
// Room for a few letters, so a squeezed column still shows the start of the text.
constexpr int leastWidth = 40;
} // namespace

// Gives each line as a start and length in the text, so a caller can also take everything from a
// line's start onwards. A limit of 0 or less means no limit; otherwise wrapping stops early and
// saves laying out a long rest.
QList<WrappedLine> wrappedLines(const QString &text, const QFont &font, int width, int limit)
{
    QList<WrappedLine> lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.append(WrappedLine{line.textStart(), line.textLength()});
        if (limit > 0 && lines.size() == limit)
            break;
    }
    layout.endLayout();
    return lines;
}

QStringList clampedLines(const QString &text, const QFont &font, int width, int maxLines)
{
    QStringList lines;
    if (text.isEmpty() || width <= 0)
        return lines;
    const QFontMetrics metrics(font);
    for (const WrappedLine &line : wrappedLines(text, font, width, maxLines)) {
        // With two lines allowed and text for four, the first line stands as wrapped and the
        // second gets the text of lines two to four, elided. If the text fits exactly, the rest is
        // just the last line and stays whole.
        if (maxLines > 0 && lines.size() == maxLines - 1) {
            // The last line allowed takes the rest of the text, cut with an ellipsis when it doesn't fit.
            const QString rest = text.mid(line.start).trimmed();
            lines << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.start, line.length).trimmed();
    }
    return lines;
}

QStringList clampedLinesShortening(const QString &text, const QString &part, const QFont &font, int width, int maxLines)
{
    QStringList lines = clampedLines(text, font, width, 0);
    if (maxLines <= 0 || lines.size() <= maxLines)
        return lines;
    // Only the first occurrence of the part is shortened. Without one, the end of the text is cut
    // instead.
    const qsizetype at = part.isEmpty() ? -1 : text.indexOf(part);
    if (at < 0)
        return clampedLines(text, font, width, maxLines);
    const auto shortened = [&](qsizetype keep) {
        // Steps back rather than keep half of a surrogate pair, which would show as a broken
        // character.
        if (keep > 0 && part.at(keep - 1).isHighSurrogate())
            --keep;
        return text.left(at) + part.left(keep).trimmed() + QStringLiteral("…") + text.mid(at + part.size());
    };
    // The most of the part that still fits: more letters never take fewer lines.
    qsizetype fits = -1;
    // A binary search from 0 letters to one less than the whole part, which is known not to fit.
    // For a part of 10 letters of which 5 fit, it tries 4, 7, 5 and 6 and ends with 5.
    for (qsizetype low = 0, high = part.size() - 1; low <= high;) {
        const qsizetype keep = (low + high) / 2;
        if (clampedLines(shortened(keep), font, width, 0).size() <= maxLines) {
            fits = keep;
            low = keep + 1;
        } else {
            high = keep - 1;
        }
    }
    // Even with the part reduced to the ellipsis the text is too long, so the end is cut after
    // all.
    if (fits < 0)
        return clampedLines(text, font, width, maxLines);
    return clampedLines(shortened(fits), font, width, 0);
}

// The ignored horizontal policy lets the label take whatever width there is, instead of asking for
// room for its text.
ClampedText::ClampedText(int maxLines, QWidget *parent) : QLabel(parent), m_maxLines(maxLines)
{
    setTextFormat(Qt::PlainText);
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Layout checks look for cut text; this one cuts its own on purpose, after its last line.
    setProperty("elides", true);
}

void ClampedText::setToolTipWhenCut(bool on)
{
    m_toolTipWhenCut = on;
    updateToolTip();
}

void ClampedText::setMaxLines(int maxLines)
{
    if (maxLines == m_maxLines)
        return;
    m_maxLines = maxLines;
    updateGeometry();
    updateToolTip();
    update();
}

// Leaves the tooltip alone, as isCut measures the full text whatever the shortening.
void ClampedText::setShortening(const QString &part)
{
    if (part == m_shortening)
        return;
    m_shortening = part;
    updateGeometry();
    update();
}

QStringList ClampedText::linesAt(int width) const
{
    return clampedLinesShortening(text(), m_shortening, font(), width, m_maxLines);
}

// Measured on the full text, so a text that fits only because its part was shortened counts as cut
// and gets its tooltip.
bool ClampedText::isCut() const
{
    return m_maxLines > 0 && clampedLines(text(), font(), contentsRect().width(), 0).size() > m_maxLines;
}

int ClampedText::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    // An empty text gives no lines but still takes the height of one.
    const int lines = std::max<int>(1, int(linesAt(width - m.left() - m.right()).size()));
    return lines * QFontMetrics(font()).lineSpacing() + m.top() + m.bottom();
}

QSize ClampedText::sizeHint() const
{
    // The height is worked out for the present width, not for the small width hinted, at which the
    // text would wrap into many more lines.
    const int width = std::max(leastWidth, this->width());
    return {leastWidth, heightForWidth(width)};
}

QSize ClampedText::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    return {leastWidth, QFontMetrics(font()).lineSpacing() + m.top() + m.bottom()};
}

bool ClampedText::event(QEvent *event)
{
    // Text set before the label is shown is caught on showing; another font wraps differently, so
    // the answer may change.
    if (event->type() == QEvent::Show || event->type() == QEvent::FontChange)
        updateToolTip();
    return QLabel::event(event);
}

void ClampedText::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    updateToolTip();
}

void ClampedText::updateToolTip()
{
    // While the switch is on, text that fits clears the tooltip; while it is off, the tooltip
    // isn't touched.
    if (m_toolTipWhenCut)
        setToolTip(isCut() ? text() : QString());
}

void ClampedText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect box = contentsRect();
    const QFontMetrics metrics(font());
    // Only the horizontal alignment is followed, with left as the fallback; lines are stacked from
    // the top at the spacing heightForWidth counts with.
    const Qt::Alignment across = alignment() & Qt::AlignHorizontal_Mask;
    int y = box.top();
    for (const QString &line : linesAt(box.width())) {
        painter.drawText(QRect(box.left(), y, box.width(), metrics.lineSpacing()),
                         (across ? across : Qt::AlignLeft) | Qt::AlignVCenter, line);
        y += metrics.lineSpacing();
    }
}
