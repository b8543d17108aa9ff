/*
 * Checks what the song edits do to the app's songs and what they send to the desk. A test usually
 * has the desk sync hear a hello, puts songs straight into the active library, then pauses the
 * link or opens Show Mode if it needs a held desk, and calls an edit. An edit answers with a
 * problem text, or with nullopt when it went through, and the test compares that with the song's
 * fields, its unsent marks, the store's undo state and the commands in the link's log. Two kinds
 * of refusal are kept apart: a gate that stops the edit before the link is asked, and a link that
 * has no usable address and refuses the command itself.
 */
#include "support/named_rows.h"
#include "sync/song_edits_fixture.h"
#include "sync/song_name_keys.h"

#include <QSignalSpy>

namespace {

// These are the bare gate texts. Several edits append a sentence of their own, such as " Nothing
// was sent.", so the tests build the expected text from these constants.
const QString pausedProblem = QStringLiteral("The desk link is paused (Console screen).");
const QString showModeProblem = QStringLiteral("The showfile isn't changed while Show Mode is open.");

} // namespace

// --- Gates ---------------------------------------------------------------------------------------------------------

TEST_F(SongEditsTest, aDeskRunningTheActiveLibrarysShowfileCanTakeEdits)
{
    // This sets the library's showfile link before the hello, so the ID in the hello is already
    // known as ours. All the gates below are then open.
    deskRunsOurShowfile();
    EXPECT_TRUE(edits->canEdit());
    EXPECT_EQ(edits->deskProblem(), std::nullopt);
    EXPECT_EQ(edits->deskProblemShort(), std::nullopt);
    EXPECT_EQ(edits->deskOutOfReach(), std::nullopt);
    EXPECT_EQ(edits->deskView(), DeskView::thisShowfile);
}

// Both obstacles are in place at once, so the answers show which one is named first. Closing Show
// Mode must then uncover the pause that was there all along.
TEST_F(SongEditsTest, showModeComesBeforeThePausedLinkInEveryGate)
{
    deskRunsOurShowfile();
    link->pause();
    sync->setInShowMode(true);
    EXPECT_FALSE(edits->canEdit());
    EXPECT_EQ(edits->deskProblem(), showModeProblem);
    EXPECT_EQ(edits->deskProblemShort(), QStringLiteral("Show Mode is open"));
    EXPECT_EQ(edits->deskOutOfReach(), showModeProblem + QStringLiteral(" The song stays in the app for now."));

    // Only Show Mode ends here. The link is still paused, so canEdit stays false and just the
    // reason changes.
    sync->setInShowMode(false);
    EXPECT_FALSE(edits->canEdit());
    EXPECT_EQ(edits->deskProblem(), pausedProblem);
    EXPECT_EQ(edits->deskProblemShort(), QStringLiteral("the desk link is paused"));
}

// Two showfiles that aren't ours give different views: SF2 is linked to another library in the
// store, while SF9 is linked to none.
TEST_F(SongEditsTest, otherShowfilesAreTheStoresProblemsAndShowInTheDeskView)
{
    const LibraryPtr ours = store->active();
    const LibraryPtr other = store->create(QStringLiteral("Covers"));
    other->deskIDs = {QStringLiteral("SF2")};
    // Makes our library the active one whatever create left selected, since the desk view is
    // judged from the active library.
    store->select(ours);
    ours->deskIDs = {sf1};

    hello(QStringLiteral("SF2"));
    EXPECT_EQ(edits->deskView(), DeskView::otherShowfile);
    EXPECT_EQ(edits->deskProblem(), store->deskProblem(QStringLiteral("SF2")));
    EXPECT_EQ(edits->deskProblemShort(), QStringLiteral("it's running Covers's showfile"));
    EXPECT_TRUE(edits->canEdit()); // the link itself can send

    hello(QStringLiteral("SF9"));
    EXPECT_EQ(edits->deskView(), DeskView::notLinked);
    EXPECT_EQ(edits->deskProblem(), QStringLiteral("The desk's showfile isn't linked to a library yet."));
}

// A hello without a showfile ID can't be matched against links, so it is accepted only while the
// library has none to contradict it.
TEST_F(SongEditsTest, aDeskThatNamesNoShowfileIsOursOnlyWhileTheLibraryHasNoLinks)
{
    EXPECT_EQ(edits->deskView(), DeskView::noDesk); // no hello yet
    hello(QString());
    EXPECT_EQ(edits->deskView(), DeskView::thisShowfile);
    // No new hello follows this line. The changed answer shows that the view is worked out from
    // the library's current links and not fixed when the hello arrived.
    library().deskIDs = {sf1};
    EXPECT_EQ(edits->deskView(), DeskView::notLinked);
}

// The hello had named our showfile, but once a request has gone unanswered for long enough that
// knowledge must not keep the gate open.
TEST_F(SongEditsTest, aPluginThatStoppedAnsweringIsNoDeskAndItsShowfileNoLongerCounts)
{
    deskRunsOurShowfile();
    ASSERT_TRUE(sync->requestList());
    // The clock is moved by hand, so the timeout passes without any real waiting.
    t.clock.advance(3000);
    ASSERT_TRUE(sync->noAnswerSince());
    EXPECT_EQ(edits->deskView(), DeskView::noDesk);
    EXPECT_NE(edits->deskProblem(), std::nullopt);
}

