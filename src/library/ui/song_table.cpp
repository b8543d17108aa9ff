/*
 * Shows the library's songs as a table that can be edited in place, with its own heading row above
 * a QTableView. Songs and their context come in through present, go to the model, and are drawn
 * cell by cell by a delegate; the heading row reads its column positions from the view's hidden
 * header, so both share one grid. Edits go out to SongEdits by uid-bearing song pointers and are
 * never written to the model here. Presses, releases, moves by key and drags are reported through
 * callbacks, and which rows are selected is asked of the model, not of Qt's selection. The current
 * index serves the keyboard alone: it marks where the keys act, and its marks are drawn while the
 * view has the focus.
 */
#include "library/ui/song_table.h"

#include "library/ui/editable_cell.h"
#include "library/ui/notes_cell.h"
#include "sync/song_edits.h"
#include "theme/ui/contrast.h"
#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHash>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

// For rows of odd index, counted from 0, so the second row is the first to get it; rows of even
// index keep the page background.
constexpr QRgb oddRowFill = 0xFF232427;
constexpr QRgb uncheckedBox = 0xFF3A3E45;
// The edge of an unticked box: grey text stands out from both row fills, where the fill alone reads as no box.
constexpr qreal uncheckedEdge = 1.2;
constexpr QRgb placeholderGrey = 0xFF6B6F76;
// Applies to the content of an archived row and not to its fill, which paint lays down before it
// sets the opacity.
constexpr qreal archivedOpacity = 0.45;
constexpr qreal selectedOpacity = 0.28;
constexpr qreal dimmedOpacity = 0.7;

// The fonts of the rows, made once: rows are painted often and a font's family is resolved when it is made.
struct RowFonts {
    QFont mono12 = mono(12).font;
    QFont name = uiFont(13, QFont::Medium);
    QFont current = uiFont(13, QFont::Bold);
    QFont text = uiFont(13);
    QFont status = uiFont(12);
    QFont pill = uiFont(11, QFont::Bold);
};

// The fonts are made at the first call, when a row or an editor needs them. A plain global would
// be made before the QApplication exists, which is too early for fonts.
const RowFonts &fonts()
{
    static const RowFonts made;
    return made;
}

// Figures are set in the fixed-width font so that their digits line up from row to row. Being the
// current song changes the name's font alone, which is why callers for other columns can pass
// false.
const QFont &cellFont(int column, const Song &, bool current)
{
    switch (column) {
    case SongTableModel::number:
    case SongTableModel::fires:
    case SongTableModel::start:
    case SongTableModel::bpm: return fonts().mono12;
    case SongTableModel::name: return current ? fonts().current : fonts().name;
    default: return fonts().text;
    }
}

QColor cellColor(int column, const Song &song)
{
    switch (column) {
    case SongTableModel::number:
    case SongTableModel::fires: return QColor(Palette::greyText);
    // Amber marks a start time that has a change not yet sent; it turns back to the plain text
    // colour when timecodeStartUnsent is cleared.
    case SongTableModel::start: return QColor(song.timecodeStartUnsent ? Palette::amber : Palette::text);
    case SongTableModel::notes: return QColor(Palette::bodyText);
    default: return QColor(Palette::text);
    }
}

// The outlined status label: 11 pt bold text and a 1 px outline in the colour, fully rounded ends.
void paintPill(QPainter &painter, const QRect &cell, const QString &text, const QColor &color)
{
    const QFont &font = fonts().pill;
    const QFontMetrics metrics(font);
    // The pill is 16 px wider than its text but never wider than the cell. A text of 40 px gives a
    // pill of 56 px, with 44 px open to the text; in a cell of 50 px the pill is 50 px, leaving 38
    // px, so the text is elided.
    const int w = std::min(cell.width(), metrics.horizontalAdvance(text) + 16);
    const int h = metrics.height() + 4;
    // The half-pixel shift and the size less 1 put the middle of the 1 px outline on pixel
    // centres, so its straight sides stay sharp and the whole outline lies inside w by h.
    const QRectF pill(cell.x() + 0.5, cell.center().y() - h / 2.0 + 0.5, w - 1, h - 1);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(pill, h / 2.0, h / 2.0);
    painter.setFont(font);
    painter.drawText(pill, Qt::AlignCenter, metrics.elidedText(text, Qt::ElideRight, w - 12));
}

void paintDot(QPainter &painter, int x, int centerY, const QColor &color)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // The dot covers 6 px from x. Callers start their text at x + 12, which leaves a gap of 6 px
    // after it.
    painter.drawEllipse(QPointF(x + 3, centerY + 0.5), 3, 3);
}

