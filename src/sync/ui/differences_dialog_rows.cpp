/*
 * Shows the gathered differences as a scrolling table with an App and a Desk button in each row,
 * and turns a click or the Space key into a call with that row's key and the side chosen. The
 * model takes each fresh gathering through setRows() and replaces only what changed, so that the
 * other rows keep their finished layouts. The view places rows by m_tops, the running sum of their
 * heights, which begin as estimates and become true as rows come into view or layOutRest() reaches
 * them. Heights that change call for measure() first and restore() after it, or the rows would
 * jump under the operator.
 */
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

// Paints a row: the shading of every second row, the line under it, its texts and its two buttons in the look
// the view gives them (hovered, pressed, focused).
class RowDelegate final : public QAbstractItemDelegate {
public:
    using QAbstractItemDelegate::QAbstractItemDelegate;

    // The index must belong to a DifferenceRowsModel, since the cast is not checked. A widget that
    // is not a DifferenceRowsView is allowed for: the buttons are then drawn plain.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto *model = static_cast<const DifferenceRowsModel *>(index.model());
        const auto *view = qobject_cast<const DifferenceRowsView *>(option.widget);
        const QRect box = option.rect;
        // Lays the row out here if it has no layout for this width yet, so painting does not
        // depend on layOutInView() having come first.
        const DifferenceRowLayout &layout = model->row(index.row()).layoutAt(box.width());

        painter->save();
        if (index.row() % 2 == 1)
            painter->fillRect(box, Palette::withOpacity(Palette::white, 0.03));
        // QRect::bottom() is the last pixel row inside the box (49 for a box from 0 with height
        // 50), so the line lies within this row and the next one does not paint over it.
        painter->fillRect(QRect(box.left(), box.bottom(), box.width(), 1), QColor(Palette::divider));

        layout.paintTexts(*painter, box, model->row(index.row()).title);

        for (const bool useDesk : {false, true}) {
            const DifferenceRowsView::Button button{index.row(), useDesk};
            // Both states are needed: a button held down while the pointer has moved off it goes
            // back to its plain look, which shows that letting go there chooses nothing.
            const bool pressed = view && view->pressed() == button && view->hovered() == button;
            const bool hovered = view && view->hovered() == button;
            const QColor fill = QColor(Palette::neutralFill);
            DeskButton::Look look{pressed       ? DeskButton::blendWhite(fill, DeskButton::pressOverlay)
                                      : hovered ? DeskButton::blendWhite(fill, DeskButton::hoverOverlay)
                                                : fill,
                                  QColor(Palette::text), pressed ? DeskButton::pressedScale : 1.0,
                                  view && view->showsFocusRing() && view->focused() == button};
            DeskButton::paintLook(*painter, QRectF(DifferenceRowsView::buttonRect(box, useDesk)), look,
                                  DifferenceRowLayout::buttonFont(),
                                  useDesk ? QStringLiteral("Desk") : QStringLiteral("App"));
        }
        painter->restore();
    }

    // The height depends on the width the texts get, so the viewport's width is used where there
    // is a view; the option's rectangle serves only without one.
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto *model = static_cast<const DifferenceRowsModel *>(index.model());
        const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
        const int width = view ? view->viewport()->width() : option.rect.width();
        return {width, model->row(index.row()).heightAt(width)};
    }
};

} // namespace

// --- Model -------------------------------------------------------------------------------------------------------

bool DifferenceRowsModel::Row::saysTheSame(const Row &other) const
{
    // The layout and the estimate are left out because they follow from these values and the
    // width. A row that compares equal can therefore stay in the model with the layout it has.
    return key == other.key && title == other.title && subtitle == other.subtitle && lines == other.lines;
}

// Gives the true height only if the row is laid out at exactly this width, otherwise an estimate
// that is cheap enough to ask of every row. The estimate is made once, a value below 0 meaning not
// yet, and does not depend on the width. Asking never lays the row out.
int DifferenceRowsModel::Row::heightAt(int width) const
{
    if (laidOutAt(width))
        return layout->height;
    if (estimate < 0)
        estimate = DifferenceRowLayout::estimatedHeight({title, subtitle, lines});
    return estimate;
}

// Keeps one layout, for the width last asked for; another width replaces it. The reference holds
// only until then, or until the row leaves the model. After this call heightAt() for the same
// width returns the true height, so a caller who wants to compare must read the old height first.
const DifferenceRowLayout &DifferenceRowsModel::Row::layoutAt(int width) const
{
    if (!layout || layout->width != width)
        layout = std::make_shared<const DifferenceRowLayout>(DifferenceRowLayout::of({title, subtitle, lines}, width));
    return *layout;
}

