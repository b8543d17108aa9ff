#include "sync/ui/difference_row_layout.h"

#include "sync/ui/differences_dialog.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace {

constexpr int columnSpacing = 12;
constexpr int rowPadding = 10;
constexpr int lineSpacing = 10;
constexpr int cellSpacing = 2;
constexpr int buttonSpacing = 6;
constexpr int titleLines = 2;
constexpr int subtitleLines = 12;
constexpr int whatLines = 4;
constexpr int noteLines = 4;
// A differing line's mark starts this far left of its text, with a bar this wide.
constexpr int markInset = 6;
constexpr int markBar = 2;
// A value column is never narrower than this, however narrow the window.
constexpr int leastValueWidth = 40;

const QString ellipsis = QStringLiteral("…");

// How a text breaks into lines: our own short words (a note, a label) only between words, a value also inside
// a word too long for its column.
enum class Breaks { words, anywhere };

// The advance of each character of one font, measured once: a text's width is their sum. A thousand rows are
// measured when the table opens, and shaping each text anew is most of that time; at these sizes the sum is the
// shaped width to within a pixel, which the column spacing takes. In a fixed-pitch font it is the shaped width.
class Advances {
public:
    explicit Advances(const QFont &font) : m_metrics(font), m_exact(QFontInfo(font).fixedPitch()) { m_common.fill(-1); }

    [[nodiscard]] qreal of(QStringView text)
    {
        qreal sum = 0;
        for (qsizetype i = 0; i < text.size(); ++i)
            sum += at(text, i);
        return sum;
    }

    // The advance of the character at i; a surrogate pair counts at its first half, its second half as 0.
    [[nodiscard]] qreal at(QStringView text, qsizetype i)
    {
        const QChar c = text[i];
        if (c.unicode() < m_common.size()) {
            qreal &known = m_common[c.unicode()];
            if (known < 0)
                known = m_metrics.horizontalAdvance(QString(c));
            return known;
        }
        if (c.isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate())
            return 0;
        char32_t code = c.unicode();
        qsizetype length = 1;
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, text[i + 1]);
            length = 2;
        }
        auto found = m_cache.constFind(code);
        if (found == m_cache.constEnd())
            found = m_cache.insert(code, m_metrics.horizontalAdvance(text.mid(i, length).toString()));
        return *found;
    }

    // The sum of the advances is the width the text is drawn in: there is nothing to shape it for.
    [[nodiscard]] bool exact() const { return m_exact; }
    [[nodiscard]] const QFontMetricsF &metrics() const { return m_metrics; }

private:
    QFontMetricsF m_metrics;
    bool m_exact;
    // Latin, Greek, Cyrillic, the punctuation and the symbols of most names, looked up without hashing.
    std::array<qreal, 0x2200> m_common{};
    QHash<char32_t, qreal> m_cache;
};

// How far one line of the font follows the one before, as a wrapping label sets them.
qreal stepOf(const QFont &font)
{
    const QFontMetricsF metrics(font);
    const QRectF room(0, 0, 1000, 1000);
    return metrics.boundingRect(room, Qt::TextWordWrap, QStringLiteral("x\nx")).height()
        - metrics.boundingRect(room, Qt::TextWordWrap, QStringLiteral("x")).height();
}

struct Fonts {
    QFont title = uiFont(14, QFont::Bold);
    QFont subtitle = uiFont(12);
    QFont what = uiFont(13, QFont::DemiBold);
    // Values are command lines, numbers and names as the desk has them.
    QFont value = mono(13).font;
    QFont note = uiFont(11);
    QFont button = uiFont(13, QFont::Bold);
    qreal titleStep = stepOf(title);
    qreal subtitleStep = stepOf(subtitle);
    qreal whatStep = stepOf(what);
    qreal valueStep = stepOf(value);
    qreal noteStep = stepOf(note);
    Advances titleAdvances{title};
    Advances subtitleAdvances{subtitle};
    Advances whatAdvances{what};
    Advances valueAdvances{value};
    Advances noteAdvances{note};
    QSize appButton = DeskButton::sizeFor(button, QStringLiteral("App"));
    QSize deskButton = DeskButton::sizeFor(button, QStringLiteral("Desk"));
};