// No hello is given here, so the refusal comes from the link's missing address and not from
// anything the desk said.
TEST_F(NoAddressSongEditsTest, noUsableAddressMeansNoEdits)
{
    EXPECT_FALSE(edits->canEdit());
}

// Names are compared by key, which ignores case and repeated blanks: "hey  jude" collides with
// "Hey Jude".
TEST_F(SongEditsTest, namesNeedTextAndMustNotShareAKeyWithAnotherSong)
{
    const SongPtr jude = appSong(QStringLiteral("Hey Jude"));
    EXPECT_EQ(SongEdits::nameProblem(QStringLiteral(" \t ")), QStringLiteral("The song needs a name."));
    EXPECT_EQ(SongEdits::nameProblem(QStringLiteral("x")), std::nullopt);
    EXPECT_EQ(edits->nameTaken(QStringLiteral("hey  jude")),
              QStringLiteral("There's already a song called \u201CHey Jude\u201D."));
    // Passing the song itself leaves it out of the search. Without that, changing only the
    // capitals of a song's own name would be refused as a duplicate.
    EXPECT_EQ(edits->nameTaken(QStringLiteral("HEY JUDE"), jude.get()), std::nullopt);
}

// Three of the four songs share one key, since case and a trailing full stop don't count. That
// makes it visible which of several holders is answered when one of them is left out.
TEST(SongNameKeys, answerTheFirstOtherSongWithANameOfTheSameKey)
{
    const QDateTime made(QDate(2024, 1, 1), QTime(12, 0));
    const auto song = [&made](const char *name) { return std::make_shared<Song>(QString::fromUtf8(name), made); };
    const std::vector<SongPtr> songs = {song("Twin"), song("Solo"), song("twin."), song("TWIN")};
    const SongNameKeys keys(songs);

    EXPECT_EQ(keys.taken(QStringLiteral("twin")), songs[0].get());
    // With the song at index 0 left out, the next holder in list order is the one at index 2,
    // because "Solo" at index 1 has another key.
    EXPECT_EQ(keys.taken(QStringLiteral("Twin"), songs[0].get()), songs[2].get());
    // Leaving out a later holder doesn't move the answer: the first one in the list still wins.
    EXPECT_EQ(keys.taken(QStringLiteral("twin."), songs[2].get()), songs[0].get());
    EXPECT_EQ(keys.taken(QStringLiteral("TWIN"), songs[3].get()), songs[0].get());
    // The only holder of this key is the song left out, so the name is free.
    EXPECT_EQ(keys.taken(QStringLiteral("solo"), songs[1].get()), nullptr);
    EXPECT_EQ(keys.taken(QStringLiteral("Duet")), nullptr);
}

// Being on the desk takes two things: a uid from the desk and the onDesk mark. The songs here lack
// one, the other or neither.
TEST_F(SongEditsTest, onlyASongThatIsNotAppOnlyAndMarkedCountsAsOnTheDesk)
{
    const SongPtr onDesk = deskSong(QStringLiteral("A1"), QStringLiteral("One"));
    const SongPtr gone = deskSong(QStringLiteral("A2"), QStringLiteral("Two"));
    // The song keeps its uid but loses the mark, as one that was removed from the desk. It may
    // therefore be sent again, unlike the first song, which is still there.
    gone->onDesk = false;
    const SongPtr app = appSong(QStringLiteral("Three"));
    app->onDesk = true; // an app-only song is never on the desk
    // A name of blanks only is no name, so this song can't be sent even though it isn't on the
    // desk.
    const SongPtr nameless = appSong(QStringLiteral("  "));

    EXPECT_TRUE(SongEdits::onDesk(*onDesk));
    EXPECT_FALSE(SongEdits::onDesk(*gone));
    EXPECT_FALSE(SongEdits::onDesk(*app));
    EXPECT_FALSE(SongEdits::canSend(*onDesk));
    EXPECT_TRUE(SongEdits::canSend(*gone));
    EXPECT_FALSE(SongEdits::canSend(*nameless));
}

// The showfile IDs are joined with "|" after the "@" and come before the verb, so one command line
// names each showfile linked to the library.
TEST_F(SongEditsTest, editCommandsAreAddressedToEveryShowfileOfTheActiveLibrary)
{
    library().deskIDs = {sf1, QStringLiteral("SF3")};
    EXPECT_EQ(edits->editCommand(QStringLiteral("delete,A1")).line,
              QStringLiteral("Plugin \"Bandwing\" \"@SF1|SF3,delete,A1\""));
}

// --- Name and BPM ----------------------------------------------------------------------------------------------

TEST_F(SongEditsTest, renamingASongOnTheDeskSendsItsDeskSafeNameAndThenChangesIt)
{
    deskRunsOurShowfile();
    const SongPtr song = deskSong(QStringLiteral("A1"), QStringLiteral("Old"), 98);

    // The name is trimmed first. For the desk "&" becomes "+" and the comma becomes a cedilla,
    // since a real comma would split the name into two arguments of the command.
    EXPECT_EQ(edits->rename(song, QStringLiteral("  Rock & Roll, Part 2  ")), std::nullopt);

    // An edit carries name and BPM together, so a rename has to repeat the unchanged 98.
    EXPECT_EQ(sent(), QStringList{QStringLiteral("edit,A1,Rock + Roll\u00B8 Part 2,98")});
    EXPECT_EQ(sentCalls().value(0).showfileIDs, QStringList{sf1});
    // The app keeps the name as typed. Only the desk's copy has the replaced characters.
    EXPECT_EQ(song->name, QStringLiteral("Rock & Roll, Part 2"));
    EXPECT_FALSE(song->nameUnsent);
    EXPECT_TRUE(store->canUndo());
}