// Draws one cell of a song row: the row's fill, then the cell's content.
class SongRow final : public QStyledItemDelegate {
public:
    // The view is also the delegate's parent. setItemDelegate does not take ownership, so this is
    // what deletes the delegate, and it keeps m_view valid for as long as the delegate is used.
    explicit SongRow(SongRowsView &view) : QStyledItemDelegate(&view), m_view(view) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const SongTableModel &model = m_view.songModel();
        const int row = index.row();
        const int column = index.column();
        const Song &song = *model.song(row);
        painter->save();
        const QColor fill = SongTableLayout::rowFill(row, model.isSelected(row));
        // The view's Base colour is the page background, so the viewport already has it under a
        // plain row and nothing needs to be filled.
        if (fill != QColor(Palette::pageBackground))
            painter->fillRect(option.rect, fill);
        if (song.archived)
            painter->setOpacity(archivedOpacity);

        // The cell being edited shows its editor's text alone: its own text beside the editor's would read twice.
        if (m_view.indexWidget(index)) {
            // Every way out of this method after save must restore the painter: the view uses the
            // same painter for the next cell, which would otherwise inherit an archived row's
            // opacity.
            painter->restore();
            return;
        }
        const QRect cell = contentRect(option.rect, column);
        const bool current = model.context().currentSong == song.uid;
        const QString text = model.cellText(row, column);
        switch (column) {
        case SongTableModel::click: paintCheckbox(*painter, checkboxRect(cell), song.click); break;
        // The status is given the row's fill because its colour is worked out to be readable on
        // that fill; the same status can have another colour on a selected row.
        case SongTableModel::status: paintStatus(*painter, cell, model.statusOf(row), fill); break;
        case SongTableModel::name: {
            QRect textRect = cell;
            if (current) {
                paintDot(*painter, cell.x(), cell.center().y(), QColor(Palette::green));
                textRect.setLeft(cell.x() + 12);
            }
            paintText(*painter, textRect, text, cellFont(column, song, current), cellColor(column, song));
            break;
        }
        // An empty BPM or start shows a grey dash, the same one the editor has as its placeholder,
        // so the cell looks alike when it is opened empty.
        case SongTableModel::bpm:
        case SongTableModel::start:
            if (text.isEmpty())
                paintText(*painter, cell, QStringLiteral("–"), cellFont(column, song, false), QColor(placeholderGrey));
            else
                paintText(*painter, cell, text, cellFont(column, song, false), cellColor(column, song));
            break;
        default: paintText(*painter, cell, text, cellFont(column, song, false), cellColor(column, song)); break;
        }
        painter->restore();
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        const SongTableModel &model = m_view.songModel();
        // The song is taken from its row once, when the editor opens. The submit below holds this
        // pointer and not the row, so the typed text still reaches the same song if the rows are
        // sorted or replaced meanwhile.
        const SongPtr song = model.song(index.row());
        const int column = index.column();
        auto *cell = new EditableCell(parent);
        cell->setTextStyle(cellFont(column, *song, false), cellColor(column, *song));
        cell->setText(model.cellText(index.row(), column));
        cell->setPlaceholder(column == SongTableModel::name ? QString() : QStringLiteral("–"));
        SongEdits &edits = m_view.edits();
        QPointer<SongRowsView> view(&m_view);
        // The cell's text goes straight to the song edits, and what they answer is handed back to
        // the cell. A column added to the editable ones needs its own case here: the default drops
        // the text and answers no problem. The edits are held by reference and so must outlive the
        // editor.
        cell->onSubmit = [&edits, song, column](const QString &typed) -> std::optional<QString> {
            switch (column) {
            case SongTableModel::name: return edits.rename(song, typed);
            case SongTableModel::bpm: return edits.setBpm(song, typed);
            case SongTableModel::start: return edits.setStartText(song, typed);
            default: return std::nullopt;
            }
        };
        cell->onMessage = [view](const QString &problem) {
            if (view && view->callbacks.say)
                view->callbacks.say(problem);
        };
        QPointer<EditableCell> guard(cell);
        cell->onClosed = [this, guard] {
            // The view removes an editor when its delegate emits closeEditor. The const_cast is
            // needed because createEditor is const and the signal is not; NoHint keeps the view
            // from opening a neighbouring cell afterwards. The guard covers a cell that has
            // already been deleted.
            if (guard)
                emit const_cast<SongRow *>(this)->closeEditor(guard, QAbstractItemDelegate::NoHint);
        };
        cell->start();
        return cell;
    }

    // The editor's text is taken only when it opens; later refreshes leave what is typed alone.
    void setEditorData(QWidget *, const QModelIndex &) const override {}
    // Left empty because the cell's onSubmit has already passed the text to the song edits;
    // writing to the model as well would be a second path for the same change.
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override {}

    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override
    {
        // The editor's text stands where the cell's stood: a line edit keeps a margin before its text.
        editor->setGeometry(
            contentRect(option.rect, index.column()).adjusted(-EditableCell::editorTextMargin, 0, 0, 0));
    }

    // The editor handles its own keys and focus (Enter and focus loss commit, Escape cancels).
    bool eventFilter(QObject *, QEvent *) override { return false; }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return {0, SongTableLayout::rowHeight};
    }

    // The cell's content inside its section: padding on either side, the lead before the first, the tail after
    // the last.
    static QRect contentRect(const QRect &section, int column)
    {
        // The right edge of a QRect is its last pixel, so a section of 100 px with a padding of 8
        // would give a content width of 84. The lead and tail widen the first and last sections in
        // layoutColumns and are taken off again here; the two must change together.
        int left = section.left() + SongTableLayout::padding;
        int right = section.right() - SongTableLayout::padding;
        if (column == 0)
            left += SongTableLayout::lead;
        if (column == SongTableModel::columns - 1)
            right -= SongTableLayout::tail;
        return QRect(QPoint(left, section.top()), QPoint(right, section.bottom()));
    }

    // A box of 15 px has 7 px above and 7 px below its middle row, so it stands exactly on the
    // cell's centre line. Painting and hit testing both use this rectangle.
    static QRect checkboxRect(const QRect &cell) { return {cell.x(), cell.center().y() - 7, 15, 15}; }

