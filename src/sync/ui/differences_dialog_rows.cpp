#include "sync/ui/differences_dialog_rows.h"

#include "sync/ui/differences_dialog.h"
#include "theme/ui/desk_button.h"
#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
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

// The row's title in its lines, wrapped now if the layout left it.
const QStringList &titleOf(const DifferenceRowsModel::Row &row, const DifferenceRowLayout &layout)
{
    if (!layout.title)
        layout.title = wrappedTitle(row.title);
    return *layout.title;
}

DifferenceRowLayout layOut(const DifferenceRowsModel::Row &row, int width)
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

// The row's height were each text as many lines as it has paragraphs (at most as many as its column shows): the
// height of most rows, whose texts fit their columns, found without wrapping any.
int estimatedHeight(const DifferenceRowsModel::Row &row)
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

// Paints a row: the shading of every second row, the line under it, its texts and its two buttons in the look
// the view gives them (hovered, pressed, focused).
class RowDelegate final : public QAbstractItemDelegate {
public:
    using QAbstractItemDelegate::QAbstractItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto *model = static_cast<const DifferenceRowsModel *>(index.model());
        const auto *view = qobject_cast<const DifferenceRowsView *>(option.widget);
        const QRect box = option.rect;
        const DifferenceRowLayout &layout = model->row(index.row()).layoutAt(box.width());
        Fonts &f = fonts();

        painter->save();
        if (index.row() % 2 == 1)
            painter->fillRect(box, Palette::withOpacity(Palette::white, 0.03));
        painter->fillRect(QRect(box.left(), box.bottom(), box.width(), 1), QColor(Palette::divider));

        const DifferenceRowLayout::Columns columns = DifferenceRowLayout::columns(box.width());
        const int top = box.top() + rowPadding;
        int y = top;
        const QStringList &title = titleOf(model->row(index.row()), layout);
        drawLines(*painter, title, f.title, f.titleStep, Palette::text, box.left() + columns.left[0], y);
        y += blockHeight(title, f.titleStep) + cellSpacing;
        drawLines(*painter, layout.subtitle, f.subtitle, f.subtitleStep, Palette::greyText,
                  box.left() + columns.left[0], y);

        for (const DifferenceRowLayout::Line &line : layout.lines) {
            const int lineTop = box.top() + line.top;
            drawLines(*painter, line.what, f.what, f.whatStep, Palette::greyText, box.left() + columns.left[1],
                      lineTop);
            const std::pair<const DifferenceRowLayout::Cell *, int> cells[] = {{&line.app, 2}, {&line.desk, 3}};
            for (const auto &[cell, column] : cells) {
                const int x = box.left() + columns.left[column];
                drawValue(*painter, *cell, x, lineTop, columns.width[column]);
                drawLines(*painter, cell->note, f.note, f.noteStep, Palette::greyText, x,
                          lineTop + blockHeight(cell->value, f.valueStep) + cellSpacing);
            }
        }

        for (const bool useDesk : {false, true}) {
            const DifferenceRowsView::Button button{index.row(), useDesk};
            const bool pressed = view && view->pressed() == button && view->hovered() == button;
            const bool hovered = view && view->hovered() == button;
            const QColor fill = QColor(Palette::neutralFill);
            DeskButton::Look look{pressed       ? DeskButton::blendWhite(fill, DeskButton::pressOverlay)
                                      : hovered ? DeskButton::blendWhite(fill, DeskButton::hoverOverlay)
                                                : fill,
                                  QColor(Palette::text), pressed ? DeskButton::pressedScale : 1.0,
                                  view && view->showsFocusRing() && view->focused() == button};
            DeskButton::paintLook(*painter, QRectF(DifferenceRowsView::buttonRect(box, useDesk)), look, f.button,
                                  useDesk ? QStringLiteral("Desk") : QStringLiteral("App"));
        }
        painter->restore();
    }

    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto *model = static_cast<const DifferenceRowsModel *>(index.model());
        const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
        const int width = view ? view->viewport()->width() : option.rect.width();
        return {width, model->row(index.row()).heightAt(width)};
    }
};

} // namespace

// --- Layout ------------------------------------------------------------------------------------------------------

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