// The other tests read the link's log. This one follows the command over loopback to the fake
// desk, so it also covers the address and the full command line.
TEST_F(SongEditsTest, theEditReachesTheDesk)
{
    deskRunsOurShowfile();
    const SongPtr song = deskSong(QStringLiteral("A1"), QStringLiteral("Old"));
    ASSERT_EQ(edits->setBpm(song, QStringLiteral("133")), std::nullopt);
    // Delivery isn't immediate, so events are pumped until the desk has a command. Checking
    // straight after setBpm could find the list still empty.
    ASSERT_TRUE(pumpUntil([&] { return !desk.commands().isEmpty(); }));
    EXPECT_EQ(desk.commands(), QStringList{QStringLiteral("Plugin \"Bandwing\" \"@SF1,edit,A1,Old,133\"")});
}

// The comma and the semicolon get the same replacement, so both names look alike on the desk.
// Sending the edit would change nothing there, but the app's name still changes and can be undone.
TEST_F(SongEditsTest, aNewNameTheDeskCannotTellApartChangesOnlyTheApp)
{
    deskRunsOurShowfile();
    const SongPtr song = deskSong(QStringLiteral("A1"), QStringLiteral("Hey, Jude"));
    EXPECT_EQ(edits->rename(song, QStringLiteral("Hey; Jude")), std::nullopt);
    EXPECT_EQ(song->name, QStringLiteral("Hey; Jude"));
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_TRUE(store->canUndo());
}

// Both checks must come before the song is touched and before anything is sent. A refused name
// leaves no undo step either.
TEST_F(SongEditsTest, refusedNamesChangeNothing)
{
    deskRunsOurShowfile();
    appSong(QStringLiteral("Hey Jude"));
    const SongPtr song = deskSong(QStringLiteral("A1"), QStringLiteral("Old"));
    EXPECT_EQ(edits->rename(song, QStringLiteral("   ")), QStringLiteral("The song needs a name."));
    EXPECT_EQ(edits->rename(song, QStringLiteral("hey jude")),
              QStringLiteral("There's already a song called \u201CHey Jude\u201D."));
    EXPECT_EQ(song->name, QStringLiteral("Old"));
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_FALSE(store->canUndo());
}

// The comparison is made after trimming, so " Old " equals "Old" and counts as no change.
TEST_F(SongEditsTest, theSameNameAgainDoesNothing)
{
    deskRunsOurShowfile();
    const SongPtr song = deskSong(QStringLiteral("A1"), QStringLiteral("Old"));
    EXPECT_EQ(edits->rename(song, QStringLiteral(" Old ")), std::nullopt);
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_FALSE(store->canUndo());
}

// Neither a song without a uid nor one whose onDesk mark is gone has anything on the desk to edit.
// Their changes stay in the app, although the desk could take commands.
TEST_F(SongEditsTest, songsNotOnTheDeskAreRenamedWithNoCommand)
{
    deskRunsOurShowfile();
    const SongPtr app = appSong(QStringLiteral("Draft"));
    const SongPtr gone = deskSong(QStringLiteral("A2"), QStringLiteral("Gone"));
    gone->onDesk = false;
    EXPECT_EQ(edits->rename(app, QStringLiteral("Final")), std::nullopt);
    EXPECT_EQ(edits->rename(gone, QStringLiteral("Back")), std::nullopt);
    EXPECT_EQ(edits->setBpm(app, QStringLiteral("90")), std::nullopt);
    EXPECT_EQ(app->name, QStringLiteral("Final"));
    EXPECT_EQ(app->bpm, 90);
    EXPECT_EQ(gone->name, QStringLiteral("Back"));
    EXPECT_TRUE(sent().isEmpty());
}

// One way the desk can be unable to take an edit, with the info line expected in the log. The name
// becomes part of the test's name, so it must be unique and without blanks.
struct HeldCase {
    const char *name;
    bool showMode;
    QString logLine;
};

class HeldRename : public SongEditsTest, public ::testing::WithParamInterface<HeldCase> {};

// A held rename counts as a success: it answers nullopt, changes the app and marks the difference
// for later. This is unlike a refusal by the link, which leaves the song untouched.
TEST_P(HeldRename, keepsTheNewNameInTheAppMarkedUnsent)
{
    deskRunsOurShowfile();
    const SongPtr song = deskSong(QStringLiteral("A1"), QStringLiteral("Old"), 100);
    if (GetParam().showMode)
        sync->setInShowMode(true);
    else
        link->pause();

    EXPECT_EQ(edits->rename(song, QStringLiteral("New")), std::nullopt);

    EXPECT_EQ(song->name, QStringLiteral("New"));
    EXPECT_TRUE(song->nameUnsent);
    // Marks are set per field. The BPM is still the 100 the desk has, so only the name is waiting.
    EXPECT_FALSE(song->bpmUnsent);
    EXPECT_TRUE(store->canUndo());
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_TRUE(logged(LogKind::blocked).isEmpty()); // nothing was even tried
    EXPECT_EQ(logged(LogKind::info).last(), GetParam().logLine);
}

