/*
 * Checks how a song list from the desk is merged into the library: which side wins for each field,
 * which songs come, leave or get archived, and what the merge reports. Most tests put songs into a
 * library with a baseline, the value the desk last gave, then change one side and merge a list.
 * The result is read from two places, the songs themselves and the returned differences, resends
 * and summary. Later tests merge several lists into one library, because it keeps a uid index
 * between merges that has to survive edits, undo and reordering.
 */
#include "library/desk_list_merge.h"
#include "library/desk_song.h"
#include "library/song_library.h"
#include "library/undo_history.h"

#include "support/desk_songs.h"
#include "support/manual_clock.h"
#include "support/named_rows.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The 450 ms matter: a song made from a list gets a creation time without them, while its
// last-seen time keeps them.
const QDateTime listTime(QDate(2026, 5, 1), QTime(20, 0, 0, 450));
const QDateTime created(QDate(2026, 4, 1), QTime(12, 0));

using Merged = DeskListMerged;

// The tables fill this by position, as in Flags{false, true, false, {}, {}} for paused. Three
// bools stand side by side, so reordering them would still compile and silently change what the
// rows test.
struct Flags {
    bool firstList = false;
    bool paused = false;
    bool compareAll = false;
    // Questions still waiting for the user, keyed by uid and field label, as in "S1-Name".
    QSet<QString> openChoices;
    // No value leaves the archive flags as they are. Zero is a value of its own and takes songs
    // out of the archive.
    std::optional<int> archiveMarker;
};

// Runs one merge at the fixed listTime, so tests can compare times exactly. The library is changed
// in place; the returned value only reports what happened.
Merged merge(SongLibrary &library, const QList<DeskSong> &list, const Flags &flags = {})
{
    return library.merge({.songs = list,
                          .archiveMarker = flags.archiveMarker,
                          .now = listTime,
                          .firstList = flags.firstList,
                          .paused = flags.paused,
                          .compareAll = flags.compareAll,
                          .openChoices = flags.openChoices});
}

// Makes a song on which app and desk agree: the baselines equal the current values. A test then
// moves the app's value, the baseline or the list to say who changed what. The uid is fixed to S1,
// so a second desk song in the same library has to be built another way.
SongPtr deskKnownSong(SongLibrary &library, const QString &name, int bpm = 120)
{
    auto s = std::make_shared<Song>(name, created, bpm, QStringLiteral("S1"));
    s->deskName = name;
    s->deskBPM = bpm;
    s->onDesk = true;
    library.songs.push_back(s);
    return s;
}

} // namespace

// --- The outcome of one differing field ------------------------------------------------------------------------

enum class Expect { agree, take, held, choose, send };

// One three-way comparison of a name: the app's value, the baseline and the list's value, together
// with whether the app's edit is still unsent. The baseline tells a change on the desk from a
// change in the app.
struct NameCase {
    const char *label;
    QString appName;
    bool appUnsent;
    std::optional<QString> deskBaseline; // deskName before the list
    QString deskName;                    // what the list says
    Flags flags;
    Expect expect;
};

class MergeNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(MergeNameTest, decidesTheNameByWhoChangedIt)
{
    const NameCase &c = GetParam();
    SongLibrary library(QStringLiteral("Band"));
    const SongPtr s = deskKnownSong(library, c.appName);
    s->nameUnsent = c.appUnsent;
    // Replaces the baseline that deskKnownSong set to the app's name, so a row can say that the
    // desk's name has moved or was not known before.
    s->deskName = c.deskBaseline;

    const Merged m = merge(library, {listedSong(QStringLiteral("S1"), c.deskName)}, c.flags);

