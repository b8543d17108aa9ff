#pragma once

#include "library/song.h"

#include <QString>

#include <optional>
#include <vector>

// The order the song table is sorted in when the user clicks a column heading. The table keeps which value is
// chosen and the direction; archived songs go after the rest.
class LibrarySort final {
public:
    // In the order of the song table's sortable columns.
    enum class Value { number, name, bpm, start };

    LibrarySort() = delete;

    // The heading text of the column that sorts by the value.
    [[nodiscard]] static QString heading(Value value);

    // With no value, the list as given. Songs without a key (no number, BPM below 1, no start) come last in
    // both directions, and ties keep their given order.
    [[nodiscard]] static std::vector<SongPtr> sorted(const std::vector<SongPtr> &songs, std::optional<Value> sort,
                                                     bool descending);
    // The songs not archived, then the archived ones, each in their given order.
    [[nodiscard]] static std::vector<SongPtr> archivedLast(const std::vector<SongPtr> &songs);
    // archivedLast of sorted, in one pass over the songs.
    [[nodiscard]] static std::vector<SongPtr> sortedArchivedLast(const std::vector<SongPtr> &songs,
                                                                 std::optional<Value> sort, bool descending);
    // The value whose heading is exactly the text (case counts); none for a column that does not sort.
    [[nodiscard]] static std::optional<Value> forHeading(const QString &heading);
};

// The song table's sort. Whoever outlives the page keeps it (the root view, for the whole run), so the sort holds
// across rebuilds of the page and page switches; none leaves the library's own order.
struct SongTableSort {
    std::optional<LibrarySort::Value> column;
    bool descending = false;
};