private:
    static void paintText(QPainter &painter, const QRect &rect, const QString &text, const QFont &font,
                          const QColor &color)
    {
        painter.setFont(font);
        painter.setPen(color);
        // Every text of a row stands on the baseline of the name, centred in the row: each font centred on its own
        // would set the numbers a pixel above the name.
        static const QFontMetrics nameLine(fonts().name);
        // As an example, in a row 32 px high with a name line of 16 px and an ascent of 12 px, the
        // baseline lies 8 + 12 = 20 px below the top, whatever font is drawn.
        const int baseline = rect.top() + (rect.height() - nameLine.height()) / 2 + nameLine.ascent();
        painter.drawText(QPoint(rect.left(), baseline),
                         QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width()));
    }

    static void paintCheckbox(QPainter &painter, const QRect &box, bool ticked)
    {
        painter.setRenderHint(QPainter::Antialiasing);
        if (!ticked) {
            // The outline is drawn half on each side of its path, so the path is moved in by half
            // its width, 0.6 px. The unticked box then has the same outer size as the ticked one,
            // which has no outline.
            const qreal half = uncheckedEdge / 2;
            painter.setPen(QPen(QColor(Palette::greyText), uncheckedEdge));
            painter.setBrush(QColor(uncheckedBox));
            painter.drawRoundedRect(QRectF(box).adjusted(half, half, -half, -half), 4, 4);
            return;
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(Palette::amber));
        painter.drawRoundedRect(QRectF(box), 4, 4);
        QPainterPath mark;
        mark.moveTo(box.x() + 3.5, box.y() + 7.5);
        mark.lineTo(box.x() + 6.5, box.y() + 10.5);
        mark.lineTo(box.x() + 11.5, box.y() + 4.5);
        painter.setPen(QPen(QColor(Palette::black), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(mark);
    }

    static void paintStatus(QPainter &painter, const QRect &cell, const SongStatus &status, const QColor &fill)
    {
        const QColor color = SongTableLayout::statusColor(status.look, fill);
        switch (status.look) {
        case SongStatus::Look::greyPill:
        case SongStatus::Look::amberPill: paintPill(painter, cell, status.text, color); return;
        case SongStatus::Look::grey:
        case SongStatus::Look::dimmed: paintText(painter, cell, status.text, fonts().status, color); return;
        case SongStatus::Look::greenDot: {
            paintDot(painter, cell.x(), cell.center().y(), QColor(Palette::green));
            QRect text = cell;
            text.setLeft(cell.x() + 12);
            paintText(painter, text, status.text, fonts().status, color);
            return;
        }
        }
    }

    SongRowsView &m_view;
};

// The heading row: the column headings on the cells' grid, with a divider before every cell but the first and
// a rule along the bottom. The sortable headings show the sort arrow, a tooltip and a hand cursor.
class HeaderRow final : public QWidget {
public:
    // The heading keeps references to both the table and the rows. It is a child of the table and
    // is made after the rows, so both exist before it first paints.
    HeaderRow(SongTable &table, SongRowsView &rows) : QWidget(&table), m_table(table), m_rows(rows)
    {
        setObjectName(QStringLiteral("song-table-header"));
        setFixedHeight(SongTableLayout::headerHeight);
        // Without tracking, move events come only while a button is held, and the hand cursor
        // would not follow a plain hover.
        setMouseTracking(true);
    }

    // Empty when no heading shows an arrow. SongTable::present sets both values; a click on a
    // heading does not change them itself.
    std::optional<LibrarySort::Value> sortColumn;
    bool descending = false;

    // Section rectangles follow the rows' columns, so headings and cells stay aligned.
    [[nodiscard]] QRect sectionRect(int column) const
    {
        // The position in the viewport already takes in the sideways scroll. Adding the offsets of
        // the view and its viewport gives a position in the table, which is also one in this
        // heading because the layout has no margins and both start at its left edge.
        const QHeaderView *h = m_rows.horizontalHeader();
        return {h->sectionViewportPosition(column) + m_rows.x() + m_rows.viewport()->x(), 0, h->sectionSize(column),
                height()};
    }

    [[nodiscard]] int columnAt(QPoint pos) const
    {
        for (int c = 0; c < SongTableModel::columns; ++c) {
            if (sectionRect(c).contains(pos))
                return c;
        }
        // Right of the last column there is no heading, so callers must check for -1 before they
        // ask the model for a heading.
        return -1;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(Palette::pageBackground));
        const QFont font = uiFont(12, QFont::DemiBold);
        const QFontMetrics metrics(font);
        painter.setFont(font);
        // Over the rows' view only: scrolled sideways, no heading stands above the vertical bar.
        painter.save();
        painter.setClipRect(QRect(m_rows.x() + m_rows.viewport()->x(), 0, m_rows.viewport()->width(), height()));
        for (int c = 0; c < SongTableModel::columns; ++c) {
            const QRect section = sectionRect(c);
            if (c > 0) {
                painter.fillRect(QRect(section.left(), (height() - 16) / 2, 1, 16), QColor(Palette::divider));
            }
            QRect cell = SongRow::contentRect(section, c);
            const QString heading = SongTableModel::heading(c);
            const std::optional<LibrarySort::Value> sort = LibrarySort::forHeading(heading);
            // The first test is needed because two empty optionals compare equal: without it, a
            // heading that cannot sort would show the arrow whenever no sort is set.
            const bool sorted = sort && sortColumn == sort;
            // Room kept for the arrow: a gap of 4 px, 8 px of triangle and 2 px to spare. In a
            // cell of 60 px the heading may take 46 px, so the arrow then runs from 50 to 58 and
            // stays inside the cell.
            const int arrow = sorted ? 14 : 0;
            painter.setPen(QColor(sorted ? Palette::text : Palette::greyText));
            const QString shown = metrics.elidedText(heading, Qt::ElideRight, std::max(0, cell.width() - arrow));
            painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, shown);
            if (sorted) {
                const int x = cell.x() + metrics.horizontalAdvance(shown) + 4;
                const int y = cell.center().y();
                QPainterPath triangle;
                if (descending) {
                    triangle.moveTo(x, y - 2);
                    triangle.lineTo(x + 8, y - 2);
                    triangle.lineTo(x + 4, y + 3);
                } else {
                    triangle.moveTo(x, y + 3);
                    triangle.lineTo(x + 8, y + 3);
                    triangle.lineTo(x + 4, y - 2);
                }
                painter.setRenderHint(QPainter::Antialiasing);
                painter.fillPath(triangle, QColor(Palette::amber));
                painter.setRenderHint(QPainter::Antialiasing, false);
            }
        }
        painter.restore();
        // Drawn after the clip is lifted, so the rule runs the full width, over the vertical bar
        // too.
        painter.fillRect(QRect(0, height() - 1, width(), 1), QColor(Palette::divider));
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        const int c = columnAt(event->position().toPoint());
        const bool sortable = c >= 0 && LibrarySort::forHeading(SongTableModel::heading(c));
        setCursor(sortable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        const int c = columnAt(event->position().toPoint());
        if (c < 0)
            return;
        // The callback is told which sort was clicked and nothing of the direction. The arrow
        // changes when the owner calls present with the new sort.
        if (const std::optional<LibrarySort::Value> sort = LibrarySort::forHeading(SongTableModel::heading(c));
            sort && m_table.sortBy) {
            m_table.sortBy(*sort);
        }
    }

    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip) {
            auto *help = static_cast<QHelpEvent *>(event);
            const int c = columnAt(help->pos());
            const QString heading = c >= 0 ? SongTableModel::heading(c) : QString();
            if (c >= 0 && LibrarySort::forHeading(heading)) {
                // The heading "#" would read badly in a sentence, so its tooltip says "Sort by
                // song number"; other headings are used as they stand.
                const QString what = heading == QStringLiteral("#") ? QStringLiteral("song number") : heading;
                // The section's rectangle ties the tooltip to its heading: Qt hides it when the
                // mouse leaves that area, so it does not linger over the next column.
                QToolTip::showText(help->globalPos(), QStringLiteral("Sort by %1").arg(what), this, sectionRect(c));
            } else {
                QToolTip::hideText();
            }
            return true;
        }
        return QWidget::event(event);
    }

