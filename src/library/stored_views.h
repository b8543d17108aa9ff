#pragma once

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// The views whose pool windows follow the starting song: every view, or the listed ranges of view numbers (low
// not above high, in the order written; an empty list is no views).
class StoredViews final {
public:
    using Range = std::pair<qint64, qint64>;
    using Ranges = QList<Range>;

    StoredViews() = default; // every view
    explicit StoredViews(Ranges ranges) : m_ranges(std::move(ranges)) {}

    // None for every view.
    [[nodiscard]] const std::optional<Ranges> &ranges() const { return m_ranges; }
    [[nodiscard]] bool isEveryView() const { return !m_ranges.has_value(); }
    // "every view", "no views", "view 4", "views 1, 3 and 5–8".
    [[nodiscard]] QString description() const;

    friend bool operator==(const StoredViews &, const StoredViews &) = default;

private:
    std::optional<Ranges> m_ranges;
};
