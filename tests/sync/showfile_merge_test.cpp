/*
 * Pins down how the showfile's copy of a library is merged with the app's copy, measured against
 * an optional base copy. Table cases run mergeFields on one song's fields and merge on whole
 * copies; merge sorts its findings into changes, songs to add, shows to take and differences that
 * someone has to decide. The later tests check the texts a difference shows, then hand outcomes to
 * apply and single differences to settle, both of which write into a real SongLibrary. Songs and
 * shows are matched by key, so the two sides of a case must use the same key for their items to
 * meet.
 */
#include "sync/showfile_merge.h"

#include "support/named_rows.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

// The 678 milliseconds are there on purpose: a song added by apply is expected to carry 3:04:05
// without them, so a creation time that kept the fraction would fail.
static const QDateTime now = QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5, 678), Qt::LocalTime);

// These labels serve twice, as the entries of a conflicts list and as the row labels of a
// difference, so the expected values of both follow from one spelling.
static const QString tcStart = QStringLiteral("TC start");
static const QString length = QStringLiteral("Length");
static const QString key = QStringLiteral("Key");
static const QString notes = QStringLiteral("Notes");
static const QString click = QStringLiteral("Click");

// Arguments are positional, and an empty pair of braces skips one: fields({}, 100) is a length of
// 100 seconds with nothing else set. A bare fields() has no start, length or click and two empty
// texts.
static ShowfileFields fields(std::optional<double> start = std::nullopt, std::optional<int> seconds = std::nullopt,
                             const QString &musicalKey = {}, const QString &text = {},
                             std::optional<bool> clickOn = std::nullopt)
{
    return ShowfileFields{start, seconds, musicalKey, text, clickOn};
}

// ---- One song's fields --------------------------------------------------------------------------------------

struct FieldsCase {
    // Becomes part of the test's name through the lambda at the end of the table, so GoogleTest
    // needs it to be unique there and made of letters, digits and underscores.
    const char *name;
    // Without a value there is nothing to measure a change against, and only the two sides can be
    // compared.
    std::optional<ShowfileFields> base;
    ShowfileFields app;
    ShowfileFields showfile;
    bool reviewAll = false;
    ShowfileFields merged;
    // Last in the struct so that a case without conflicts can leave it out and get an empty list.
    QStringList conflicts;
};

class ShowfileMergeFields : public testing::TestWithParam<FieldsCase> {};

TEST_P(ShowfileMergeFields, eachFieldIsDecidedOnItsOwn)
{
    const FieldsCase &c = GetParam();
    const ShowfileFieldsMerge result = ShowfileMerge::mergeFields(c.base, c.app, c.showfile, c.reviewAll);
    EXPECT_EQ(result.fields, c.merged);
    // Compared once more by itself, so the start has to match exactly, whatever the == of the
    // fields counts as equal.
    EXPECT_EQ(result.fields.timecodeStart, c.merged.timecodeStart);
    EXPECT_EQ(result.conflicts, c.conflicts);
}

// With a base, a field changed on one side takes that side's value; changed differently on both,
// it keeps the app's value and is listed as a conflict. In the last case the base start 1 became 2
// and 3, so 2 stays and conflicts; the length went from 60 to 90 only in the showfile, so 90 is
// taken; the keys B and C conflict and B stays. Without a base, a value set on one side wins and
// two different values conflict. With reviewAll, a differing field is a conflict even if only the
// showfile changed it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShowfileMergeFields,
    testing::Values(
        FieldsCase{"noBaseStartSetOnlyInShowfileIsTaken", std::nullopt, fields(), fields(12.5), false, fields(12.5)},
        FieldsCase{"noBaseNoteWrittenOnlyInAppStays", std::nullopt, fields({}, {}, {}, "mine"), fields(), false,
                   fields({}, {}, {}, "mine")},
        FieldsCase{"noBaseTwoDifferentKeysConflict",
                   std::nullopt,
                   fields({}, {}, "A"),
                   fields({}, {}, "B"),
                   false,
                   fields({}, {}, "A"),
                   {key}},
        FieldsCase{"noBaseClickOnlyInShowfileIsTaken", std::nullopt, fields(), fields({}, {}, {}, {}, true), false,
                   fields({}, {}, {}, {}, true)},
        FieldsCase{"lengthChangedOnlyInShowfileIsTaken", fields({}, 100), fields({}, 100), fields({}, 120), false,
                   fields({}, 120)},
        FieldsCase{"lengthChangedOnlyInAppStays", fields({}, 100), fields({}, 110), fields({}, 100), false,
                   fields({}, 110)},
        FieldsCase{"lengthChangedOnBothSidesDifferentlyConflicts",
                   fields({}, 100),
                   fields({}, 110),
                   fields({}, 120),
                   false,
                   fields({}, 110),
                   {length}},
        FieldsCase{"lengthChangedOnBothSidesAlikeIsNoDifference", fields({}, 100), fields({}, 120), fields({}, 120),
                   false, fields({}, 120)},
        FieldsCase{"startClearedInShowfileIsTaken", fields(10), fields(10), fields(), false, fields()},
        FieldsCase{"clickFalseIsTheSameAsNone", fields(), fields(), fields({}, {}, {}, {}, false), false, fields()},
        FieldsCase{"reviewAllMakesEveryDifferingFieldAConflict",
                   fields(1, 60, "A", "n"),
                   fields(1, 60, "A", "n"),
                   fields(2, 61, "A", "m"),
                   true,
                   fields(1, 60, "A", "n"),
                   {tcStart, length, notes}},
        FieldsCase{"reviewAllWithoutBaseToo", std::nullopt, fields(), fields(5), true, fields(), {tcStart}},
        FieldsCase{"conflictsComeInTableOrderAndTheRestIsMerged",
                   fields(1, 60, "A", "n"),
                   fields(2, 60, "B", "n", true),
                   fields(3, 90, "C", "m"),
                   false,
                   fields(2, 90, "B", "m", true),
                   {tcStart, key}}),
    [](const testing::TestParamInfo<FieldsCase> &info) { return std::string(info.param.name); });