    const bool chosen = m.differences.size() == 1;
    const bool resent = m.resendFields.size() == 1;
    switch (c.expect) {
    // Agreement settles the field without touching the app's spelling. With Intro unsent over the
    // baseline Outro and a list saying Intro, the unsent flag clears and the baseline becomes
    // Intro. For "A, B" the baseline becomes the desk's spelling, not the app's.
    case Expect::agree:
        EXPECT_EQ(s->name, c.appName);
        EXPECT_FALSE(s->nameUnsent);
        EXPECT_EQ(s->deskName, c.deskName);
        EXPECT_FALSE(chosen);
        EXPECT_FALSE(resent);
        break;
    // The app's name is overwritten without a question, and the baseline follows, so the same list
    // would agree next time. A value taken also counts as news, hence the summary.
    case Expect::take:
        EXPECT_EQ(s->name, c.deskName);
        EXPECT_EQ(s->deskName, c.deskName);
        EXPECT_FALSE(chosen);
        EXPECT_FALSE(resent);
        EXPECT_TRUE(m.summary);
        break;
    // These three outcomes leave the song alike and differ only in the report: held reports
    // nothing, send lists the song for resending, choose returns a difference. Keeping the old
    // baseline lets the next list reach the same decision again.
    case Expect::held:
    case Expect::send:
    case Expect::choose:
        // The field, its unsent flag and its baseline stay as they were.
        EXPECT_EQ(s->name, c.appName);
        EXPECT_EQ(s->nameUnsent, c.appUnsent);
        EXPECT_EQ(s->deskName, c.deskBaseline);
        EXPECT_EQ(chosen, c.expect == Expect::choose);
        EXPECT_EQ(resent, c.expect == Expect::send);
        break;
    }
    // The difference carries both values and who moved. In the bothChanged row appChanged,
    // deskChanged and hadDeskValue are all true; in the compareAll row, which has no baseline and
    // no unsent edit, all three are false.
    if (chosen) {
        const DeskDifference &d = m.differences[0];
        EXPECT_EQ(d.kind, DeskDifferenceKind::name);
        EXPECT_EQ(d.uid, QStringLiteral("S1"));
        EXPECT_EQ(d.label, QStringLiteral("Name"));
        EXPECT_EQ(d.songName, c.appName);
        EXPECT_EQ(d.appText, c.appName);
        EXPECT_EQ(d.deskText, c.deskName);
        EXPECT_EQ(d.deskName, c.deskName);
        EXPECT_EQ(d.appChanged, c.appUnsent);
        // Without a baseline there is nothing to compare with, so the desk does not count as
        // having changed.
        EXPECT_EQ(d.deskChanged, c.deskBaseline && *c.deskBaseline != c.deskName);
        EXPECT_EQ(d.hadDeskValue, c.deskBaseline.has_value());
    }
}

const QString intro = QStringLiteral("Intro");
const QString outro = QStringLiteral("Outro");
const QString mine = QStringLiteral("Mine");

// The rows also show which rule wins. Intro over baseline Intro with Outro from the desk is
// normally taken, is held while paused, and is asked about while its choice is open. An open
// choice also beats the pause. Where the baseline is missing, a paused merge still takes the
// desk's name, as nobody is known to have changed it, but a compare-all list asks.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, MergeNameTest,
    ::testing::Values(
        NameCase{"sameOnBothSides", intro, true, outro, intro, {}, Expect::agree},
        NameCase{"sameOnTheDeskOnceMadeSafe", QStringLiteral("A, B"), false, std::nullopt, QStringLiteral("A\u00B8 B"),
                 Flags{false, false, true, {}, {}}, Expect::agree},
        NameCase{"deskOnlyChanged", intro, false, intro, outro, {}, Expect::take},
        NameCase{"appOnlyChanged", mine, true, intro, intro, {}, Expect::send},
        NameCase{"bothChanged", mine, true, intro, outro, {}, Expect::choose},
        NameCase{"compareAllAsksEvenWithoutEdits", intro, false, std::nullopt, outro, Flags{true, false, true, {}, {}},
                 Expect::choose},
        NameCase{"pausedHoldsAnUnsentName", mine, true, intro, intro, Flags{false, true, false, {}, {}}, Expect::held},
        NameCase{"pausedHoldsADeskChange", intro, false, intro, outro, Flags{false, true, false, {}, {}}, Expect::held},
        NameCase{"pausedTakesWhatNobodyChanged", intro, false, std::nullopt, outro, Flags{false, true, false, {}, {}},
                 Expect::take},
        NameCase{"dashesAndCurlyQuotesAgreeWithTheDeskForm",
                 QStringLiteral("Song \u2013 \u201CLive\u201D"),
                 true,
                 outro,
                 QStringLiteral("Song \u2013 ''Live''"),
                 {},
                 Expect::agree},
        NameCase{"aCurlyApostropheIsItsOwnDeskForm", QStringLiteral("Don\u2019t Stop"), false, std::nullopt,
                 QStringLiteral("Don\u2019t Stop"), Flags{false, false, true, {}, {}}, Expect::agree},
        NameCase{"aDashIsNotAHyphen",
                 QStringLiteral("Intro \u2013 Reprise"),
                 false,
                 QStringLiteral("Intro \u2013 Reprise"),
                 QStringLiteral("Intro - Reprise"),
                 {},
                 Expect::take},
        NameCase{"anOpenChoiceStaysOpen", intro, false, intro, outro,
                 Flags{false, false, false, {QStringLiteral("S1-Name")}, {}}, Expect::choose},
        NameCase{"anOpenChoiceStaysOpenWhilePaused", mine, true, intro, intro,
                 Flags{false, true, false, {QStringLiteral("S1-Name")}, {}}, Expect::choose}),
    [](const auto &info) { return std::string(info.param.label); });

// The desk form of a name is kept with the song between lists; a rename, however it is made, is seen by the
// next list.
struct RenameCase {
    // One way to change a name. The function gets the song's own string by reference, so it can
    // edit that string in place as well as assign a new one.
    const char *label;
    std::function<void(QString &)> rename;
};

