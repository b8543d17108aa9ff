#pragma once

#include "base/clock.h"
#include "library/show.h"
#include "theme/ui/drag_feedback.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <vector>

class DragLabel;
class LibraryStore;
class QDrag;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class ShowSync;
class EntryRow;

// The setlist of the Show page: one row per entry, in which the operator selects entries, cuts them for the night
// and puts them back, marks where the encore starts, removes them, copies their songs to another show, moves them
// by their handle or by dragging the selection, and adds songs from the library. Every edit is reported once:
// an undoable change of the library, then the show sync, which sends the new order when the desk follows.
//
// Selection: a press selects the row alone, Ctrl adds or removes it, Shift takes the range from the row pressed
// last (added to the selection with Ctrl). A plain press inside a selection of two or more waits for the release,
// so the whole selection can be dragged; a right press on an unselected row selects it first, and the menu then
// acts on the whole selection.
class SetlistEditor final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SetlistEditor)

public:
    SetlistEditor(ShowPtr show, LibraryStore &store, ShowSync &showSync, QWidget *parent = nullptr);
    ~SetlistEditor() override;

    // Rebuilds the rows in place from the show; the selection keeps only entries still in the setlist.
    void refresh();

    // The running number of each entry in setlist order: none for a cut entry, which uses up no number.
    [[nodiscard]] static std::vector<std::optional<int>> runningNumbers(const Show &show);
    // The new order when block (entries of the setlist, any order) is dropped into the gap before position
    // dropIndex: the block keeps its setlist order and lands before the entry that stood there.
    [[nodiscard]] static std::vector<SetlistEntryPtr>
    droppedOrder(const std::vector<SetlistEntryPtr> &setlist, const std::vector<SetlistEntryPtr> &block, int dropIndex);
    // "<name> · <day> <Mon> <year>", "Untitled show" for an empty name.
    [[nodiscard]] static QString showLabel(const Show &show);

    // The selected entries in setlist order.
    [[nodiscard]] std::vector<SetlistEntryPtr> chosen() const;
    [[nodiscard]] const std::optional<int> &dropIndex() const { return m_dropIndex; }
    [[nodiscard]] bool isMoving() const { return m_moving.has_value(); }
    [[nodiscard]] int rowCount() const { return int(m_show->setlist.size()); }
    // The row widget of a position, for tests and pictures.
    [[nodiscard]] QWidget *row(int position) const;

    // Small: the page gives the setlist the room left, and the rows scroll.
    [[nodiscard]] QSize sizeHint() const override { return {400, 120}; }

    // Opens the Add songs dialog; the picks are appended in pick order.
    void addSongs();

    // How a drag that left the list runs: the platform's own loop, unless a test stands in for the pointer.
    using DragRunner = std::function<void(QDrag &)>;
    void setDragRunner(DragRunner runner) { m_runDrag = std::move(runner); }
    // The label that follows the pointer while entries are dragged inside the list, by their body or a handle;
    // none otherwise.
    [[nodiscard]] DragLabel *dragLabel() const;

    // The row the keys act on, marked while the list has the focus; none before a row was pressed or the list
    // first took the focus.
    [[nodiscard]] const SetlistEntryPtr &current() const { return m_current; }

protected:
    // The arrows (with Shift or Ctrl), Home, End, Page Up and Page Down move the current row, and the selection
    // with it as in the song table; the menu key opens the row menu of the current row.
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    // While its own move runs as a drag (once the pointer has left the list), the list takes it back.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    friend class EntryRow;
    friend class EntryHandle;

    void press(const SetlistEntryPtr &entry, Qt::KeyboardModifiers modifiers);
    void release(const SetlistEntryPtr &entry);
    void entryMenu(const SetlistEntryPtr &entry, const QPoint &globalPos);
    void copyMenu(const QPoint &globalPos);
    void copyTo(const ShowPtr &target);

    // Body drags, fed with the pointer's global position.
    void bodyPressed(const SetlistEntryPtr &entry, Qt::KeyboardModifiers modifiers, const QPoint &globalPos);
    void bodyMoved(const QPoint &globalPos);
    void bodyReleased(const SetlistEntryPtr &entry, const QPoint &globalPos);
    void startMove(const SetlistEntryPtr &entry);
    // The label a drag of these entries carries: the one song's name, or "<n> songs".
    [[nodiscard]] static QString dragText(const std::vector<SetlistEntryPtr> &entries);
    void dragOut();
    void dropMoving();
    void endMove();

    // Handle drags.
    void handlePressed(const SetlistEntryPtr &entry);
    void handleMoved(const QPoint &globalPos);
    void handleReleased();
    void reorder(int from, int to);

    // The gap before which a pointer at globalPos over a row would drop: the row's position above its middle,
    // the next one below it; none when it is over no row.
    [[nodiscard]] std::optional<int> gapAt(const QPoint &globalPos) const;
    [[nodiscard]] bool overList(const QPoint &globalPos) const;
    [[nodiscard]] int positionOf(const SetlistEntryPtr &entry) const;
    [[nodiscard]] bool isSelected(const SetlistEntryPtr &entry) const { return m_selected.contains(entry); }
    // The line drawn for the gap of a move or handle drag, when one runs.
    [[nodiscard]] std::optional<int> indicatorGap() const;
    // The entry is being moved, by its body or its handle: its row is dimmed.
    [[nodiscard]] bool isMovingEntry(const SetlistEntryPtr &entry) const;
    void setlistChanged();
    void repaintRows();
    void setCurrent(const SetlistEntryPtr &entry);
    [[nodiscard]] bool isCurrentMarked(const SetlistEntryPtr &entry) const
    {
        return entry && entry == m_current && hasFocus();
    }

    ShowPtr m_show;
    LibraryStore &m_store;
    ShowSync &m_showSync;

    std::set<SetlistEntryPtr> m_selected;
    SetlistEntryPtr m_anchor;
    SetlistEntryPtr m_pressed;
    SetlistEntryPtr m_current;
    std::optional<std::vector<SetlistEntryPtr>> m_moving;
    std::optional<int> m_dropIndex;

    // A body press that may become a drag.
    SetlistEntryPtr m_bodyPress;
    QPoint m_bodyPressAt;
    bool m_draggedOut = false;
    // The move went on as a drag: until it ends, rows that go are kept (one may be under the pointer's event).
    bool m_dragRunning = false;
    std::vector<QWidget *> m_retiredRows;
    DragFeedback m_dragFeedback;
    DragRunner m_runDrag;
    // A handle drag: its entry, found again at the drop since the setlist may change meanwhile, and the gap
    // under the pointer.
    SetlistEntryPtr m_handleEntry;
    std::optional<int> m_handleGap;
    TimerHandle m_copyTimer;

    QScrollArea *m_scroll = nullptr;
    QWidget *m_rowsBox = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    std::vector<EntryRow *> m_rows;
};