// ---- Whole copies ---------------------------------------------------------------------------------------------

static ShowfileSongItem deskSong(const QString &songKey, const QString &text = {})
{
    // A desk song carries only its key and fields. The missing name is what sets it apart from
    // appSong: merge ignores such a song when the app lacks it, and its difference ids start with
    // "song:".
    return ShowfileSongItem{songKey, std::nullopt, std::nullopt, std::nullopt, fields({}, {}, {}, text)};
}

static ShowfileSongItem appSong(const QString &songKey, const QString &text = {})
{
    // A named item stands for an app-only song. Its name and tempo travel with it, so merge can
    // add it to an app that lacks it, and its difference ids start with "local:".
    return ShowfileSongItem{songKey, QStringLiteral("Song ") + songKey, 100, std::nullopt, fields({}, {}, {}, text)};
}

// Name and date depend only on the key or are fixed, so two shows with the same key differ just in
// their songs and venue unless a test changes more.
static ShowfileShowItem show(const QString &showKey, const QStringList &songs = {}, const QString &venue = {})
{
    ShowfileShowItem item;
    item.key = showKey;
    item.name = QStringLiteral("Show ") + showKey;
    item.date = utc(2024, 6, 1, 20, 0);
    item.venue = venue;
    for (const QString &song : songs)
        item.entries.push_back(ShowfileEntryItem{song, false, false, std::nullopt, false});
    return item;
}

// A plain aggregate, so that a case can spell out one side as two nested lists, songs first and
// shows second. copy() wraps it with the same library key and the frame rate 25 for each side.
struct Side {
    std::vector<ShowfileSongItem> songs;
    std::vector<ShowfileShowItem> shows;

    [[nodiscard]] ShowfileLibrary copy() const { return ShowfileLibrary(QStringLiteral("L"), songs, shows, 25); }
};

struct OutcomeCase {
    const char *name;
    Side app;
    // No value and an empty Side mean different things. An empty Side is a base that held nothing,
    // so a song found only in the app counts as new there; no value means there is no base at all.
    std::optional<Side> base;
    Side showfile;
    QStringList changed;     // keys of changes
    QStringList added;       // keys of songs to add
    QStringList taken;       // keys of shows to take
    QStringList differences; // ids
    // Comes after the expected lists, so a case that sets it must write out those lists first,
    // even the empty ones.
    bool reviewAll = false;
};

class ShowfileMergeOutcome : public testing::TestWithParam<OutcomeCase> {};

TEST_P(ShowfileMergeOutcome, eachSideKeepsWhatOnlyItChanged)
{
    const OutcomeCase &c = GetParam();
    // The arguments are the app's copy, the base, reviewAll, the showfile's copy, a function that
    // names a song by its key, and one that tells whether a song's start belongs to the desk. The
    // last says no here, so starts merge like other fields.
    const ShowfileOutcome outcome = ShowfileMerge::merge(
        c.app.copy(), c.base ? std::optional<ShowfileLibrary>(c.base->copy()) : std::nullopt, c.reviewAll,
        c.showfile.copy(), [](const QString &k) { return QStringLiteral("Name of ") + k; },
        [](const QString &) { return false; });
    // Each part of the outcome is reduced to its keys or ids in the order merge gave them, so the
    // comparisons below check that order too.
    QStringList changed, added, taken, differences;
    for (const auto &change : outcome.changes)
        changed.append(change.first);
    for (const ShowfileSongItem &song : outcome.songsToAdd)
        added.append(song.key);
    for (const ShowfileShowItem &item : outcome.showsToTake)
        taken.append(item.key);
    for (const ShowfileDifference &difference : outcome.differences)
        differences.append(difference.id);
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(added, c.added);
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(differences, c.differences);
    // Differences are left out of the count: they change nothing in the app until they are
    // settled.
    EXPECT_EQ(outcome.count(), c.changed.size() + c.added.size() + c.taken.size());
    EXPECT_EQ(outcome.changesApp(), outcome.count() > 0);
}