private:
    SongTable &m_table;
    SongRowsView &m_rows;
};

} // namespace

// --- Layout ----------------------------------------------------------------------------------------------------

int SongTableLayout::minWidth()
{
    // The least width at which every column fits, with the flexible ones, marked by a width of 0,
    // counted at their floor. It is summed once and kept.
    static const int width = [] {
        int sum = lead + tail;
        for (const int w : widths)
            sum += w == 0 ? flexibleFloor : w;
        return sum;
    }();
    return width;
}

QColor SongTableLayout::rowFill(int row, bool selected)
{
    // Selection is tested first, so a selected row looks the same whether its index is odd or
    // even.
    if (selected)
        return Palette::over(Palette::amber, selectedOpacity, Palette::pageBackground);
    return QColor(row % 2 == 1 ? oddRowFill : Palette::pageBackground);
}

QColor SongTableLayout::statusColor(SongStatus::Look look, const QColor &fill)
{
    QColor wanted;
    // Grey pills, grey text and the text beside a green dot share the default grey; the dot itself
    // is painted green by paintStatus.
    switch (look) {
    case SongStatus::Look::amberPill: wanted = QColor(Palette::amber); break;
    case SongStatus::Look::dimmed: wanted = Palette::withOpacity(Palette::greyText, dimmedOpacity); break;
    default: wanted = QColor(Palette::greyText); break;
    }
    // Worked out once for each colour and fill: rows are painted often.
    static QHash<QPair<QRgb, QRgb>, QRgb> made;
    // The wanted colour goes into the key with its alpha, because the grey and the dimmed looks
    // differ in nothing else and would otherwise share one entry. The fill is opaque, so its plain
    // RGB is enough. The table is shared and has no lock, so this belongs on the GUI thread.
    const QPair<QRgb, QRgb> key(wanted.rgba(), fill.rgb());
    if (const auto it = made.constFind(key); it != made.cend())
        return QColor::fromRgb(*it);
    const QColor shown = readableOver(wanted, fill, QColor(Palette::text));
    made.insert(key, shown.rgb());
    return shown;
}