// Made at first use, on the UI thread, the only one that lays out rows.
Fonts &fonts()
{
    static Fonts made;
    return made;
}

// Whether a text whose summed advances come to estimate fits the width. Kerning makes the shaped text a little
// narrower than the sum, so a text just over is measured as shaped.
bool fits(QStringView text, qreal estimate, Advances &advances, qreal width)
{
    if (estimate <= width)
        return true;
    if (advances.exact() || estimate > width * 1.03 + 1)
        return false;
    return advances.metrics().horizontalAdvance(text.toString()) <= width;
}

// One paragraph (no line feed) broken into lines of at most the width, where the line-breaking rules allow,
// greedily; a word wider than a line is broken anywhere or left whole, as asked. Adds at most room lines and
// says whether text was left over.
bool breakParagraph(QStringView paragraph, Advances &advances, qreal width, Breaks breaks, int room, QStringList &lines)
{
    if (fits(paragraph, advances.of(paragraph), advances, width)) {
        lines << paragraph.toString();
        return false;
    }
    std::vector<bool> opportunity(std::size_t(paragraph.size()) + 1, false);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, paragraph.toString());
    for (qsizetype at = finder.toNextBoundary(); at >= 0; at = finder.toNextBoundary())
        opportunity[std::size_t(at)] = true;

    int added = 0;
    qsizetype start = 0;
    qsizetype lastBreak = -1;
    qreal used = 0;
    for (qsizetype i = 0; i < paragraph.size(); ++i) {
        const qreal advance = advances.at(paragraph, i);
        // Blanks at a line's end hang past it, as a text layout lets them.
        if (used + advance > width && i > start && !paragraph[i].isSpace()) {
            const QStringView line = paragraph.mid(start, i - start + 1);
            if (fits(line, used + advance, advances, width)) {
                // Measured as shaped, the line still fits: go on from that width.
                used = advances.metrics().horizontalAdvance(line.toString()) - advance;
            }
        }
        if (used + advance > width && i > start && !paragraph[i].isSpace()) {
            qsizetype end = -1;
            if (lastBreak > start)
                end = lastBreak;
            else if (breaks == Breaks::anywhere)
                end = i;
            if (end > 0) {
                if (added == room)
                    return true;
                lines << paragraph.mid(start, end - start).toString();
                ++added;
                start = end;
                lastBreak = -1;
                used = advances.of(paragraph.mid(start, i - start));
            }
        }
        used += advance;
        if (opportunity[std::size_t(i) + 1] && i + 1 < paragraph.size())
            lastBreak = i + 1;
    }
    if (added == room)
        return true;
    lines << paragraph.mid(start).toString();
    return false;
}

// Lines of a text wrapped at a width, each knowing the paragraph (the text between line feeds) it belongs to.
struct Wrapped {
    QStringList lines;
    std::vector<int> paragraph;
    bool more = false; // text was left over
};

// The paragraphs from the first given on, wrapped at the width: at most room lines. Only as much of a long
// paragraph is looked at as those lines can hold.
Wrapped wrapParagraphs(const QList<QStringView> &paragraphs, qsizetype from, Advances &advances, int width, int room,
                       Breaks breaks)
{
    const qreal lineWidth = std::max(1, width);
    // No glyph of a text font is narrower than this, so a line never holds more characters.
    const qsizetype mostPerLine = qsizetype(lineWidth / 2) + 8;
    Wrapped out;
    for (qsizetype p = from; p < paragraphs.size(); ++p) {
        const int left = room - int(out.lines.size());
        if (left == 0) {
            out.more = true;
            break;
        }
        const QStringView paragraph = paragraphs[p];
        const qsizetype most = mostPerLine * left;
        const bool cut = paragraph.size() > most;
        out.more = breakParagraph(cut ? paragraph.first(most) : paragraph, advances, lineWidth, breaks, left, out.lines)
            || cut;
        out.paragraph.resize(std::size_t(out.lines.size()), int(p));
        if (out.more)
            break;
    }
    return out;
}

