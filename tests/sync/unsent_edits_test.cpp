/*
 * Checks how changes to a song's name, BPM and timecode start that the desk hasn't taken are
 * marked, sent later and settled when both sides differ. Most tests start from a song on which app
 * and desk agree, change it through edits or directly, then trigger a song list, a settled
 * difference or an undo, and compare the marks with the commands sent. Name and BPM travel
 * together in one edit command, while a start has its own command and its own limit on repeats.
 * The last test runs the whole path against the fake desk.
 */
#include "support/desk_songs.h"
#include "sync/song_edits_fixture.h"

namespace {

// Fills in only the kind, the song and the label. The desk's value (deskName, deskBPM or
// deskStart) is left for the test to set, as it depends on the kind.
DeskDifference difference(DeskDifferenceKind kind, const QString &uid)
{
    DeskDifference d;
    d.kind = kind;
    d.uid = uid;
    // There is no default case, so a compiler that checks switches over enums can point out a kind
    // added later, which would otherwise get an empty label.
    switch (kind) {
    case DeskDifferenceKind::name: d.label = QStringLiteral("Name"); break;
    case DeskDifferenceKind::bpm: d.label = QStringLiteral("BPM"); break;
    case DeskDifferenceKind::timecodeStart: d.label = QStringLiteral("Timecode start"); break;
    case DeskDifferenceKind::setlist: d.label = QStringLiteral("Running order"); break;
    }
    return d;
}

// The desk runs the active library's showfile, whose copy of the library agrees with it, and its first list has
// been merged, so later lists compare the usual way: a value only the app changed goes to the desk again.
class UnsentEditsTest : public SongEditsTest {
protected:
    void SetUp() override
    {
        SongEditsTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so without this check
        // the steps below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        deskRunsOurShowfile();
        // The song is in the library before the agreement is recorded, and the list then repeats
        // its exact values, so merging that first list finds no difference.
        song = deskSong(QStringLiteral("A1"), QStringLiteral("Old"), 100);
        agreedOn(QStringLiteral("r1"));
        deskList({listedSong(QStringLiteral("A1"), QStringLiteral("Old"), 100)});
        ASSERT_FALSE(store->comparesNext());
        ASSERT_TRUE(store->deskDifferences().empty());
    }

    // Uid A1, named Old at 100 BPM on both sides when a test starts.
    SongPtr song;
};

} // namespace

// --- After a song list -----------------------------------------------------------------------------------------

TEST_F(UnsentEditsTest, aHeldRenameGoesToTheDeskWithTheNextSongList)
{
    // Show mode holds the edit back: rename still succeeds, but marks the name as unsent. Leaving
    // show mode sends nothing by itself; the next list does.
    sync->setInShowMode(true);
    ASSERT_EQ(edits->rename(song, QStringLiteral("New, Improved")), std::nullopt);
    ASSERT_TRUE(song->nameUnsent);
    sync->setInShowMode(false);

    deskList({listedSong(QStringLiteral("A1"), QStringLiteral("Old"), 100)});

    EXPECT_EQ(sent(), QStringList{QStringLiteral("edit,A1,New\u00B8 Improved,100")});
    EXPECT_FALSE(song->nameUnsent);
    EXPECT_FALSE(song->bpmUnsent);
    EXPECT_EQ(song->name, QStringLiteral("New, Improved"));
}

TEST_F(UnsentEditsTest, whileTheDeskCantTakeEditsTheHookSendsNothingAndKeepsTheMarks)
{
    // The mark is set by hand so that afterList is tested alone, without the path through rename.
    song->nameUnsent = true;
    song->name = QStringLiteral("New");
    sync->setInShowMode(true);

    edits->afterList({song}, {song});

    EXPECT_TRUE(sent().isEmpty());
    EXPECT_TRUE(song->nameUnsent);
    // Holding back is silent: this runs by itself after a list, so it adds no problem or blocked
    // entry to the log.
    EXPECT_TRUE(logged(LogKind::problem).isEmpty());
    EXPECT_TRUE(logged(LogKind::blocked).isEmpty());
}

TEST_F(NoAddressSongEditsTest, anUnsentEditTheLinkRefusesKeepsItsMarks)
{
    deskRunsOurShowfile();
    const SongPtr song = deskSong(QStringLiteral("A1"), QStringLiteral("Old"));
    song->name = QStringLiteral("New");
    song->nameUnsent = true;
    edits->sendUnsentEdits({song});
    // The mark goes only when the link accepts the edit, so a refused one can be sent again later.
    EXPECT_TRUE(song->nameUnsent);
}