std::array<SongTableLayout::Cell, SongTableModel::columns> SongTableLayout::cells(int rowWidth)
{
    int fixed = lead + tail;
    int flexible = 0;
    for (const int w : widths) {
        if (w == 0)
            ++flexible;
        else
            fixed += w;
    }
    // What the fixed columns leave is split evenly among the flexible ones, of which there must be
    // at least one, or this divides by zero. With a row of 1000 px, 400 px fixed and two flexible
    // columns, each gets 300 px. In a row narrower than the fixed part they get 0; the floor used
    // by layoutColumns is not applied here.
    const int share = std::max(0, (rowWidth - fixed) / flexible);
    std::array<Cell, SongTableModel::columns> out{};
    int x = lead;
    for (std::size_t c = 0; c < widths.size(); ++c) {
        // A cell's column width holds its space on either side.
        const int outer = widths[c] == 0 ? share : widths[c];
        out[c] = {x + padding, std::max(0, outer - 2 * padding)};
        x += outer;
    }
    return out;
}

// --- Rows ------------------------------------------------------------------------------------------------------

SongRowsView::SongRowsView(SongTableModel &model, SongEdits &edits, QWidget *parent)
    : QTableView(parent), m_model(model), m_edits(edits)
{
    setObjectName(QStringLiteral("song-table"));
    // The page draws its own heading and no row numbers. Hidden before the model comes, neither header measures
    // its sections (in a bold font of their own, which nothing draws) for a size the view then never uses.
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setModel(&model);
    // The delegate reads the model, the edits and the callbacks through this view, so it cannot be
    // shared with another one.
    setItemDelegate(new SongRow(*this));
    // The model holds which rows are selected. Qt's own selection stays off so that it cannot
    // disagree with it, while the current index still works for the keys.
    setSelectionMode(QAbstractItemView::NoSelection);
    // The view opens no editor by itself: double click, F2, Enter and editName each call edit,
    // after sending notes and the click box their own way.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    // Tab and Shift+Tab move on to the page's other controls; the arrows move within the table.
    setTabKeyNavigation(false);
    setShowGrid(false);
    setWordWrap(false);
    setFrameShape(QFrame::NoFrame);
    // The rows scroll sideways themselves, so the vertical bar stays at the view's right edge, in sight.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setMinimumSectionSize(0);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(SongTableLayout::rowHeight);
    verticalHeader()->setDefaultSectionSize(SongTableLayout::rowHeight);
    viewport()->setMouseTracking(true);
    QPalette p = palette();
    // Base is the colour the viewport is cleared to, and the delegate relies on it for rows
    // without a fill of their own.
    p.setColor(QPalette::Base, QColor(Palette::pageBackground));
    setPalette(p);
    layoutColumns();
}