// Songs merge field by field, shows as a whole. In the case with starts 1, 1 and 2 and keys X, A
// and B, only the showfile changed the start, so "17" is in the changes, while the musical key
// conflicts and puts the same song among the differences. An item that is in the base and the app
// but not in the showfile is asked about, never silently deleted; one deleted in the app is asked
// about only if the showfile changed it since the base. Without a base, a show is taken only over
// one with no entries.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShowfileMergeOutcome,
    testing::Values(
        OutcomeCase{"nothingChanged",
                    {{deskSong("17", "a")}, {show("5", {"17"})}},
                    Side{{deskSong("17", "a")}, {show("5", {"17"})}},
                    {{deskSong("17", "a")}, {show("5", {"17"})}}},
        OutcomeCase{"onlyTheAppChanged",
                    {{deskSong("17", "b")}, {show("5", {"17"})}},
                    Side{{deskSong("17", "a")}, {show("5")}},
                    {{deskSong("17", "a")}, {show("5")}}},
        OutcomeCase{"onlyTheShowfileChanged",
                    {{deskSong("17", "a")}, {show("5")}},
                    Side{{deskSong("17", "a")}, {show("5")}},
                    {{deskSong("17", "b")}, {show("5", {"17"})}},
                    {"17"},
                    {},
                    {"5"}},
        OutcomeCase{"bothChangedTheSame",
                    {{deskSong("17", "b")}, {show("5", {"17"})}},
                    Side{{deskSong("17", "a")}, {show("5")}},
                    {{deskSong("17", "b")}, {show("5", {"17"})}}},
        OutcomeCase{"bothChangedDifferently",
                    {{deskSong("17", "b")}, {show("5", {"17"})}},
                    Side{{deskSong("17", "a")}, {show("5")}},
                    {{deskSong("17", "c")}, {show("5", {"17", "17"})}},
                    {},
                    {},
                    {},
                    {"song:17", "show:5"}},
        OutcomeCase{"partOfASongTakenDespiteAConflictElsewhere",
                    {{ShowfileSongItem{"17", {}, {}, {}, fields(1, {}, "A")}}},
                    Side{{ShowfileSongItem{"17", {}, {}, {}, fields(1, {}, "X")}}},
                    {{ShowfileSongItem{"17", {}, {}, {}, fields(2, {}, "B")}}},
                    {"17"},
                    {},
                    {},
                    {"song:17"}},
        OutcomeCase{"songAddedInTheShowfile", {}, Side{}, {{appSong("BW3"), deskSong("18")}}, {}, {"BW3"}},
        OutcomeCase{"songAddedInTheShowfileWithoutBase", {}, std::nullopt, {{appSong("BW3")}}, {}, {"BW3"}},
        OutcomeCase{"deskSongTheAppLacksIsIgnored", {}, std::nullopt, {{deskSong("18", "x")}}},
        OutcomeCase{
            "songDeletedInTheAppAndUnchangedStaysDeleted", {}, Side{{appSong("BW3", "a")}}, {{appSong("BW3", "a")}}},
        OutcomeCase{"songDeletedInTheAppButChangedInTheShowfile",
                    {},
                    Side{{appSong("BW3", "a")}},
                    {{appSong("BW3", "b")}},
                    {},
                    {},
                    {},
                    {"local:BW3"}},
        OutcomeCase{"songAddedInTheAppIsSavedLater", {{appSong("BW4")}}, Side{}, {}},
        OutcomeCase{"songInTheBaseMissingInTheShowfileIsAskedNotDeleted",
                    {{appSong("BW4")}},
                    Side{{appSong("BW4")}},
                    {},
                    {},
                    {},
                    {},
                    {"local:BW4"}},
        OutcomeCase{"showAddedInTheShowfile", {}, Side{}, {{}, {show("5")}}, {}, {}, {"5"}},
        OutcomeCase{"showDeletedInTheAppAndUnchangedStaysDeleted", {}, Side{{}, {show("5")}}, {{}, {show("5")}}},
        OutcomeCase{"showDeletedInTheAppButChangedInTheShowfile",
                    {},
                    Side{{}, {show("5")}},
                    {{}, {show("5", {}, "Club")}},
                    {},
                    {},
                    {},
                    {"show:5"}},
        OutcomeCase{"showDeletedInTheShowfile", {{}, {show("5")}}, Side{{}, {show("5")}}, {}, {}, {}, {}, {"show:5"}},
        OutcomeCase{"showAddedInTheAppIsSavedLater", {{}, {show("5")}}, Side{}, {}},
        OutcomeCase{"showInBothWithoutBaseIsTakenWhenTheAppsIsEmpty",
                    {{}, {show("5")}},
                    std::nullopt,
                    {{}, {show("5", {"17"})}},
                    {},
                    {},
                    {"5"}},
        OutcomeCase{"showInBothWithoutBaseIsAskedWhenTheAppsHasEntries",
                    {{deskSong("17")}, {show("5", {"17"})}},
                    std::nullopt,
                    {{deskSong("17")}, {show("5", {}, "Club")}},
                    {},
                    {},
                    {},
                    {"show:5"}},
        OutcomeCase{"reviewAllLeavesShowsAsTheyWouldBe",
                    {{deskSong("17", "a")}, {show("5")}},
                    Side{{deskSong("17", "a")}, {show("5")}},
                    {{deskSong("17", "b")}, {show("5", {"17"})}},
                    {},
                    {},
                    {"5"},
                    {"song:17"},
                    true},
        OutcomeCase{"aKeyTheShowfileRepeatsCountsOnce",
                    {},
                    Side{},
                    {{appSong("BW3"), appSong("BW3", "x")}, {show("5"), show("5", {"17"})}},
                    {},
                    {"BW3"},
                    {"5"}}),
    [](const testing::TestParamInfo<OutcomeCase> &info) { return std::string(info.param.name); });