class MergeAfterRenameTest : public ::testing::TestWithParam<RenameCase> {};

TEST_P(MergeAfterRenameTest, theNextListSeesTheNewName)
{
    SongLibrary library(QStringLiteral("Band"));
    // The curly quotes make the desk form differ from the app's name, so a form kept from before
    // the rename would matter to the result.
    const QString name = QStringLiteral("Song \u2013 \u201CLive\u201D");
    const SongPtr s = deskKnownSong(library, name);
    const QList<DeskSong> list{listedSong(QStringLiteral("S1"), QStringLiteral("Song \u2013 ''Live''"))};
    // This merge works out the desk form and finds that both sides agree, which makes the listed
    // spelling the baseline. Nothing is left to send before the rename.
    ASSERT_TRUE(merge(library, list).resendFields.empty());

    GetParam().rename(s->name);
    s->nameUnsent = true;
    // The list still gives the old name, which equals the baseline, so only the app has changed
    // and the song must be sent again. If the old desk form were still used, it would match the
    // list, and the rename would pass for agreement and lose its unsent flag.
    const Merged m = merge(library, list);
    ASSERT_EQ(m.resendFields.size(), 1u);
    EXPECT_EQ(m.resendFields[0], s);
    // Guards the rows themselves: a function that left the name as it was would test nothing.
    EXPECT_NE(s->name, name);
}

// The in-place edits cover what a cheap check for change could miss. Turning S into T keeps the
// length at 13 characters, appending makes it 14, and truncating leaves "Song".
INSTANTIATE_TEST_SUITE_P(Renames, MergeAfterRenameTest,
                         ::testing::Values(RenameCase{"assigned",
                                                      [](QString &n) { n = QStringLiteral("Other \u2013 Song"); }},
                                           RenameCase{"appendedInPlace", [](QString &n) { n += u'!'; }},
                                           RenameCase{"oneCharacterChangedInPlace", [](QString &n) { n[0] = u'T'; }},
                                           RenameCase{"cutShorterInPlace", [](QString &n) { n.truncate(4); }}),
                         [](const auto &info) { return std::string(info.param.label); });

// Runs the BPM through the outcomes of a take, a resend, a question and a hold. The name is the
// same on both sides, so a reported song or difference can only come from the BPM.
TEST(Merge, bpmFollowsTheSameRules)
{
    struct Row {
        int app;
        bool unsent;
        std::optional<int> baseline;
        int desk;
        Flags flags;
        int bpmAfter;
        bool chosen;
        bool resent;
    };
    const Row rows[] = {
        {120, false, 120, 128, {}, 128, false, false},                                  // desk only changed: taken
        {130, true, 120, 120, {}, 130, false, true},                                    // app only changed: sent again
        {130, true, 120, 128, {}, 130, true, false},                                    // both: a difference
        {120, false, std::nullopt, 128, {true, false, true, {}, {}}, 120, true, false}, // compare-all
        {130, true, 120, 120, {false, true, false, {}, {}}, 130, false, false},         // paused: held
    };
    for (const Row &row : rows) {
        SongLibrary library(QStringLiteral("Band"));
        const SongPtr s = deskKnownSong(library, intro, row.app);
        s->bpmUnsent = row.unsent;
        s->deskBPM = row.baseline;
        const Merged m = merge(library, {listedSong(QStringLiteral("S1"), intro, row.desk)}, row.flags);
        EXPECT_EQ(s->bpm, row.bpmAfter) << row.app << " " << row.desk;
        // Has to stop the test on a mismatch, because the checks below read the first difference.
        ASSERT_EQ(m.differences.size(), row.chosen ? 1u : 0u) << row.app << " " << row.desk;
        EXPECT_EQ(m.resendFields.size(), row.resent ? 1u : 0u) << row.app << " " << row.desk;
        if (row.chosen) {
            EXPECT_EQ(m.differences[0].kind, DeskDifferenceKind::bpm);
            EXPECT_EQ(m.differences[0].label, QStringLiteral("BPM"));
            EXPECT_EQ(m.differences[0].appText, QString::number(row.app));
            EXPECT_EQ(m.differences[0].deskText, QString::number(row.desk));
            EXPECT_EQ(m.differences[0].deskBPM, row.desk);
        }
    }
}

// At 25 frames a second a frame lasts 0.04 s. The desk's 12.345 is 308.625 frames, which snaps to
// frame 309, or 12.36. The app's 12.35 is 0.01 away, less than the half frame of 0.02, so the two
// agree: the app keeps its own value, the unsent flag clears and the baseline holds the snapped
// start.
TEST(Merge, aDeskStartIsSnappedToAFrameAndAgreesWithinHalfAFrame)
{
    SongLibrary library(QStringLiteral("Band"));
    library.timecodeFps = 25;
    const SongPtr s = deskKnownSong(library, intro);
    s->timecodeStart = 12.35;
    s->timecodeStartUnsent = true;

    const Merged m = merge(library, {listedSong(QStringLiteral("S1"), intro, 120, 12.345)});
    EXPECT_EQ(s->timecodeStart, 12.35);
    EXPECT_FALSE(s->timecodeStartUnsent);
    EXPECT_DOUBLE_EQ(*s->deskTimecodeStart, 12.36);
    EXPECT_TRUE(m.differences.empty());
}