void SongRowsView::layoutColumns()
{
    const int width = viewport()->width();
    int fixed = SongTableLayout::lead + SongTableLayout::tail;
    for (const int w : SongTableLayout::widths)
        fixed += w;
    // Never below the floor: a narrower view scrolls sideways over the rows at their least width.
    const int share = std::max(SongTableLayout::flexibleFloor, (width - fixed) / 2);
    for (int c = 0; c < SongTableModel::columns; ++c) {
        const int w = SongTableLayout::widths[std::size_t(c)];
        int section = w == 0 ? share : w;
        if (c == 0)
            section += SongTableLayout::lead;
        if (c == SongTableModel::columns - 1)
            section += SongTableLayout::tail;
        horizontalHeader()->resizeSection(c, section);
    }
}

void SongRowsView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    layoutColumns();
    // The heading is a child of the parent and is drawn again with it. It clips to the viewport's
    // width, which can change while the columns stay at their least width and send no
    // sectionResized.
    if (parentWidget())
        parentWidget()->update();
}

QRect SongRowsView::controlRect(const QString &key) const
{
    // Goes through the rows until the key matches. The answer is in the viewport's coordinates,
    // and empty when no row has the key.
    for (int row = 0; row < m_model.rowCount(); ++row) {
        if (m_model.data(m_model.index(row, SongTableModel::click), SongTableModel::keyRole).toString() == key)
            return clickBox(row);
    }
    return {};
}

QRect SongRowsView::clickBox(int row) const
{
    const QRect section = visualRect(m_model.index(row, SongTableModel::click));
    return SongRow::checkboxRect(SongRow::contentRect(section, SongTableModel::click));
}

void SongRowsView::editName(const QString &uid)
{
    // A uid that is not among the shown rows gives a negative row and nothing happens, so a caller
    // must present the song before asking to edit its name.
    const int row = m_model.rowOf(uid);
    if (row < 0)
        return;
    const QModelIndex index = m_model.index(row, SongTableModel::name);
    scrollTo(index);
    edit(index);
}

void SongRowsView::openNotes(int row)
{
    const SongPtr song = m_model.song(row);
    const QRect cell =
        SongRow::contentRect(visualRect(m_model.index(row, SongTableModel::notes)), SongTableModel::notes);
    // The callback can run long after this method returns, so it checks that the view still exists
    // before it uses the edits. It holds the song itself and not the row, so the notes go to the
    // right song even if the rows have changed order.
    QPointer<SongRowsView> self(this);
    SongEdits *edits = &m_edits;
    NotesCell::open(viewport(), cell, song->notes, [self, edits, song](const QString &text) {
        if (self)
            edits->setNotes(song, text);
    });
}

void SongRowsView::mousePressEvent(QMouseEvent *event)
{
    // The base class is not called from here: its own press handling would compete with the
    // callbacks over the current cell and dragging. Whatever a press should do must therefore be
    // done below.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) {
        setFocus(Qt::MouseFocusReason);
        return;
    }
    const SongPtr song = m_model.song(index.row());
    // A right press opens the menu and leaves the current cell and the press state alone. The
    // callback gets the modifiers and the position on the screen.
    if (event->button() == Qt::RightButton) {
        if (callbacks.menu)
            callbacks.menu(song, event->globalPosition().toPoint(), event->modifiers());
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // The box is 15 px wide and takes presses 4 px beyond each edge, so 23 px in all. It returns
    // before the press is recorded, so ticking a box neither reports a press on the row nor begins
    // a drag.
    if (index.column() == SongTableModel::click
        && clickBox(index.row()).adjusted(-4, -4, 4, 4).contains(event->position().toPoint())) {
        m_edits.setClick(song, !song->click);
        return;
    }
    // The keys go on from the cell pressed.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    m_pressPos = event->position().toPoint();
    // The uid is kept instead of the row number, because the rows may be replaced between the
    // press and the drag. The press state is set before the callback runs, so it is complete if
    // the callback changes the table.
    m_pressUid = song->uid;
    m_dragging = false;
    if (callbacks.press)
        callbacks.press(song->uid, event->modifiers());
}