// The app's start 3600.4 at 25 frames is one hour and 0.4 × 25 = 10 frames, hence 01:00:00:10; at
// the other library's rate of 30 it would end in 12. Musical key and notes are empty on both
// sides, so they get no row.
TEST(ShowfileMerge, songDifferenceShowsBothSidesAtTheLibrarysFrameRate)
{
    const ShowfileLibrary app(QStringLiteral("L"),
                              {ShowfileSongItem{"17", {}, {}, {}, fields(3600.4, {}, {}, {}, true)}}, {}, 25);
    const ShowfileLibrary theirs(QStringLiteral("L"), {ShowfileSongItem{"17", {}, {}, {}, fields(12, 185, {}, {})}}, {},
                                 30);
    const ShowfileOutcome outcome = ShowfileMerge::merge(
        app, std::nullopt, true, theirs, [](const QString &) { return QStringLiteral("Opener"); },
        [](const QString &) { return false; });
    ASSERT_EQ(outcome.differences.size(), 1u);
    const ShowfileDifference &d = outcome.differences[0];
    EXPECT_EQ(d.id, QStringLiteral("song:17"));
    EXPECT_EQ(d.kind, QStringLiteral("song"));
    EXPECT_EQ(d.key, QStringLiteral("17"));
    EXPECT_EQ(d.name, QStringLiteral("Opener")) << "a song on the desk is named by nameOf";
    EXPECT_EQ(d.conflicts, (QStringList{tcStart, length, click}));
    EXPECT_EQ(d.showfileFields, theirs.songs()[0].fields);
    // Each row holds the label, the app's text and the showfile's text, in that order. A missing
    // length shows as a dash, and a click that is not set reads like one that is off.
    const std::vector<ShowfileDifferenceRow> rows{
        {tcStart, "01:00:00:10", "00:00:12:00"}, {length, "–", "3:05"}, {click, "Click", "No click"}};
    EXPECT_EQ(d.rows, rows);
    // With reviewAll even the length that the app lacks is not taken by itself, so no change is
    // left for this song.
    EXPECT_TRUE(outcome.changes.empty());
}

// Lengths are minutes and seconds without an hour part: 3725 = 62 × 60 + 5 gives 62:05, and 5
// gives 0:05. An empty text shows as a dash. No naming function is passed, so the name has to come
// from the song item.
TEST(ShowfileMerge, lengthsAndEmptyTextsAreShownReadably)
{
    const ShowfileLibrary app(QStringLiteral("L"), {ShowfileSongItem{"BW1", "Mine", 0, {}, fields({}, 3725, "", "a")}},
                              {}, 30);
    const ShowfileLibrary theirs(QStringLiteral("L"), {ShowfileSongItem{"BW1", "Mine", 0, {}, fields({}, 5, "Am", "")}},
                                 {}, 30);
    const ShowfileOutcome outcome =
        ShowfileMerge::merge(app, std::nullopt, true, theirs, {}, [](const QString &) { return false; });
    ASSERT_EQ(outcome.differences.size(), 1u);
    EXPECT_EQ(outcome.differences[0].name, QStringLiteral("Mine")) << "an app-only song is named by its item";
    const std::vector<ShowfileDifferenceRow> rows{{length, "62:05", "0:05"}, {key, "–", "Am"}, {notes, "a", "–"}};
    EXPECT_EQ(outcome.differences[0].rows, rows);
}

// The app's copy is also the base, so start and musical key both count as changed only in the
// showfile. Were the start not the desk's, the first round would take 20 and the second would list
// it as a conflict.
TEST(ShowfileMerge, aStartThatBelongsToTheDeskIsNeitherTakenNorAConflict)
{
    const ShowfileLibrary app(QStringLiteral("L"), {ShowfileSongItem{"17", {}, {}, {}, fields(10, {}, "A")}}, {}, 30);
    const ShowfileLibrary theirs(QStringLiteral("L"), {ShowfileSongItem{"17", {}, {}, {}, fields(20, {}, "B")}}, {},
                                 30);
    for (const bool reviewAll : {false, true}) {
        // The first round takes the showfile's key by itself, the second asks about it; the start
        // stays out of both.
        const ShowfileOutcome outcome = ShowfileMerge::merge(app, app, reviewAll, theirs, {},
                                                             [](const QString &k) { return k == QLatin1String("17"); });
        if (reviewAll) {
            ASSERT_EQ(outcome.differences.size(), 1u);
            EXPECT_EQ(outcome.differences[0].conflicts, QStringList{key});
            // showfileFields is not filtered, so it still holds the desk's start. Only the
            // conflicts list keeps settle from taking it.
            EXPECT_EQ(outcome.differences[0].showfileFields->timecodeStart, 20.0) << "the fields as read";
        } else {
            ASSERT_EQ(outcome.changes.size(), 1u);
            // A change carries the song's complete merged fields and not just the changed ones, so
            // the app's start 10 has to be in it.
            EXPECT_EQ(outcome.changes[0].second, fields(10, {}, "B"));
            EXPECT_TRUE(outcome.differences.empty());
        }
    }
}