// --- Model -------------------------------------------------------------------------------------------------------

bool DifferenceRowsModel::Row::saysTheSame(const Row &other) const
{
    return key == other.key && title == other.title && subtitle == other.subtitle && lines == other.lines;
}

int DifferenceRowsModel::Row::heightAt(int width) const
{
    if (laidOutAt(width))
        return layout->height;
    if (estimate < 0)
        estimate = estimatedHeight(*this);
    return estimate;
}

const DifferenceRowLayout &DifferenceRowsModel::Row::layoutAt(int width) const
{
    if (!layout || layout->width != width)
        layout = std::make_shared<const DifferenceRowLayout>(layOut(*this, width));
    return *layout;
}

DifferenceRowsModel::DifferenceRowsModel(QObject *parent) : QAbstractListModel(parent)
{}

DifferenceRowsModel::~DifferenceRowsModel() = default;

int DifferenceRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant DifferenceRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row &shown = row(index.row());
    switch (role) {
    case keyRole: return shown.key;
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return shown.title;
    default: return {};
    }
}

void DifferenceRowsModel::reindex()
{
    m_index.clear();
    m_index.reserve(qsizetype(m_rows.size()));
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        m_index.insert(m_rows[i].key, int(i));
}

void DifferenceRowsModel::setRows(std::vector<DifferenceRow> gathered)
{
    std::vector<Row> wanted;
    wanted.reserve(gathered.size());
    QHash<QString, int> wantedIndex;
    wantedIndex.reserve(qsizetype(gathered.size()));
    for (DifferenceRow &row : gathered) {
        wantedIndex.insert(row.key, int(wanted.size()));
        wanted.push_back({std::move(row.key), std::move(row.title), std::move(row.subtitle), std::move(row.lines), {}});
    }

    // Rows gone, and rows that say something else now, leave; runs of them go together, from the end.
    const auto keeps = [&](const Row &row) {
        const auto found = wantedIndex.constFind(row.key);
        return found != wantedIndex.constEnd() && wanted[std::size_t(*found)].saysTheSame(row);
    };
    for (int last = int(m_rows.size()) - 1; last >= 0;) {
        if (keeps(m_rows[std::size_t(last)])) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && !keeps(m_rows[std::size_t(first - 1)]))
            --first;
        beginRemoveRows({}, first, last);
        m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
        endRemoveRows();
        last = first - 1;
    }

    // What stays must stand in the new order; otherwise (rare: an owner reordered its list) all rows are new.
    for (std::size_t i = 1; i < m_rows.size(); ++i) {
        if (wantedIndex.value(m_rows[i - 1].key) > wantedIndex.value(m_rows[i].key)) {
            beginResetModel();
            m_rows = std::move(wanted);
            endResetModel();
            reindex();
            return;
        }
    }

    // The new rows come in between, a run at a time.
    std::size_t at = 0;
    for (std::size_t next = 0; next < wanted.size();) {
        if (at < m_rows.size() && m_rows[at].key == wanted[next].key) {
            ++at;
            ++next;
            continue;
        }
        std::size_t end = next;
        while (end < wanted.size() && (at >= m_rows.size() || m_rows[at].key != wanted[end].key))
            ++end;
        beginInsertRows({}, int(at), int(at + (end - next) - 1));
        m_rows.insert(m_rows.begin() + std::ptrdiff_t(at),
                      std::make_move_iterator(wanted.begin() + std::ptrdiff_t(next)),
                      std::make_move_iterator(wanted.begin() + std::ptrdiff_t(end)));
        endInsertRows();
        at += end - next;
        next = end;
    }
    reindex();
}

// --- View --------------------------------------------------------------------------------------------------------