DifferenceRowsModel::DifferenceRowsModel(QObject *parent) : QAbstractListModel(parent)
{}

DifferenceRowsModel::~DifferenceRowsModel() = default;

int DifferenceRowsModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a row, and rows of a flat list have no children.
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

// Built anew as a whole, because one row put in or taken out shifts the number of every row after
// it.
void DifferenceRowsModel::reindex()
{
    m_index.clear();
    m_index.reserve(qsizetype(m_rows.size()));
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        m_index.insert(m_rows[i].key, int(i));
}

// Turns the present rows into the gathered ones in three steps: remove, check the order, insert.
// With A B C D shown and A X C gathered, D and then B are removed, A and C are found in order, and
// X goes in at 1; A and C keep their layouts throughout. Keys must be unique within a gathering,
// since wantedIndex holds one position for each.
void DifferenceRowsModel::setRows(std::vector<DifferenceRow> gathered)
{
    std::vector<Row> wanted;
    wanted.reserve(gathered.size());
    QHash<QString, int> wantedIndex;
    wantedIndex.reserve(qsizetype(gathered.size()));
    for (DifferenceRow &row : gathered) {
        wantedIndex.insert(row.key, int(wanted.size()));
        // The settle actions are not taken over: a button later hands on only the key, and the
        // action is looked up from the lists as they are then.
        wanted.push_back({std::move(row.key), std::move(row.title), std::move(row.subtitle), std::move(row.lines), {}});
    }

    // Rows gone, and rows that say something else now, leave; runs of them go together, from the end.
    const auto keeps = [&](const Row &row) {
        const auto found = wantedIndex.constFind(row.key);
        return found != wantedIndex.constEnd() && wanted[std::size_t(*found)].saysTheSame(row);
    };
    // Going from the end leaves the numbers of the rows still to be checked unchanged by each
    // removal.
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
        // Every row left has a key in wantedIndex, as the others were removed above, so value()
        // never falls back to its default here.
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
    // Since the rows left stand in the wanted order, one walk over both lists is enough: at is the
    // place in the model, next the place in wanted. A matching key moves both on; anything else
    // starts a run that ends at the next row already present or at the end of the list.
    for (std::size_t next = 0; next < wanted.size();) {
        if (at < m_rows.size() && m_rows[at].key == wanted[next].key) {
            ++at;
            ++next;
            continue;
        }
        std::size_t end = next;
        while (end < wanted.size() && (at >= m_rows.size() || m_rows[at].key != wanted[end].key))
            ++end;
        // The last row number is inclusive: two rows put in at 3 are announced as 3 to 4.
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
    // The view does not take ownership of a delegate set on it, so the delegate is given the view
    // as its parent.
    setItemDelegate(new RowDelegate(this));
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setModel(model);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(20);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Focus comes by Tab only, so clicking a button does not move the keyboard focus to the table.
    setFocusPolicy(Qt::TabFocus);
    // Without tracking, move events would come only while a mouse button is down and nothing would
    // look hovered.
    setMouseTracking(true);
    setTextElideMode(Qt::ElideNone);
    // The page's background, as behind the rest of the dialog's content.
    viewport()->setBackgroundRole(QPalette::Window);

    // Rows scrolled into view are laid out before they are painted.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { layOutInView(); });
    // Rows that come or go leave the rows in view where they are: the row at the top is followed to its new place.
    const auto before = [this] { m_before = placeOf(rowAt(verticalOffset())); };
    // The place has to be taken before the change, while m_tops still matches the rows in the
    // model.
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, before);
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, before);
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, before);
    // With rows 2 to 4 removed, an anchor at 7 becomes 4 and an anchor at 3 becomes 2. If nothing
    // follows the removed rows, the anchor equals the row count and restore() leaves the value to
    // the new scroll range.
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first, int last) {
        // A row that went leaves its place to the row after it.
        if (m_before.anchor > last)
            m_before.anchor -= last - first + 1;
        else if (m_before.anchor >= first)
            m_before.anchor = first;
        rowsMoved();
    });
    // Two rows put in at 3 push an anchor at 3 down to 5, so new rows appear above it without
    // moving it on screen.
    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
        if (m_before.anchor >= first)
            m_before.anchor += last - first + 1;
        rowsMoved();
    });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        // Row numbers from before a reset say nothing about the new rows, so the place taken is
        // dropped.
        m_before = {};
        rowsMoved();
    });
    // Gives m_tops its closing entry even when there are no rows; rowAt() and updateGeometries()
    // read that entry without checking for it.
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
    // A row needs its own top and the next one to have a height. A row the model already has but
    // measure() has not yet counted gets an empty rectangle.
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
        // Read before layoutAt(), after which heightAt() would give the new height and the two
        // could not differ.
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
        // Keeps the value change from starting layOutInView() without an anchor; the call below
        // does it with this row as the one to hold still.
        const QScopedValueRollback placing(m_placing, true);
        verticalScrollBar()->setValue(to);
    }
    layOutInView(row);
}

