/*
 * Covers copying a song from the app, either through the desk's plugin or, when the desk can't do
 * it, in the app alone. A desk copy starts with a sent command that carries a fresh uid, then
 * waits until the desk confirms that uid and lists the new song, in either order. While it waits,
 * its name and number count as taken, which the tests observe through copyName, nameTaken and
 * suggestedSongNumber. The fixture plays the desk by feeding confirmations, errors and song lists
 * into sync, and time moves only by advancing the test clock.
 */
#include "support/desk_songs.h"
#include "support/named_rows.h"
#include "sync/song_edits_fixture.h"

#include <QSignalSpy>

namespace {

// The desk runs the active library's showfile with a plugin that copies songs, and has the song Intro.
class SongDuplicationTest : public SongEditsTest {
protected:
    void SetUp() override
    {
        SongEditsTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the lines below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        deskRunsOurShowfile();
        intro = deskSong(QStringLiteral("A1"), QStringLiteral("Intro"), 98);
        // With 1 taken here, the first free number in these tests is 2.
        intro->songNumber = 1;
        intro->musicalKey = QStringLiteral("Am");
        intro->durationSeconds = 215;
        intro->notes = QStringLiteral("Capo 2");
        intro->click = true;
        // Set so that the tests can show a copy leaves the timecode start empty while it takes
        // over the key, duration, notes and click.
        intro->timecodeStart = 60.0;
    }

    void duplicated(const QString &uid)
    {
        sync->handle(OscMessage(QStringLiteral("/bw/duplicated"), {OscString{uid}}));
    }
    void deskError(const QString &text) { sync->handle(OscMessage(QStringLiteral("/bw/error"), {OscString{text}})); }

    // The "duplicate" commands sent so far, as their arguments: source, new uid, number, name.
    [[nodiscard]] QList<QStringList> copiesAsked() const
    {
        QList<QStringList> out;
        for (const PluginCall &call : sentCalls()) {
            if (call.verb == u"duplicate")
                out << call.args;
        }
        return out;
    }

    // The song list once the desk made the copy: Intro and the new song under the uid asked for.
    void listWithCopy(const QString &uid, const QString &deskName, int number)
    {
        // Intro has to stay in the list beside the copy, since this stands for the desk's whole
        // song list.
        deskList({listedSong(QStringLiteral("A1"), QStringLiteral("Intro"), 98),
                  numberedListedSong(uid, deskName, number, 98)});
    }

    SongPtr intro;
};

} // namespace

// Neither copy is confirmed between the two calls, so the second can only avoid "Intro copy" and
// number 2 by counting the first one, which is still waiting.
TEST_F(SongDuplicationTest, twoQuickCopiesOnTheDeskGetTwoNamesAndTwoNumbers)
{
    EXPECT_EQ(edits->duplicateOnDeskProblem(*intro), std::nullopt);
    EXPECT_EQ(edits->suggestedSongNumber(), 2);

    EXPECT_EQ(edits->duplicate(intro), std::nullopt);
    EXPECT_EQ(edits->duplicate(intro), std::nullopt);

    const QList<QStringList> asked = copiesAsked();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0].value(0), QStringLiteral("A1"));
    EXPECT_EQ(asked[0].value(2), QStringLiteral("2"));
    EXPECT_EQ(asked[0].value(3), QStringLiteral("Intro copy"));
    EXPECT_EQ(asked[1].value(2), QStringLiteral("3"));
    EXPECT_EQ(asked[1].value(3), QStringLiteral("Intro copy 2"));
    EXPECT_TRUE(asked[0].value(1).startsWith(QStringLiteral("BW")));
    // Confirmations are matched by uid, so two waiting copies must never share one.
    EXPECT_NE(asked[0].value(1), asked[1].value(1));
    EXPECT_EQ(sentCalls().value(0).showfileIDs, QStringList{sf1});
    EXPECT_EQ(library().songs.size(), 1u); // the copies come with the desk's song list
}

