#pragma once

#include "library/show.h"
#include "setlist/show_sync.h"
#include "shell/ui/root_view.h"
#include "theme/ui/coalesced_refresh.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

class LibrarySwitcher;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class ToolbarButton;

// Makes a show named "Desk order" in the desk's running order and opens it; when the desk's order can't be read,
// nothing is made and the user is told. The "New show" menu and the Show page's desk-order menu run it.
void newShowFromDesk(RootView &root);

// The common row of the sidebar: its content in a box with rounded corners, filled amber while selected and
// outlined amber while something dragged hovers over it. A click runs onTap, a right-click onSecondaryTap with
// the pointer's place on the screen.
class SidebarRow : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY(SidebarRow)

public:
    explicit SidebarRow(QWidget *parent = nullptr);

    std::function<void()> onTap;
    std::function<void(QPoint globalPos)> onSecondaryTap;

    [[nodiscard]] bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    [[nodiscard]] bool isOutlined() const { return m_outlined; }
    void setOutlined(bool outlined);

    static constexpr int radius = 6;
    static constexpr qreal selectedOpacity = 0.28;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // Gives the focus to the next (or previous) row of the sidebar.
    void stepToRow(bool down);

    bool m_selected = false;
    bool m_outlined = false;
    bool m_pressed = false;
};

// One show's row: its name (or "Untitled show"), a green dot while the desk runs it, its date and how many
// entries its setlist holds. Songs dragged from the song table or a setlist can be dropped on it.
//
// A row can be made without its texts and dot, holding only their room (the sidebar does so for the rows out of
// view before its first frame): it is clicked, dropped on and marked selected as any row, and makes its texts
// when complete() is called.
class ShowRow final : public SidebarRow {
    Q_OBJECT
    Q_DISABLE_COPY(ShowRow)

public:
    ShowRow(ShowPtr show, bool onDesk, QWidget *parent = nullptr);
    // A row waiting for complete(), as large as `room` until then.
    ShowRow(ShowPtr show, QSize room, QWidget *parent);

    [[nodiscard]] const ShowPtr &show() const { return m_show; }
    // The name the row was made with; a renamed show gets a new row.
    [[nodiscard]] const QString &shownName() const { return m_shownName; }
    // Follows the show's date, its entries and whether the desk runs it, in place.
    void refreshMarks(bool onDesk);
    [[nodiscard]] bool isComplete() const { return m_line != nullptr; }
    // Makes the texts and the dot, shown at once when the row is.
    void complete();
    // Asked of a row waiting for complete() when it is moved or resized.
    std::function<void()> onPlaced;
    // Has had its place in the list: until then its geometry says nothing of where it will be drawn.
    [[nodiscard]] bool isPlaced() const { return m_placed; }

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    // The show's running order, worked out again only when its setlist changed.
    [[nodiscard]] const Arrangement &arrangement() { return m_arrangement.of(*m_show); }
    // "5 Mar 2025 · 1 song": the day without a leading zero, the English month, and the setlist's entries, cut
    // ones counted ("empty" for none).
    [[nodiscard]] static QString secondLine(const Show &show);
    [[nodiscard]] static QString displayName(const Show &show);

    // The songs dropped, in their dragged order.
    std::function<void(const std::vector<QString> &uids)> onDrop;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // Moved or resized by the list's layout: it has its place now.
    void placed();

    ShowPtr m_show;
    QString m_shownName;
    QLabel *m_line = nullptr;
    std::pair<QDate, std::size_t> m_lineOf; // the day and entry count the line was made for
    QWidget *m_onDesk = nullptr;
    bool m_onDeskWanted = false; // kept until the dot is made
    bool m_placed = false;
    QSize m_room; // the size hints while the texts are not made
    KeptArrangement m_arrangement;
};

// The black column at the window's left: the fixed pages, then the active library's shows newest first. Its rows
// are made once and kept: a refresh marks the chosen page and updates each show's row in place, and makes the show
// rows again only when the shows themselves, their names or their order change.
class Sidebar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY(Sidebar)

public:
    explicit Sidebar(RootView &root, QWidget *parent = nullptr);

    // The active library's shows, a later date first; the library's own order is left alone.
    [[nodiscard]] static std::vector<ShowPtr> newestFirst(const std::vector<ShowPtr> &shows);

    // The row's menu: rename, duplicate as tonight's show, delete.
    void showMenu(const ShowPtr &show, QPoint globalPos);
    // Adds the dropped songs the show lacks; the show sync hears of it unless another show is open.
    void dropSongs(const ShowPtr &show, const std::vector<QString> &uids);

    // The about box, with the new-version line.
    void openAbout();

    void scheduleRefresh() { m_refresh.schedule(); }
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct PageItem {
        RootView::Selection page;
        SidebarRow *row;
    };

    [[nodiscard]] SidebarRow *item(const RootView::Selection &page, const QString &icon, const QString &label,
                                   const QString &key);
    // The desk's running order, once per refresh; none while the desk runs another library's showfile.
    [[nodiscard]] std::optional<Arrangement> deskOrder() const;
    // Replaces the show rows with new ones for these shows, in this order. Before the sidebar's first frame only
    // the first row is complete (and any whose name needs another font); the others are completed as they come
    // into view, and all right after that frame.
    void makeShowRows(const std::vector<ShowPtr> &shows, const std::optional<Arrangement> &desk);
    // Completes the rows waiting whose place lies in the list's visible part (or all of them).
    void completeRows(bool all);
    void renameShow(const ShowPtr &show);
    void deleteShow(const ShowPtr &show);

    RootView &m_root;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_list = nullptr;
    // The list has been drawn once: every row is made complete from then on.
    bool m_listPainted = false;
    std::vector<PageItem> m_pages;
    // Top to bottom; the layout holds them right after the "Shows" heading.
    std::vector<ShowRow *> m_showRows;
    int m_firstShowIndex = 0;
    // Made once and kept through every refresh: its menus and questions outlive a drawing of the rows.
    LibrarySwitcher *m_switcher = nullptr;
    CoalescedRefresh m_refresh{this, [this] { refresh(); }, CoalescedRefresh::WhileHidden::refresh};
};

// The sidebar toggle and the "New show" button, spread apart in the sidebar's toolbar or side by side in the
// main toolbar.
class SidebarButtons final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY(SidebarButtons)

public:
    SidebarButtons(RootView &root, bool spread, QWidget *parent = nullptr);

    // The "New show" menu, just below the button.
    void newShowMenu();

    // Follows the sidebar's visibility in the toggle's tooltip.
    void refresh();

private:
    RootView &m_root;
    ToolbarButton *m_toggle = nullptr;
    ToolbarButton *m_newShow = nullptr;
};