// With no start in the app there is nothing to overwrite, so neither a compare-all list nor a
// pause keeps the desk's value out. A name or BPM would lead to a question on the first of these
// lists.
TEST(Merge, aStartTheAppHasNotIsTakenEvenOnACompareAllListAndWhilePaused)
{
    for (const Flags &flags : {Flags{true, false, true, {}, {}}, Flags{false, true, false, {}, {}}}) {
        SongLibrary library(QStringLiteral("Band"));
        const SongPtr s = deskKnownSong(library, intro);
        const Merged m = merge(library, {listedSong(QStringLiteral("S1"), intro, 120, 30.0)}, flags);
        EXPECT_EQ(s->timecodeStart, 30.0);
        EXPECT_EQ(s->deskTimecodeStart, 30.0);
        EXPECT_TRUE(s->timecodeOnDesk);
        EXPECT_TRUE(m.differences.empty());
    }
}

// Two lists in a row against one unsent start of 40. The first repeats the baseline of 30, so only
// the app has changed. The second says 50, so both have. This works because the first merge leaves
// the unsent flag and the baseline as they were.
TEST(Merge, startsDifferTheSameWayAndAnUnsentOneIsSentAgain)
{
    SongLibrary library(QStringLiteral("Band"));
    const SongPtr s = deskKnownSong(library, intro);
    s->timecodeStart = 40.0;
    s->timecodeStartUnsent = true;
    s->deskTimecodeStart = 30.0;

    Merged m = merge(library, {listedSong(QStringLiteral("S1"), intro, 120, 30.0)});
    ASSERT_EQ(m.resendStarts.size(), 1u);
    EXPECT_EQ(m.resendStarts[0], s);
    // Starts are resent through a list of their own, apart from the one for name and BPM.
    EXPECT_TRUE(m.resendFields.empty());

    m = merge(library, {listedSong(QStringLiteral("S1"), intro, 120, 50.0)});
    ASSERT_EQ(m.differences.size(), 1u);
    const DeskDifference &d = m.differences[0];
    EXPECT_EQ(d.kind, DeskDifferenceKind::timecodeStart);
    EXPECT_EQ(d.label, QStringLiteral("Timecode start"));
    EXPECT_EQ(d.appText, QStringLiteral("00:00:40:00"));
    EXPECT_EQ(d.deskText, QStringLiteral("00:00:50:00"));
    EXPECT_EQ(d.deskStart, 50.0);
    EXPECT_TRUE(d.appChanged);
    EXPECT_TRUE(d.deskChanged);
    EXPECT_EQ(s->timecodeStart, 40.0);
}

// The name alone would be resent: the app says Mine, while baseline and desk both say Intro. The
// BPM is 130 in the app, 128 on the desk and 120 in the baseline, which needs an answer. Until
// then the whole song stays out of resendFields.
TEST(Merge, aSongWithADifferenceIsNotSentAgainForItsOtherField)
{
    SongLibrary library(QStringLiteral("Band"));
    const SongPtr s = deskKnownSong(library, intro, 120);
    s->name = mine;
    s->nameUnsent = true; // would be sent again
    s->bpm = 130;
    s->bpmUnsent = true; // both sides changed the BPM: a difference
    const Merged m = merge(library, {listedSong(QStringLiteral("S1"), intro, 128)});
    ASSERT_EQ(m.differences.size(), 1u);
    EXPECT_EQ(m.differences[0].kind, DeskDifferenceKind::bpm);
    EXPECT_TRUE(m.resendFields.empty());
}

// --- Songs coming and going ------------------------------------------------------------------------------------

TEST(Merge, aSongTheAppDoesNotKnowIsMadeFromTheDesk)
{
    SongLibrary library(QStringLiteral("Band"));
    // The flags ask for everything to be compared, which must not turn the new song's values into
    // questions. The middle dot in the listed name comes back as a full stop in the song's name.
    const Merged m = merge(library, {listedSong(QStringLiteral("N1"), QStringLiteral("Opener\u00B7 live"), 96, 8.0)},
                           Flags{true, false, true, {}, {}});
    ASSERT_EQ(library.songs.size(), 1u);
    const Song &s = *library.songs[0];
    EXPECT_EQ(s.uid, QStringLiteral("N1"));
    EXPECT_EQ(s.name, QStringLiteral("Opener. live"));
    EXPECT_FALSE(s.appOnly);
    EXPECT_EQ(s.bpm, 96);
    EXPECT_EQ(s.timecodeStart, 8.0);
    EXPECT_EQ(s.songNumber, 1);
    EXPECT_EQ(s.sequenceNumber, 201);
    EXPECT_EQ(s.macroNumber, 101);
    EXPECT_TRUE(s.onDesk);
    EXPECT_EQ(s.lastSeenOnDesk, listTime);
    EXPECT_EQ(s.createdAt, QDateTime(QDate(2026, 5, 1), QTime(20, 0)));
    EXPECT_TRUE(m.differences.empty()); // a new song is never compared
    EXPECT_EQ(m.summary, QStringLiteral("Song list from the desk: 1 songs, 1 new."));
}