DifferenceRowsView::DifferenceRowsView(DifferenceRowsModel *model, Clock &clock, Keep keep, int preferredHeight,
                                       int heightAroundIt, QWidget *parent)
    : QAbstractItemView(parent), m_rows(model), m_clock(clock), m_keep(std::move(keep)),
      m_preferredHeight(preferredHeight), m_heightAroundIt(heightAroundIt)
{
    setItemDelegate(new RowDelegate(this));
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setModel(model);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(20);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::TabFocus);
    setMouseTracking(true);
    setTextElideMode(Qt::ElideNone);
    // The page's background, as behind the rest of the dialog's content.
    viewport()->setBackgroundRole(QPalette::Window);

    // Rows scrolled into view are laid out before they are painted.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { layOutInView(); });
    // Rows that come or go leave the rows in view where they are: the row at the top is followed to its new place.
    const auto before = [this] { m_before = placeOf(rowAt(verticalOffset())); };
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, before);
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, before);
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, before);
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first, int last) {
        // A row that went leaves its place to the row after it.
        if (m_before.anchor > last)
            m_before.anchor -= last - first + 1;
        else if (m_before.anchor >= first)
            m_before.anchor = first;
        rowsMoved();
    });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
        if (m_before.anchor >= first)
            m_before.anchor += last - first + 1;
        rowsMoved();
    });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        m_before = {};
        rowsMoved();
    });
    measure();
}

DifferenceRowsModel *DifferenceRowsView::rows() const
{
    return m_rows;
}

int DifferenceRowsView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

QRect DifferenceRowsView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != m_rows || index.row() + 1 >= int(m_tops.size()))
        return {};
    const int top = m_tops[std::size_t(index.row())];
    return {0, top - verticalOffset(), viewport()->width(), m_tops[std::size_t(index.row()) + 1] - top};
}

QModelIndex DifferenceRowsView::indexAt(const QPoint &point) const
{
    if (point.x() < 0 || point.x() >= viewport()->width())
        return {};
    const int row = rowAt(point.y() + verticalOffset());
    return row >= 0 ? m_rows->index(row, 0) : QModelIndex();
}

void DifferenceRowsView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid() || index.model() != m_rows || index.row() + 1 >= int(m_tops.size()))
        return;
    const int row = index.row();
    // Its true height first, so that it is placed whole; a row above the view changes only what is out of sight.
    if (isVisible() && m_width > 0 && !m_rows->row(row).laidOutAt(m_width)) {
        const int before = m_rows->row(row).heightAt(m_width);
        if (m_rows->row(row).layoutAt(m_width).height != before)
            remeasure();
    }
    const int top = m_tops[std::size_t(row)];
    const int height = m_tops[std::size_t(row) + 1] - top;
    const int room = viewport()->height();
    const int value = verticalOffset();
    int to = value;
    switch (hint) {
    case EnsureVisible:
        if (top < value)
            to = top;
        else if (top + height > value + room)
            to = std::min(top, top + height - room);
        break;
    case PositionAtTop: to = top; break;
    case PositionAtBottom: to = top + height - room; break;
    case PositionAtCenter: to = top + (height - room) / 2; break;
    }
    {
        const QScopedValueRollback placing(m_placing, true);
        verticalScrollBar()->setValue(to);
    }
    layOutInView(row);
}

void DifferenceRowsView::doItemsLayout()
{
    measure();
    QAbstractItemView::doItemsLayout();
    layOutInView();
}

void DifferenceRowsView::updateGeometries()
{
    QScrollBar *bar = verticalScrollBar();
    const int room = viewport()->height();
    bar->setPageStep(room);
    bar->setRange(0, std::max(0, m_tops.back() - room));
    QAbstractItemView::updateGeometries();
}

void DifferenceRowsView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QRect area = event->rect();
    const int first = rowAt(std::max(0, area.top() + verticalOffset()));
    if (first < 0)
        return;
    int last = rowAt(area.bottom() + verticalOffset());
    if (last < 0)
        last = m_rows->rowCount() - 1;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = m_rows->index(row, 0);
        option.rect = visualRect(index);
        itemDelegate()->paint(&painter, option, index);
    }
    // Once the rows in view are on screen, the others are laid out between turns of the event loop, so that the
    // scroll range comes to be their true height: a few at once, many after a pause, so that what the operator
    // does first comes first.
    const int left = m_rows->rowCount() - m_restFrom;
    if (left > 0)
        scheduleRest(left <= fewRows ? 0 : restPause);
}

