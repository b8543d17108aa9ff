#pragma once

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "base/clock.h"
#include "sync/ui/difference_row_layout.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct DifferenceLine;
struct DifferenceRow;

// The rows of the differences dialog as a list model: what each row says, by key. A new gathering that drops or
// adds rows removes or inserts only those, so a settled row changes only itself, also in a long list.
class DifferenceRowsModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DifferenceRowsModel)

public:
    // keyRole: the row's key ("A1", "set", "show:<key>", "setup-<macro>"); Qt::DisplayRole: its title.
    enum Role { keyRole = Qt::UserRole + 1 };

    struct Row {
        QString key;
        QString title;
        QString subtitle;
        std::vector<DifferenceLine> lines;
        // What it shows at the width it was last laid out at; made when first asked.
        mutable std::shared_ptr<const DifferenceRowLayout> layout;
        // Its height were each text one line a paragraph, as most are; -1 until asked.
        mutable int estimate = -1;

        [[nodiscard]] bool saysTheSame(const Row &other) const;
        [[nodiscard]] const DifferenceRowLayout &layoutAt(int width) const;
        [[nodiscard]] bool laidOutAt(int width) const { return layout && layout->width == width; }
        // Its height at the width where it is laid out there, else as estimated.
        [[nodiscard]] int heightAt(int width) const;
    };

    explicit DifferenceRowsModel(QObject *parent = nullptr);
    ~DifferenceRowsModel() override;

    // Shows these rows: rows gone are removed, new ones inserted, a row that says something else is replaced.
    void setRows(std::vector<DifferenceRow> rows);

    [[nodiscard]] const Row &row(int index) const { return m_rows[std::size_t(index)]; }
    // The row of the key, or -1.
    [[nodiscard]] int rowOf(const QString &key) const { return m_index.value(key, -1); }

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;

private:
    void reindex();

    std::vector<Row> m_rows;
    QHash<QString, int> m_index;
};

// The differences table: the rows painted by a delegate, each with its App and Desk buttons, which act as the
// program's buttons do (a tap: press and release on the button; Tab and Shift+Tab go from button to button and
// Space presses the one with the focus). As tall as makes the whole dialog its full height where the window has
// room for it, and as much shorter as a lower window needs.
//
// The rows in view are laid out (wrapped and measured) before they are painted; the others a little after the first
// paint, a few at a time between turns of the event loop, counting at their estimated height until then. Where a row
// laid out differs from its estimate, the rows in view stay where they are on screen (the view at the end stays at the
// end), so the list never moves under the operator.
class DifferenceRowsView final : public QAbstractItemView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DifferenceRowsView)

public:
    using Keep = std::function<void(const QString &key, bool useDesk)>;

    static constexpr int leastHeight = 100;

    DifferenceRowsView(DifferenceRowsModel *model, Clock &clock, Keep keep, int preferredHeight, int heightAroundIt,
                       QWidget *parent = nullptr);

    // Where the row's App or Desk button is, in the viewport, after scrolling the row into sight; empty when no
    // row has the key.
    [[nodiscard]] QRect keepButton(const QString &key, bool useDesk);
    // The button in a row painted at rowRect.
    [[nodiscard]] static QRect buttonRect(const QRect &rowRect, bool useDesk);

    // One of the buttons: a row and its side.
    struct Button {
        int row = -1;
        bool useDesk = false;
        friend bool operator==(const Button &, const Button &) = default;
    };
    [[nodiscard]] Button hovered() const { return m_hovered; }
    [[nodiscard]] Button pressed() const { return m_pressed; }
    // The button the keyboard is on while the view has the focus.
    [[nodiscard]] Button focused() const { return hasFocus() ? m_focused : Button{}; }
    [[nodiscard]] bool showsFocusRing() const { return m_keyboardFocus && hasFocus(); }

    [[nodiscard]] QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    [[nodiscard]] QModelIndex indexAt(const QPoint &point) const override;
    void doItemsLayout() override;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;
    // Its rows scroll, so their wrapped height asks nothing of the dialog.
    [[nodiscard]] bool hasHeightForWidth() const override { return false; }
    [[nodiscard]] int heightForWidth(int) const override { return -1; }