TEST_F(SongDuplicationTest, aWaitingCopysNumberCountsAsTaken)
{
    // Together with Intro's 1 this leaves a gap at 5. The copy takes it, and the next suggestion
    // is 7 because 5 is waiting and 6 is in use.
    for (int n : {2, 3, 4, 6}) {
        const SongPtr song = deskSong(QStringLiteral("N%1").arg(n), QStringLiteral("Song %1").arg(n));
        song->songNumber = n;
    }
    ASSERT_EQ(edits->duplicate(intro), std::nullopt);
    EXPECT_EQ(copiesAsked().value(0).value(2), QStringLiteral("5"));
    EXPECT_EQ(edits->suggestedSongNumber(), 7);
}

TEST_F(SongDuplicationTest, aWaitingCopysNameCountsAsTaken)
{
    ASSERT_EQ(edits->duplicate(intro), std::nullopt);
    // The comparison ignores case, and the message quotes the waiting copy's spelling rather than
    // the one typed.
    EXPECT_EQ(edits->nameTaken(QStringLiteral("intro COPY")),
              QStringLiteral("There's already a song called \u201CIntro copy\u201D."));
    EXPECT_EQ(edits->createSong(120, std::nullopt, QString(), false, QStringLiteral("Intro copy"), QString(),
                                std::nullopt, true, std::nullopt),
              QStringLiteral("There's already a song called \u201CIntro copy\u201D."));
}

TEST_F(SongDuplicationTest, theConfirmedCopyGetsTheAppDetailsAndIsSelectedOnceItAppears)
{
    // The spy has to exist before the copy is asked for, as it counts only signals emitted after
    // its creation.
    QSignalSpy changed(edits, &Observable::changed);
    ASSERT_EQ(edits->duplicate(intro), std::nullopt);
    const QString uid = copiesAsked().value(0).value(1);

    duplicated(uid);
    EXPECT_EQ(edits->copyMade(), std::nullopt); // not in the library yet
    listWithCopy(uid, QStringLiteral("Intro copy"), 2);

    const SongPtr copy = library().song(uid);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name, QStringLiteral("Intro copy"));
    EXPECT_EQ(copy->musicalKey, QStringLiteral("Am"));
    EXPECT_EQ(copy->durationSeconds, 215);
    EXPECT_EQ(copy->notes, QStringLiteral("Capo 2"));
    EXPECT_TRUE(copy->click);
    EXPECT_EQ(copy->timecodeStart, std::nullopt);
    EXPECT_EQ(edits->copyMade(), uid);
    EXPECT_GT(changed.count(), 0);
}

// The reverse order of the test above: the list brings the song first, so the confirmation itself
// must fill in the details.
TEST_F(SongDuplicationTest, aCopyWhoseListCameFirstIsWrittenAndSelectedAtTheConfirmation)
{
    intro->name = QStringLiteral("Rock & Roll");
    ASSERT_EQ(edits->duplicate(intro), std::nullopt);
    const QStringList asked = copiesAsked().value(0);
    // The desk is sent "+" in place of "&". The listed song therefore carries the desk's spelling
    // until the confirmation restores the app's name with "&".
    EXPECT_EQ(asked.value(3), QStringLiteral("Rock + Roll copy"));

    listWithCopy(asked.value(1), QStringLiteral("Rock + Roll copy"), 2);
    const SongPtr copy = library().song(asked.value(1));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name, QStringLiteral("Rock + Roll copy"));

    duplicated(asked.value(1));

    EXPECT_EQ(copy->name, QStringLiteral("Rock & Roll copy"));
    EXPECT_EQ(copy->notes, QStringLiteral("Capo 2"));
    EXPECT_EQ(edits->copyMade(), asked.value(1));
}

TEST_F(SongDuplicationTest, aConfirmationNoCopyWaitsForIsIgnored)
{
    ASSERT_EQ(edits->duplicate(intro), std::nullopt);
    duplicated(QStringLiteral("BWZZZZZZ"));
    EXPECT_EQ(edits->copyMade(), std::nullopt);
    // The library holds only Intro, so the suffix 2 can come only from the copy that is still
    // waiting.
    EXPECT_EQ(edits->copyName(QStringLiteral("Intro")), QStringLiteral("Intro copy 2")); // still waiting
}

namespace {

// The name becomes part of the test's name, so it must be unique and hold only letters and digits.
// nextName is what copyName should offer after the error.
struct RefusalCase {
    const char *name;
    QString text;
    QString nextName;
};

class CopyRefusal : public SongDuplicationTest, public ::testing::WithParamInterface<RefusalCase> {};

} // namespace