QRect DifferenceRowsView::buttonRect(const QRect &rowRect, bool useDesk)
{
    Fonts &f = fonts();
    const DifferenceRowLayout::Columns columns = DifferenceRowLayout::columns(rowRect.width());
    const int left = rowRect.left() + columns.left[4];
    const int top = rowRect.top() + rowPadding;
    if (!useDesk)
        return {QPoint(left, top), f.appButton};
    return {QPoint(left + f.appButton.width() + buttonSpacing, top), f.deskButton};
}

QRect DifferenceRowsView::keepButton(const QString &key, bool useDesk)
{
    const int row = rows()->rowOf(key);
    if (row < 0)
        return {};
    const QModelIndex index = model()->index(row, 0);
    scrollTo(index, QAbstractItemView::EnsureVisible);
    return buttonRect(visualRect(index), useDesk);
}

DifferenceRowsView::Button DifferenceRowsView::buttonAt(const QPoint &point) const
{
    const QModelIndex index = indexAt(point);
    if (!index.isValid())
        return {};
    const QRect row = visualRect(index);
    for (const bool useDesk : {false, true}) {
        if (buttonRect(row, useDesk).contains(point))
            return {index.row(), useDesk};
    }
    return {};
}

void DifferenceRowsView::repaintRow(int row)
{
    if (row >= 0 && row < model()->rowCount())
        viewport()->update(visualRect(model()->index(row, 0)));
}

void DifferenceRowsView::setHovered(Button button)
{
    if (button == m_hovered)
        return;
    repaintRow(m_hovered.row);
    m_hovered = button;
    repaintRow(m_hovered.row);
    if (m_hovered.row >= 0)
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
}

void DifferenceRowsView::setPressed(Button button)
{
    if (button == m_pressed)
        return;
    repaintRow(m_pressed.row);
    m_pressed = button;
    repaintRow(m_pressed.row);
}

void DifferenceRowsView::focusButton(Button button)
{
    repaintRow(m_focused.row);
    m_focused = button;
    m_focusedKey = button.row >= 0 ? rows()->row(button.row).key : QString();
    if (button.row >= 0) {
        scrollTo(model()->index(button.row, 0), QAbstractItemView::EnsureVisible);
        repaintRow(button.row);
    }
}

void DifferenceRowsView::press(Button button)
{
    if (button.row < 0 || button.row >= model()->rowCount() || !m_keep)
        return;
    const QString key = rows()->row(button.row).key;
    // Copied: the choice may close the dialog and so end this view.
    const Keep keep = m_keep;
    keep(key, button.useDesk);
}

void DifferenceRowsView::reserveScrollBar()
{
    // No row is shorter than its buttons with the padding around them.
    const Fonts &f = fonts();
    const int leastRow = 2 * rowPadding + std::max(f.appButton.height(), f.deskButton.height());
    const int room = isVisible() ? viewport()->height() : m_preferredHeight;
    const Qt::ScrollBarPolicy policy =
        qint64(model()->rowCount()) * leastRow > room ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded;
    if (policy != verticalScrollBarPolicy())
        setVerticalScrollBarPolicy(policy);
}

void DifferenceRowsView::measure()
{
    const int count = m_rows->rowCount();
    m_tops.resize(std::size_t(count) + 1);
    int top = 0;
    for (int row = 0; row < count; ++row) {
        m_tops[std::size_t(row)] = top;
        top += m_rows->row(row).heightAt(m_width);
    }
    m_tops[std::size_t(count)] = top;
}

int DifferenceRowsView::rowAt(int y) const
{
    if (y < 0 || y >= m_tops.back())
        return -1;
    return int(std::upper_bound(m_tops.begin(), m_tops.end(), y) - m_tops.begin()) - 1;
}

DifferenceRowsView::Place DifferenceRowsView::placeOf(int anchor) const
{
    const QScrollBar *bar = verticalScrollBar();
    const bool atEnd = bar->maximum() > 0 && bar->value() >= bar->maximum();
    if (anchor < 0 || anchor + 1 >= int(m_tops.size()))
        return {atEnd, -1, 0};
    return {atEnd, anchor, m_tops[std::size_t(anchor)] - bar->value()};
}

