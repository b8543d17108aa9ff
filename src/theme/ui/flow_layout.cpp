/*
 * Wraps boxes into rows by plain arithmetic, then applies the result to the layout's items.
 * placeInRows sees only sizes; place() feeds it the size hints of the shown items and either moves
 * them, for setGeometry, or only reports the height, for heightForWidth. Sharing that path keeps
 * the height asked for equal to the height used. The layout owns its items until takeAt hands one
 * over.
 */
#include "theme/ui/flow_layout.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

FlowPlacement placeInRows(const QList<QSize> &sizes, int width, int hSpacing, int vSpacing,
                          Qt::AlignmentFlag horizontal)
{
    FlowPlacement placement;
    int index = 0;
    int top = 0;
    while (index < sizes.size()) {
        // Take as many boxes as fit on this row (at least one).
        int rowEnd = index;
        int rowWidth = 0;
        int rowHeight = 0;
        while (rowEnd < sizes.size()) {
            // The gap counts only between boxes: with widths 50, 40 and 30, spacing 8 and width
            // 100, the first two take 98 and the third, reaching 136, starts a new row.
            const int next = rowWidth + (rowEnd > index ? hSpacing : 0) + sizes[rowEnd].width();
            // The first box is taken even when too wide; otherwise rowEnd would stay at index and
            // the outer loop would never end.
            if (rowEnd > index && next > width)
                break;
            rowWidth = next;
            rowHeight = qMax(rowHeight, sizes[rowEnd].height());
            ++rowEnd;
        }
        int x = horizontal == Qt::AlignRight ? width - rowWidth : 0;
        for (int i = index; i < rowEnd; ++i) {
            const QSize size = sizes[i];
            placement.boxes.append(QRect(QPoint(x, top + (rowHeight - size.height()) / 2), size));
            x += size.width() + hSpacing;
        }
        top += rowHeight + vSpacing;
        index = rowEnd;
    }
    // Every row added a gap below itself, so the last one comes off: two rows of 20 with spacing 8
    // leave top at 56 and the height at 48.
    placement.height = sizes.isEmpty() ? 0 : top - vSpacing;
    return placement;
}

FlowLayout::FlowLayout(QWidget *parent, Qt::AlignmentFlag horizontal, int hSpacing, int vSpacing, bool reversed,
                       qreal usableFraction)
    : QLayout(parent), m_horizontal(horizontal), m_hSpacing(hSpacing), m_vSpacing(vSpacing), m_reversed(reversed),
      m_usableFraction(usableFraction)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

QList<QLayoutItem *> FlowLayout::shownItems() const
{
    QList<QLayoutItem *> items;
    for (QLayoutItem *item : m_items) {
        // Hidden widgets make their items empty; skipping them here keeps them from leaving a gap
        // in the rows or in the size hints.
        if (!item->isEmpty())
            items.append(item);
    }
    if (m_reversed)
        std::reverse(items.begin(), items.end());
    return items;
}

int FlowLayout::usableWidth(int width) const
{
    return int(std::floor(width * m_usableFraction));
}

int FlowLayout::place(const QRect &rect, bool apply) const
{
    const QMargins margins = contentsMargins();
    const QRect inner = rect.marginsRemoved(margins);
    const QList<QLayoutItem *> items = shownItems();
    QList<QSize> sizes;
    for (QLayoutItem *item : items)
        sizes.append(item->sizeHint());
    const int usable = usableWidth(inner.width());
    const FlowPlacement placement = placeInRows(sizes, usable, m_hSpacing, m_vSpacing, m_horizontal);
    if (apply) {
        // QRect's right() is the last pixel inside, hence the 1. For an inner width of 200 from 0
        // and a fraction of 0.6, usable is 120 and the rows start at 80.
        const int left = m_horizontal == Qt::AlignRight ? inner.right() + 1 - usable : inner.left();
        for (int i = 0; i < items.size(); ++i)
            items[i]->setGeometry(placement.boxes[i].translated(left, inner.top()));
    }
    return placement.height + margins.top() + margins.bottom();
}

int FlowLayout::heightForWidth(int width) const
{
    return place(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::sizeHint() const
{
    // Everything on one row.
    int width = 0;
    int height = 0;
    const QList<QLayoutItem *> items = shownItems();
    for (QLayoutItem *item : items) {
        width += item->sizeHint().width();
        height = qMax(height, item->sizeHint().height());
    }
    if (!items.isEmpty())
        width += m_hSpacing * int(items.size() - 1);
    const QMargins margins = contentsMargins();
    // Dividing by the fraction undoes usableWidth: 100 at 0.6 asks for 167, of which 100 is usable
    // again.
    return {int(std::ceil(width / m_usableFraction)) + margins.left() + margins.right(),
            height + margins.top() + margins.bottom()};
}

QSize FlowLayout::minimumSize() const
{
    // The widest widget must fit in the usable share.
    int width = 0;
    for (QLayoutItem *item : shownItems())
        width = qMax(width, item->sizeHint().width());
    const QMargins margins = contentsMargins();
    const int fullWidth = int(std::ceil(width / m_usableFraction)) + margins.left() + margins.right();
    // The height belongs to the rows as they wrap at this narrowest width, not to the single row
    // of sizeHint.
    return {fullWidth, heightForWidth(fullWidth)};
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    place(rect, true);
}
