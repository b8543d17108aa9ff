#pragma once

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>

// Places boxes of the given sizes in rows of at most `width`, in order, hSpacing apart, wrapping onto further rows
// vSpacing apart; each box is centred vertically in its row, and each row is aligned left or right. A box wider
// than the width stands alone on its row. Answers the boxes (relative to 0, 0) and the height they take.
struct FlowPlacement {
    QList<QRect> boxes;
    int height = 0;
};
[[nodiscard]] FlowPlacement placeInRows(const QList<QSize> &sizes, int width, int hSpacing, int vSpacing,
                                        Qt::AlignmentFlag horizontal);

// A layout whose widgets flow in rows that wrap (the dialog footer's actions, a page header's controls). Reversed,
// the last widget added stands first. With usableFraction below 1 the rows take only that share of the width, at
// the side they are aligned to.
class FlowLayout final : public QLayout {
public:
    explicit FlowLayout(QWidget *parent = nullptr, Qt::AlignmentFlag horizontal = Qt::AlignLeft, int hSpacing = 8,
                        int vSpacing = 8, bool reversed = false, qreal usableFraction = 1.0);
    ~FlowLayout() override;
    FlowLayout(const FlowLayout &) = delete;
    FlowLayout &operator=(const FlowLayout &) = delete;

    void addItem(QLayoutItem *item) override;
    [[nodiscard]] int count() const override { return int(m_items.size()); }
    [[nodiscard]] QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    [[nodiscard]] Qt::Orientations expandingDirections() const override { return {}; }
    [[nodiscard]] bool hasHeightForWidth() const override { return true; }
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    [[nodiscard]] QList<QLayoutItem *> shownItems() const; // visible items, in the order they are shown
    [[nodiscard]] int usableWidth(int width) const;
    int place(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    Qt::AlignmentFlag m_horizontal;
    int m_hSpacing;
    int m_vSpacing;
    bool m_reversed;
    qreal m_usableFraction;
};