TEST_F(UnsentEditsTest, anUnsentStartGoesOutAtMostOnceAMinute)
{
    song->timecodeStart = 90.5;
    song->durationSeconds = 200;
    // The starts alone: the showfile sync saves the changed library into the showfile meanwhile.
    const auto starts = [this] { return sent().filter(QStringLiteral("timecode,")); };

    edits->afterList({song}, {});
    // Only 20 s have passed, so this second call sends nothing and the single command below is
    // from the first. It carries the start with six decimals, then the duration.
    t.clock.advance(20'000);
    edits->afterList({song}, {});
    EXPECT_EQ(starts(), QStringList{QStringLiteral("timecode,A1,90.500000,200,,30")});

    t.clock.advance(40'000); // 60 s after the first: not yet
    edits->afterList({song}, {});
    EXPECT_EQ(starts().size(), 1);

    // Now 61 s after the first. Exactly 60 s wasn't enough, so the limit is strictly more than a
    // minute.
    t.clock.advance(1'000);
    edits->afterList({song}, {});
    EXPECT_EQ(starts().size(), 2);
}

TEST_F(UnsentEditsTest, aStartSentWhileEditingIsNotSentAgainByTheNextList)
{
    song->timecodeOnDesk = true;
    edits->planTimecode(song, 12.0);
    ASSERT_EQ(sent().size(), 1);

    // The starts alone: the showfile sync saves the changed library into the showfile meanwhile.
    t.clock.advance(30'000);
    // This list comes 30 s after the start was sent and doesn't show it yet. The send made while
    // editing counts towards the minute as well, so it isn't repeated.
    deskList({listedSong(QStringLiteral("A1"), QStringLiteral("Old"), 100)});
    EXPECT_EQ(sent().filter(QStringLiteral("timecode,")).size(), 1);
    // Unlike the name and BPM marks, this one outlives the link's acceptance.
    EXPECT_TRUE(song->timecodeStartUnsent); // until the desk's list shows it
}

TEST_F(UnsentEditsTest, aSongWithoutAStartIsSkipped)
{
    // The song is handed over explicitly, yet with no start there is no value to send.
    edits->sendUnsentStarts({song});
    EXPECT_TRUE(sent().isEmpty());
}

// --- Settling --------------------------------------------------------------------------------------------------

TEST_F(UnsentEditsTest, takingTheDesksNameSendsNothingAndRecordsOneUndoStep)
{
    song->name = QStringLiteral("Mine");
    song->nameUnsent = true;
    // Makes the rename a step of its own, so that the undo at the end comes back to Mine and not
    // to Old.
    store->changed();
    t.clock.advance(1000); // beyond the span in which edits join one undo step
    DeskDifference d = difference(DeskDifferenceKind::name, song->uid);
    d.deskName = QStringLiteral("Rock + Roll\u00B8 Live");
    // The second difference belongs to another song and must survive the settling of the first.
    store->setDeskDifferences({d, difference(DeskDifferenceKind::bpm, QStringLiteral("A9"))});

    edits->settle(d, true);

    // The name passes through appName on its way into the library, while deskName keeps the desk's
    // own spelling for later comparisons.
    EXPECT_EQ(song->name, appName(*d.deskName));
    EXPECT_EQ(song->deskName, d.deskName);
    EXPECT_FALSE(song->nameUnsent);
    EXPECT_TRUE(store->canUndo());
    ASSERT_EQ(store->deskDifferences().size(), 1u);
    EXPECT_EQ(store->deskDifferences()[0].uid, QStringLiteral("A9"));
    EXPECT_TRUE(sent().isEmpty());

    store->undo();
    EXPECT_EQ(song->name, QStringLiteral("Mine"));
}

TEST_F(UnsentEditsTest, keepingTheAppsNameAndBpmSendsOneEditOnceTheLastOfThemIsSettled)
{
    song->name = QStringLiteral("Mine");
    song->bpm = 140;
    DeskDifference name = difference(DeskDifferenceKind::name, song->uid);
    name.deskName = QStringLiteral("Theirs");
    DeskDifference bpm = difference(DeskDifferenceKind::bpm, song->uid);
    bpm.deskBPM = 128;
    store->setDeskDifferences({name, bpm});

    // The BPM of the same song is still open, and one edit would carry both values, so sending now
    // would decide the BPM too early. The name is only marked.
    edits->settle(name, false);
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_TRUE(song->nameUnsent);
    EXPECT_EQ(song->deskName, QStringLiteral("Theirs"));

    edits->settle(bpm, false);
    EXPECT_EQ(sent(), QStringList{QStringLiteral("edit,A1,Mine,140")});
    // The desk's 128 is recorded as its last known value even though the app's 140 was kept and
    // sent.
    EXPECT_EQ(song->deskBPM, 128);
    EXPECT_FALSE(song->nameUnsent); // the link took it
    EXPECT_FALSE(song->bpmUnsent);
    EXPECT_TRUE(store->deskDifferences().empty());
}

TEST_F(UnsentEditsTest, takingTheDesksBpmAndStart)
{
    song->bpm = 140;
    song->timecodeStart = 10.0;
    DeskDifference bpm = difference(DeskDifferenceKind::bpm, song->uid);
    bpm.deskBPM = 128;
    DeskDifference start = difference(DeskDifferenceKind::timecodeStart, song->uid);
    start.deskStart = 20.0;
    store->setDeskDifferences({bpm, start});

    edits->settle(bpm, true);
    edits->settle(start, true);

    EXPECT_EQ(song->bpm, 128);
    EXPECT_FALSE(song->bpmUnsent);
    // The desk's value goes into both the song and the record of what the desk has, so the two
    // agree and nothing is left to send.
    EXPECT_EQ(song->timecodeStart, 20.0);
    EXPECT_EQ(song->deskTimecodeStart, 20.0);
    EXPECT_FALSE(song->timecodeStartUnsent);
    EXPECT_TRUE(sent().isEmpty());
}

TEST_F(UnsentEditsTest, keepingTheAppsStartSendsItAgain)
{
    song->timecodeStart = 10.0;
    DeskDifference start = difference(DeskDifferenceKind::timecodeStart, song->uid);
    start.deskStart = 20.0;
    store->setDeskDifferences({start});

    edits->settle(start, false);

    EXPECT_EQ(song->timecodeStart, 10.0);
    EXPECT_TRUE(song->timecodeStartUnsent);
    EXPECT_EQ(song->deskTimecodeStart, 20.0);
    // Without a duration its field stays empty, but the comma remains so that the later fields
    // keep their places.
    EXPECT_EQ(sent(), QStringList{QStringLiteral("timecode,A1,10.000000,,,30")});
}

TEST_F(UnsentEditsTest, settlingADeletedSongsDifferenceOnlyRemovesIt)
{
    DeskDifference d = difference(DeskDifferenceKind::name, QStringLiteral("GONE"));
    d.deskName = QStringLiteral("Theirs");
    store->setDeskDifferences({d});

    // No song has this uid, so there is nothing to change, mark or undo.
    edits->settle(d, false);

    EXPECT_TRUE(store->deskDifferences().empty());
    EXPECT_FALSE(store->canUndo());
    EXPECT_TRUE(sent().isEmpty());
}

// --- Undo and redo ---------------------------------------------------------------------------------------------

TEST_F(UnsentEditsTest, anUndoneRenameGoesToTheDeskAtOnce)
{
    ASSERT_EQ(edits->rename(song, QStringLiteral("New")), std::nullopt);
    ASSERT_EQ(sent().size(), 1);

    // Undo restores the library and also sends the restored values, so the desk doesn't keep the
    // name that was taken back.
    store->undo();

    EXPECT_EQ(song->name, QStringLiteral("Old"));
    EXPECT_EQ(sent().last(), QStringLiteral("edit,A1,Old,100"));

    store->redo();
    EXPECT_EQ(sent().last(), QStringLiteral("edit,A1,New,100"));
}

TEST_F(UnsentEditsTest, anUndoWhilePausedMarksWhatDiffersFromTheDesksLastValues)
{
    ASSERT_EQ(edits->rename(song, QStringLiteral("New")), std::nullopt);
    // From here the desk is known to have New, which makes the undo to Old a difference worth
    // marking.
    song->deskName = QStringLiteral("New"); // the desk's list has shown it since
    link->pause();

    store->undo();

    EXPECT_EQ(song->name, QStringLiteral("Old"));
    EXPECT_TRUE(song->nameUnsent);
    // The undo touched only the name. The BPM still equals the desk's last value, so it gets no
    // mark.
    EXPECT_FALSE(song->bpmUnsent);
    EXPECT_EQ(sent().size(), 1);
    EXPECT_TRUE(logged(LogKind::blocked).isEmpty());

    store->redo();
    // Redo brings the name back to what the desk already has, so the mark is dropped without
    // anything being sent.
    EXPECT_FALSE(song->nameUnsent);
}

// --- Against the desk ------------------------------------------------------------------------------------------

TEST_F(SongEditsTest, anEditHeldWhileTheDeskWasAwayReachesItAfterItsNextList)
{
    desk.script().hello.showfileLibraryID = sf1;
    // The desk and the library start with the same values, so the first list has nothing to settle
    // and only the later BPM change is outstanding.
    desk.script().songs = {FakeSong{QStringLiteral("A1"), QStringLiteral("Old"), 100}};
    library().deskIDs = {sf1};
    const SongPtr song = deskSong(QStringLiteral("A1"), QStringLiteral("Old"), 100);
    song->songNumber = 1;

    ASSERT_TRUE(sync->requestList({.hello = true}));
    ASSERT_TRUE(pumpUntil([&] { return sync->listsReceived() == 1; }));
    sync->setInShowMode(true);
    ASSERT_EQ(edits->setBpm(song, QStringLiteral("104")), std::nullopt);
    ASSERT_TRUE(song->bpmUnsent);
    sync->setInShowMode(false);

    ASSERT_TRUE(sync->requestList());
    // Three commands are the two list requests and the edit that follows the second list. Waiting
    // for the count matters, as the edit leaves only after that list has been handled.
    ASSERT_TRUE(pumpUntil([&] { return sync->listsReceived() == 2 && desk.commands().size() == 3; }));
    // The full command as the desk receives it, with the showfile's ID in front of the edit. The
    // name goes along unchanged although only the BPM was edited.
    EXPECT_EQ(desk.commands().last(), QStringLiteral("Plugin \"Bandwing\" \"@SF1,edit,A1,Old,104\""));
    EXPECT_FALSE(song->bpmUnsent);
}
