#include "theme/ui/plain_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QTextLine>
#include <QTextOption>

#include <cmath>
#include <utility>

namespace {

// The widest line a text that does not wrap is given: wider than any text.
constexpr qreal unwrappedLineWidth = 0x01000000;

// The text as a label draws it: a line break starts a new line, a carriage return is a space.
QString drawnText(const QString &text)
{
    QString drawn = text;
    for (QChar &c : drawn) {
        if (c == u'\r')
            c = u' ';
        else if (c == u'\n')
            c = QChar::LineSeparator;
    }
    return drawn;
}

// Whether every character runs left to right or has no direction of its own, so the lines are laid out the same
// whether or not the directions of the text are looked at (QLabel measures without them and draws with them), and
// the text has no tab, which QLabel spaces out to its own stops.
bool laidOutPlainly(const QString &text)
{
    for (const char32_t c : text.toUcs4()) {
        switch (QChar::direction(c)) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirLRI:
        case QChar::DirFSI:
        case QChar::DirPDF:
        case QChar::DirPDI: return false;
        default: break;
        }
        if (c == u'\t' || c == 0x9c) // 0x9c marks a text with shorter variants, which QLabel tries in turn
            return false;
    }
    return true;
}

} // namespace

PlainLabel::~PlainLabel() = default;

void PlainLabel::follow() const
{
    Shape now{text(),
              font(),
              alignment(),
              wordWrap(),
              margin(),
              indent(),
              frameWidth(),
              contentsMargins(),
              minimumSize(),
              maximumWidth(),
              textFormat(),
              textInteractionFlags(),
              layoutDirection(),
              logicalDpiX(),
              buddy() != nullptr && text().contains(u'&')};
    if (now == m_shape)
        return;
    if (now.text != m_shape.text || !(now.font == m_shape.font) || now.dpi != m_shape.dpi) {
        m_layout.reset();
        m_plain.reset();
        m_lineWidth = -1;
        m_bottoms.clear();
    }
    m_shape = std::move(now);
    m_hint.reset();
    m_minimumHint.reset();
    m_heights.clear();
}

bool PlainLabel::laysOutItself() const
{
    const Shape &s = m_shape;
    constexpr Qt::TextInteractionFlags selectable =
        Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable;
    if (s.text.isEmpty() || s.format != Qt::PlainText || (s.interaction & selectable) || s.mnemonic
        || s.direction != Qt::LeftToRight || (s.frame != 0 && s.indent < 0) || (s.alignment & Qt::AlignJustify))
        return false;
    if (!m_plain)
        m_plain = laidOutPlainly(s.text);
    if (!*m_plain)
        return false;
    if (!m_layout) {
        m_layout = std::make_unique<QTextLayout>(drawnText(s.text), s.font);
        m_layout->setCacheEnabled(true); // keeps the shaped glyphs when the lines are broken anew
        QTextOption option;
        option.setTextDirection(Qt::LeftToRight);
        option.setAlignment(Qt::AlignLeft); // each line is aligned as it is placed
        m_layout->setTextOption(option);
    }
    return true;
}

void PlainLabel::breakLines(qreal lineWidth) const
{
    if (lineWidth == m_lineWidth)
        return;
    // Beginning a layout throws the shaped glyphs away; once the text is shaped, its lines are cleared and made
    // anew instead. Where Qt refuses a line outside a layout, the layout begins again and shapes again.
    QTextLine line;
    bool begun = m_lineWidth < 0;
    if (!begun) {
        m_layout->clearLayout();
        line = m_layout->createLine();
        begun = !line.isValid();
    }
    if (begun) {
        m_layout->beginLayout();
        line = m_layout->createLine();
    }
    const qreal leading = QFontMetricsF(m_shape.font).leading();
    qreal height = -leading;
    m_bottoms.clear();
    for (; line.isValid(); line = m_layout->createLine()) {
        line.setLineWidth(lineWidth);
        height += leading;
        height = std::ceil(height); // each line starts on a whole pixel
        line.setPosition(QPointF(0, height));
        height += line.ascent() + line.descent();
        m_bottoms.append(height);
    }
    if (begun)
        m_layout->endLayout();
    m_lineWidth = lineWidth;
}

QRectF PlainLabel::textBox(const QRectF &rect, int flags, int *drawnLines) const
{
    breakLines((flags & Qt::TextWordWrap) ? qMax<qreal>(0, rect.width()) : unwrappedLineWidth);
    qreal width = 0;
    qreal height = 0;
    int lines = 0;
    while (lines < m_bottoms.size()) {
        height = m_bottoms[lines];
        width = qMax(width, m_layout->lineAt(lines).naturalTextWidth());
        ++lines;
        // What is drawn stops at the first line that reaches the bottom; the rest would be cut off.
        if (drawnLines && height >= rect.height())
            break;
    }
    if (drawnLines)
        *drawnLines = lines;
    qreal x = 0;
    qreal y = 0;
    if (flags & Qt::AlignBottom)
        y = rect.height() - height;
    else if (flags & Qt::AlignVCenter)
        y = (rect.height() - height) / 2;
    if (flags & Qt::AlignRight)
        x = rect.width() - width;
    else if (flags & Qt::AlignHCenter)
        x = (rect.width() - width) / 2;
    return {rect.x() + x, rect.y() + y, width, height};
}