TEST(Merge, songsMissingFromTheListLeaveTheDeskUnlessTheyAreTheAppsOwn)
{
    SongLibrary library(QStringLiteral("Band"));
    const SongPtr gone = deskKnownSong(library, intro);
    // Made without a uid or a desk state, so it is the app's own song. Its absence from the list
    // is no departure, and the summary below counts one song gone, not two.
    auto own = std::make_shared<Song>(mine, created);
    library.songs.push_back(own);
    // Built by hand because deskKnownSong would give it the uid S1 again.
    auto kept = std::make_shared<Song>(outro, created, 120, QStringLiteral("S2"));
    kept->onDesk = true;
    kept->deskName = outro;
    kept->deskBPM = 120;
    library.songs.push_back(kept);

    const Merged m = merge(library, {listedSong(QStringLiteral("S2"), outro)});
    // A song that left stays in the library and only loses its onDesk flag.
    EXPECT_FALSE(gone->onDesk);
    EXPECT_TRUE(own->appOnly);
    EXPECT_FALSE(own->onDesk);
    EXPECT_TRUE(kept->onDesk);
    EXPECT_EQ(m.summary, QStringLiteral("Song list from the desk: 1 songs, 1 no longer on the desk."));
}

// A song macro copied by hand on the desk carries the same song ID: the list names the uid twice, and only the
// first of them is the song, so a repeat of the same list changes nothing.
TEST(Merge, aUidTheListNamesTwiceIsMergedFromItsFirstEntry)
{
    SongLibrary library(QStringLiteral("Band"));
    const SongPtr s = deskKnownSong(library, intro);
    // The second S1 entry differs in each value after the uid, and its macro number 160 lies past
    // the marker 150. Merging it would show as a new name, BPM, number or start, or as an archived
    // song.
    const QList<DeskSong> list{DeskSong{QStringLiteral("S1"), intro, 120, 1, 201, 101, std::nullopt},
                               DeskSong{QStringLiteral("S1"), intro + QStringLiteral(" copy"), 90, 7, 207, 160, 12.0},
                               DeskSong{QStringLiteral("N1"), outro, 100, 2, 202, 102, std::nullopt},
                               DeskSong{QStringLiteral("N1"), mine, 80, 3, 203, 170, std::nullopt}};
    const Flags flags{false, false, false, {}, 150};

    Merged m = merge(library, list, flags);
    ASSERT_EQ(library.songs.size(), 2u);
    EXPECT_EQ(s->name, intro);
    EXPECT_EQ(s->bpm, 120);
    EXPECT_EQ(s->songNumber, 1);
    EXPECT_EQ(s->macroNumber, 101);
    EXPECT_FALSE(s->archived);
    EXPECT_FALSE(s->timecodeStart);
    const SongPtr added = library.song(QStringLiteral("N1"));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->name, outro);
    EXPECT_EQ(added->songNumber, 2);
    EXPECT_TRUE(m.differences.empty());
    // The 4 counts the list's entries, repeats included, while the 1 new counts songs: N1 is added
    // once though it is listed twice.
    EXPECT_EQ(m.summary, QStringLiteral("Song list from the desk: 4 songs, 1 new."));

    // Merging both entries of a uid would move its values back and forth on each list, and the
    // file would look changed though the desk had not changed.
    m = merge(library, list, flags);
    EXPECT_FALSE(m.summary);
    EXPECT_FALSE(m.keptChanged);
    EXPECT_EQ(s->songNumber, 1);
}