// The two log lines differ because the way out differs: after Show Mode the edit is due to go to
// the desk, while after a pause the user chooses which side to keep.
INSTANTIATE_TEST_SUITE_P(
    SongEdits, HeldRename,
    ::testing::Values(
        HeldCase{"showModeOpen", true,
                 QStringLiteral("New: kept in the app. It goes to the desk once it can take it.")},
        HeldCase{"linkPaused", false,
                 QStringLiteral("New: kept in the app. When the desk link is back on, you choose which to keep.")}),
    [](const auto &info) { return std::string(info.param.name); });

// The unsent marks come from comparing the song with deskName and deskBPM, not from the fact that
// something was edited. 110 against the desk's 100 sets the mark, and typing 100 again clears it.
TEST_F(SongEditsTest, aHeldEditJudgesItsMarksAgainstWhatTheDeskLastShowed)
{
    deskRunsOurShowfile();
    const SongPtr song = deskSong(QStringLiteral("A1"), QStringLiteral("Old"), 100);
    link->pause();
    ASSERT_EQ(edits->setBpm(song, QStringLiteral("110")), std::nullopt);
    EXPECT_TRUE(song->bpmUnsent);
    EXPECT_FALSE(song->nameUnsent);

    // Back to what the desk shows: nothing is unsent any more.
    ASSERT_EQ(edits->setBpm(song, QStringLiteral("100")), std::nullopt);
    EXPECT_FALSE(song->bpmUnsent);

    // With no desk values known, the old ones stand for them.
    const SongPtr unknown = deskSong(QStringLiteral("A2"), QStringLiteral("Two"), 90);
    // Without desk values the comparison falls back to the song before the edit: "Two" to "Deux"
    // is a difference, while 90 stays 90 and gets no mark.
    unknown->deskName.reset();
    unknown->deskBPM.reset();
    ASSERT_EQ(edits->rename(unknown, QStringLiteral("Deux")), std::nullopt);
    EXPECT_TRUE(unknown->nameUnsent);
    EXPECT_FALSE(unknown->bpmUnsent);
}

// The desk sync and the gates see nothing wrong, so the edit goes as far as the link and fails
// there. The song may change only after the link has accepted the command, or app and desk would
// differ with no mark to tell.
TEST_F(NoAddressSongEditsTest, anEditTheLinkRefusesLeavesTheSongAsItWas)
{
    deskRunsOurShowfile();
    const SongPtr song = deskSong(QStringLiteral("A1"), QStringLiteral("Old"), 100);
    // The hello is handed to the desk sync directly, so it works without a usable address. This
    // makes sure the refusals below come from the link and not from a gate.
    ASSERT_EQ(edits->deskProblem(), std::nullopt);

    EXPECT_EQ(edits->rename(song, QStringLiteral("New")), QStringLiteral("The desk link didn't send it."));
    EXPECT_EQ(edits->setBpm(song, QStringLiteral("120")), QStringLiteral("The desk link didn't send it."));

    EXPECT_EQ(song->name, QStringLiteral("Old"));
    EXPECT_EQ(song->bpm, 100);
    EXPECT_FALSE(song->nameUnsent);
    EXPECT_FALSE(store->canUndo());
}

// A typed BPM and its outcome: the number stored, or none when the text must be refused.
struct BpmCase {
    const char *name;
    QString text;
    std::optional<int> bpm; // none: refused
};

class BpmText : public SongEditsTest, public ::testing::WithParamInterface<BpmCase> {};

// The song is app-only, so the text can be judged without a desk. It starts at 120, which none of
// the accepted cases uses, so a stored value can't be mistaken for the old one.
TEST_P(BpmText, isAWholeNumberFrom1To400)
{
    const SongPtr song = appSong(QStringLiteral("Song"), 120);
    const std::optional<QString> problem = edits->setBpm(song, GetParam().text);
    if (GetParam().bpm) {
        EXPECT_EQ(problem, std::nullopt);
        EXPECT_EQ(song->bpm, *GetParam().bpm);
    } else {
        EXPECT_EQ(problem, QStringLiteral("BPM must be a number from 1 to 400."));
        EXPECT_EQ(song->bpm, 120);
        EXPECT_FALSE(store->canUndo());
    }
}

// 0 and 401 lie just outside the range, 1 and 400 on its edges. The twenty-digit number is too big
// even for 64 bits and must be refused, not wrapped into range. Blanks around the digits are
// dropped, but a plus sign or a decimal point is not accepted.
INSTANTIATE_TEST_SUITE_P(SongEdits, BpmText,
                         ::testing::Values(BpmCase{"zero", QStringLiteral("0"), std::nullopt},
                                           BpmCase{"above400", QStringLiteral("401"), std::nullopt},
                                           BpmCase{"trailingLetter", QStringLiteral("12a"), std::nullopt},
                                           BpmCase{"empty", QString(), std::nullopt},
                                           BpmCase{"plusSign", QStringLiteral("+90"), std::nullopt},
                                           BpmCase{"decimal", QStringLiteral("90.5"), std::nullopt},
                                           BpmCase{"hugeNumber", QStringLiteral("99999999999999999999"), std::nullopt},
                                           BpmCase{"one", QStringLiteral("1"), 1},
                                           BpmCase{"fourHundredWithBlanks", QStringLiteral(" 400 "), 400}),
                         [](const auto &info) { return std::string(info.param.name); });