// The last line ends in an ellipsis, still within the width.
void endInEllipsis(QStringList &lines, Advances &advances, int width)
{
    if (lines.isEmpty())
        return;
    QString last = advances.metrics().elidedText(lines.last().trimmed() + ellipsis, Qt::ElideRight, std::max(1, width));
    if (!last.endsWith(ellipsis))
        last += ellipsis;
    lines.last() = last;
}

// The text wrapped at the width, each line feed starting a line: at most maxLines lines, the last one cut with an
// ellipsis when more would follow.
QStringList wrapped(const QString &text, Advances &advances, int width, int maxLines, Breaks breaks = Breaks::words)
{
    Wrapped shown = wrapParagraphs(QStringView(text).split(u'\n'), 0, advances, width, maxLines, breaks);
    if (shown.more)
        endInEllipsis(shown.lines, advances, width);
    return shown.lines;
}

int blockHeight(const QStringList &lines, qreal step)
{
    return int(std::ceil(qreal(lines.size()) * step));
}

// Up to this many pairs of lines are compared to find the lines two values share; longer values compare line by
// line at the same places.
constexpr qsizetype mostLinePairs = 1'000'000;

// The lines of a value that are not lines of the other: those outside a longest common subsequence of the two
// values' lines, as a line diff shows them. None are marked when both are one line (the whole value is the
// difference) or when they share no line (marking everything says nothing).
std::vector<bool> differingLines(const QList<QStringView> &lines, const QList<QStringView> &other)
{
    const qsizetype n = lines.size();
    const qsizetype m = other.size();
    std::vector<bool> marked(std::size_t(n), false);
    if (n < 2 && m < 2)
        return marked;
    qsizetype head = 0;
    while (head < n && head < m && lines[head] == other[head])
        ++head;
    qsizetype tail = 0;
    while (tail < n - head && tail < m - head && lines[n - 1 - tail] == other[m - 1 - tail])
        ++tail;
    const qsizetype a = n - head - tail;
    const qsizetype b = m - head - tail;
    qsizetype shared = head + tail;
    std::vector<bool> middle(std::size_t(a), true);
    if (a > 0 && b > 0 && a * b <= mostLinePairs) {
        // table[i][j]: the longest common subsequence of the middles from line i and line j on.
        std::vector<int> table(std::size_t((a + 1) * (b + 1)), 0);
        const auto at = [&table, b](qsizetype i, qsizetype j) -> int & { return table[std::size_t(i * (b + 1) + j)]; };
        for (qsizetype i = a - 1; i >= 0; --i) {
            for (qsizetype j = b - 1; j >= 0; --j)
                at(i, j) =
                    lines[head + i] == other[head + j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
        }
        for (qsizetype i = 0, j = 0; i < a && j < b;) {
            if (lines[head + i] == other[head + j]) {
                middle[std::size_t(i)] = false;
                ++shared;
                ++i;
                ++j;
            } else if (at(i + 1, j) >= at(i, j + 1)) {
                ++i;
            } else {
                ++j;
            }
        }
    } else {
        for (qsizetype i = 0; i < std::min(a, b); ++i) {
            if (lines[head + i] == other[head + i]) {
                middle[std::size_t(i)] = false;
                ++shared;
            }
        }
    }
    if (shared == 0)
        return std::vector<bool>(std::size_t(n), false);
    for (qsizetype i = 0; i < a; ++i)
        marked[std::size_t(head + i)] = middle[std::size_t(i)];
    return marked;
}

// Lines of context shown above the first differing line when the cap leaves out what comes before.
constexpr int contextLines = 2;

// A value as its cell shows it: at most valueLines lines, wrapped at the width, the lines that differ from the
// other value marked. When the first differing line would come too low for the cap, the cell starts a little
// above it, under a line "…" for what is left out above; what is left out below ends the last line in an
// ellipsis.
void showValue(DifferenceRowLayout::Cell &cell, const QString &value, const QString &other, int width)
{
    Fonts &f = fonts();
    constexpr int cap = DeskDifferencesDialog::valueLines;
    const QList<QStringView> paragraphs = QStringView(value).split(u'\n');
    const std::vector<bool> marks = value.contains(u'\n') || other.contains(u'\n')
        ? differingLines(paragraphs, QStringView(other).split(u'\n'))
        : std::vector<bool>(std::size_t(paragraphs.size()), false);
    const auto marksOf = [&marks](const Wrapped &shown) {
        std::vector<bool> out;
        for (const int p : shown.paragraph)
            out.push_back(marks[std::size_t(p)]);
        return out;
    };

    Wrapped top = wrapParagraphs(paragraphs, 0, f.valueAdvances, width, cap, Breaks::anywhere);
    const auto firstMark = std::find(marks.begin(), marks.end(), true);
    const int first = firstMark == marks.end() ? -1 : int(firstMark - marks.begin());
    const auto shownAt = std::find(top.paragraph.begin(), top.paragraph.end(), first);
    // The top of the value shows the first difference with a line after it, or there is none: shown from the top.
    if (!top.more || first < 0 || shownAt - top.paragraph.begin() <= cap - 3) {
        cell.marked = marksOf(top);
        if (top.more)
            endInEllipsis(top.lines, f.valueAdvances, width);
        cell.value = std::move(top.lines);
        return;
    }

    // A few lines above the first difference, from paragraphs short enough to be worth the wrapping.
    QStringList context;
    std::vector<int> contextParagraphs;
    for (int p = first - 1; p >= 0 && int(context.size()) < contextLines; --p) {
        const Wrapped one = wrapParagraphs({paragraphs[p]}, 0, f.valueAdvances, width, contextLines, Breaks::anywhere);
        if (one.more)
            break;
        const int take = std::min(int(one.lines.size()), contextLines - int(context.size()));
        for (int i = int(one.lines.size()) - 1; i >= int(one.lines.size()) - take; --i) {
            context.prepend(one.lines[i]);
            contextParagraphs.insert(contextParagraphs.begin(), p);
        }
    }
    Wrapped from =
        wrapParagraphs(paragraphs, first, f.valueAdvances, width, cap - 1 - int(context.size()), Breaks::anywhere);
    if (from.more)
        endInEllipsis(from.lines, f.valueAdvances, width);
    cell.value = QStringList{ellipsis} + context + from.lines;
    cell.marked.assign(1, false);
    for (const int p : contextParagraphs)
        cell.marked.push_back(marks[std::size_t(p)]);
    const std::vector<bool> rest = marksOf(from);
    cell.marked.insert(cell.marked.end(), rest.begin(), rest.end());
}

DifferenceRowLayout::Cell cellOf(const QString &value, const QString &other, const QString &note, int width)
{
    Fonts &f = fonts();
    DifferenceRowLayout::Cell cell;
    showValue(cell, value, other, width);
    cell.height = blockHeight(cell.value, f.valueStep);
    if (!note.isEmpty()) {
        cell.note = wrapped(note, f.noteAdvances, width, noteLines);
        cell.height += cellSpacing + blockHeight(cell.note, f.noteStep);
    }
    return cell;
}

QStringList wrappedTitle(const QString &title)
{
    return wrapped(title, fonts().titleAdvances, DeskDifferencesDialog::itemWidth - columnSpacing - 4, titleLines,
                   Breaks::anywhere);
}

} // namespace