void SongRowsView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressPos || m_dragging || !(event->buttons() & Qt::LeftButton))
        return;
    // A small shake of the hand is still a click: the drag begins once the horizontal and vertical
    // distances together reach the system's drag distance. With a distance of 10, a move of 6
    // across and 4 down is enough.
    if ((event->position().toPoint() - *m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    const int row = m_model.rowOf(m_pressUid);
    if (row < 0)
        return;
    m_dragging = true;
    const SongPtr song = m_model.song(row);
    // The owner decides which songs travel with the pressed one, such as a whole selection;
    // without that callback it is the pressed song alone.
    const std::vector<SongPtr> songs = callbacks.dragSongs ? callbacks.dragSongs(song) : std::vector{song};
    if (callbacks.dragStart)
        callbacks.dragStart();
    QDrag *drag = songsDrag(this, songs, devicePixelRatioF());
    // Cleared before the drag runs, so a move that arrives meanwhile finds no press and cannot
    // start a second drag, even if m_dragging has been reset.
    m_pressPos.reset();
    m_runDrag(*drag);
}

void SongRowsView::mouseReleaseEvent(QMouseEvent *event)
{
    // The uid is copied and the press state cleared first, so the callback finds the view ready
    // for the next press. An empty uid means that no press on a row is pending, and no release is
    // reported.
    const QString uid = m_pressUid;
    m_pressPos.reset();
    m_pressUid.clear();
    m_dragging = false;
    if (uid.isEmpty())
        return;
    Q_UNUSED(event);
    if (callbacks.release)
        callbacks.release(uid);
}

void SongRowsView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Qt sends the second press of a double click here and not to mousePressEvent, so the press
    // callback runs once for the pair. Notes go to their own editor, since the delegate's submit
    // does not handle them.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || event->button() != Qt::LeftButton)
        return;
    if (index.column() == SongTableModel::notes)
        openNotes(index.row());
    else if (m_model.flags(index) & Qt::ItemIsEditable)
        edit(index);
}

void SongRowsView::keyPressEvent(QKeyEvent *event)
{
    // The owner sees each key first, and a true answer ends the matter; the table's own keys work
    // only if the callback lets them through.
    if (callbacks.key && callbacks.key(event))
        return;
    // The page copies rows; the view's own copy of the current cell's text is not this table's.
    if (event->matches(QKeySequence::Copy)) {
        // Ignoring the event passes it on to the parent widget, where the page can take it up.
        event->ignore();
        return;
    }
    // Enter on the number pad carries the keypad modifier; with that removed it counts as a plain
    // Enter.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_F2:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (modifiers == Qt::NoModifier) {
            event->accept();
            // A held key is accepted but acts once. Otherwise holding Enter on a click box would
            // switch it on and off for as long as the key is down.
            if (!event->isAutoRepeat())
                editCurrent();
            return;
        }
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End: {
        // The base class moves the current cell, and comparing rows before and after tells whether
        // it really moved. Down on the last row leaves the row as it was, so nothing is reported.
        const int before = currentIndex().row();
        QTableView::keyPressEvent(event);
        const int after = currentIndex().row();
        if (after >= 0 && after != before)
            keyboardMoved(after, modifiers);
        return;
    }
    default: break;
    }
    QTableView::keyPressEvent(event);
}

void SongRowsView::keyboardMoved(int row, Qt::KeyboardModifiers modifiers)
{
    // With Ctrl the current cell moves by itself and the owner hears nothing, so the selection can
    // stay as it is while the keys go to another row.
    if (modifiers & Qt::ControlModifier)
        return;
    const SongPtr song = m_model.song(row);
    if (!song)
        return;
    const QString uid = song->uid;
    // A move by key is reported as a press and a release on the new row, so the owner handles it
    // as it does a click. Shift is the one modifier passed on.
    if (callbacks.press)
        callbacks.press(uid, modifiers & Qt::ShiftModifier);
    if (callbacks.release)
        callbacks.release(uid);
}

void SongRowsView::editCurrent()
{
    const QModelIndex index = currentIndex();
    if (!index.isValid())
        return;
    // Scrolling comes first because the notes editor is placed at the cell's rectangle in the
    // viewport, which must be in view by then.
    scrollTo(index);
    if (index.column() == SongTableModel::notes) {
        openNotes(index.row());
    } else if (index.column() == SongTableModel::click) {
        const SongPtr song = m_model.song(index.row());
        m_edits.setClick(song, !song->click);
    } else if (m_model.flags(index) & Qt::ItemIsEditable) {
        edit(index);
    }
}