void DifferenceRowsView::doItemsLayout()
{
    // Must come before the base call, which sets the scroll range through updateGeometries() from
    // m_tops.
    measure();
    QAbstractItemView::doItemsLayout();
    layOutInView();
}

void DifferenceRowsView::updateGeometries()
{
    QScrollBar *bar = verticalScrollBar();
    const int room = viewport()->height();
    bar->setPageStep(room);
    // Rows of 900 in a viewport of 400 scroll from 0 to 500; rows that all fit give an empty
    // range.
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
    // The area reaches below the last row, so painting goes to the end of the list.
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
    return DifferenceRowLayout::buttonRect(rowRect, useDesk);
}

// Scrolls the row into view first, so the rectangle, in the viewport's coordinates, is where the
// button ends up. An unknown key gives an empty rectangle and scrolls nothing.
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

// A button with a row below 0 stands for none. Both the row left and the row entered are
// repainted, as each changes its look.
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
    // The key is kept beside the row number so that rowsMoved() can find the same row after others
    // have come or gone.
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
    // Taken by value for the same reason as the function below: the choice can change the rows,
    // and a reference into one would not outlast that.
    const QString key = rows()->row(button.row).key;
    // Copied: the choice may close the dialog and so end this view.
    const Keep keep = m_keep;
    keep(key, button.useDesk);
}

// Turns the bar on as soon as it is sure to be needed, so the viewport does not become narrower
// later and make every layout void. With a least height of 40 and 400 of room, 11 rows turn it on
// and 10 leave it to need. The product is made in 64 bits so that many rows cannot overflow it.
void DifferenceRowsView::reserveScrollBar()
{
    // No row is shorter than its buttons with the padding around them.
    const int leastRow = DifferenceRowLayout::leastHeight();
    const int room = isVisible() ? viewport()->height() : m_preferredHeight;
    const Qt::ScrollBarPolicy policy =
        qint64(model()->rowCount()) * leastRow > room ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded;
    if (policy != verticalScrollBarPolicy())
        setVerticalScrollBarPolicy(policy);
}

// Fills m_tops with one entry more than there are rows: heights 50 and 70 give 0, 50, 120. The
// last entry is the full height. It uses estimates for rows not laid out and lays out none itself.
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

// Finds the last top not below y in the content. With tops 0, 50 and 120, y = 49 gives row 0 and y
// = 50 gives row 1; 120 is past the end and gives -1, as does anything above 0 or an empty list.
int DifferenceRowsView::rowAt(int y) const
{
    if (y < 0 || y >= m_tops.back())
        return -1;
    return int(std::upper_bound(m_tops.begin(), m_tops.end(), y) - m_tops.begin()) - 1;
}

// Notes where the anchor row stands relative to the viewport's top edge: a top of 300 at value 320
// gives -20. Being scrolled to the very end is noted apart and wins in restore(), so a list at its
// end stays there.
DifferenceRowsView::Place DifferenceRowsView::placeOf(int anchor) const
{
    const QScrollBar *bar = verticalScrollBar();
    const bool atEnd = bar->maximum() > 0 && bar->value() >= bar->maximum();
    if (anchor < 0 || anchor + 1 >= int(m_tops.size()))
        return {atEnd, -1, 0};
    return {atEnd, anchor, m_tops[std::size_t(anchor)] - bar->value()};
}

// Needs m_tops measured anew. The range is set first, since the bar would cut a value beyond the
// old one. An anchor at -20 whose top is now 340 gives the value 360, leaving the row where it was
// on screen.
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

// Runs layOutSome, which says whether a height changed; only then are the tops summed again and
// the scroll value corrected. The place is taken beforehand, from the old tops.
bool DifferenceRowsView::keepingPlace(int anchor, const std::function<bool()> &layOutSome)
{
    const Place before = placeOf(anchor);
    if (!layOutSome())
        return false;
    measure();
    restore(before);
    return true;
}

