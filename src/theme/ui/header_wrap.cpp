/*
 * Arranges a title, an optional subtitle and a group of controls on one row, or on several when
 * the width is too small. A single function, place(), both measures and positions, so the height
 * promised for a width is the height then used. It and isWrapped() take the choice between one row
 * and more from wrapsAt(). The widget's setters hand their values to the layout, which keeps them
 * and invalidates itself.
 */
#include "theme/ui/header_wrap.h"

#include "theme/ui/flow_layout.h"

#include <QPointer>

namespace {

// Item 0 is the title, item 1 the subtitle (a hidden placeholder when there is none), the rest the controls.
class HeaderWrapLayout final : public QLayout {
public:
    explicit HeaderWrapLayout(QWidget *parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }
    // The layout owns its items but not their widgets, which belong to the parent widget. Taking
    // from the front ends when takeAt(0) gives null.
    ~HeaderWrapLayout() override
    {
        while (QLayoutItem *item = takeAt(0))
            delete item;
    }
    HeaderWrapLayout(const HeaderWrapLayout &) = delete;
    HeaderWrapLayout &operator=(const HeaderWrapLayout &) = delete;

    void setTitleShrinksTo(int width)
    {
        m_titleLeast = width;
        invalidate();
    }
    void setLastStaysBesideTitle(bool stays)
    {
        m_lastBesideTitle = stays;
        invalidate();
    }
    void setRoomKeptFor(QWidget *control, int width)
    {
        // Repeating the same values costs no new layout pass.
        if (m_kept == control && m_keptWidth == width)
            return;
        m_kept = control;
        m_keptWidth = width;
        invalidate();
    }

    void addItem(QLayoutItem *item) override { m_items.append(item); }
    [[nodiscard]] int count() const override { return int(m_items.size()); }
    [[nodiscard]] QLayoutItem *itemAt(int index) const override
    {
        return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
    }
    QLayoutItem *takeAt(int index) override
    {
        return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
    }
    [[nodiscard]] Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
    [[nodiscard]] QSize sizeHint() const override
    {
        const QSize title = titleSize();
        const QSize group = groupRowSize();
        // The width of everything on one row: a 200 px title and a 150 px group ask for 200 + 16 +
        // 150 = 366.
        const int width = title.width() + (group.isEmpty() ? 0 : HeaderWrap::titleGap + group.width());
        return {qMax(width, subtitleSize().width()), heightForWidth(width)};
    }
    [[nodiscard]] QSize minimumSize() const override
    {
        // The title's own minimum: a title that shortens itself (a long library name) must not hold the header
        // wider than the page, or the wrapped controls get less height than they need.
        int width = isShown(0) ? m_items[0]->minimumSize().width() : 0;
        if (isShown(1))
            width = qMax(width, m_items[1]->minimumSize().width());
        // Each control can stand on a row of its own, so the widest one sets the limit, not their
        // sum.
        for (const QSize &size : controlSizes())
            width = qMax(width, size.width());
        return {width, heightForWidth(width)};
    }
    void setGeometry(const QRect &rect) override
    {
        QLayout::setGeometry(rect);
        place(rect, true);
    }

