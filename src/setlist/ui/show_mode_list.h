#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QString>
#include <QStyledItemDelegate>

#include <vector>

// One row of Show Mode's side panel, as the screen worked it out: a setlist entry or a search result.
struct ShowModeRow {
    enum class Tint { none, next, current };
    enum class Marker { none, current, next, notYetPlayed, played };

    QString name;
    Tint tint = Tint::none;
    Marker marker = Marker::none;
    bool encore = false; // "ENCORE" above the row
    bool struck = false; // cut tonight
    bool grey = false;
    bool bold = false;
    bool picked = false;        // the picked dot
    QString playedTime;         // "<HH>:<MM>" or empty
    bool nothingToFire = false; // a search result that is not on the desk
    bool tappable = true;

    friend bool operator==(const ShowModeRow &, const ShowModeRow &) = default;
};

// The rows of one of the side panel's lists. The screen hands it the rows at each build; the model resets only
// when they changed, so the list keeps its scroll position through the page's once-a-second rebuild.
class ShowModeListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShowModeListModel)

public:
    enum Role { rowRole = Qt::UserRole + 1 };

    explicit ShowModeListModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    void setRows(std::vector<ShowModeRow> rows);
    [[nodiscard]] const std::vector<ShowModeRow> &rows() const { return m_rows; }

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;

private:
    std::vector<ShowModeRow> m_rows;
};

// Paints a row: its tint, marker, name (struck, grey or bold), the picked dot, the played time and "nothing to
// fire". Names are drawn as plain text.
class ShowModeRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShowModeRowDelegate)

public:
    explicit ShowModeRowDelegate(QObject *parent = nullptr) : QStyledItemDelegate(parent) {}

    static constexpr int rowHeight = 44;
    static constexpr int encoreHeight = 20;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

    // Where the picked dot of a row drawn in rect lies.
    [[nodiscard]] static QRect pickedDotRect(const QRect &rect, const ShowModeRow &row);
};

// A list of rows that reports a tap (press and release on one row) with the row's number.
class ShowModeListView final : public QListView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShowModeListView)

public:
    explicit ShowModeListView(QWidget *parent = nullptr);

signals:
    void tapped(int row);
};