// Tells whether the true height differs from the estimate used so far, not whether the row was
// laid out: a right estimate gives false.
bool DifferenceRowsView::layOutRow(int row)
{
    const DifferenceRowsModel::Row &shown = m_rows->row(row);
    if (shown.laidOutAt(m_width))
        return false;
    const int before = shown.heightAt(m_width);
    return shown.layoutAt(m_width).height != before;
}

// Lays out the rows in view and holds one of them still: the anchor given, else the first already
// laid out, else the first in view. It does nothing while another step is placing the rows, which
// stops the scroll bar's signal from entering it again.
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
        // The loop ends here because every pass lays out at least one row and none twice at the
        // same width.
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
    // The row at the top is the anchor, so heights put right above it change the scroll value and
    // not what is seen. The time is checked before each row, so a turn can run over by the layout
    // of one row.
    keepingPlace(rowAt(verticalOffset()), [&] {
        bool changed = false;
        while (m_restFrom < count && m_clock.monotonicMs() - began <= restTurn)
            changed |= layOutRow(m_restFrom++);
        return changed;
    });
    if (m_restFrom < count)
        scheduleRest(0);
}

// Keeps at most one turn waiting, however often paintEvent() asks. A turn already waiting keeps
// its time, even if a sooner one is asked for.
void DifferenceRowsView::scheduleRest(int ms)
{
    if (m_rest.isActive() || m_restPosted)
        return;
    const auto turn = [this] {
        // Cleared before the work, so that layOutRest() can post the turn after this one.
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
    // Returning true makes keepingPlace() measure in any case, as the heights changed before it
    // was called.
    keepingPlace(rowAt(verticalOffset()), [this] { return true; });
    layOutInView();
    viewport()->update();
}

// Brings the view in line after each removal, insertion or reset. The scroll bar comes first
// because it can change the viewport's width, and restore() needs the new tops. Hovered and
// pressed are dropped as their row numbers may now mean other rows; update() only queues the
// painting, so they are gone before it is drawn.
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
    // Must stay the last step, since the choice may end this view. It counts only if the pointer
    // is let go on the button it pressed.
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
        // Repeats from holding Space are swallowed without effect, so one press makes one choice,
        // at its release.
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
        // If Tab moved the focus or the rows changed while Space was down, the two no longer match
        // and nothing is chosen.
        if (pressedOne.row >= 0 && pressedOne == m_focused)
            press(pressedOne);
        return;
    }
    QAbstractItemView::keyReleaseEvent(event);
}

// Tab enters at the first row's App button and Backtab at the last row's Desk button, so both walk
// through all buttons. Focus that returns for another reason, such as the window becoming active,
// keeps the button it had if its row still exists.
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
    // Letting go of Space after the focus has left must not choose anything.
    m_spaceDown = false;
    setPressed({});
    repaintRow(m_focused.row);
    QAbstractItemView::focusOutEvent(event);
}

// Makes Tab stop at each button inside this one widget. With two rows it goes App 0, Desk 0, App
// 1, Desk 1; the step past either end falls through to the base class, which passes the focus to
// the next widget.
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

// Takes the height the window has left after what surrounds the table, held between leastHeight
// and the preferred height. The preferred height must not be below leastHeight, as std::clamp
// requires.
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
    // Taken before the base class handles the event, which may change the scroll range and with it
    // the value.
    const Place before = placeOf(rowAt(verticalOffset()));
    {
        const QScopedValueRollback placing(m_placing, true);
        QAbstractItemView::resizeEvent(event);
    }
    reserveScrollBar();
    // Compared only after reserveScrollBar(), which can itself change the width. A change of
    // height alone leaves all layouts valid and needs no measuring.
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
    // Layout waits for the view to be visible, so the width is taken here and the rows in view are
    // laid out for it now.
    m_width = viewport()->width();
    remeasure();
    if (QWidget *top = window(); top && top != this && top != m_watched) {
        m_watched = top;
        top->installEventFilter(this);
    }
}

bool DifferenceRowsView::eventFilter(QObject *watched, QEvent *event)
{
    // The height in sizeHint() depends on the window's, so the surrounding layout has to be told
    // to ask for it again.
    if (watched == m_watched && event->type() == QEvent::Resize)
        updateGeometry();
    return QAbstractItemView::eventFilter(watched, event);
}