DifferenceRowLayout DifferenceRowLayout::of(const Texts &row, int width)
{
    Fonts &f = fonts();
    const DifferenceRowLayout::Columns columns = DifferenceRowLayout::columns(width);
    DifferenceRowLayout layout;
    layout.width = width;
    // The ITEM column's height without the title's: the title adds one line or two.
    int itemHeight = 0;
    if (!row.subtitle.isEmpty()) {
        layout.subtitle = wrapped(row.subtitle, f.subtitleAdvances, columns.width[0], subtitleLines);
        itemHeight += cellSpacing + blockHeight(layout.subtitle, f.subtitleStep);
    }
    int top = rowPadding;
    for (const DifferenceLine &line : row.lines) {
        DifferenceRowLayout::Line shown;
        shown.what = wrapped(line.what, f.whatAdvances, columns.width[1], whatLines);
        shown.app = cellOf(line.appValue, line.deskValue, line.appNote, columns.width[2]);
        shown.desk = cellOf(line.deskValue, line.appValue, line.deskNote, columns.width[3]);
        shown.top = top;
        shown.height = std::max({blockHeight(shown.what, f.whatStep), shown.app.height, shown.desk.height});
        top += shown.height + lineSpacing;
        layout.lines.push_back(std::move(shown));
    }
    const int linesHeight = layout.lines.empty() ? 0 : top - lineSpacing - rowPadding;
    const int keepHeight = std::max(f.appButton.height(), f.deskButton.height());
    const int others = std::max(linesHeight, keepHeight);
    // Where even a title of two lines leaves the row as tall as the rest makes it, the title waits for the paint.
    const int mostTitle = int(std::ceil(qreal(titleLines) * f.titleStep));
    if (itemHeight + mostTitle > others) {
        layout.title = wrappedTitle(row.title);
        itemHeight += blockHeight(*layout.title, f.titleStep);
    }
    layout.height = rowPadding + std::max(itemHeight, others) + rowPadding;
    return layout;
}