// Equal values end the edit early, before the store records a step or a command is built.
TEST_F(SongEditsTest, theSameBpmAgainRecordsNoUndoStep)
{
    deskRunsOurShowfile();
    const SongPtr song = deskSong(QStringLiteral("A1"), QStringLiteral("Song"), 120);
    EXPECT_EQ(edits->setBpm(song, QStringLiteral("120")), std::nullopt);
    EXPECT_FALSE(store->canUndo());
    EXPECT_TRUE(sent().isEmpty());
}

// --- Click and notes -------------------------------------------------------------------------------------------

TEST_F(SongEditsTest, clickIsReportedEvenUnchangedAndNotesOnlyWhenTheTrimmedTextDiffers)
{
    deskRunsOurShowfile();
    const SongPtr song = deskSong(QStringLiteral("A1"), QStringLiteral("Song"));
    // The spy starts after the song was added, so only the edits below are counted.
    QSignalSpy storeChanged(store, &Observable::changed);

    edits->setClick(song, false);
    EXPECT_EQ(storeChanged.count(), 1);
    // Blanks trim to an empty text, which equals the notes the song already has, so the count
    // stays at 1.
    edits->setNotes(song, QStringLiteral("  "));
    EXPECT_EQ(storeChanged.count(), 1);
    edits->setNotes(song, QStringLiteral("  Capo 2 "));
    EXPECT_EQ(song->notes, QStringLiteral("Capo 2"));
    EXPECT_EQ(storeChanged.count(), 2);
    edits->setClick(song, true);
    EXPECT_TRUE(song->click);
    // Click and notes stay in the app: no command goes out even though the song is on the desk and
    // the desk could take one.
    EXPECT_TRUE(sent().isEmpty());
}

// --- Timecode --------------------------------------------------------------------------------------------------

TEST_F(SongEditsTest, anUnreadableStartIsRefusedWithTheLibrarysFrameRate)
{
    // At 25 fps the frames run from 0 to 24, so a start ending in 25 is the first one past the
    // limit. At 30 fps the same text would be readable.
    library().timecodeFps = 25;
    const SongPtr song = appSong(QStringLiteral("Song"));
    EXPECT_EQ(edits->setStartText(song, QStringLiteral("01:00:00:25")),
              QStringLiteral("SMPTE start is hours:minutes:seconds:frames at 25 fps, e.g. 06:10:00:00."));
    EXPECT_EQ(song->timecodeStart, std::nullopt);
    EXPECT_FALSE(store->canUndo());
}

// At 30 fps, 01:02:03:15 is 3600 + 120 + 3 seconds plus 15/30, which gives 3723.5. The command
// carries start, duration, an empty field where a new timecode would be asked for, and the frame
// rate.
TEST_F(SongEditsTest, aStartForASongWithATimecodeOnTheDeskIsStoredUnsentAndSent)
{
    deskRunsOurShowfile();
    const SongPtr song = deskSong(QStringLiteral("A1"), QStringLiteral("Song"));
    song->timecodeOnDesk = true;
    song->durationSeconds = 245;

    EXPECT_EQ(edits->setStartText(song, QStringLiteral(" 01:02:03:15 ")), std::nullopt);

    EXPECT_DOUBLE_EQ(song->timecodeStart.value_or(-1), 3723.5);
    // The mark stays set although the command went out: sending alone doesn't count as the desk
    // having the new start.
    EXPECT_TRUE(song->timecodeStartUnsent);
    EXPECT_TRUE(store->canUndo());
    EXPECT_EQ(sent(), QStringList{QStringLiteral("timecode,A1,3723.500000,245,,30")});
}

// Three reasons to store a start without sending it: the desk has no timecode for the song, the
// song is app-only, or Show Mode holds the desk. Only the app-only song goes unmarked.
TEST_F(SongEditsTest, aStartIsOnlyStoredForSongsWithoutATimecodeOnTheDeskOrWhileTheDeskCantTakeIt)
{
    deskRunsOurShowfile();
    const SongPtr noTimecode = deskSong(QStringLiteral("A1"), QStringLiteral("One"));
    const SongPtr app = appSong(QStringLiteral("Two"));
    const SongPtr held = deskSong(QStringLiteral("A3"), QStringLiteral("Three"));
    held->timecodeOnDesk = true;

    edits->planTimecode(noTimecode, 10.0);
    edits->planTimecode(app, 20.0);
    // Show Mode opens only now, so the first two songs were held back for their own sake while the
    // desk could still take commands.
    sync->setInShowMode(true);
    edits->planTimecode(held, 30.0);

    EXPECT_TRUE(noTimecode->timecodeStartUnsent);
    EXPECT_FALSE(app->timecodeStartUnsent); // app-only: nothing to send
    EXPECT_EQ(app->timecodeStart, 20.0);
    EXPECT_TRUE(held->timecodeStartUnsent);
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_TRUE(logged(LogKind::problem).isEmpty()); // held silently
}

// Clearing is purely an app matter: the desk's timecode isn't touched. The mark must go too, since
// with no start there is nothing left to send.
TEST_F(SongEditsTest, anEmptyStartClearsTheStartAndItsMarkAndSendsNothing)
{
    deskRunsOurShowfile();
    const SongPtr song = deskSong(QStringLiteral("A1"), QStringLiteral("Song"));
    song->timecodeOnDesk = true;
    song->timecodeStart = 60.0;
    song->timecodeStartUnsent = true;

    EXPECT_EQ(edits->setStartText(song, QStringLiteral("  ")), std::nullopt);

    EXPECT_EQ(song->timecodeStart, std::nullopt);
    EXPECT_FALSE(song->timecodeStartUnsent);
    EXPECT_TRUE(sent().isEmpty());
}