void DifferenceRowsView::restore(const Place &place)
{
    QScrollBar *bar = verticalScrollBar();
    const QScopedValueRollback placing(m_placing, true);
    updateGeometries();
    if (place.atEnd)
        bar->setValue(bar->maximum());
    else if (place.anchor >= 0 && place.anchor < m_rows->rowCount())
        bar->setValue(m_tops[std::size_t(place.anchor)] - place.inView);
}

bool DifferenceRowsView::keepingPlace(int anchor, const std::function<bool()> &layOutSome)
{
    const Place before = placeOf(anchor);
    if (!layOutSome())
        return false;
    measure();
    restore(before);
    return true;
}

bool DifferenceRowsView::layOutRow(int row)
{
    const DifferenceRowsModel::Row &shown = m_rows->row(row);
    if (shown.laidOutAt(m_width))
        return false;
    const int before = shown.heightAt(m_width);
    return shown.layoutAt(m_width).height != before;
}

void DifferenceRowsView::layOutInView(int anchor)
{
    if (m_placing || !isVisible() || m_width <= 0)
        return;
    const QScopedValueRollback placing(m_placing, true);
    QScrollBar *bar = verticalScrollBar();
    bool moved = false;
    // Each pass lays out the rows in view that are not yet; rows that came out shorter let more into view.
    for (;;) {
        const int value = bar->value();
        const int first = rowAt(value);
        if (first < 0)
            break;
        int last = rowAt(value + viewport()->height() - 1);
        if (last < 0)
            last = m_rows->rowCount() - 1;
        int kept = anchor;
        std::vector<int> fresh;
        for (int row = first; row <= last; ++row) {
            if (!m_rows->row(row).laidOutAt(m_width))
                fresh.push_back(row);
            else if (kept < 0)
                kept = row;
        }
        if (fresh.empty())
            break;
        moved |= keepingPlace(kept < 0 ? first : kept, [&] {
            bool changed = false;
            for (const int row : fresh)
                changed |= layOutRow(row);
            return changed;
        });
    }
    if (moved)
        viewport()->update();
}

void DifferenceRowsView::layOutRest()
{
    if (!isVisible() || m_width <= 0)
        return;
    // A scroll bar held by the pointer is not changed under it: the rest waits until it is let go.
    if (verticalScrollBar()->isSliderDown()) {
        scheduleRest(restPause);
        return;
    }
    const qint64 began = m_clock.monotonicMs();
    const int count = m_rows->rowCount();
    keepingPlace(rowAt(verticalOffset()), [&] {
        bool changed = false;
        while (m_restFrom < count && m_clock.monotonicMs() - began <= restTurn)
            changed |= layOutRow(m_restFrom++);
        return changed;
    });
    if (m_restFrom < count)
        scheduleRest(0);
}

void DifferenceRowsView::scheduleRest(int ms)
{
    if (m_rest.isActive() || m_restPosted)
        return;
    const auto turn = [this] {
        m_restPosted = false;
        layOutRest();
    };
    if (ms > 0) {
        m_rest = m_clock.singleShot(ms, this, turn);
    } else {
        m_restPosted = true;
        Clock::post(this, turn);
    }
}

void DifferenceRowsView::remeasure()
{
    m_restFrom = 0;
    keepingPlace(rowAt(verticalOffset()), [this] { return true; });
    layOutInView();
    viewport()->update();
}

void DifferenceRowsView::rowsMoved()
{
    reserveScrollBar();
    m_restFrom = 0;
    measure();
    restore(m_before);
    layOutInView();
    viewport()->update();
    m_hovered = {};
    m_pressed = {};
    const int count = model()->rowCount();
    if (m_focused.row < 0)
        return;
    const int row = rows()->rowOf(m_focusedKey);
    // A row that went leaves the focus on the row now in its place.
    m_focused.row = row >= 0 ? row : std::min(m_focused.row, count - 1);
    m_focusedKey = m_focused.row >= 0 ? rows()->row(m_focused.row).key : QString();
}

void DifferenceRowsView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const Button button = buttonAt(event->position().toPoint());
    setHovered(button);
    setPressed(button);
}

void DifferenceRowsView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A second quick tap is a tap of its own, as on the program's buttons.
    mousePressEvent(event);
}

