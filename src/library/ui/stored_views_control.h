#pragma once

#include "library/stored_views.h"

#include <QFrame>
#include <QList>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class BodyText;
class QLineEdit;
class SegmentedButtons;

// The panel that frames the stored-views choice under the WindowScroll lines (or the hint shown when the scroll
// line is missing): its controls stacked and left-aligned inside a bordered box across the full width.
class StoredViewsBox final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY(StoredViewsBox)

public:
    explicit StoredViewsBox(const QList<QWidget *> &controls, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Which views' pool windows follow the starting song: every view, or at most two ranges of view numbers typed into
// four fields. A change is reported through onChange; the holder hands the stored form back with setRanges, which
// reloads the fields in their tidy form.
//
//   auto *views = new StoredViewsControl(ranges, [this](auto ranges) { rewriteScrollLine(ranges); });
class StoredViewsControl final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY(StoredViewsControl)

public:
    using Ranges = StoredViews::Ranges;
    using OnChange = std::function<void(const std::optional<Ranges> &ranges)>;

    static constexpr int fieldWidth = 58;

    StoredViewsControl(std::optional<Ranges> ranges, OnChange onChange, QWidget *parent = nullptr);

    // Refresh with the ranges as stored now; the fields are reloaded only when they are not the same as before.
    void setRanges(const std::optional<Ranges> &ranges);
    [[nodiscard]] const std::optional<Ranges> &ranges() const { return m_ranges; }

    // The pairs the four fields hold now, in field order (at most two).
    [[nodiscard]] Ranges typed() const;
    // Reports what the fields hold, or tidies them when that is what is stored already.
    void commit();
    [[nodiscard]] static bool same(const std::optional<Ranges> &a, const std::optional<Ranges> &b);
    [[nodiscard]] static QString explanation(const std::optional<Ranges> &ranges);
    // 0 and 1: from and to of the first pair; 2 and 3: of the second.
    [[nodiscard]] QLineEdit *field(int index) const { return m_fields.at(size_t(index)); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void load();
    void refresh();

    std::optional<Ranges> m_ranges;
    OnChange m_onChange;
    std::array<QLineEdit *, 4> m_fields{};
    SegmentedButtons *m_choice = nullptr;
    QWidget *m_fieldRow = nullptr;
    BodyText *m_explanation = nullptr;
};
