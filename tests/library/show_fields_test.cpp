// Undo keeps a copy of a show's values and of each setlist entry's marks. Every value and every mark has a row here
// that says whether undo takes it back, so one added to a show or an entry and forgotten in the copy fails here
// instead of leaving a stale undo.
#include "library/show.h"
#include "library/song_library.h"
#include "library/undo_history.h"

#include "support/manual_clock.h"
#include "support/named_rows.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

const QDateTime made(QDate(2025, 1, 1), QTime(12, 0));
const QDateTime later(QDate(2025, 2, 1), QTime(20, 0));

// One library with one show of one entry, its history taken as it is.
struct ShowFixture {
    ShowFixture()
    {
        library.songs.push_back(song);
        library.shows.push_back(show);
        history.reset(library);
    }

    ManualClock clock;
    SongLibrary library{QStringLiteral("Band")};
    SongPtr song = std::make_shared<Song>(QStringLiteral("Opener"), made);
    SetlistEntryPtr entry = std::make_shared<SetlistEntry>(song);
    ShowPtr show =
        std::make_shared<Show>(QStringLiteral("Gig"), later, made, QString(), std::vector<SetlistEntryPtr>{entry});
    UndoHistory history{clock};

    // Records the change just made and undoes it when it made a step.
    void recordAndUndo()
    {
        history.record(library);
        if (history.canUndo()) {
            ASSERT_TRUE(history.undo(library));
        }
    }
};

// One row of a table: how to change a value, and whether undo puts it back.
template <typename Values>
struct FieldCase {
    const char *name;
    std::function<void(Values &)> change;
    bool undone;
};

// The values' own namespace is searched too, which finds a second row printer: this one is the closer match.
template <typename Values>
void PrintTo(const FieldCase<Values> &row, std::ostream *os)
{
    *os << row.name;
}

// Changes the value as the row says and undoes the edit: the value is back, or kept, as the row says.
template <typename Values>
::testing::AssertionResult undoneAsRowSays(ShowFixture &f, Values &values, const FieldCase<Values> &row)
{
    const Values before = values;
    row.change(values);
    const Values changed = values;
    if (changed == before)
        return ::testing::AssertionFailure() << "the row changes no value";
    f.recordAndUndo();
    if (values != (row.undone ? before : changed))
        return ::testing::AssertionFailure() << (row.undone ? "undo left the change" : "undo took the change back");
    return ::testing::AssertionSuccess();
}

// --- The show's values -----------------------------------------------------------------------------------------

using ShowFieldCase = FieldCase<ShowValues>;

// The values of a show: a value added to ShowValues stops this from building until it is named here and counted.
constexpr std::size_t showValues = 7;
[[maybe_unused]] void nameEveryValue(ShowValues &v)
{
    [[maybe_unused]] auto &[name, date, venue, doors, stageTime, curfew, createdAt] = v;
}

std::vector<ShowFieldCase> everyShowField()
{
    return {
        {"name", [](ShowValues &v) { v.name = QStringLiteral("Festival"); }, true},
        {"date", [](ShowValues &v) { v.date = later.addDays(1); }, true},
        {"venue", [](ShowValues &v) { v.venue = QStringLiteral("Town Hall"); }, true},
        {"doors", [](ShowValues &v) { v.doors = later.addSecs(-3600); }, true},
        {"stageTime", [](ShowValues &v) { v.stageTime = later.addSecs(1800); }, true},
        {"curfew", [](ShowValues &v) { v.curfew = later.addSecs(3 * 3600); }, true},
        // Nothing moves the show's identity; were it moved, undo would put it back with the rest.
        {"createdAt", [](ShowValues &v) { v.createdAt = made.addSecs(1); }, true},
    };
}

TEST(ShowFields, everyValueOfAShowHasItsRow)
{
    EXPECT_EQ(everyShowField().size(), showValues);
}

class ShowField : public ::testing::TestWithParam<ShowFieldCase> {};

TEST_P(ShowField, isTakenBackByUndoOrKeptAsItsRowSays)
{
    ShowFixture f;
    EXPECT_TRUE(undoneAsRowSays<ShowValues>(f, *f.show, GetParam()));
}

INSTANTIATE_TEST_SUITE_P(EveryValue, ShowField, ::testing::ValuesIn(everyShowField()),
                         [](const auto &info) { return std::string(info.param.name); });

// --- The marks of a setlist entry ------------------------------------------------------------------------------

using MarkCase = FieldCase<SetlistMarks>;

// The marks of an entry: a mark added to SetlistMarks stops this from building until it is named here and counted.
constexpr std::size_t setlistMarks = 4;
[[maybe_unused]] void nameEveryMark(SetlistMarks &m)
{
    [[maybe_unused]] auto &[isCut, startsEncore, isAudible, playedAt] = m;
}

std::vector<MarkCase> everyMark()
{
    return {
        {"isCut", [](SetlistMarks &m) { m.isCut = true; }, true},
        {"startsEncore", [](SetlistMarks &m) { m.startsEncore = true; }, true},
        {"isAudible", [](SetlistMarks &m) { m.isAudible = true; }, true},
        {"playedAt", [](SetlistMarks &m) { m.playedAt = later; }, true},
    };
}

TEST(SetlistMarkFields, everyMarkOfAnEntryHasItsRow)
{
    EXPECT_EQ(everyMark().size(), setlistMarks);
}

class SetlistMarkField : public ::testing::TestWithParam<MarkCase> {};

TEST_P(SetlistMarkField, isTakenBackByUndoOrKeptAsItsRowSays)
{
    ShowFixture f;
    EXPECT_TRUE(undoneAsRowSays<SetlistMarks>(f, *f.entry, GetParam()));
    ASSERT_EQ(f.show->setlist.size(), 1U);
    EXPECT_EQ(f.show->setlist[0], f.entry) << "undo writes back into the same entry";
}

INSTANTIATE_TEST_SUITE_P(EveryMark, SetlistMarkField, ::testing::ValuesIn(everyMark()),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
