#pragma once

#include "library/song_sort.h"
#include "library/ui/song_table_model.h"
#include "theme/ui/songs_drag.h"

#include <QDrag>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTableView>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class SongEdits;

namespace SongTableLayout {

// Fixed widths of the columns (0 for the two flexible ones), in column order.
inline constexpr std::array<int, SongTableModel::columns> widths{44, 0, 64, 56, 124, 0, 100, 112};
inline constexpr int lead = 16;
inline constexpr int tail = 8;
inline constexpr int padding = 8; // on either side of every cell, inside its width
inline constexpr int flexibleFloor = 120;
inline constexpr int rowHeight = 28;
inline constexpr int headerHeight = 30;

// The fixed widths, 120 for each flexible column, and the lead and tail: 764.
[[nodiscard]] int minWidth();

// Left edge and width of each cell's content (padding excluded) across a row of the given width.
struct Cell {
    int x = 0;
    int width = 0;
};
[[nodiscard]] std::array<Cell, SongTableModel::columns> cells(int rowWidth);

// The fill of a song row: amber over the page while selected, a lighter grey on odd rows.
[[nodiscard]] QColor rowFill(int row, bool selected);
// The text colour of a status on a row of that fill: grey, dimmed grey for the last known state, amber; each as
// it must be to read at 4.5 : 1 on the fill.
[[nodiscard]] QColor statusColor(SongStatus::Look look, const QColor &fill);

} // namespace SongTableLayout

// The song rows: one 28-high row per shown song, built lazily by the view. Selection, press, drag and menu go to
// the callbacks; the name, BPM and start cells edit in place, the notes cell in a pop-over.
class SongRowsView final : public QTableView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SongRowsView)

public:
    // Where the control with the key stands ("click-<uid>"), or an empty rectangle when no shown row holds it.
    [[nodiscard]] QRect controlRect(const QString &key) const;
    struct Callbacks {
        std::function<void(const QString &uid, Qt::KeyboardModifiers modifiers)> press;
        std::function<void(const QString &uid)> release;
        std::function<void()> dragStart;
        std::function<void(const SongPtr &song, QPoint globalPos, Qt::KeyboardModifiers modifiers)> menu;
        // Answers whether the key was handled.
        std::function<bool(QKeyEvent *event)> key;
        std::function<void(const QString &text)> say;
        // The songs a drag from this row carries.
        std::function<std::vector<SongPtr>(const SongPtr &song)> dragSongs;
    };

    SongRowsView(SongTableModel &model, SongEdits &edits, QWidget *parent = nullptr);

    Callbacks callbacks;
    // Runs a drag the table starts; the system's own drag by default. Tests run it themselves, since the
    // offscreen system ends a drag at once.
    using DragRunner = std::function<void(QDrag &)>;
    void setDragRunner(DragRunner runner) { m_runDrag = std::move(runner); }

    // Opens the name cell of the song's row for editing (a copy just made).
    void editName(const QString &uid);
    // Opens the notes pop-over of a row as a double-click does.
    void openNotes(int row);
    [[nodiscard]] SongTableModel &songModel() const { return m_model; }
    [[nodiscard]] SongEdits &edits() const { return m_edits; }

    // The format of dragged songs (see songs_drag.h).
    static constexpr const char *songsMimeType = songsDragFormat;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void resizeEvent(QResizeEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    // Opens the current cell as a double-click does: the name, BPM and start in place, the notes in their
    // pop-over; the click box changes.
    void editCurrent();
    // The current row moved by the keyboard: the selection follows as it does in Qt's own lists (Shift takes the
    // range from the anchor, Ctrl moves the current row alone).
    void keyboardMoved(int row, Qt::KeyboardModifiers modifiers);
    DragRunner m_runDrag = [](QDrag &drag) { drag.exec(Qt::CopyAction); };
    void layoutColumns();
    // The click box of the row, in viewport coordinates.
    [[nodiscard]] QRect clickBox(int row) const;

    SongTableModel &m_model;
    SongEdits &m_edits;
    std::optional<QPoint> m_pressPos;
    QString m_pressUid;
    bool m_dragging = false;
};

// The song table: the heading row over the song rows. Narrower than its least width, the rows scroll sideways
// under a visible scroll bar, the headings with them, while the vertical bar stays at the right edge in sight. It
// keeps no state of its own: the page gives it the shown songs, the sort and the selection.
class SongTable final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SongTable)

public:
    SongTable(SongEdits &edits, QWidget *parent = nullptr);

    struct Shown {
        const std::vector<SongPtr> &songs; // copied only when the rows differ from those shown
        std::optional<LibrarySort::Value> sortColumn;
        bool descending = false;
        SongTableModel::Context context;
    };
    void present(Shown shown);
    // The songs shown stay as they are, in their order; only these changed.
    void repaintSongs(const std::vector<SongPtr> &songs, SongTableModel::Context context);

    std::function<void(LibrarySort::Value value)> sortBy;

    [[nodiscard]] SongRowsView *rows() const { return m_rows; }
    [[nodiscard]] SongTableModel &model() { return m_model; }
    // The heading row's cell of a column, in table coordinates (for tests and tooltips).
    [[nodiscard]] QRect headingRect(int column) const;
    [[nodiscard]] QWidget *headerRow() const { return m_header; }
    // Whether the view is narrower than the rows, which then scroll sideways.
    [[nodiscard]] bool isScrollingSideways() const;

private:
    SongTableModel m_model;
    QWidget *m_header = nullptr;
    SongRowsView *m_rows = nullptr;
};