protected:
    // The rows take no current index and no selection: the keyboard goes from button to button.
    [[nodiscard]] QModelIndex moveCursor(CursorAction, Qt::KeyboardModifiers) override { return {}; }
    [[nodiscard]] int horizontalOffset() const override { return 0; }
    [[nodiscard]] int verticalOffset() const override;
    [[nodiscard]] bool isIndexHidden(const QModelIndex &) const override { return false; }
    void setSelection(const QRect &, QItemSelectionModel::SelectionFlags) override {}
    [[nodiscard]] QRegion visualRegionForSelection(const QItemSelection &) const override { return {}; }
    void updateGeometries() override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    bool viewportEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    [[nodiscard]] Button buttonAt(const QPoint &point) const;
    [[nodiscard]] DifferenceRowsModel *rows() const;
    void setHovered(Button button);
    void setPressed(Button button);
    void focusButton(Button button);
    void repaintRow(int row);
    void press(Button button);
    // Keeps the view on the rows it showed, and focus on its row, when rows come or go; hover and press end.
    void rowsMoved();
    // Rows that cannot all fit, however short, will scroll: the scroll bar is there before they are laid out, so
    // they are laid out once, at the width they are shown at, not again when it appears.
    void reserveScrollBar();
    // The rows' tops afresh from their heights at the width.
    void measure();
    // The row at that height of all the rows (0: the first row's top), or -1 past them.
    [[nodiscard]] int rowAt(int y) const;
    // Lays out the rows in view that are not yet, keeping the anchor row (or the first in view that was laid out
    // already) where it stands in the view, or the view at its end.
    void layOutInView(int anchor = -1);
    // Lays out the rows that are not yet, a turn's worth at a time, keeping the view on what it shows.
    void layOutRest();
    // Lays out the rest after ms, or after the current task for 0, unless that is due already.
    void scheduleRest(int ms);
    // Lays out the row at the width unless it is; whether its height changed.
    bool layOutRow(int row);
    // Where the view stands: at its end, or the anchor row so far below the view's top (none: -1).
    struct Place {
        bool atEnd = false;
        int anchor = -1;
        int inView = 0;
    };
    [[nodiscard]] Place placeOf(int anchor) const;
    // Scrolls back to the place, the rows having been measured again.
    void restore(const Place &place);
    // Runs layOutSome (true: a row's height changed) and measures the rows again, the anchor row staying where it
    // stands in the view, or the view at its end; whether anything changed.
    bool keepingPlace(int anchor, const std::function<bool()> &layOutSome);
    // The rows afresh after rows came or went or the width changed, the row at the top staying where it is.
    void remeasure();

    DifferenceRowsModel *m_rows;
    // Each row's top, and past the last one the height of them all.
    std::vector<int> m_tops{0};
    // The width the rows are laid out at: the viewport's.
    int m_width = 0;
    // While the view places itself, its own scrolling lays out nothing more.
    bool m_placing = false;
    // The rows from this one on may not be laid out yet.
    int m_restFrom = 0;
    Clock &m_clock;
    // The rest's next turn: after a pause, or posted after the current task.
    TimerHandle m_rest;
    bool m_restPosted = false;
    // Where the view stood before rows came or went.
    Place m_before;
    // How long one turn of laying out the rest may take, and how long it waits after the first paint and while the
    // scroll bar is held (ms).
    static constexpr int restTurn = 4;
    static constexpr int restPause = 100;
    // So few rows are laid out in much less than a frame: they follow the first paint at once.
    static constexpr int fewRows = 32;
    Keep m_keep;
    int m_preferredHeight;
    int m_heightAroundIt;
    Button m_hovered;
    Button m_pressed;
    Button m_focused;
    QString m_focusedKey;
    bool m_keyboardFocus = false;
    bool m_spaceDown = false;
    QPointer<QWidget> m_watched;
};