TEST(Merge, theArchiveMarkerArchivesTheSongsAfterIt)
{
    // 150 and 151 lie on either side of the boundary: the song at the marker's own number stays,
    // the one after it is archived.
    SongLibrary library(QStringLiteral("Band"));
    const QList<DeskSong> list{listedSong(QStringLiteral("A"), QStringLiteral("A"), 120, std::nullopt, 150),
                               listedSong(QStringLiteral("B"), QStringLiteral("B"), 120, std::nullopt, 151)};
    (void)merge(library, list, Flags{false, false, false, {}, 150});
    EXPECT_FALSE(library.song(QStringLiteral("A"))->archived);
    EXPECT_TRUE(library.song(QStringLiteral("B"))->archived);

    (void)merge(library, list); // no marker: left as it was
    EXPECT_TRUE(library.song(QStringLiteral("B"))->archived);

    // A marker of 0 archives nothing and brings B back, although B's 151 is greater than 0. It
    // must therefore not be compared like other markers.
    const Merged m = merge(library, list, Flags{false, false, false, {}, 0});
    EXPECT_FALSE(library.song(QStringLiteral("B"))->archived);
    EXPECT_FALSE(m.summary);    // archive flags are not reported
    EXPECT_TRUE(m.keptChanged); // but the file must keep them
}

TEST(Merge, anUnchangedListReportsOnlyWhenItIsTheFirst)
{
    SongLibrary library(QStringLiteral("Band"));
    deskKnownSong(library, intro);
    // These three numbers are what the listed song carries. Left unset, they would be filled in by
    // the merge and count as a change worth keeping.
    library.songs[0]->songNumber = 1;
    library.songs[0]->sequenceNumber = 201;
    library.songs[0]->macroNumber = 101;
    library.songs[0]->lastSeenOnDesk = created;
    const QList<DeskSong> list{listedSong(QStringLiteral("S1"), intro)};

    Merged m = merge(library, list);
    EXPECT_FALSE(m.summary);
    EXPECT_FALSE(m.keptChanged); // only the time it was seen moved
    EXPECT_EQ(library.songs[0]->lastSeenOnDesk, listTime);

    // The same unchanged list now gives a summary because it is the first, and the text leaves out
    // the parts about new and departed songs.
    m = merge(library, list, Flags{true, false, false, {}, {}});
    EXPECT_EQ(m.summary, QStringLiteral("Song list from the desk: 1 songs."));
}

// --- The uid index a library keeps from one list to the next ---------------------------------------------------

namespace {

// What a list leaves of each song, in the library's order.
QStringList mergedState(const SongLibrary &library)
{
    // Writes one row per song, so the comparison also covers order and duplicates. Baselines,
    // unsent flags, starts, and sequence and macro numbers are not part of it; a merge that
    // differs only there would not show.
    QStringList rows;
    for (const SongPtr &s : library.songs) {
        rows << QStringLiteral("%1 %2 %3 #%4 %5%6")
                    .arg(s->uid, s->name)
                    .arg(s->bpm)
                    .arg(s->songNumber.value_or(0))
                    .arg(s->onDesk ? QStringLiteral("on desk") : QStringLiteral("not on desk"),
                         s->appOnly ? QStringLiteral(", app only") : QString());
    }
    return rows;
}

// Like deskKnownSong, but with a chosen uid and a BPM of 100, and not yet in a library. The caller
// decides where it goes, or whether it replaces another song.
SongPtr appSong(const QString &uid, const QString &name)
{
    auto s = std::make_shared<Song>(name, created, 100, uid);
    s->deskName = name;
    s->deskBPM = 100;
    s->onDesk = true;
    return s;
}

struct KeptIndexCase {
    const char *label;
    // A change between two lists, made directly or through undo.
    std::function<void(SongLibrary &, UndoHistory &)> change;
};

// Runs the same merges on two libraries with equal songs, one with an index from an earlier list
// and one without. Any difference between them comes from the kept index.
class MergeKeptIndexTest : public ::testing::TestWithParam<KeptIndexCase> {};

} // namespace

// Whatever happened to the songs since the last list, the next list merges as it would into a library that never
// had one.
TEST_P(MergeKeptIndexTest, theNextListMergesAsIntoAFreshLibrary)
{
    SongLibrary library(QStringLiteral("Band"));
    for (int i = 1; i <= 5; ++i)
        library.songs.push_back(appSong(QStringLiteral("S%1").arg(i), QStringLiteral("Song %1").arg(i)));
    // This list matches the five songs and is merged only so that the library has an index before
    // the change is made.
    QList<DeskSong> first;
    for (int i = 1; i <= 5; ++i)
        first << numberedListedSong(QStringLiteral("S%1").arg(i), QStringLiteral("Song %1").arg(i), i, 100);
    (void)merge(library, first);

    ManualClock clock;
    UndoHistory history(clock);
    // Sets the history's starting point after the first list, so an undo in a case returns to
    // these five songs.
    history.reset(library);
    GetParam().change(library, history);
    // Has to come after the change, so that both libraries start the next merge with the same
    // songs.
    SongLibrary fresh(*library.detachedCopy()); // a copy starts without an index

    // S4 leaves the desk, S6 comes, S2 has another BPM and S3 another number.
    const QList<DeskSong> next{numberedListedSong(QStringLiteral("S1"), QStringLiteral("Song 1"), 1, 100),
                               numberedListedSong(QStringLiteral("S2"), QStringLiteral("Song 2"), 2, 128),
                               numberedListedSong(QStringLiteral("S3"), QStringLiteral("Song 3"), 7, 100),
                               numberedListedSong(QStringLiteral("S5"), QStringLiteral("Song 5"), 5, 100),
                               numberedListedSong(QStringLiteral("S6"), QStringLiteral("Song 6"), 6, 100)};
    const Merged kept = merge(library, next);
    const Merged made = merge(fresh, next);
    EXPECT_EQ(mergedState(library), mergedState(fresh));
    EXPECT_EQ(kept.summary, made.summary);
    EXPECT_EQ(kept.differences.size(), made.differences.size());

    // And so does the list after it, which finds what this one added.
    const Merged again = merge(library, next);
    EXPECT_EQ(again.summary, merge(fresh, next).summary);
    EXPECT_EQ(mergedState(library), mergedState(fresh));
}