    // The one test for wrapping. With a 300 px title and a 200 px group, 300 + 16 + 200 = 516
    // wraps at 500; if the title may shrink to 250, the sum is 466 and the row holds.
    [[nodiscard]] bool wrapsAt(int width) const
    {
        const QSize group = groupRowSize();
        // Without a shown control there is nothing to move, even if room is kept for a hidden one.
        if (group.isEmpty())
            return false;
        int groupWidth = group.width();
        // A hidden control is missing from the group's width, so its width and one gap are added
        // here. Once shown it is counted through its own size hint, and adding it again would
        // count it twice.
        if (m_kept && m_kept->isHidden())
            groupWidth += HeaderWrap::controlSpacing + m_keptWidth;
        return titleLeast() + HeaderWrap::titleGap + groupWidth > width;
    }

private:
    // A hidden widget's item is empty, so the placeholder and hidden controls take neither room
    // nor gaps.
    [[nodiscard]] bool isShown(int index) const { return index < m_items.size() && !m_items[index]->isEmpty(); }
    // The least the title keeps beside the group: its whole width, or what it shrinks to when that is less.
    [[nodiscard]] int titleLeast() const
    {
        const int title = titleSize().width();
        return m_titleLeast >= 0 ? qMin(title, m_titleLeast) : title;
    }
    [[nodiscard]] QSize titleSize() const { return isShown(0) ? m_items[0]->sizeHint() : QSize(); }
    [[nodiscard]] QSize subtitleSize() const { return isShown(1) ? m_items[1]->sizeHint() : QSize(); }
    [[nodiscard]] QList<QLayoutItem *> controlItems() const
    {
        QList<QLayoutItem *> items;
        for (int i = 2; i < m_items.size(); ++i) {
            if (!m_items[i]->isEmpty())
                items.append(m_items[i]);
        }
        return items;
    }
    [[nodiscard]] QList<QSize> controlSizes() const
    {
        QList<QSize> sizes;
        for (QLayoutItem *item : controlItems())
            sizes.append(item->sizeHint());
        return sizes;
    }
    [[nodiscard]] QSize groupRowSize() const
    {
        const QList<QSize> sizes = controlSizes();
        if (sizes.isEmpty())
            return {};
        // One gap fewer than controls: widths 80, 60 and 40 give 2 × 8 + 180 = 196.
        int width = HeaderWrap::controlSpacing * int(sizes.size() - 1);
        int height = 0;
        for (const QSize &size : sizes) {
            width += size.width();
            height = qMax(height, size.height());
        }
        return {width, height};
    }

    // Lays the subtitle out at `top`, across `rect`; gives the height it takes, its gap included.
    int placeSubtitle(const QRect &rect, int top, bool apply) const
    {
        if (!isShown(1))
            return 0;
        const int height = subtitleSize().height();
        if (apply)
            m_items[1]->setGeometry(QRect(rect.left(), top + HeaderWrap::subtitleGap, rect.width(), height));
        // The same figure whether or not the geometry was applied, so measuring and placing agree.
        return HeaderWrap::subtitleGap + height;
    }