int DifferenceRowLayout::estimatedHeight(const Texts &row)
{
    const Fonts &f = fonts();
    const auto block = [](const QString &text, int most, qreal step) {
        return int(std::ceil(qreal(std::min<qsizetype>(text.count(u'\n') + 1, most)) * step));
    };
    const auto cell = [&](const QString &value, const QString &note) {
        return block(value, DeskDifferencesDialog::valueLines, f.valueStep)
            + (note.isEmpty() ? 0 : cellSpacing + block(note, noteLines, f.noteStep));
    };
    int itemHeight = block(row.title, 1, f.titleStep);
    if (!row.subtitle.isEmpty())
        itemHeight += cellSpacing + block(row.subtitle, subtitleLines, f.subtitleStep);
    int linesHeight = 0;
    for (const DifferenceLine &line : row.lines) {
        linesHeight += std::max({block(line.what, whatLines, f.whatStep), cell(line.appValue, line.appNote),
                                 cell(line.deskValue, line.deskNote)})
            + lineSpacing;
    }
    if (!row.lines.empty())
        linesHeight -= lineSpacing;
    const int keepHeight = std::max(f.appButton.height(), f.deskButton.height());
    return rowPadding + std::max({itemHeight, linesHeight, keepHeight}) + rowPadding;
}

namespace {

void drawLines(QPainter &painter, const QStringList &lines, const QFont &font, qreal step, QRgb colour, int x, int top)
{
    painter.setFont(font);
    painter.setPen(QColor(colour));
    qreal baseline = top + QFontMetricsF(font).ascent();
    for (const QString &line : lines) {
        painter.drawText(QPointF(x, baseline), line);
        baseline += step;
    }
}

// A value's lines, each that differs from the other side's on an amber tint with an amber bar at its left; a line
// "…" that stands for lines left out in grey.
void drawValue(QPainter &painter, const DifferenceRowLayout::Cell &cell, int x, int top, int width)
{
    Fonts &f = fonts();
    for (std::size_t i = 0; i < cell.marked.size() && i < std::size_t(cell.value.size()); ++i) {
        if (!cell.marked[i])
            continue;
        const int y = top + int(std::floor(qreal(i) * f.valueStep));
        const int height = top + int(std::floor(qreal(i + 1) * f.valueStep)) - y;
        painter.fillRect(QRect(x - markInset, y, width + markInset, height),
                         Palette::withOpacity(Palette::amber, 0.16));
        painter.fillRect(QRect(x - markInset, y, markBar, height), QColor(Palette::amber));
    }
    painter.setFont(f.value);
    qreal baseline = top + QFontMetricsF(f.value).ascent();
    for (const QString &line : cell.value) {
        painter.setPen(QColor(line == ellipsis ? Palette::greyText : Palette::text));
        painter.drawText(QPointF(x, baseline), line);
        baseline += f.valueStep;
    }
}

} // namespace