// The cases make an index wrong in different ways: positions shift, a uid changes while the list
// of songs stays as long, an object is replaced under the same uid, or two songs share a uid. S6
// recurs because the next list brings that uid, so a song already holding it must be found and not
// made again.
INSTANTIATE_TEST_SUITE_P(
    Changes, MergeKeptIndexTest,
    ::testing::Values(
        KeptIndexCase{"nothing", [](SongLibrary &, UndoHistory &) {}},
        KeptIndexCase{"fieldsEdited",
                      [](SongLibrary &l, UndoHistory &) {
                          l.songs[1]->name = QStringLiteral("Renamed");
                          l.songs[1]->nameUnsent = true;
                          l.songs[2]->bpm = 90;
                      }},
        KeptIndexCase{"aSongMadeWithTheUidTheListBrings",
                      [](SongLibrary &l, UndoHistory &) {
                          l.songs.push_back(appSong(QStringLiteral("S6"), QStringLiteral("Song 6")));
                      }},
        KeptIndexCase{"aSongRemoved", [](SongLibrary &l, UndoHistory &) { l.songs.erase(l.songs.begin() + 1); }},
        KeptIndexCase{"twoSongsSwapped", [](SongLibrary &l, UndoHistory &) { std::swap(l.songs[0], l.songs[2]); }},
        KeptIndexCase{"aUidChangedInPlace",
                      [](SongLibrary &l, UndoHistory &) { l.songs[3]->uid = QStringLiteral("S6"); }},
        KeptIndexCase{"aUidChangedCharacterByCharacter",
                      [](SongLibrary &l, UndoHistory &) { l.songs[3]->uid[1] = u'6'; }},
        KeptIndexCase{"aSongReplacedByACopy",
                      [](SongLibrary &l, UndoHistory &) { l.songs[1] = std::make_shared<Song>(*l.songs[1]); }},
        KeptIndexCase{"aSecondSongOfAUidPutFirst",
                      [](SongLibrary &l, UndoHistory &) {
                          l.songs.insert(l.songs.begin(), appSong(QStringLiteral("S3"), QStringLiteral("Copy")));
                      }},
        KeptIndexCase{"theFirstOfTwoSongsOfAUidRemoved",
                      [](SongLibrary &l, UndoHistory &) {
                          // The copy goes in at the end before the original S2 at index 1 is
                          // removed. The uid still exists, but under another song in another
                          // place.
                          l.songs.push_back(appSong(QStringLiteral("S2"), QStringLiteral("Copy")));
                          l.songs.erase(l.songs.begin() + 1);
                      }},
        KeptIndexCase{"everySongReplacedAsAnImportDoes",
                      [](SongLibrary &l, UndoHistory &) {
                          // The new vector has the same size and the same uids in the same order,
                          // yet each song is a new object. An index trusted for its uids alone
                          // would lead to songs the library no longer holds.
                          std::vector<SongPtr> imported;
                          for (const SongPtr &s : l.songs)
                              imported.push_back(appSong(s->uid, s->name));
                          l.songs = std::move(imported);
                      }},
        KeptIndexCase{"aRemovalUndone",
                      [](SongLibrary &l, UndoHistory &h) {
                          // The list merged in between meets the library while S2 is missing. Undo
                          // then brings S2 back, and the next list has to find it instead of
                          // adding another.
                          l.songs.erase(l.songs.begin() + 1);
                          ASSERT_TRUE(h.record(l));
                          (void)merge(l, {numberedListedSong(QStringLiteral("S1"), QStringLiteral("Song 1"), 1, 100)});
                          h.rebase(l);
                          ASSERT_TRUE(h.undo(l));
                      }},
        KeptIndexCase{"anAdditionUndone",
                      [](SongLibrary &l, UndoHistory &h) {
                          // The reverse case: undo takes S6 out again, so the next list has to add
                          // it as a new song.
                          l.songs.push_back(appSong(QStringLiteral("S6"), QStringLiteral("Song 6")));
                          ASSERT_TRUE(h.record(l));
                          ASSERT_TRUE(h.undo(l));
                      }},
        KeptIndexCase{"everySongRemoved", [](SongLibrary &l, UndoHistory &) { l.songs.clear(); }}),
    [](const auto &info) { return std::string(info.param.label); });

