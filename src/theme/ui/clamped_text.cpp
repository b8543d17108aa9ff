#include "setlist/ui/stage_text.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace {
// Room for a few letters, so a squeezed stage still shows the start of a name.
constexpr int leastWidth = 40;
} // namespace

StageText::StageText(int maxLines, QWidget *parent) : QLabel(parent), m_maxLines(maxLines)
{
    setTextFormat(Qt::PlainText);
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Layout checks look for cut text; this one cuts its own on purpose, after its last line.
    setProperty("elides", true);
}

QStringList StageText::linesAt(int width) const
{
    const QString all = text();
    QStringList lines;
    if (all.isEmpty() || width <= 0)
        return lines;
    const QFontMetrics metrics(font());
    QTextLayout layout(all, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (m_maxLines > 0 && lines.size() == m_maxLines - 1) {
            // The last line allowed takes the rest of the text, cut with an ellipsis when it doesn't fit.
            const QString rest = all.mid(line.textStart()).trimmed();
            lines << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << all.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

int StageText::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    const int lines = std::max<int>(1, int(linesAt(width - m.left() - m.right()).size()));
    return lines * QFontMetrics(font()).lineSpacing() + m.top() + m.bottom();
}

QSize StageText::sizeHint() const
{
    const int width = std::max(leastWidth, this->width());
    return {leastWidth, heightForWidth(width)};
}

QSize StageText::minimumSizeHint() const
{
    const QMargins m = contentsMargins();
    return {leastWidth, QFontMetrics(font()).lineSpacing() + m.top() + m.bottom()};
}

void StageText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect box = contentsRect();
    const QFontMetrics metrics(font());
    int y = box.top();
    for (const QString &line : linesAt(box.width())) {
        painter.drawText(QRect(box.left(), y, box.width(), metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                         line);
        y += metrics.lineSpacing();
    }
}