// Starts closer than half a frame are the same start. At 30 fps half a frame is about 0.0167 s,
// and 0.4 / 30 is about 0.0133 s, so the first call is ignored.
TEST_F(SongEditsTest, aStartWithinHalfAFrameChangesNothingUnlessATimecodeIsToBeMade)
{
    deskRunsOurShowfile();
    const SongPtr song = deskSong(QStringLiteral("A1"), QStringLiteral("Song"));
    song->timecodeStart = 60.0;

    edits->planTimecode(song, 60.0 + 0.4 / 30);
    EXPECT_EQ(song->timecodeStart, 60.0);
    EXPECT_FALSE(store->canUndo());
    EXPECT_TRUE(sent().isEmpty());

    // Asking for a timecode to be made overrides that check: the same 60.0 is marked and sent,
    // with 1 in the field before the frame rate. The duration is unknown and stays empty.
    edits->planTimecode(song, 60.0, true);
    EXPECT_TRUE(song->timecodeStartUnsent);
    EXPECT_EQ(sent(), QStringList{QStringLiteral("timecode,A1,60.000000,,1,30")});
}

// A timecode can't be made without a start, so a missing one becomes 0 in the song as well as in
// the command.
TEST_F(SongEditsTest, makingATimecodeWithNoStartMakesItAtZero)
{
    deskRunsOurShowfile();
    const SongPtr song = deskSong(QStringLiteral("A1"), QStringLiteral("Song"));
    edits->planTimecode(song, std::nullopt, true);
    EXPECT_EQ(song->timecodeStart, 0.0);
    EXPECT_EQ(sent(), QStringList{QStringLiteral("timecode,A1,0.000000,,1,30")});
}

// Unlike planTimecode, which holds a start silently, this call reports failure and logs a problem.
// The blocked log stays empty because the gate stops it before the link is asked.
TEST_F(SongEditsTest, setTimecodeRefusesWhileTheDeskCantTakeIt)
{
    deskRunsOurShowfile();
    link->pause();
    EXPECT_FALSE(edits->setTimecode(QStringLiteral("A1"), 10, 5.0));
    EXPECT_EQ(logged(LogKind::problem).last(), pausedProblem + QStringLiteral(" Nothing was sent."));
    EXPECT_TRUE(logged(LogKind::blocked).isEmpty());
}

// Only songs with both a timecode on the desk and a known start are sent, since the command needs
// a start. The second song lacks the start and the third the timecode, so two of the four remain.
TEST_F(SongEditsTest, theFrameRateGoesToEveryTimecodeOnTheDesk)
{
    deskRunsOurShowfile();
    const SongPtr a = deskSong(QStringLiteral("A1"), QStringLiteral("One"));
    a->timecodeOnDesk = true;
    a->timecodeStart = 10.0;
    const SongPtr noStart = deskSong(QStringLiteral("A2"), QStringLiteral("Two"));
    noStart->timecodeOnDesk = true;
    const SongPtr noTimecode = deskSong(QStringLiteral("A3"), QStringLiteral("Three"));
    noTimecode->timecodeStart = 30.0;
    const SongPtr b = deskSong(QStringLiteral("A4"), QStringLiteral("Four"));
    b->timecodeOnDesk = true;
    b->timecodeStart = 40.0;
    b->durationSeconds = 200;
    library().timecodeFps = 25;

    EXPECT_EQ(edits->timecodesOnDesk(), (std::vector<SongPtr>{a, b}));
    EXPECT_EQ(edits->sendFrameRate(), 2);
    EXPECT_EQ(
        sent(),
        (QStringList{QStringLiteral("timecode,A1,10.000000,,,25"), QStringLiteral("timecode,A4,40.000000,200,,25")}));

    // The answer is the number of timecodes sent, so a paused link gives 0. The log still holds
    // just the two earlier commands.
    link->pause();
    EXPECT_EQ(edits->sendFrameRate(), 0);
    EXPECT_EQ(sent().size(), 2);
}

// --- Delete ----------------------------------------------------------------------------------------------------

TEST_F(SongEditsTest, deletingThirtyOneDeskSongsSendsRunsOf15_15And1)
{
    // The uids go out at most 15 to a command: A1 to A15, A16 to A30, then A31 alone. The songs
    // leave the library once all three runs are sent.
    deskRunsOurShowfile();
    std::vector<SongPtr> songs;
    QStringList uids;
    for (int i = 1; i <= 31; ++i) {
        songs.push_back(deskSong(QStringLiteral("A%1").arg(i), QStringLiteral("Song %1").arg(i)));
        uids << songs.back()->uid;
    }

    EXPECT_EQ(edits->deleteSongs(songs, true), std::nullopt);

    EXPECT_EQ(sent(),
              (QStringList{QStringLiteral("delete,") + uids.mid(0, 15).join(u','),
                           QStringLiteral("delete,") + uids.mid(15, 15).join(u','), QStringLiteral("delete,A31")}));
    EXPECT_TRUE(library().songs.empty());
}