void DifferenceRowsView::mouseMoveEvent(QMouseEvent *event)
{
    const Button under = buttonAt(event->position().toPoint());
    // While pressed, a button looks hovered only while the pointer is on it.
    setHovered(m_pressed.row >= 0 && under != m_pressed ? Button{} : under);
}

void DifferenceRowsView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const Button pressedOne = m_pressed;
    setPressed({});
    const Button under = buttonAt(event->position().toPoint());
    setHovered(under);
    if (pressedOne.row >= 0 && under == pressedOne)
        press(pressedOne);
}

bool DifferenceRowsView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Leave)
        setHovered({});
    return QAbstractItemView::viewportEvent(event);
}

void DifferenceRowsView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && m_focused.row >= 0) {
        if (!event->isAutoRepeat()) {
            m_spaceDown = true;
            setPressed(m_focused);
            setHovered(m_focused);
        }
        return;
    }
    // The arrows and page keys scroll the rows, as they would a page.
    QAbstractScrollArea::keyPressEvent(event);
}

void DifferenceRowsView::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && m_spaceDown) {
        m_spaceDown = false;
        const Button pressedOne = m_pressed;
        setPressed({});
        setHovered({});
        if (pressedOne.row >= 0 && pressedOne == m_focused)
            press(pressedOne);
        return;
    }
    QAbstractItemView::keyReleaseEvent(event);
}

void DifferenceRowsView::focusInEvent(QFocusEvent *event)
{
    QAbstractItemView::focusInEvent(event);
    const int count = model()->rowCount();
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    if (count == 0)
        focusButton({});
    else if (event->reason() == Qt::TabFocusReason)
        focusButton({0, false});
    else if (event->reason() == Qt::BacktabFocusReason)
        focusButton({count - 1, true});
    else if (m_focused.row >= count)
        focusButton({});
}

void DifferenceRowsView::focusOutEvent(QFocusEvent *event)
{
    m_keyboardFocus = false;
    m_spaceDown = false;
    setPressed({});
    repaintRow(m_focused.row);
    QAbstractItemView::focusOutEvent(event);
}

bool DifferenceRowsView::focusNextPrevChild(bool next)
{
    if (hasFocus() && m_focused.row >= 0) {
        // App, Desk, then the next row's App.
        Button to = m_focused;
        if (next) {
            if (!to.useDesk)
                to.useDesk = true;
            else
                to = {to.row + 1, false};
        } else {
            if (to.useDesk)
                to.useDesk = false;
            else
                to = {to.row - 1, true};
        }
        if (to.row >= 0 && to.row < model()->rowCount()) {
            m_keyboardFocus = true;
            focusButton(to);
            return true;
        }
    }
    return QAbstractItemView::focusNextPrevChild(next);
}

QSize DifferenceRowsView::sizeHint() const
{
    int height = m_preferredHeight;
    if (const QWidget *top = window(); top && top != this)
        height = std::clamp(top->height() - m_heightAroundIt, leastHeight, m_preferredHeight);
    return {QAbstractItemView::sizeHint().width(), height};
}

QSize DifferenceRowsView::minimumSizeHint() const
{
    return {QAbstractItemView::minimumSizeHint().width(), leastHeight};
}

void DifferenceRowsView::resizeEvent(QResizeEvent *event)
{
    const Place before = placeOf(rowAt(verticalOffset()));
    {
        const QScopedValueRollback placing(m_placing, true);
        QAbstractItemView::resizeEvent(event);
    }
    reserveScrollBar();
    if (viewport()->width() != m_width) {
        m_width = viewport()->width();
        m_restFrom = 0;
        measure();
    }
    restore(before);
    layOutInView();
    viewport()->update();
}

void DifferenceRowsView::showEvent(QShowEvent *event)
{
    QAbstractItemView::showEvent(event);
    m_width = viewport()->width();
    remeasure();
    if (QWidget *top = window(); top && top != this && top != m_watched) {
        m_watched = top;
        top->installEventFilter(this);
    }
}

bool DifferenceRowsView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watched && event->type() == QEvent::Resize)
        updateGeometry();
    return QAbstractItemView::eventFilter(watched, event);
}