// BW3 was deleted in the app while the showfile changed its notes from "a" to "b"; BW4 is
// unchanged in the app but gone from the showfile. Neither can be decided field by field, so each
// gets a single row saying what happened on each side.
TEST(ShowfileMerge, localDifferencesSaySideAndKeepTheShowfilesSong)
{
    const ShowfileLibrary base(QStringLiteral("L"), {appSong("BW3", "a"), appSong("BW4")}, {}, 30);
    const ShowfileLibrary app(QStringLiteral("L"), {appSong("BW4")}, {}, 30);
    const ShowfileLibrary theirs(QStringLiteral("L"), {appSong("BW3", "b")}, {}, 30);
    const ShowfileOutcome outcome =
        ShowfileMerge::merge(app, base, false, theirs, {}, [](const QString &) { return false; });
    // The song the showfile holds comes before the one it lacks.
    ASSERT_EQ(outcome.differences.size(), 2u);
    const ShowfileDifference &changed = outcome.differences[0];
    EXPECT_EQ(changed.kind, QStringLiteral("local"));
    EXPECT_EQ(changed.name, QStringLiteral("Song BW3"));
    EXPECT_EQ(changed.rows,
              (std::vector<ShowfileDifferenceRow>{{"Song", "deleted in the app", "changed in the showfile"}}));
    // The showfile's song travels with the difference, because the app no longer has one to
    // restore it from.
    EXPECT_EQ(changed.showfileSong, theirs.songs()[0]);
    EXPECT_TRUE(changed.conflicts.isEmpty());
    const ShowfileDifference &deleted = outcome.differences[1];
    EXPECT_EQ(deleted.id, QStringLiteral("local:BW4"));
    EXPECT_EQ(deleted.rows, (std::vector<ShowfileDifferenceRow>{{"Song", "in the app", "deleted in the showfile"}}));
    // An empty showfileSong marks a deletion in the showfile; settle removes the song from the
    // library when that side is chosen.
    EXPECT_FALSE(deleted.showfileSong);
}

// The same two situations as for local songs: show 5 was deleted in the app and got a venue in the
// showfile, show 6 is unchanged in the app and missing in the showfile.
TEST(ShowfileMerge, showDifferencesSayWhatHappenedOnEachSide)
{
    const ShowfileLibrary base(QStringLiteral("L"), {}, {show("5"), show("6")}, 30);
    const ShowfileLibrary app(QStringLiteral("L"), {}, {show("6")}, 30);
    const ShowfileLibrary theirs(QStringLiteral("L"), {}, {show("5", {}, "Club")}, 30);
    const ShowfileOutcome outcome =
        ShowfileMerge::merge(app, base, false, theirs, {}, [](const QString &) { return false; });
    ASSERT_EQ(outcome.differences.size(), 2u);
    EXPECT_EQ(outcome.differences[0].name, QStringLiteral("Show 5"));
    EXPECT_EQ(outcome.differences[0].rows,
              (std::vector<ShowfileDifferenceRow>{{"Show", "deleted in the app", "changed in the showfile"}}));
    EXPECT_EQ(outcome.differences[0].showfileShow, theirs.shows()[0]);
    EXPECT_EQ(outcome.differences[1].id, QStringLiteral("show:6"));
    EXPECT_EQ(outcome.differences[1].rows,
              (std::vector<ShowfileDifferenceRow>{{"Show", "in the app", "deleted in the showfile"}}));
    // As with songs, no showfileShow means that choosing the showfile's side deletes the show.
    EXPECT_FALSE(outcome.differences[1].showfileShow);
}

struct SummaryCase {
    const char *name;
    std::vector<ShowfileEntryItem> entries;
    // The expected text of the showfile's side, read as UTF-8 because of the ellipsis.
    const char *text;
};

class ShowfileMergeSummary : public testing::TestWithParam<SummaryCase> {};

// A null pointer makes an entry without a song, which is not the same as an entry whose song is
// unknown.
static ShowfileEntryItem entry(const char *song, bool isCut = false)
{
    return ShowfileEntryItem{song ? std::optional<QString>(QString::fromUtf8(song)) : std::nullopt, isCut, false,
                             std::nullopt, false};
}

// There is no base and the app's show has an entry, so the show is asked about and not taken. Both
// shows share name, date and venue, which leaves the setlist as the only row.
TEST_P(ShowfileMergeSummary, setlistRowNamesThePlayedSongs)
{
    ShowfileShowItem ours = show("5", {"1"});
    ShowfileShowItem theirs = show("5");
    theirs.entries = GetParam().entries;
    const ShowfileOutcome outcome = ShowfileMerge::merge(
        ShowfileLibrary(QStringLiteral("L"), {}, {ours}, 30), std::nullopt, false,
        ShowfileLibrary(QStringLiteral("L"), {}, {theirs}, 30),
        [](const QString &k) {
            static const QHash<QString, QString> names{{"1", "Opener"}, {"2", "Blue"}, {"3", "Rain"},
                                                       {"4", "Home"},   {"5", "Fire"}, {"6", "Last"}};
            // An unknown key such as "9" gives an empty name. Both libraries are built without
            // songs, so names can come only from here.
            return names.value(k);
        },
        [](const QString &) { return false; });
    ASSERT_EQ(outcome.differences.size(), 1u);
    ASSERT_EQ(outcome.differences[0].rows.size(), 1u);
    EXPECT_EQ(outcome.differences[0].rows[0].label, QStringLiteral("Setlist"));
    EXPECT_EQ(outcome.differences[0].rows[0].appText, QStringLiteral("1 songs: Opener"));
    EXPECT_EQ(outcome.differences[0].rows[0].showfileText, QString::fromUtf8(GetParam().text));
    EXPECT_EQ(outcome.differences[0].name, QStringLiteral("Show 5"));
}