// The command names only the desk song, as the app-only one has no uid the desk would know.
TEST_F(SongEditsTest, deletingFromTheAppBlanksTheSetlistEntriesOfTheSongsThatWent)
{
    deskRunsOurShowfile();
    const SongPtr desk1 = deskSong(QStringLiteral("A1"), QStringLiteral("One"));
    const SongPtr app = appSong(QStringLiteral("Two"));
    const SongPtr kept = appSong(QStringLiteral("Three"));
    const ShowPtr show = store->newShow(QStringLiteral("Gig"),
                                        {std::make_shared<SetlistEntry>(desk1), std::make_shared<SetlistEntry>(app),
                                         std::make_shared<SetlistEntry>(kept)});

    EXPECT_EQ(edits->deleteSongs({desk1, app}, true), std::nullopt);

    EXPECT_EQ(sent(), QStringList{QStringLiteral("delete,A1")});
    EXPECT_EQ(library().songs, std::vector<SongPtr>{kept});
    // The setlist keeps its length. An entry whose song went stays in its place with a null song,
    // so code that walks a setlist must expect nulls.
    ASSERT_EQ(show->setlist.size(), 3u);
    EXPECT_EQ(show->setlist[0]->song, nullptr);
    EXPECT_EQ(show->setlist[1]->song, nullptr);
    EXPECT_EQ(show->setlist[2]->song, kept);
    EXPECT_TRUE(store->canUndo());
}

// The delete is done in part: the app-only song goes, the desk song stays because its delete can't
// be sent, and the problem returned explains what is left.
TEST_F(SongEditsTest, deletingWhilePausedRemovesOnlyAppOnlySongsAndSaysWhy)
{
    deskRunsOurShowfile();
    const SongPtr desk1 = deskSong(QStringLiteral("A1"), QStringLiteral("One"));
    const SongPtr app = appSong(QStringLiteral("Two"));
    const ShowPtr show = store->newShow(QStringLiteral("Gig"),
                                        {std::make_shared<SetlistEntry>(desk1), std::make_shared<SetlistEntry>(app)});
    link->pause();

    EXPECT_EQ(edits->deleteSongs({desk1, app}, true), pausedProblem);

    EXPECT_EQ(library().songs, std::vector<SongPtr>{desk1});
    // The kept song must also keep its place in the show, so only entries of songs that really
    // went are blanked.
    EXPECT_EQ(show->setlist[0]->song, desk1);
    EXPECT_EQ(show->setlist[1]->song, nullptr);
    EXPECT_EQ(logged(LogKind::problem).last(), pausedProblem + QStringLiteral(" Nothing was sent."));
    EXPECT_TRUE(logged(LogKind::blocked).isEmpty()); // no command was attempted
}

// With false as the second argument the library is left alone, so there is nothing in the app to
// undo.
TEST_F(SongEditsTest, deletingFromTheDeskOnlyKeepsTheSongs)
{
    deskRunsOurShowfile();
    const SongPtr song = deskSong(QStringLiteral("A1"), QStringLiteral("One"));
    EXPECT_EQ(edits->deleteSongs({song}, false), std::nullopt);
    EXPECT_EQ(sent(), QStringList{QStringLiteral("delete,A1")});
    EXPECT_EQ(library().songs, std::vector<SongPtr>{song});
    EXPECT_FALSE(store->canUndo());
}

// The gate is open here and the link is what fails. The result is the same split as under a pause:
// the desk song is kept and the app-only one is removed.
TEST_F(NoAddressSongEditsTest, aDeleteTheLinkRefusesKeepsTheDeskSongs)
{
    deskRunsOurShowfile();
    const SongPtr song = deskSong(QStringLiteral("A1"), QStringLiteral("One"));
    const SongPtr app = appSong(QStringLiteral("Two"));
    EXPECT_EQ(edits->deleteSongs({song, app}, true), QStringLiteral("The desk link didn't send it."));
    EXPECT_EQ(library().songs, std::vector<SongPtr>{song});
}

TEST_F(SongEditsTest, deleteFromDeskWantsUidsAndADeskThatCanTakeIt)
{
    deskRunsOurShowfile();
    // The desk could take a command at this point, so this refusal is due to the empty list alone.
    EXPECT_FALSE(edits->deleteFromDesk({}));
    sync->setInShowMode(true);
    EXPECT_FALSE(edits->deleteFromDesk({QStringLiteral("A1")}));
    EXPECT_EQ(logged(LogKind::problem).last(), showModeProblem + QStringLiteral(" Nothing was sent."));
    EXPECT_TRUE(sent().isEmpty());
}

// --- Archive ---------------------------------------------------------------------------------------------------

TEST_F(SongEditsTest, archivingSendsTheDeskSongsAndTakesNoUndoStep)
{
    // 0.4.163 is the lowest plugin version that takes archive commands, so this also checks that
    // the limit itself is allowed.
    deskRunsOurShowfile(QStringLiteral("0.4.163"));
    const SongPtr desk1 = deskSong(QStringLiteral("A1"), QStringLiteral("One"));
    const SongPtr app = appSong(QStringLiteral("Two"));
    const SongPtr already = deskSong(QStringLiteral("A3"), QStringLiteral("Three"));
    already->archived = true;

    EXPECT_EQ(edits->setArchived({desk1, app, already}, true), std::nullopt);

    // Only the first song is sent: the second is app-only and the third is already archived.
    EXPECT_EQ(sent(), QStringList{QStringLiteral("archive,A1")});
    EXPECT_TRUE(desk1->archived);
    EXPECT_TRUE(app->archived);
    EXPECT_FALSE(store->canUndo());

    EXPECT_EQ(edits->setArchived({desk1}, false), std::nullopt);
    EXPECT_EQ(sent().last(), QStringLiteral("unarchive,A1"));
    EXPECT_FALSE(desk1->archived);
}