// A list that brought no song names the songs it changed a value of, each once, leaving out those it only saw
// again; one that brought a song names none, as the songs are then another list.
TEST(Merge, namesTheSongsItChangedUnlessASongCame)
{
    SongLibrary library(QStringLiteral("Band"));
    QList<DeskSong> list;
    for (int n = 1; n <= 5; ++n) {
        const QString uid = QStringLiteral("S%1").arg(n);
        library.songs.push_back(appSong(uid, QStringLiteral("Song %1").arg(n)));
        list << numberedListedSong(uid, QStringLiteral("Song %1").arg(n), n, 100);
    }
    (void)merge(library, list, Flags{.firstList = true});
    // Gives an empty list both when no song changed and when valuesChanged has no value. The tests
    // therefore check the optional itself as well.
    const auto named = [](const Merged &m) {
        QStringList uids;
        for (const SongPtr &s : m.valuesChanged.value_or(std::vector<SongPtr>{}))
            uids << s->uid;
        return uids;
    };

    Merged m = merge(library, list);
    ASSERT_TRUE(m.valuesChanged);
    EXPECT_EQ(named(m), QStringList{}) << "the same list again";

    // The edits touch S2, S3 and S4, and S5 is taken off. S1 stays as it was and must not be
    // named. S5 is the last entry, so removing it does not shift the others.
    list[1].bpm = 140;                                // a value the page shows
    list[2].macroNumber = 999;                        // a value the file keeps alone
    list[3].name = QStringLiteral("Renamed by desk"); // taken, as the app did not rename it
    list.removeAt(4);                                 // no longer on the desk
    m = merge(library, list);
    EXPECT_EQ(named(m), (QStringList{"S2", "S3", "S4", "S5"}));
    EXPECT_TRUE(m.summary);

    // With S6 added, valuesChanged has no value at all, which is not the same as an empty list of
    // changed songs.
    list << listedSong(QStringLiteral("S6"), QStringLiteral("New"));
    m = merge(library, list);
    EXPECT_FALSE(m.valuesChanged);
}

// Each listed song is found by its ID whatever the order of the list, the library's own or another, and a name it
// agrees with stays the name it was, list after list.
TEST(Merge, aListInAnotherOrderThanTheLibrarysFindsEachSongByItsID)
{
    SongLibrary library(QStringLiteral("Band"));
    const QStringList ids{QStringLiteral("S1"), QStringLiteral("S2"), QStringLiteral("S3"), QStringLiteral("S4")};
    for (const QString &id : ids) {
        auto s = std::make_shared<Song>(QStringLiteral("Song ") + id, created, 100, id);
        s->deskName = s->name;
        s->deskBPM = s->bpm;
        s->onDesk = true;
        library.songs.push_back(s);
    }
    // Adds the uid's digit to the BPM so that each song gets its own value: at 110, S1 gets 111
    // and S3 gets 113. A song matched by position instead of ID would end up with another's BPM.
    const auto listOf = [](const QStringList &order, int bpm) {
        QList<DeskSong> list;
        for (const QString &id : order)
            list.append(listedSong(id, QStringLiteral("Song ") + id, bpm + int(id.back().digitValue())));
        return list;
    };
    // The orders are the library's own, reversed, swapped in pairs, one without S2, and the
    // library's own again, so S2 leaves the desk and comes back.
    const QList<QStringList> orders{
        ids, {ids[3], ids[2], ids[1], ids[0]}, {ids[1], ids[0], ids[3], ids[2]}, {ids[0], ids[2], ids[3]}, ids};
    int bpm = 100;
    for (const QStringList &order : orders) {
        // Steps of 10 are larger than the digits added, so no BPM repeats from one list to the
        // next. Each list thus brings a change, which the summary check below needs.
        bpm += 10;
        const Merged m = merge(library, listOf(order, bpm));
        ASSERT_TRUE(m.summary);
        for (const SongPtr &s : library.songs) {
            SCOPED_TRACE(s->uid.toStdString());
            EXPECT_EQ(s->name, QStringLiteral("Song ") + s->uid);
            EXPECT_EQ(s->deskName, s->name);
            EXPECT_EQ(s->onDesk, order.contains(s->uid));
            // S2 keeps the BPM of the list before while it is missing, so the formula holds only
            // for songs in the current list.
            if (s->onDesk) {
                EXPECT_EQ(s->bpm, bpm + s->uid.back().digitValue());
            }
        }
    }
    // A song not found by its ID would have been added as new. Four songs at the end show that
    // this did not happen, not even when S2 returned.
    EXPECT_EQ(library.songs.size(), 4u);
}