void SongRowsView::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = currentIndex();
    // Only the keyboard's menu request is handled here; a right press has already opened the menu
    // in mousePressEvent, and answering the mouse's request too would open it twice.
    if (event->reason() != QContextMenuEvent::Keyboard || !index.isValid() || !callbacks.menu)
        return QTableView::contextMenuEvent(event);
    event->accept();
    // Must come before visualRect below, so that the menu opens beside a row that is in sight. It
    // opens at the lower left of the name cell, 16 px in.
    scrollTo(index);
    const QRect cell = visualRect(m_model.index(index.row(), SongTableModel::name));
    callbacks.menu(m_model.song(index.row()), viewport()->mapToGlobal(cell.bottomLeft() + QPoint(16, 0)),
                   event->modifiers());
}

void SongRowsView::focusInEvent(QFocusEvent *event)
{
    // The keys start from the first song's name until a row has been the current one.
    if (!currentIndex().isValid() && m_model.rowCount() > 0)
        selectionModel()->setCurrentIndex(m_model.index(0, SongTableModel::name), QItemSelectionModel::NoUpdate);
    QTableView::focusInEvent(event);
    // The marks of the current row depend on the focus, so the rows are drawn again when it comes
    // and, below, when it goes.
    viewport()->update();
}

void SongRowsView::focusOutEvent(QFocusEvent *event)
{
    QTableView::focusOutEvent(event);
    viewport()->update();
}

void SongRowsView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    // The mark spans the whole row: both rows are drawn again, not just the two cells.
    if (hasFocus())
        viewport()->update();
}

void SongRowsView::paintEvent(QPaintEvent *event)
{
    // The rows are painted first, or their fills would cover the marks drawn below.
    QTableView::paintEvent(event);
    const QModelIndex current = currentIndex();
    if (!hasFocus() || !current.isValid())
        return;
    // With the focus, the current row has an amber bar in its lead, before the first cell, and the current cell an
    // amber underline.
    const QRect first = visualRect(m_model.index(current.row(), 0));
    // A scroll area's content is drawn on its viewport, so the painter opens there and not on the
    // view itself.
    QPainter painter(viewport());
    // The bar takes the pixels 5 to 7 of the row and leaves 5 px free above and below: in a row of
    // 36 px it is 26 px high.
    painter.fillRect(QRect(first.left() + 5, first.top() + 5, 3, first.height() - 10), QColor(Palette::amber));
    const QRect cell = SongRow::contentRect(visualRect(current), current.column());
    // The underline is 2 px high and leaves 3 px of the row free beneath it.
    painter.fillRect(QRect(cell.left(), cell.bottom() - 4, cell.width(), 2), QColor(Palette::amber));
}

bool SongRowsView::viewportEvent(QEvent *event)
{
    return QTableView::viewportEvent(event);
}

// --- Table -----------------------------------------------------------------------------------------------------

SongTable::SongTable(SongEdits &edits, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("song-table-box"));
    // The rows come before the heading, which takes a reference to them. The model is a member of
    // this table and is shared with the view, so the view never owns it.
    m_rows = new SongRowsView(m_model, edits, this);
    auto *header = new HeaderRow(*this, *m_rows);
    m_header = header;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addWidget(m_rows, 1);
    // The overload must be named because QWidget has several update methods; the one without
    // arguments drops the signal's numbers and redraws the whole heading.
    connect(m_rows->horizontalHeader(), &QHeaderView::sectionResized, header, qOverload<>(&QWidget::update));
    // The headings follow the rows sideways.
    connect(m_rows->horizontalScrollBar(), &QScrollBar::valueChanged, header, qOverload<>(&QWidget::update));
}

bool SongTable::isScrollingSideways() const
{
    // The bar's range is above 0 just when the columns together are wider than the viewport.
    return m_rows->horizontalScrollBar()->maximum() > 0;
}

void SongTable::present(Shown shown)
{
    // The cast holds because m_header is set in the constructor to a HeaderRow. That type is local
    // to the source file, so the member cannot have it as its own type.
    auto *header = static_cast<HeaderRow *>(m_header);
    // The heading is redrawn only when its sort changes, while the songs and the context go to the
    // model at each call.
    if (header->sortColumn != shown.sortColumn || header->descending != shown.descending) {
        header->sortColumn = shown.sortColumn;
        header->descending = shown.descending;
        header->update();
    }
    m_model.setSongs(shown.songs, std::move(shown.context));
}

void SongTable::repaintSongs(const std::vector<SongPtr> &songs, SongTableModel::Context context)
{
    // The sort arrow is left as the last present set it; a change of order or sort needs present.
    m_model.songsChanged(songs, std::move(context));
}

QRect SongTable::headingRect(int column) const
{
    // The heading gives the rectangle in its own coordinates; adding its position turns it into
    // the table's.
    return static_cast<const HeaderRow *>(m_header)->sectionRect(column).translated(m_header->pos());
}