// Only entries that have a song and are not cut are counted. At most four names follow, and from
// the fifth song on an ellipsis stands for the rest: six songs read "6 songs: Opener, Blue, Rain,
// Home …". A song without a name still counts, but no colon or name is added for it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShowfileMergeSummary,
    testing::Values(
        SummaryCase{"noSongs", {entry(nullptr)}, "0 songs"},
        SummaryCase{"cutAndSonglessEntriesLeftOut", {entry("1", true), entry(nullptr), entry("2")}, "1 songs: Blue"},
        SummaryCase{
            "exactlyFour", {entry("1"), entry("2"), entry("3"), entry("4")}, "4 songs: Opener, Blue, Rain, Home"},
        SummaryCase{"five",
                    {entry("1"), entry("2"), entry("3"), entry("4"), entry("5")},
                    "5 songs: Opener, Blue, Rain, Home …"},
        SummaryCase{"sixFirstFourNamed",
                    {entry("1"), entry("2"), entry("3"), entry("4"), entry("5"), entry("6")},
                    "6 songs: Opener, Blue, Rain, Home …"},
        SummaryCase{"oneWithoutName", {entry("9")}, "1 songs"}),
    [](const testing::TestParamInfo<SummaryCase> &info) { return std::string(info.param.name); });

// ---- Into the library -----------------------------------------------------------------------------------------

class ShowfileMergeLibrary : public testing::Test {
protected:
    // Sets up one desk song and one app-only song, told apart by onDesk and appOnly, and a show
    // that plays both. The desk song has a start of 10 but no length, and the app-only song's
    // entry is cut; later tests rely on these values.
    ShowfileMergeLibrary()
    {
        m_desk = std::make_shared<Song>(QStringLiteral("Desk song"), utc(2024, 1, 1, 0, 0), 120, QStringLiteral("17"));
        m_desk->onDesk = true;
        m_desk->timecodeStart = 10;
        m_mine = std::make_shared<Song>(QStringLiteral("Mine"), utc(2024, 1, 1, 0, 0), 90, QStringLiteral("BW2222AA"));
        m_mine->appOnly = true;
        m_mine->notes = QStringLiteral("mine");
        m_show = std::make_shared<Show>(QStringLiteral("Gig"), utc(2024, 6, 1, 20, 0), utc(2024, 5, 1, 12, 0));
        m_show->setlist = {std::make_shared<SetlistEntry>(m_desk),
                           std::make_shared<SetlistEntry>(m_mine, SetlistMarks{.isCut = true})};
        m_library.songs = {m_desk, m_mine};
        m_library.shows = {m_show};
    }

    // A show's key is its creation time in seconds since 1970, so it is worked out from m_show
    // instead of being written down here.
    [[nodiscard]] QString showKey() const { return ShowfileLibrary::keyOfShow(*m_show); }

    SongLibrary m_library{QStringLiteral("Band"), {}, QStringLiteral("L")};
    // The tests hold the same objects as m_library, so a change made in place can be read through
    // these pointers, even after the library has dropped the object.
    SongPtr m_desk;
    SongPtr m_mine;
    ShowPtr m_show;
};