// An error carries no uid, so a refusal is taken to mean the oldest of the two waiting copies.
// Dropping that one frees "Intro copy"; dropping the newer would give "Intro copy 2", and dropping
// neither gives "Intro copy 3".
TEST_P(CopyRefusal, dropsTheOldestWaitingCopyOnlyForARefusalOfACopy)
{
    ASSERT_EQ(edits->duplicate(intro), std::nullopt);
    ASSERT_EQ(edits->duplicate(intro), std::nullopt);
    deskError(GetParam().text);
    EXPECT_EQ(edits->copyName(QStringLiteral("Intro")), GetParam().nextName);
}

INSTANTIATE_TEST_SUITE_P(
    SongDuplication, CopyRefusal,
    ::testing::Values(
        RefusalCase{"notDuplicated", QStringLiteral("Not duplicated: no free macro"), QStringLiteral("Intro copy")},
        RefusalCase{"unknownRequest", QStringLiteral("Unknown request: duplicate"), QStringLiteral("Intro copy")},
        RefusalCase{"otherShowfile", QStringLiteral("This desk is running another showfile (SF2)"),
                    QStringLiteral("Intro copy")},
        RefusalCase{"anyOtherError", QStringLiteral("Not deleted: A9"), QStringLiteral("Intro copy 3")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SongDuplicationTest, aCopyTheDeskNeverConfirmsIsForgottenAfter30Seconds)
{
    ASSERT_EQ(edits->duplicate(intro), std::nullopt);
    t.clock.advance(30'000);
    EXPECT_EQ(edits->copyName(QStringLiteral("Intro")), QStringLiteral("Intro copy 2")); // 30 s is not more
    // At 30,001 ms the wait is over, and both the name and number 2 become free again.
    t.clock.advance(1);
    EXPECT_EQ(edits->copyName(QStringLiteral("Intro")), QStringLiteral("Intro copy"));
    EXPECT_EQ(edits->suggestedSongNumber(), 2);

    // Once forgotten, a late confirmation finds nothing.
    duplicated(copiesAsked().value(0).value(1));
    EXPECT_EQ(edits->copyMade(), std::nullopt);
}

// Waiting copies are dropped when names or numbers are looked up, not by a timer. No such lookup
// happens here, so after 45 seconds the confirmation still finds its copy, unlike in the test
// above.
TEST_F(SongDuplicationTest, aLateConfirmationStillFindsItsCopyWhenNothingLookedSince)
{
    ASSERT_EQ(edits->duplicate(intro), std::nullopt);
    const QString uid = copiesAsked().value(0).value(1);
    t.clock.advance(45'000);
    listWithCopy(uid, QStringLiteral("Intro copy"), 2);

    duplicated(uid);

    EXPECT_EQ(library().song(uid)->notes, QStringLiteral("Capo 2"));
    EXPECT_EQ(edits->copyMade(), uid);
}

// Names are compared without regard to case or a trailing full stop. "intro COPY" blocks "Intro
// copy" and "Intro copy 2." blocks "Intro copy 2", which leaves 3; the spaces around the source
// name are trimmed.
TEST_F(SongDuplicationTest, copyNamesSkipEveryNameKeyInUse)
{
    appSong(QStringLiteral("intro COPY"));
    appSong(QStringLiteral("Intro copy 2."));
    EXPECT_EQ(edits->copyName(QStringLiteral("  Intro ")), QStringLiteral("Intro copy 3"));
}

// --- Copies made in the app ----------------------------------------------------------------------------------------

TEST_F(SongDuplicationTest, withEveryNumberTakenTheCopyIsMadeInTheAppWithNoNumber)
{
    library().setSongNumbers(SongNumbers(101, 104, 100, 100));
    const qint64 count = library().songNumbers().count();
    // With an empty range the loop would add no songs, and the test would not show a range filling
    // up.
    ASSERT_GT(count, 0);
    // Starts at 2 because Intro already has 1, so every number up to count is in use.
    for (qint64 n = 2; n <= count; ++n)
        appSong(QStringLiteral("Song %1").arg(n))->songNumber = int(n);
    EXPECT_EQ(edits->suggestedSongNumber(), std::nullopt);
    EXPECT_EQ(edits->duplicateOnDeskProblem(*intro), QStringLiteral("there's no free song number"));

    EXPECT_EQ(edits->duplicate(intro), std::nullopt);

    EXPECT_TRUE(copiesAsked().isEmpty());
    const SongPtr copy = library().songs.back();
    EXPECT_TRUE(copy->appOnly);
    EXPECT_EQ(copy->name, QStringLiteral("Intro copy"));
    EXPECT_EQ(copy->songNumber, std::nullopt);
    EXPECT_EQ(copy->bpm, 98);
    EXPECT_EQ(copy->musicalKey, QStringLiteral("Am"));
    EXPECT_EQ(copy->durationSeconds, 215);
    EXPECT_EQ(copy->notes, QStringLiteral("Capo 2"));
    EXPECT_TRUE(copy->click);
    EXPECT_EQ(copy->timecodeStart, std::nullopt);
    EXPECT_FALSE(copy->onDesk);
    // There is no confirmation to wait for, so the copy can be selected at once.
    EXPECT_EQ(edits->copyMade(), copy->uid);
    EXPECT_EQ(logged(LogKind::info).last(),
              QStringLiteral("Intro copy: made in the app only. Send it to the desk to make it there."));
    EXPECT_TRUE(store->canUndo());
}

TEST_F(SongDuplicationTest, anOlderPluginGetsTheCopyInTheAppWithTheSuggestedNumber)
{
    // This version is just below the required 0.9.0. Only the desk route is closed, so the copy
    // still gets the free number 2.
    hello(sf1, QStringLiteral("0.8.9"));
    EXPECT_EQ(edits->duplicateOnDeskProblem(*intro), QStringLiteral("its plugin is older than 0.9.0"));

    EXPECT_EQ(edits->duplicate(intro), std::nullopt);

    EXPECT_TRUE(copiesAsked().isEmpty());
    EXPECT_TRUE(library().songs.back()->appOnly);
    EXPECT_EQ(library().songs.back()->songNumber, 2);
}

TEST_F(SongDuplicationTest, whyACopyCannotBeMadeOnTheDesk)
{
    const SongPtr app = appSong(QStringLiteral("Sketch"));
    EXPECT_EQ(edits->duplicateOnDeskProblem(*app), QStringLiteral("it isn't on the desk"));

    sync->handle(OscMessage(QStringLiteral("/bw/hello"), {OscInt{0}, OscString{QString()}, OscString{sf1}}));
    EXPECT_EQ(edits->duplicateOnDeskProblem(*intro), QStringLiteral("the desk isn't answering"));

    // Once the link is paused, the pause is the reason given, even though the hello before it had
    // already left the desk not answering.
    link->pause();
    EXPECT_EQ(edits->duplicateOnDeskProblem(*intro), QStringLiteral("the desk link is paused"));
}

// This fixture doesn't derive from SongDuplicationTest, so the desk and its song are set up here.
// A desk known to run the right showfile isn't enough without a connection.
TEST_F(NoAddressSongEditsTest, withNoUsableAddressTheCopyIsMadeInTheApp)
{
    deskRunsOurShowfile();
    const SongPtr song = deskSong(QStringLiteral("A1"), QStringLiteral("Intro"));
    EXPECT_EQ(edits->duplicateOnDeskProblem(*song), QStringLiteral("the desk isn't connected"));
    EXPECT_EQ(edits->duplicate(song), std::nullopt);
    EXPECT_TRUE(library().songs.back()->appOnly);
    EXPECT_EQ(library().songs.back()->name, QStringLiteral("Intro copy"));
}

// Commas separate the command's arguments, so the one in the name is sent as U+00B8 to keep the
// name whole. The command also orders its arguments differently from the call: source, new uid,
// number, then name.
TEST_F(SongDuplicationTest, theDuplicateCommandCarriesTheDeskSafeName)
{
    EXPECT_EQ(
        edits->duplicateCommand(QStringLiteral("Night, Day copy"), QStringLiteral("BWABCDEF"), 12, QStringLiteral("A1"))
            .line,
        QStringLiteral("Plugin \"Bandwing\" \"@SF1,duplicate,A1,BWABCDEF,12,Night\u00B8 Day copy\""));
}