QSize PlainLabel::sizeForWidth(int width) const
{
    if (minimumWidth() > 0)
        width = qMax(width, minimumWidth());
    const QMargins margins = contentsMargins();
    const QSize contentsMargin(margins.left() + margins.right(), margins.top() + margins.bottom());
    int hextra = 2 * margin();
    int vextra = hextra;
    const QFontMetrics metrics = fontMetrics();
    const int align = int(QStyle::visualAlignment(Qt::LeftToRight, alignment()));
    if (const int m = indent(); m > 0) {
        if (align & (Qt::AlignLeft | Qt::AlignRight))
            hextra += m;
        if (align & (Qt::AlignTop | Qt::AlignBottom))
            vextra += m;
    }
    // Centring would only round the size; measured at the top left.
    const int flags = (align & ~(Qt::AlignVCenter | Qt::AlignHCenter)) | (wordWrap() ? Qt::TextWordWrap : 0);
    const bool tryWidth = width < 0 && wordWrap();
    if (tryWidth)
        width = qMin(metrics.averageCharWidth() * 80, maximumSize().width());
    else if (width < 0)
        width = 2000;
    width -= hextra + contentsMargin.width();
    const auto measure = [&](int w) { return textBox(QRectF(0, 0, w, 2000), flags, nullptr).toAlignedRect(); };
    QRect box = measure(width);
    // A wrapping text would rather be a few lines of half or a quarter of that width than one or two long ones.
    if (tryWidth && box.height() < 4 * metrics.lineSpacing() && box.width() > width / 2)
        box = measure(width / 2);
    if (tryWidth && box.height() < 2 * metrics.lineSpacing() && box.width() > width / 4)
        box = measure(width / 4);
    return (QSize(box.width() + hextra, box.height() + vextra) + contentsMargin).expandedTo(minimumSize());
}

QSize PlainLabel::minimumSizeHint() const
{
    ensurePolished();
    follow();
    if (!laysOutItself())
        return QLabel::minimumSizeHint();
    if (!m_minimumHint) {
        m_hint = sizeForWidth(-1);
        // As high as one line (or the preferred size, if lower), as wide as the widest word.
        QSize least(sizeForWidth(0).width(), sizeForWidth(QWIDGETSIZE_MAX).height());
        least.setHeight(qMin(least.height(), m_hint->height()));
        m_minimumHint = least;
    }
    return *m_minimumHint;
}

QSize PlainLabel::sizeHint() const
{
    ensurePolished();
    follow();
    if (!laysOutItself())
        return QLabel::sizeHint();
    (void)minimumSizeHint(); // makes both
    return *m_hint;
}

int PlainLabel::heightForWidth(int width) const
{
    follow();
    if (const std::optional<int> kept = m_heights.at(width))
        return *kept;
    const int height = laysOutItself() ? sizeForWidth(width).height() : QLabel::heightForWidth(width);
    m_heights.keep(width, height);
    return height;
}

void PlainLabel::paintEvent(QPaintEvent *event)
{
    follow();
    // A disabled label and one drawn by a style sheet take their colours from the style.
    if (!laysOutItself() || !isEnabled() || style()->inherits("QStyleSheetStyle")) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    const int align = int(QStyle::visualAlignment(Qt::LeftToRight, alignment()));
    const int flags = align | (wordWrap() ? Qt::TextWordWrap : 0);
    QRect box = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    if (const int m = indent(); m > 0) {
        if (align & Qt::AlignLeft)
            box.setLeft(box.left() + m);
        if (align & Qt::AlignRight)
            box.setRight(box.right() - m);
        if (align & Qt::AlignTop)
            box.setTop(box.top() + m);
        if (align & Qt::AlignBottom)
            box.setBottom(box.bottom() - m);
    }
    painter.setPen(QPen(palette().brush(foregroundRole()), painter.pen().widthF()));
    drawText(painter, QRectF(box), flags);
}

void PlainLabel::drawText(QPainter &painter, const QRectF &rect, int flags) const
{
    int lines = 0;
    const QRectF text = textBox(rect, flags, &lines);
    const bool clip = !rect.contains(text);
    if (clip) {
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    for (int i = 0; i < lines; ++i) {
        const QTextLine line = m_layout->lineAt(i);
        qreal x = 0;
        if (flags & Qt::AlignRight)
            x = rect.width() - line.horizontalAdvance();
        else if (flags & Qt::AlignHCenter)
            x = (rect.width() - line.horizontalAdvance()) / 2;
        line.draw(&painter, QPointF(rect.x() + x, text.y()));
    }
    if (clip)
        painter.restore();
}

bool PlainLabel::drawFitting(QPainter &painter, const QRect &rect, int flags) const
{
    follow();
    if (!laysOutItself() || (flags & Qt::TextWordWrap) || m_shape.text.front().isSpace()
        || m_shape.text.back().isSpace())
        return false;
    breakLines(unwrappedLineWidth);
    // Short of the width by a pixel, so that no rounding of the advances could have cut it.
    if (m_bottoms.size() != 1 || m_layout->lineAt(0).naturalTextWidth() > rect.width() - 1)
        return false;
    drawText(painter, QRectF(rect), flags);
    return true;
}

void selectableByPointer(QLabel *label)
{
    label->setAlignment((label->alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop);
    label->setCursor(Qt::IBeamCursor);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}