    // Returns the height needed from the top of rect. With apply false only that height is worked
    // out; every setGeometry() call has to stay behind apply, because heightForWidth() may be
    // asked at any time.
    int place(const QRect &rect, bool apply) const
    {
        const QSize title = titleSize();
        const QList<QLayoutItem *> controls = controlItems();
        const QList<QSize> sizes = controlSizes();
        if (!wrapsAt(rect.width())) {
            const QSize group = groupRowSize();
            const int rowHeight = qMax(title.height(), group.height());
            if (apply) {
                if (!title.isEmpty()) {
                    // The title gets no more than its hint, or what the group leaves if that is
                    // less: at 500 px with a 200 px group, a 300 px title gets min(300, 500 − 16 −
                    // 200) = 284. Alone, it gets the whole row.
                    const int titleWidth = controls.isEmpty()
                        ? rect.width()
                        : qMin(title.width(), rect.width() - HeaderWrap::titleGap - group.width());
                    m_items[0]->setGeometry(
                        QRect(rect.left(), rect.top() + (rowHeight - title.height()) / 2, titleWidth, title.height()));
                }
                const FlowPlacement placement = placeInRows(sizes, group.width(), HeaderWrap::controlSpacing,
                                                            HeaderWrap::controlSpacing, Qt::AlignLeft);
                // QRect::right() is the last pixel inside, hence the + 1: a rect from 0 to 499 and
                // a 200 px group give a left edge of 300.
                const QPoint origin(rect.right() + 1 - group.width(), rect.top() + (rowHeight - group.height()) / 2);
                for (int i = 0; i < controls.size(); ++i)
                    controls[i]->setGeometry(placement.boxes[i].translated(origin));
            }
            // Below the taller of title and group, so the subtitle clears both.
            return rowHeight + placeSubtitle(rect, rect.top() + rowHeight, apply);
        }
        // The last control keeps the right end of the title's row when the whole title leaves it room there; the rest
        // stand under it, at the right as well.
        const bool lastBeside = m_lastBesideTitle && controls.size() > 1 && !title.isEmpty()
            && titleLeast() + HeaderWrap::titleGap + sizes.last().width() <= rect.width();
        // Only the last entry is ever removed, so an index into this list still names the same
        // control in the loop at the end.
        QList<QSize> below = sizes;
        int titleRow = title.height();
        int titleWidth = rect.width();
        if (lastBeside) {
            below.removeLast();
            titleRow = qMax(title.height(), sizes.last().height());
            // May be less than the title's hint, but not less than titleLeast(), which the test
            // above made sure of.
            titleWidth = rect.width() - HeaderWrap::titleGap - sizes.last().width();
            if (apply)
                controls.last()->setGeometry(QRect(QPoint(rect.right() + 1 - sizes.last().width(),
                                                          rect.top() + (titleRow - sizes.last().height()) / 2),
                                                   sizes.last()));
        }
        const FlowPlacement placement =
            placeInRows(below, rect.width(), HeaderWrap::controlSpacing, HeaderWrap::controlSpacing,
                        lastBeside ? Qt::AlignRight : Qt::AlignLeft);
        if (apply && !title.isEmpty())
            m_items[0]->setGeometry(
                QRect(rect.left(), rect.top() + (titleRow - title.height()) / 2, titleWidth, title.height()));
        const int titled = titleRow + placeSubtitle(rect, rect.top() + titleRow, apply);
        // The gap is left out when neither title nor subtitle is shown, so the controls start at
        // the top. A 30 px title row with an 18 px subtitle gives 30 + 2 + 18 = 50, and the group
        // starts at 62.
        const int groupTop = titled == 0 ? 0 : titled + HeaderWrap::rowGap;
        if (apply) {
            for (int i = 0; i < below.size(); ++i)
                controls[i]->setGeometry(placement.boxes[i].translated(rect.left(), rect.top() + groupTop));
        }
        return groupTop + placement.height;
    }

    QList<QLayoutItem *> m_items;
    // Negative: the title does not shrink and counts with its whole width.
    int m_titleLeast = -1;
    bool m_lastBesideTitle = false;
    // Turns null when the control is deleted, and no room is kept for it from then on.
    QPointer<QWidget> m_kept;
    int m_keptWidth = 0;
};

} // namespace

HeaderWrap::HeaderWrap(QWidget *title, const QList<QWidget *> &controls, QWidget *parent)
    : HeaderWrap(title, nullptr, controls, parent)
{}

HeaderWrap::HeaderWrap(QWidget *title, QWidget *subtitle, const QList<QWidget *> &controls, QWidget *parent)
    : QWidget(parent), m_title(title), m_controls(controls)
{
    auto *layout = new HeaderWrapLayout(this);
    // The layout finds its parts by index, so both places are filled, in this order, before the
    // controls are added from index 2 on.
    for (QWidget *part : {title, subtitle}) {
        if (part)
            layout->addWidget(part);
        else {
            auto *placeholder = new QWidget(this); // keeps the part's place in the layout
            placeholder->hide();
            layout->addWidget(placeholder);
        }
    }
    for (QWidget *control : m_controls)
        layout->addWidget(control);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void HeaderWrap::setTitleShrinksTo(int width)
{
    // The cast here and in the functions below holds because the constructor installs this layout;
    // another layout on the widget would break them.
    static_cast<HeaderWrapLayout *>(layout())->setTitleShrinksTo(width);
}

void HeaderWrap::setLastStaysBesideTitle(bool stays)
{
    static_cast<HeaderWrapLayout *>(layout())->setLastStaysBesideTitle(stays);
}

void HeaderWrap::setRoomKeptFor(QWidget *control, int width)
{
    static_cast<HeaderWrapLayout *>(layout())->setRoomKeptFor(control, width);
}

bool HeaderWrap::isWrapped() const
{
    // Worked out afresh from the present width, so it does not depend on a layout pass having run.
    return static_cast<const HeaderWrapLayout *>(layout())->wrapsAt(width());
}