// Runs the three parts of an outcome in one apply. The taken show refers to BW3333CC, a song added
// by the same outcome, so songs must be added before setlists are built; otherwise that entry
// would be dropped like "unknown".
TEST_F(ShowfileMergeLibrary, applyAddsSongsChangesFieldsAndTakesShows)
{
    ShowfileOutcome outcome;
    // The second key does not have the form of a uid, so that song has to be given a new one. The
    // first has no tempo, to show what is stored in its place.
    outcome.songsToAdd = {ShowfileSongItem{"BW3333CC", "New", std::nullopt, 4, fields(5, 200, "G", "n", true)},
                          ShowfileSongItem{"local:their song", "Theirs", 140, std::nullopt, fields()}};
    // "missing" names no song in the library; such a change has no effect and adds nothing.
    outcome.changes = {{"17", fields(20, 61, "E", "desk notes")}, {"missing", fields(1)}};
    ShowfileShowItem gig = show(showKey(), {"BW3333CC", "unknown", "17"}, "Club");
    gig.entries.push_back(entry(nullptr));
    gig.name = QStringLiteral("Gig renamed");
    // This key matches no show in the library, so a new show is made from it, while gig carries
    // the key of m_show and updates that one.
    ShowfileShowItem fresh = show("1717272312", {"17"});
    outcome.showsToTake = {gig, fresh};

    ShowfileMerge::apply(outcome, m_library, now);

    // The two songs from the start plus the two added ones, which are appended in the order of
    // songsToAdd.
    ASSERT_EQ(m_library.songs.size(), 4u);
    const Song &added = *m_library.songs[2];
    EXPECT_EQ(added.uid, QStringLiteral("BW3333CC"));
    EXPECT_TRUE(added.appOnly);
    EXPECT_EQ(added.name, QStringLiteral("New"));
    EXPECT_EQ(added.bpm, 0) << "no BPM reads as none";
    EXPECT_EQ(added.songNumber, 4);
    EXPECT_EQ(added.timecodeStart, 5.0);
    EXPECT_FALSE(added.timecodeStartUnsent) << "an app-only song sends nothing";
    EXPECT_EQ(added.durationSeconds, 200);
    EXPECT_TRUE(added.click);
    EXPECT_EQ(added.createdAt, QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::LocalTime));
    const Song &theirs = *m_library.songs[3];
    EXPECT_TRUE(theirs.uid.startsWith(QLatin1String("BW"))) << "a local key is no uid";
    EXPECT_EQ(theirs.uid.size(), 8);
    EXPECT_EQ(theirs.bpm, 140);
    EXPECT_TRUE(theirs.appOnly);

    EXPECT_EQ(m_desk->timecodeStart, 20.0);
    EXPECT_TRUE(m_desk->timecodeStartUnsent) << "the new start goes to the desk";
    EXPECT_EQ(m_desk->notes, QStringLiteral("desk notes"));
    EXPECT_EQ(m_desk->name, QStringLiteral("Desk song")) << "names are not merged";

    ASSERT_EQ(m_library.shows.size(), 2u);
    EXPECT_EQ(m_library.shows[0], m_show) << "the show is changed in place";
    EXPECT_EQ(m_show->name, QStringLiteral("Gig renamed"));
    EXPECT_EQ(m_show->venue, QStringLiteral("Club"));
    ASSERT_EQ(m_show->setlist.size(), 3u) << "an entry whose song the library lacks is dropped";
    EXPECT_EQ(m_show->setlist[0]->song, m_library.songs[2]);
    EXPECT_EQ(m_show->setlist[1]->song, m_desk);
    EXPECT_EQ(m_show->setlist[2]->song, nullptr) << "an entry without a song is kept";
    const Show &made = *m_library.shows[1];
    // The key 1717272312 read as seconds since 1970 is 1 June 2024, 20:05:12 UTC. The creation
    // time must come from the key, or the show would get another key and no longer match the
    // showfile's.
    EXPECT_EQ(made.createdAt, utc(2024, 6, 1, 20, 5, 12));
    // QDateTime's == compares the moment and not the time spec, so the line above would pass for a
    // UTC time as well.
    EXPECT_EQ(made.createdAt.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(ShowfileLibrary::keyOfShow(made), QStringLiteral("1717272312"));
    ASSERT_EQ(made.setlist.size(), 1u);
    EXPECT_EQ(made.setlist[0]->song, m_desk);
}

// takeShow is called directly here. A key that cannot be read as a time falls back to second 0 and
// does not cause the show to be refused. The second key is a valid 64-bit number, but as seconds
// it lies billions of years ahead.
TEST_F(ShowfileMergeLibrary, aShowKeyThatIsNoNumberMakesAShowOf1970)
{
    ShowfileMerge::takeShow(show("soon"), m_library);
    ASSERT_EQ(m_library.shows.size(), 2u);
    EXPECT_EQ(m_library.shows[1]->createdAt.toSecsSinceEpoch(), 0);
    ShowfileMerge::takeShow(show("99999999999999999"), m_library);
    ASSERT_EQ(m_library.shows.size(), 3u);
    EXPECT_EQ(m_library.shows[2]->createdAt.toSecsSinceEpoch(), 0) << "beyond the years a file holds";
}

// An outcome may be applied some time after it was merged. A song whose uid is in the library by
// then is skipped as a whole, so its name is not overwritten either.
TEST_F(ShowfileMergeLibrary, aSongTheLibraryGainedMeanwhileIsNotAddedTwice)
{
    ShowfileOutcome outcome;
    outcome.songsToAdd = {ShowfileSongItem{"BW2222AA", "Again", 1, std::nullopt, fields()}};
    ShowfileMerge::apply(outcome, m_library, now);
    EXPECT_EQ(m_library.songs.size(), 2u);
    EXPECT_EQ(m_mine->name, QStringLiteral("Mine"));
}