DifferenceRowLayout::Columns DifferenceRowLayout::columns(int rowWidth)
{
    const int fixed =
        DeskDifferencesDialog::itemWidth + DeskDifferencesDialog::whatWidth + DeskDifferencesDialog::keepWidth;
    const int valueColumn = std::max(leastValueWidth + columnSpacing, (rowWidth - 2 * rowPadding - fixed) / 2);
    Columns columns{};
    const int widths[] = {DeskDifferencesDialog::itemWidth, DeskDifferencesDialog::whatWidth, valueColumn, valueColumn,
                          DeskDifferencesDialog::keepWidth};
    int left = rowPadding;
    for (int i = 0; i < 5; ++i) {
        columns.left[i] = left;
        // Each cell keeps columnSpacing free at its right; KEEP holds the buttons.
        columns.width[i] = i == 4 ? widths[i] : widths[i] - columnSpacing;
        left += widths[i];
    }
    return columns;
}

const QFont &DifferenceRowLayout::valueFont()
{
    return fonts().value;
}

const QStringList &DifferenceRowLayout::shownTitle(const QString &rowTitle) const
{
    if (!title)
        title = wrappedTitle(rowTitle);
    return *title;
}

void DifferenceRowLayout::paintTexts(QPainter &painter, const QRect &box, const QString &rowTitle) const
{
    Fonts &f = fonts();
    const Columns shown = columns(box.width());
    int y = box.top() + rowPadding;
    const QStringList &titleShown = shownTitle(rowTitle);
    drawLines(painter, titleShown, f.title, f.titleStep, Palette::text, box.left() + shown.left[0], y);
    y += blockHeight(titleShown, f.titleStep) + cellSpacing;
    drawLines(painter, subtitle, f.subtitle, f.subtitleStep, Palette::greyText, box.left() + shown.left[0], y);

    for (const Line &line : lines) {
        const int lineTop = box.top() + line.top;
        drawLines(painter, line.what, f.what, f.whatStep, Palette::greyText, box.left() + shown.left[1], lineTop);
        const std::pair<const Cell *, int> cells[] = {{&line.app, 2}, {&line.desk, 3}};
        for (const auto &[cell, column] : cells) {
            const int x = box.left() + shown.left[column];
            drawValue(painter, *cell, x, lineTop, shown.width[column]);
            drawLines(painter, cell->note, f.note, f.noteStep, Palette::greyText, x,
                      lineTop + blockHeight(cell->value, f.valueStep) + cellSpacing);
        }
    }
}

QRect DifferenceRowLayout::buttonRect(const QRect &rowRect, bool useDesk)
{
    Fonts &f = fonts();
    const Columns shown = columns(rowRect.width());
    const int left = rowRect.left() + shown.left[4];
    const int top = rowRect.top() + rowPadding;
    if (!useDesk)
        return {QPoint(left, top), f.appButton};
    return {QPoint(left + f.appButton.width() + buttonSpacing, top), f.deskButton};
}

int DifferenceRowLayout::leastHeight()
{
    const Fonts &f = fonts();
    return 2 * rowPadding + std::max(f.appButton.height(), f.deskButton.height());
}

const QFont &DifferenceRowLayout::buttonFont()
{
    return fonts().button;
}
