/*
 * Tests the order LibrarySort gives a song list by number, name, BPM or start, in both directions.
 * Short Spec rows become real songs, and most results are compared as lists of names. Songs
 * without a usable key come last in either direction, and ties keep the order they were given in.
 * Moving archived songs to the end is a separate step, and the function that does both at once is
 * checked against the two steps run one after the other.
 */
#include "library/song_sort.h"
#include "support/named_rows.h"
#include "support/test_helpers.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <limits>

namespace {

struct Spec {
    QString name;
    // Left empty, the song has no number and sorts as one without a key.
    std::optional<int> number;
    // Zero counts as no tempo when sorting by BPM, and so does a negative value.
    int bpm = 0;
    std::optional<double> start;
    bool archived = false;
};

std::vector<SongPtr> songsOf(const std::vector<Spec> &specs)
{
    std::vector<SongPtr> songs;
    for (const Spec &spec : specs) {
        // Every song gets the same date, so the date can't settle a tie and hide an order that
        // isn't stable.
        auto song = std::make_shared<Song>(spec.name, QDateTime(QDate(2026, 3, 5), QTime(12, 0)), spec.bpm);
        song->songNumber = spec.number;
        song->timecodeStart = spec.start;
        song->archived = spec.archived;
        songs.push_back(song);
    }
    return songs;
}

QStringList namesOf(const std::vector<SongPtr> &songs)
{
    QStringList names;
    for (const SongPtr &song : songs)
        names << song->name;
    return names;
}

struct SortCase {
    const char *name;
    std::vector<Spec> songs;
    LibrarySort::Value sort;
    QStringList ascending;
    QStringList descending;
};

class LibrarySortOrder : public ::testing::TestWithParam<SortCase> {};

// The rows state both directions in full because descending is not ascending read backwards: the
// songs without a key stay at the end, in their given order, both times.
TEST_P(LibrarySortOrder, sortsBothWaysWithMissingKeysLast)
{
    const SortCase &c = GetParam();
    const std::vector<SongPtr> songs = songsOf(c.songs);
    EXPECT_EQ(namesOf(LibrarySort::sorted(songs, c.sort, false)), c.ascending);
    EXPECT_EQ(namesOf(LibrarySort::sorted(songs, c.sort, true)), c.descending);
}

// Numbers 3, 3, 1, 3 for b, a, c, d show the rule for ties: descending gives b, a, d, c, where
// reversing the ascending list would give d, a, b, c. A start of 0.0 is a real start and comes
// first, while NaN is treated like a missing one; it compares false with every number, so it would
// break the ordering if it reached a plain comparison.
INSTANTIATE_TEST_SUITE_P(
    Cases, LibrarySortOrder,
    ::testing::Values(SortCase{"numbersWithUnnumbered",
                               {{"five", 5}, {"noneA", {}}, {"two", 2}, {"noneB", {}}},
                               LibrarySort::Value::number,
                               {"two", "five", "noneA", "noneB"},
                               {"five", "two", "noneA", "noneB"}},
                      SortCase{
                          "bpmZeroAndNegativeLast",
                          {{"zero", {}, 0}, {"fast", {}, 140}, {"negative", {}, -3}, {"slow", {}, 80}, {"one", {}, 1}},
                          LibrarySort::Value::bpm,
                          {"one", "slow", "fast", "zero", "negative"},
                          {"fast", "slow", "one", "zero", "negative"}},
                      SortCase{"nameIgnoresCase",
                               {{"Beatles"}, {"abba"}, {"ABBA"}, {"Cream"}},
                               LibrarySort::Value::name,
                               {"abba", "ABBA", "Beatles", "Cream"},
                               {"Cream", "Beatles", "abba", "ABBA"}},
                      // Code units, not the locale: "é" (U+00E9) sorts after "z".
                      SortCase{"nameByCodeUnits",
                               {{"élan"}, {"zebra"}, {"apple"}},
                               LibrarySort::Value::name,
                               {"apple", "zebra", "élan"},
                               {"élan", "zebra", "apple"}},
                      SortCase{"startsWithoutStartLast",
                               {{"late", {}, 0, 300.5},
                                {"none"},
                                {"early", {}, 0, 0.0},
                                {"nan", {}, 0, std::numeric_limits<double>::quiet_NaN()},
                                {"mid", {}, 0, 90.0}},
                               LibrarySort::Value::start,
                               {"early", "mid", "late", "none", "nan"},
                               {"late", "mid", "early", "none", "nan"}},
                      SortCase{"equalKeysKeepGivenOrderBothWays",
                               {{"b", 3}, {"a", 3}, {"c", 1}, {"d", 3}},
                               LibrarySort::Value::number,
                               {"c", "b", "a", "d"},
                               {"b", "a", "d", "c"}}),
    [](const auto &info) { return info.param.name; });

TEST(LibrarySort, noValueKeepsTheGivenList)
{
    const std::vector<SongPtr> songs = songsOf({{"b", 2}, {"a", 1}});
    // Shared pointers compare by address, so this asks for the very same songs in the same places.
    // The descending flag has no effect without a value to sort by.
    EXPECT_EQ(LibrarySort::sorted(songs, std::nullopt, true), songs);
}

TEST(LibrarySort, archivedSongsGoLastInTheirOrder)
{
    const std::vector<SongPtr> songs = songsOf({{"A", {}, 0, {}, true}, {"B"}, {"C", {}, 0, {}, true}, {"D"}});
    // A stable split: B and D move up in their order, and A and C follow in theirs.
    EXPECT_EQ(namesOf(LibrarySort::archivedLast(songs)), (QStringList{"B", "D", "A", "C"}));
}

// The page's one-pass order is the sort followed by archived songs last, whatever the column and direction: ties,
// songs without a key and archived ones among both.
TEST(LibrarySort, sortedArchivedLastIsArchivedLastOfSorted)
{
    // By number ascending, the sort gives bravo, Foxtrot, the numbered alpha, Delta, Charlie, the
    // other alpha, Echo. Moving the archived ones back gives Foxtrot, Charlie, alpha, Echo, then
    // bravo, alpha, Delta. So being archived outweighs a missing key: Echo has no number and still
    // stands before bravo.
    const std::vector<SongPtr> songs = songsOf({{"Delta", 3, 120, 10.0, true},
                                                {"alpha", {}, 0, {}},
                                                {"Charlie", 3, 90, 5.0},
                                                {"bravo", 1, 120, {}, true},
                                                {"Echo", {}, 140, 5.0},
                                                {"alpha", 2, 0, 20.0, true},
                                                {"Foxtrot", 1, 90, {}}});
    for (const std::optional<LibrarySort::Value> sort :
         {std::optional<LibrarySort::Value>(), std::optional(LibrarySort::Value::number),
          std::optional(LibrarySort::Value::name), std::optional(LibrarySort::Value::bpm),
          std::optional(LibrarySort::Value::start)}) {
        for (const bool descending : {false, true}) {
            // The songs themselves are compared and not their names, since two of them are called
            // alpha and a swap of those would not show.
            EXPECT_EQ(LibrarySort::sortedArchivedLast(songs, sort, descending),
                      LibrarySort::archivedLast(LibrarySort::sorted(songs, sort, descending)))
                << (sort ? LibrarySort::heading(*sort).toStdString() : "none") << (descending ? ", descending" : "");
        }
    }
}

// The match is exact, case included. A heading that can't be sorted by gives nothing, which sorted
// takes as keeping the given order.
TEST(LibrarySort, headingsMatchExactly)
{
    EXPECT_EQ(LibrarySort::forHeading("SMPTE start"), LibrarySort::Value::start);
    EXPECT_EQ(LibrarySort::forHeading("#"), LibrarySort::Value::number);
    EXPECT_EQ(LibrarySort::forHeading("Song"), LibrarySort::Value::name);
    EXPECT_EQ(LibrarySort::forHeading("BPM"), LibrarySort::Value::bpm);
    EXPECT_EQ(LibrarySort::forHeading("smpte start"), std::nullopt);
    EXPECT_EQ(LibrarySort::forHeading("Notes"), std::nullopt);
    EXPECT_EQ(LibrarySort::forHeading("Click"), std::nullopt);
}

} // namespace