// Goes the whole way: copy, encode, decode, merge, apply, and merge again. Once applied, the
// library and the showfile's copy are the same, so a merge with that copy as the new base finds
// nothing.
TEST_F(ShowfileMergeLibrary, takingTheShowfilesCopyLeavesNothingToMerge)
{
    const ShowfileLibrary base = ShowfileLibrary::of(m_library);
    // The showfile's copy is made by editing the encoded text, which works only while encode
    // writes JSON without spaces and with these keys. If the text no longer matched, replace would
    // change nothing and the count of 2 below would fail.
    ShowfileLibraryRead theirs = ShowfileLibrary::decode(
        base.encode()
            .replace(QStringLiteral("\"notes\":\"mine\""), QStringLiteral("\"notes\":\"theirs\""))
            .replace(QStringLiteral("\"songs\":["),
                     QStringLiteral("\"songs\":[{\"bpm\":80,\"fields\":{\"musicalKey\":\"\",\"notes\":\"\"},"
                                    "\"key\":\"BW4444DD\",\"name\":\"Added\"},")),
        now);
    ASSERT_TRUE(theirs.library);
    const auto deskOwnsStart = [](const QString &) { return false; };
    const ShowfileOutcome outcome =
        ShowfileMerge::merge(ShowfileLibrary::of(m_library), base, false, *theirs.library, {}, deskOwnsStart);
    // One change for the notes and one added song.
    EXPECT_EQ(outcome.count(), 2);
    EXPECT_TRUE(outcome.differences.empty());
    ShowfileMerge::apply(outcome, m_library, now);
    EXPECT_EQ(m_mine->notes, QStringLiteral("theirs"));

    // The added song comes first in the edited text but is appended last in the library, and the
    // two copies still count as the same.
    EXPECT_TRUE(ShowfileLibrary::of(m_library).same(*theirs.library));
    const ShowfileOutcome again =
        ShowfileMerge::merge(ShowfileLibrary::of(m_library), theirs.library, false, *theirs.library, {}, deskOwnsStart);
    EXPECT_EQ(again.count(), 0);
    EXPECT_TRUE(again.differences.empty());
}

// The difference carries a start, a length and notes as well, but only the musical key is listed
// as a conflict. The other fields were already decided by merge, so settle must leave them alone.
TEST_F(ShowfileMergeLibrary, settlingASongTakesOnlyTheConflictingFields)
{
    m_desk->musicalKey = QStringLiteral("A");
    m_desk->notes = QStringLiteral("app notes");
    ShowfileDifference difference;
    difference.id = QStringLiteral("song:17");
    difference.kind = QStringLiteral("song");
    difference.key = QStringLiteral("17");
    difference.conflicts = {key};
    difference.showfileFields = fields(99, 300, "B", "showfile notes");

    // The third argument picks the side: false keeps the app's, true takes the showfile's.
    ShowfileMerge::settle(difference, m_library, false, now);
    EXPECT_EQ(m_desk->musicalKey, QStringLiteral("A")) << "the app's side changes nothing";

    ShowfileMerge::settle(difference, m_library, true, now);
    EXPECT_EQ(m_desk->musicalKey, QStringLiteral("B"));
    EXPECT_EQ(m_desk->notes, QStringLiteral("app notes"));
    EXPECT_EQ(m_desk->timecodeStart, 10.0);
    EXPECT_FALSE(m_desk->durationSeconds);

    difference.key = QStringLiteral("gone");
    ShowfileMerge::settle(difference, m_library, true, now); // a song the library lacks: nothing
}

// The show is found by its key and updated in place, so m_show sees the new venue and setlist.
TEST_F(ShowfileMergeLibrary, settlingAShowTakesOrDeletesIt)
{
    ShowfileDifference difference;
    difference.kind = QStringLiteral("show");
    difference.key = showKey();
    difference.showfileShow = show(showKey(), {"BW2222AA"}, "Hall");
    ShowfileMerge::settle(difference, m_library, true, now);
    ASSERT_EQ(m_library.shows.size(), 1u);
    EXPECT_EQ(m_show->venue, QStringLiteral("Hall"));
    ASSERT_EQ(m_show->setlist.size(), 1u);
    EXPECT_EQ(m_show->setlist[0]->song, m_mine);

    // Without a showfile show the same call becomes a deletion, but only when the showfile's side
    // is chosen; with the app's side the show stays.
    difference.showfileShow.reset();
    ShowfileMerge::settle(difference, m_library, false, now);
    EXPECT_EQ(m_library.shows.size(), 1u);
    ShowfileMerge::settle(difference, m_library, true, now);
    EXPECT_TRUE(m_library.shows.empty()) << "deleted in the showfile";
}

// With a showfileSong, choosing the showfile's side adds the song under its own key; without one,
// it removes the song with that key.
TEST_F(ShowfileMergeLibrary, settlingALocalSongAddsOrRemovesIt)
{
    ShowfileDifference difference;
    difference.kind = QStringLiteral("local");
    difference.key = QStringLiteral("BW5555EE");
    difference.showfileSong = ShowfileSongItem{"BW5555EE", "Back", 70, 9, fields({}, {}, {}, "x")};
    ShowfileMerge::settle(difference, m_library, true, now);
    ASSERT_EQ(m_library.songs.size(), 3u);
    EXPECT_EQ(m_library.songs[2]->uid, QStringLiteral("BW5555EE"));
    EXPECT_EQ(m_library.songs[2]->notes, QStringLiteral("x"));
    EXPECT_EQ(m_library.songs[2]->songNumber, 9);

    difference.key = m_mine->uid;
    difference.showfileSong.reset();
    ShowfileMerge::settle(difference, m_library, true, now);
    ASSERT_EQ(m_library.songs.size(), 2u);
    // The fixture's own pointer keeps the removed song alive, so its uid can still be read here.
    EXPECT_EQ(m_library.song(m_mine->uid), nullptr);
    // Removing a song empties its entries instead of erasing them, so positions and marks such as
    // the cut survive in the setlist.
    ASSERT_EQ(m_show->setlist.size(), 2u) << "its entry keeps its place";
    EXPECT_EQ(m_show->setlist[1]->song, nullptr);
    EXPECT_TRUE(m_show->setlist[1]->isCut);
}