// Songs already in the wanted state are dropped first. With none left, nothing is sent and the
// store doesn't notify its watchers.
TEST_F(SongEditsTest, archivingSongsThatAreAlreadyArchivedDoesNothing)
{
    deskRunsOurShowfile();
    const SongPtr song = deskSong(QStringLiteral("A1"), QStringLiteral("One"));
    song->archived = true;
    QSignalSpy storeChanged(store, &Observable::changed);
    EXPECT_EQ(edits->setArchived({song}, true), std::nullopt);
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_EQ(storeChanged.count(), 0);
}

// A state in which archiving, or bringing back when archive is false, must be refused, with the
// problem text expected.
struct ArchiveRefusal {
    const char *name;
    bool archive;
    QString version;
    bool paused;
    bool showMode;
    QString problem;
};

class ArchiveRefused : public SongEditsTest, public ::testing::WithParamInterface<ArchiveRefusal> {};

// Archiving is all or nothing here. The app-only song needs no desk, yet it stays as it was
// because the desk song in the same call can't be changed. Deleting differs: it still removes the
// app-only songs.
TEST_P(ArchiveRefused, changesNoSong)
{
    deskRunsOurShowfile(GetParam().version);
    const SongPtr song = deskSong(QStringLiteral("A1"), QStringLiteral("One"));
    // The song starts in the opposite state, so a change made in spite of the refusal would show.
    song->archived = !GetParam().archive;
    const SongPtr app = appSong(QStringLiteral("Two"));
    app->archived = !GetParam().archive;
    if (GetParam().paused)
        link->pause();
    sync->setInShowMode(GetParam().showMode);

    EXPECT_EQ(edits->setArchived({song, app}, GetParam().archive), GetParam().problem);

    EXPECT_EQ(song->archived, !GetParam().archive);
    EXPECT_EQ(app->archived, !GetParam().archive);
    EXPECT_TRUE(sent().isEmpty());
}

// 0.4.162 is one below the limit, while 0.9.1 passes because 9 is above 4 in the second part. A
// plugin that gives no version is treated as too old. "pausedArchiving" has Show Mode open as
// well, and the pause is named first, the reverse of the order in the general gates.
INSTANTIATE_TEST_SUITE_P(
    SongEdits, ArchiveRefused,
    ::testing::Values(
        ArchiveRefusal{"pluginTooOld", true, QStringLiteral("0.4.162"), false, false,
                       QStringLiteral("The desk plugin on the desk is too old for the archive. Install 0.4.163 or "
                                      "newer.")},
        ArchiveRefusal{"noPluginVersion", true, QString(), false, false,
                       QStringLiteral("The desk plugin on the desk is too old for the archive. Install 0.4.163 or "
                                      "newer.")},
        ArchiveRefusal{"pausedArchiving", true, QStringLiteral("0.9.1"), true, true,
                       QStringLiteral("Songs on the desk can't be archived while the desk link is paused.")},
        ArchiveRefusal{"pausedBringingBack", false, QStringLiteral("0.9.1"), true, false,
                       QStringLiteral("Songs on the desk can't be brought back while the desk link is paused.")},
        ArchiveRefusal{"showModeOpen", true, QStringLiteral("0.9.1"), false, true, showModeProblem}),
    [](const auto &info) { return std::string(info.param.name); });

// The archived mark may change only once the link has accepted the command. The text differs from
// that of a refused edit or delete.
TEST_F(NoAddressSongEditsTest, anArchiveTheLinkRefusesChangesNothing)
{
    deskRunsOurShowfile();
    const SongPtr song = deskSong(QStringLiteral("A1"), QStringLiteral("One"));
    EXPECT_EQ(edits->setArchived({song}, true), QStringLiteral("The desk couldn't be reached, so nothing changed."));
    EXPECT_FALSE(song->archived);
}

// --- What the screens watch ------------------------------------------------------------------------------------

TEST_F(SongEditsTest, theWatchedValuesNotifyOnlyWhenTheyChange)
{
    // Six calls give four notifications: the repeated message is silent, while the first message,
    // the progress, the copy and its clearing each notify once.
    QSignalSpy changed(edits, &Observable::changed);
    edits->setLatestMessage(QStringLiteral("Sent 3 of 3 songs to the desk."));
    edits->setLatestMessage(QStringLiteral("Sent 3 of 3 songs to the desk."));
    edits->setSendProgress(std::pair{0, 3});
    edits->setCopyMade(QStringLiteral("BWABCDEF"));
    edits->setCopyMade(std::nullopt);
    EXPECT_EQ(changed.count(), 4);
    EXPECT_EQ(edits->latestMessage(), QStringLiteral("Sent 3 of 3 songs to the desk."));
    EXPECT_EQ(edits->sendProgress(), (std::pair{0, 3}));
    EXPECT_EQ(edits->copyMade(), std::nullopt);
}

// --- Hooks -----------------------------------------------------------------------------------------------------

TEST_F(SongEditsTest, theHooksItInstalledGoWithIt)
{
    // Song edits of their own, which can go while the run's controllers stay.
    auto own = std::make_unique<SongEdits>(*sync, *store);
    // The constructor puts the hook into the store and the destructor takes it out, so the store
    // is not left calling song edits that are gone. It ends up empty even though the run's own
    // song edits still exist.
    EXPECT_TRUE(store->resendDeskFields);
    own.reset();
    EXPECT_FALSE(store->resendDeskFields);
}
