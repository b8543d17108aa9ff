/*
 * Draws a scrolling list of setlist rows and reports which one was tapped. The model owns the rows
 * and hands the delegate a pointer to one through rowRole, so the delegate reads whole rows
 * instead of a role per field. Painting and tooltips take the dot's place and the name's place
 * from the same two functions, so hovering matches what is drawn. A pointer from rowRole holds
 * only until setRows replaces the rows, so it must be fetched anew for each call and not stored.
 */
#include "setlist/ui/show_mode_list.h"

#include "theme/ui/fonts.h"
#include "theme/ui/palette.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

void ShowModeListModel::setRows(std::vector<ShowModeRow> rows)
{
    // Equal rows stop here, as a model reset would make the view drop its current item and lay
    // everything out again for no visible change.
    if (rows == m_rows)
        return;
    // The swap must stand between the two reset calls: they tell views to forget old indexes, and
    // the row pointers handed out earlier die with the old vector.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int ShowModeListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: only the invalid root index has children, so asking below a row gives 0.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ShowModeListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const ShowModeRow &row = m_rows[std::size_t(index.row())];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return row.name;
    // The address points into m_rows, not to a copy. It goes in as const void *, and rowOf must
    // ask for exactly that type or it gets null.
    if (role == rowRole)
        return QVariant::fromValue(static_cast<const void *>(&row));
    return {};
}

namespace {

// Null for an invalid index or one past the end, since data() then returns an empty variant;
// callers check before using it.
const ShowModeRow *rowOf(const QModelIndex &index)
{
    return static_cast<const ShowModeRow *>(index.data(ShowModeListModel::rowRole).value<const void *>());
}

constexpr int markerColumn = 28;

} // namespace

QSize ShowModeRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const ShowModeRow *row = rowOf(index);
    // An encore row is taller by encoreHeight, the strip above the song where its heading is
    // drawn. A missing row gets the plain height.
    const int height = rowHeight + (row && row->encore ? encoreHeight : 0);
    return {option.rect.width(), height};
}

// Takes the full item rect, heading strip included, and skips the strip itself. For a rect
// spanning x 0 to 399 with a played time, the dot starts at 399 - 12 - 52 - 10 = 325; without one,
// at 377.
QRect ShowModeRowDelegate::pickedDotRect(const QRect &rect, const ShowModeRow &row)
{
    const int top = rect.top() + (row.encore ? encoreHeight : 0);
    const int timeWidth = row.playedTime.isEmpty() ? 0 : 52;
    return {rect.right() - 12 - timeWidth - 10, top + rowHeight / 2 - 5, 10, 10};
}

namespace {

// Shared by painting and the tooltip's width check, so bold names are measured in the weight they
// are drawn in.
QFont nameFontOf(const ShowModeRow &row)
{
    QFont font = uiFont(17, row.bold ? QFont::Bold : QFont::Normal);
    font.setStrikeOut(row.struck);
    return font;
}

// Where the name stands: after the marker, before the played time, the picked dot and "nothing to fire".
QRect nameRectOf(const QRect &optionRect, const ShowModeRow &row)
{
    QRect r = optionRect;
    if (row.encore)
        r.setTop(r.top() + ShowModeRowDelegate::encoreHeight);
    const QRect body = r.adjusted(4, 2, -4, -2);
    // From here the right edge moves in by the same steps as in paint(), so a change to one must
    // be made in both. With x 0 to 399, a played time and a dot, it goes 387, 331, 311; the name
    // starts at 38 and gets 273 pixels.
    int right = body.right() - 8;
    if (!row.playedTime.isEmpty())
        right -= 56;
    if (row.picked)
        right -= 20;
    if (row.nothingToFire)
        right -= QFontMetrics(uiFont(12, QFont::DemiBold)).horizontalAdvance(QStringLiteral("nothing to fire")) + 10;
    return {body.left() + markerColumn + 6, body.top(), right - body.left() - markerColumn - 6, body.height()};
}

} // namespace

void ShowModeRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const ShowModeRow *row = rowOf(index);
    if (!row)
        return;
    // The view uses one painter for all rows, so pen, brush, font and render hint are put back at
    // the end.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    QRect r = option.rect;
    if (row->encore) {
        p->setPen(QColor(Palette::amber));
        p->setFont(uiFont(11, QFont::Bold));
        p->drawText(QRect(r.left() + 12, r.top() + 2, r.width() - 24, encoreHeight - 2),
                    Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("ENCORE"));
        // Cutting the strip off here keeps the tint, marker and texts centred on the song part of
        // the row.
        r.setTop(r.top() + encoreHeight);
    }
    const QRect body = r.adjusted(4, 2, -4, -2);
    if (row->tint == ShowModeRow::Tint::next)
        p->fillRect(body, Palette::withOpacity(Palette::amber, 0.18));
    else if (row->tint == ShowModeRow::Tint::current)
        p->fillRect(body, Palette::withOpacity(Palette::green, 0.18));

    // The marker: a filled triangle for the current entry, an outlined one for the next, a ring not yet played,
    // a dot once played.
    const QPointF c(body.left() + markerColumn / 2.0 + 2, body.center().y() + 0.5);
    const QColor markerColor =
        row->marker == ShowModeRow::Marker::current ? QColor(Palette::green) : QColor(Palette::greyText);
    p->setPen(QPen(markerColor, 1.6));
    // Starts hollow, so the ring and the next entry's triangle stay outlines; the current and
    // played cases fill the brush themselves.
    p->setBrush(Qt::NoBrush);
    switch (row->marker) {
    case ShowModeRow::Marker::current:
    case ShowModeRow::Marker::next: {
        QPolygonF tri;
        tri << QPointF(c.x() - 4, c.y() - 6) << QPointF(c.x() + 6, c.y()) << QPointF(c.x() - 4, c.y() + 6);
        if (row->marker == ShowModeRow::Marker::current)
            p->setBrush(markerColor);
        p->drawPolygon(tri);
        break;
    }
    case ShowModeRow::Marker::notYetPlayed: p->drawEllipse(c, 4, 4); break;
    case ShowModeRow::Marker::played:
        p->setBrush(markerColor);
        p->drawEllipse(c, 2.5, 2.5);
        break;
    case ShowModeRow::Marker::none: break;
    }

    // The right-hand items are laid out from the right edge inwards, each moving the edge left by
    // its width and a gap, so an absent item leaves no hole.
    int right = body.right() - 8;
    if (!row->playedTime.isEmpty()) {
        const TextStyle time = mono(13, QColor(Palette::greyText));
        p->setFont(time.font);
        p->setPen(*time.color);
        p->drawText(QRect(right - 48, body.top(), 48, body.height()), Qt::AlignRight | Qt::AlignVCenter,
                    row->playedTime);
        right -= 56;
    }
    if (row->picked) {
        p->setPen(Qt::NoPen);
        p->setBrush(QColor(Palette::amber));
        // Passes option.rect rather than r, because pickedDotRect adds the encore strip itself and
        // would otherwise count it twice.
        p->drawEllipse(pickedDotRect(option.rect, *row));
        right -= 20;
    }
    if (row->nothingToFire) {
        p->setFont(uiFont(12, QFont::DemiBold));
        p->setPen(QColor(Palette::red));
        const QString text = QStringLiteral("nothing to fire");
        const int w = p->fontMetrics().horizontalAdvance(text);
        p->drawText(QRect(right - w, body.top(), w, body.height()), Qt::AlignRight | Qt::AlignVCenter, text);
        right -= w + 10;
    }

    p->setFont(nameFontOf(*row));
    p->setPen(row->grey ? QColor(Palette::greyText) : QColor(Palette::text));
    const QRect nameRect = nameRectOf(option.rect, *row);
    p->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                p->fontMetrics().elidedText(row->name, Qt::ElideRight, nameRect.width()));
    p->restore();
}

bool ShowModeRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                    const QModelIndex &index)
{
    const ShowModeRow *row = rowOf(index);
    // The hover area is the dot grown by 4 pixels on each side, as 10 pixels are hard to hit.
    if (event->type() == QEvent::ToolTip && row && row->picked
        && pickedDotRect(option.rect, *row).adjusted(-4, -4, 4, 4).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), QStringLiteral("Picked from the search on the night"), view);
        return true;
    }
    // A name cut with an ellipsis shows whole in its tooltip.
    if (event->type() == QEvent::ToolTip && row) {
        const QRect name = nameRectOf(option.rect, *row);
        if (name.contains(event->pos()) && QFontMetrics(nameFontOf(*row)).horizontalAdvance(row->name) > name.width()) {
            // Given the name's rect, the tooltip goes away once the pointer leaves it.
            QToolTip::showText(event->globalPos(), row->name, view, name);
            return true;
        }
    }
    // Reached over the rest of the row, or over a name that fits, so a tooltip from an earlier
    // spot does not linger.
    QToolTip::hideText();
    return true;
}

ShowModeListView::ShowModeListView(QWidget *parent) : QListView(parent)
{
    // The view does not take ownership of a delegate; the parent passed here is what deletes it.
    setItemDelegate(new ShowModeRowDelegate(this));
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Encore rows are taller than the others, so the view must ask for each row's size instead of
    // reusing the first one's.
    setUniformItemSizes(false);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    // A tap cues or picks; the keys stay with the search (the results list it would take them to goes at once).
    setFocusPolicy(Qt::NoFocus);
    // clicked still arrives with selection switched off. The row number sent on is the position in
    // the rows last given to the model.
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            emit tapped(index.row());
    });
}
