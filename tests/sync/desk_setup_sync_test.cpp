/*
 * Drives the desk setup sync with hand-made desk messages and checks its status, its differences
 * and the calls it sends. Song list ends and saved messages enter through sync->handle and carry a
 * checksum; where that checksum calls for the desk's lines, the sync sends a macros call and reads
 * the answer from the fake desk. A test therefore scripts the desk's payload before it reports a
 * differing checksum, then pumps until the fetch has ended and looks at the result. Retries and
 * time limits run on the fixture's clock, which moves just when a test advances it.
 */
#include "desk/transfer_framing.h"
#include "support/named_rows.h"
#include "sync/desk_setup_sync.h"

#include "sync/no_free_descriptors.h"
#include "sync/song_edits_fixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The desk setup sync over the song edits' fixture: the desk's replies go to the desk sync directly, while its
// transfers run over loopback with the fake desk.
class DeskSetupSyncTest : public SongEditsTest {
protected:
    // Asks the library anew on each call. A test that needs the setup from before a change has to
    // keep its own copy, as the undo test does.
    [[nodiscard]] DeskSetup librarySetup() const { return library().deskSetup(); }

    // The library's setup with one line of the named macro changed.
    [[nodiscard]] DeskSetup changedIn(const QString &name, DeskSetup setup) const
    {
        // The name must be one the setup holds, since the result is dereferenced unchecked. The
        // setup came in by value and the macro is copied, so the library's own setup stays as it
        // is and the result differs from it in this one macro.
        DeskMacro macro = setup.macro(name)->copy();
        macro.lines.emplace_back(QStringLiteral("Go+ Sequence 1"));
        setup.set(std::move(macro));
        return setup;
    }

    // An empty song list whose end reports this setup checksum, and the revision of a showfile copy the library
    // agrees with, so the list starts no read of the copy.
    void listWithChecksum(const QString &checksum)
    {
        // This revision and the one in the list end below have to stay the same string.
        agreedOn(QStringLiteral("r1"));
        sync->handle(OscMessage(QStringLiteral("/bw/list/begin"), {OscInt{0}}));
        sync->handle(OscMessage(QStringLiteral("/bw/list/end"),
                                {OscInt{0}, OscInt{0}, OscInt{0}, OscString{QStringLiteral("r1")}, OscString{checksum},
                                 OscInt{101}, OscInt{199}, OscInt{100}, OscInt{100}, OscInt{0}}));
    }

    // The desk holds these lines and reports their checksum with its list.
    void deskHolds(const DeskSetup &setup)
    {
        // The payload has to be in place before the list is handled, because a differing checksum
        // starts the fetch within that call. The frame's length counts UTF-8 bytes, so the text is
        // encoded first.
        desk.script().payloads.insert(QStringLiteral("macros"), lengthFramed(setup.text().toUtf8()));
        listWithChecksum(setup.checksum());
    }

    // Counts over the calls sent so far in the test, not since the last look, so a second fetch
    // shows as 2.
    [[nodiscard]] int sentCount(const QString &verb) const
    {
        int count = 0;
        for (const PluginCall &call : sentCalls())
            count += call.verb == verb ? 1 : 0;
        return count;
    }

    // Also true when no fetch was running, and true for a fetch that failed. Tests that care check
    // isFetching() before it, or the status and the log after it.
    bool fetchEnds()
    {
        return pumpUntil([&] { return !setupSync->isFetching(); });
    }
};

TEST_F(DeskSetupSyncTest, aChecksumEqualToTheLibrarysIsTheSameSetupAndFetchesNothing)
{
    deskRunsOurShowfile();
    // No payload is scripted here: the checksum alone settles the status.
    listWithChecksum(librarySetup().checksum());

    EXPECT_EQ(setupSync->status(), DeskSetupStatus::same);
    EXPECT_TRUE(setupSync->differences().empty());
    EXPECT_FALSE(setupSync->isFetching());
    EXPECT_EQ(sentCount(QStringLiteral("macros")), 0);
}

TEST_F(DeskSetupSyncTest, aDifferingChecksumFetchesTheDesksLinesOnceAndListsEachDifferingMacroInOrder)
{
    deskRunsOurShowfile();
    // The desk's WindowScroll has a line more, its SongStart is ours and it has no Song Macro.
    DeskSetup deskSetup = changedIn(DeskSetup::windowScroll, librarySetup());
    // Index 2 is the Song Macro: the macros stand in the order WindowScroll, SongStart, Song
    // Macro, and the differences below come in that order too.
    deskSetup.macros.erase(deskSetup.macros.begin() + 2);
    deskHolds(deskSetup);

    // The fetch has begun by the time handle() returns, and until the lines are in there is
    // nothing to compare, so the status is unknown and not yet different.
    EXPECT_TRUE(setupSync->isFetching());
    EXPECT_EQ(setupSync->status(), DeskSetupStatus::unknown);
    ASSERT_TRUE(fetchEnds());
    const QList<PluginCall> calls = sentCalls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].showfileIDs, QStringList{sf1});
    EXPECT_EQ(calls[0].verb, QStringLiteral("macros"));

    EXPECT_EQ(setupSync->status(), DeskSetupStatus::different);
    const std::vector<DeskSetupDifference> differences = setupSync->differences();
    // Two of the three macros differ; SongStart is equal and left out. The ASSERT guards the
    // indexing that follows.
    ASSERT_EQ(differences.size(), 2u);
    EXPECT_EQ(differences[0].name, QStringLiteral("WindowScroll"));
    EXPECT_EQ(differences[0].appMacro, *librarySetup().macro(DeskSetup::windowScroll));
    EXPECT_EQ(differences[0].deskMacro, *deskSetup.macro(DeskSetup::windowScroll));
    EXPECT_EQ(differences[0].songNumbers, SongNumbers::standard());
    EXPECT_EQ(differences[1].name, QStringLiteral("Song Macro"));
    // A macro the desk lacks is still a difference, told apart by its empty deskMacro.
    EXPECT_FALSE(differences[1].deskMacro.has_value());

    // The same checksum again: its lines are known already.
    listWithChecksum(deskSetup.checksum());
    EXPECT_FALSE(setupSync->isFetching());
    EXPECT_EQ(sentCount(QStringLiteral("macros")), 1);
}

TEST_F(DeskSetupSyncTest, differencesCarryTheLibrarysSongNumbers)
{
    deskRunsOurShowfile();
    deskHolds(changedIn(DeskSetup::songMacro, librarySetup()));
    ASSERT_TRUE(fetchEnds());
    // The song list brought the desk's numbers; the library's are what it holds when asked.
    library().setSongNumbers(SongNumbers(201, 299, 300, 50));
    // No list and no fetch came in between, so differences() has to read the song numbers at the
    // time of the call and not keep those from the fetch.
    ASSERT_EQ(setupSync->differences().size(), 1u);
    EXPECT_EQ(setupSync->differences()[0].songNumbers, SongNumbers(201, 299, 300, 50));
}

// How a fetch fails: each is retried once after a minute, and each failure says why, first with the retry to come,
// then with what the user can do.
struct FetchFailure {
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters, digits and underscores.
    const char *name;
    // Sets up the desk before the list is handled. It is also given the setup whose checksum the
    // list will report.
    std::function<void(FakeDesk &, const DeskSetup &)> script;
    // The failure's own sentence; the test appends the retry or the give-up sentence to it.
    QString why;
    // The fetch ends only once the test moves the clock past the time limit.
    bool timesOut = false;
    // An empty connection of this computer is set aside, and the fetch fails only at the time limit.
    bool setAside = false;
};

// Compared as a whole line, both to count these lines and to take them out of the failures, so it
// has to match the log word for word.
const QString setAsideLine =
    QStringLiteral("Set aside an empty transfer connection from this computer. Still waiting for the desk.");

class FailedFetch : public DeskSetupSyncTest, public ::testing::WithParamInterface<FetchFailure> {};

TEST_P(FailedFetch, isRetriedOnceAfterAMinuteAndTheSecondFailureIsLogged)
{
    const QString retrying = GetParam().why + QStringLiteral(" Trying again in a minute.");
    const QString givenUp = GetParam().why + QStringLiteral(" Press Sync from desk to try again.");
    deskRunsOurShowfile();
    // Has to differ from the library's setup, or the list would start no fetch that could fail.
    const DeskSetup deskSetup = changedIn(DeskSetup::songStart, librarySetup());
    GetParam().script(desk, deskSetup);
    listWithChecksum(deskSetup.checksum());

    // The log keeps the lines of both attempts, so the first attempt waits for one such line and
    // the second for two.
    int setAsideSoFar = 0;
    // Sees one attempt through to its failure; the fetch must already be running. An ASSERT that
    // fails in here leaves just the lambda, and the test goes on with its next line.
    const auto failOnce = [&] {
        if (GetParam().setAside) {
            ++setAsideSoFar;
            ASSERT_TRUE(pumpUntil([&] { return logged(LogKind::problem).count(setAsideLine) == setAsideSoFar; }));
            EXPECT_TRUE(setupSync->isFetching()) << "not ended by the empty connection";
        }
        if (GetParam().timesOut || GetParam().setAside) {
            // The desk must have received each macros call sent so far, 1 in the first round and 2
            // in the second, before the clock jumps. Otherwise the time limit could pass before
            // the desk had seen the request.
            ASSERT_TRUE(pumpUntil([&] { return desk.commands().size() == sentCount(QStringLiteral("macros")); }));
            t.clock.advance(DeskSetupSync::fetchTimeoutMs);
        }
        ASSERT_TRUE(fetchEnds());
    };
    // The problems logged without the set-aside lines, which report a wait and not the end of a
    // fetch.
    const auto failures = [&] {
        QStringList lines = logged(LogKind::problem);
        lines.removeAll(setAsideLine);
        return lines;
    };
    failOnce();
    EXPECT_EQ(failures(), QStringList{retrying});
    EXPECT_EQ(setupSync->fetchProblem(), retrying);
    EXPECT_EQ(setupSync->status(), DeskSetupStatus::unknown);

    // While the retry waits, another list with the checksum fetches nothing.
    listWithChecksum(deskSetup.checksum());
    EXPECT_FALSE(setupSync->isFetching());
    EXPECT_EQ(sentCount(QStringLiteral("macros")), 1);

    // Pins the delay to the millisecond: at 59,999 nothing is sent, and one more makes 60,000 and
    // sends the second call. The retry needs no new list.
    t.clock.advance(59'999);
    EXPECT_EQ(sentCount(QStringLiteral("macros")), 1);
    t.clock.advance(1);
    EXPECT_EQ(sentCount(QStringLiteral("macros")), 2);
    failOnce();
    EXPECT_EQ(failures(), (QStringList{retrying, givenUp}));
    EXPECT_EQ(setupSync->fetchProblem(), givenUp);

    // Given up for this checksum until the user syncs again.
    listWithChecksum(deskSetup.checksum());
    // Twice the retry delay, to show that neither the repeated list nor a leftover timer brings a
    // third call.
    t.clock.advance(120'000);
    EXPECT_EQ(sentCount(QStringLiteral("macros")), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailedFetch,
    ::testing::Values(
        FetchFailure{"lengthLineSaysMoreThanFollows",
                     [](FakeDesk &desk, const DeskSetup &) {
                         // The length line says 12, but M, a tab, the eight letters of SongStar
                         // and a line feed make 11 bytes, so the body ends one byte early.
                         desk.script().payloads.insert(QStringLiteral("macros"), QByteArray("12\nM\tSongStar\n"));
                     },
                     QStringLiteral("The Desk Setup lines didn't arrive in full: the connection was "
                                    "cut short.")},
        FetchFailure{"linesOfAnotherChecksum",
                     [](FakeDesk &desk, const DeskSetup &) {
                         // Framed correctly, so the length check passes. The list reported the
                         // checksum of a setup with an extra SongStart line, which these built-in
                         // lines don't have, and the comparison of checksums fails instead.
                         desk.script().payloads.insert(QStringLiteral("macros"),
                                                       lengthFramed(DeskSetup::builtIn().text().toUtf8()));
                     },
                     QStringLiteral("The Desk Setup lines from the desk don't match what it reported.")},
        FetchFailure{"nothingSent",
                     [](FakeDesk &desk, const DeskSetup &) {
                         // The desk connects and closes without a byte. That alone doesn't end the
                         // fetch; the reason is given once the time limit passes.
                         desk.script().payloads.insert(QStringLiteral("macros"), QByteArray());
                     },
                     QStringLiteral("The desk connected but sent nothing for the Desk Setup lines."), false, true},
        FetchFailure{"deskNeverConnects",
                     [](FakeDesk &desk, const DeskSetup &) {
                         // With no connection at all there is no set-aside line to wait for, so
                         // this case moves the clock as soon as the desk has the command.
                         desk.script().transferFault = FakeDesk::TransferFault::neverConnects;
                     },
                     QStringLiteral("The desk didn't send the Desk Setup lines: it didn't connect "
                                    "within 10 s."),
                     true}),
    [](const ::testing::TestParamInfo<FetchFailure> &info) { return std::string(info.param.name); });

TEST_F(DeskSetupSyncTest, linesOfAnotherChecksumAreStillShownAsTheDesksLines)
{
    deskRunsOurShowfile();
    const DeskSetup sent = changedIn(DeskSetup::songMacro, librarySetup());
    desk.script().payloads.insert(QStringLiteral("macros"), lengthFramed(sent.text().toUtf8()));
    // The lines are well framed, but this is not their checksum. They are kept all the same, which
    // is why the later list with the right checksum can settle the status without a second fetch.
    listWithChecksum(QStringLiteral("0badc0de"));
    ASSERT_TRUE(fetchEnds());
    // Read, but not for the checksum the desk reports: nothing to settle yet.
    EXPECT_EQ(setupSync->status(), DeskSetupStatus::unknown);
    EXPECT_TRUE(setupSync->differences().empty());
    // The desk then reports the checksum of what it sent.
    listWithChecksum(sent.checksum());
    EXPECT_FALSE(setupSync->isFetching());
    EXPECT_EQ(setupSync->status(), DeskSetupStatus::different);
    EXPECT_EQ(setupSync->differences().size(), 1u);
}

TEST_F(DeskSetupSyncTest, aPluginOlderThanTheDeskSetupIsTooOldAndGetsNothing)
{
    // 0.4.123 and 0.4.124 are neighbours, so together they pin the lowest version that has the
    // desk setup. Below it, send() and updateSongs() answer false before any call goes out.
    deskRunsOurShowfile(QStringLiteral("0.4.123"));
    EXPECT_FALSE(setupSync->pluginHasDeskSetup());
    EXPECT_EQ(setupSync->status(), DeskSetupStatus::pluginTooOld);
    EXPECT_FALSE(setupSync->send());
    EXPECT_FALSE(setupSync->updateSongs());
    EXPECT_TRUE(sentCalls().isEmpty());

    deskRunsOurShowfile(QStringLiteral("0.4.124"));
    EXPECT_TRUE(setupSync->pluginHasDeskSetup());
    // The plugin is new enough now, but no list has reported a checksum yet.
    EXPECT_EQ(setupSync->status(), DeskSetupStatus::unknown);
}

TEST_F(DeskSetupSyncTest, settlingOneDifferenceWithTheAppsMacroSendsThatMacroAndAMatchingSaveNeedsNoFetch)
{
    deskRunsOurShowfile();
    const DeskSetup deskSetup = changedIn(DeskSetup::windowScroll, librarySetup());
    deskHolds(deskSetup);
    ASSERT_TRUE(fetchEnds());
    ASSERT_EQ(setupSync->differences().size(), 1u);

    // False keeps the app's macro and sends it to the desk; true would take the desk's macro into
    // the library.
    setupSync->settle(setupSync->differences()[0], false);
    // The macro travels in two steps: the setmacros call goes out, then the desk reads the text
    // over its own connection. The content can be checked only after that read.
    ASSERT_TRUE(pumpUntil([&] { return desk.fetched(QStringLiteral("setmacros")).has_value(); }));
    EXPECT_EQ(*desk.fetched(QStringLiteral("setmacros")),
              lengthFramed(DeskSetup::macroText(*librarySetup().macro(DeskSetup::windowScroll)).toUtf8()));
    EXPECT_EQ(sent().filter(QStringLiteral("setmacros,")).size(), 1);

    // The desk's known lines with the sent WindowScroll put in are equal to the library's setup,
    // since nothing else differed. The saved checksum confirms that result, so the lines needn't
    // be read again.
    sync->handle(OscMessage(QStringLiteral("/bw/macros/saved"), {OscString{librarySetup().checksum()}}));
    EXPECT_FALSE(setupSync->isFetching());
    EXPECT_EQ(sentCount(QStringLiteral("macros")), 1);
    EXPECT_EQ(setupSync->status(), DeskSetupStatus::same);
    EXPECT_TRUE(setupSync->differences().empty());
    EXPECT_TRUE(logged(LogKind::info).contains(QStringLiteral("Desk setup sent to the desk.")));
}

TEST_F(DeskSetupSyncTest, aSaveWhoseChecksumIsNotWhatWasSentFetchesTheDesksLinesAgain)
{
    deskRunsOurShowfile();
    const DeskSetup deskSetup = changedIn(DeskSetup::windowScroll, librarySetup());
    deskHolds(deskSetup);
    ASSERT_TRUE(fetchEnds());
    ASSERT_TRUE(setupSync->send(QStringList{QStringLiteral("WindowScroll")}));

    // The desk kept its own lines after all.
    sync->handle(OscMessage(QStringLiteral("/bw/macros/saved"), {OscString{deskSetup.checksum()}}));
    // After the send the desk was expected to hold the library's WindowScroll, but the checksum is
    // still the old one. The known lines no longer count, and the status is unknown until the
    // second fetch, which gets the payload still in the script.
    EXPECT_TRUE(setupSync->isFetching());
    EXPECT_EQ(setupSync->status(), DeskSetupStatus::unknown);
    ASSERT_TRUE(fetchEnds());
    EXPECT_EQ(sentCount(QStringLiteral("macros")), 2);
    EXPECT_EQ(setupSync->status(), DeskSetupStatus::different);
    // The save itself is logged as sent, even though the checksum was not the expected one.
    EXPECT_TRUE(logged(LogKind::info).contains(QStringLiteral("Desk setup sent to the desk.")));
}

TEST_F(DeskSetupSyncTest, aSaveWithNoSendBeforeItForgetsTheDesksLines)
{
    deskRunsOurShowfile();
    listWithChecksum(librarySetup().checksum());
    // Can come after the list here, because that list's checksum equals the library's and starts
    // no fetch.
    desk.script().payloads.insert(QStringLiteral("macros"), lengthFramed(librarySetup().text().toUtf8()));
    // The save follows no send of ours, so the lines are read even though the checksum equals the
    // library's. In a song list the same checksum would have fetched nothing.
    sync->handle(OscMessage(QStringLiteral("/bw/macros/saved"), {OscString{librarySetup().checksum()}}));
    EXPECT_TRUE(setupSync->isFetching());
    ASSERT_TRUE(fetchEnds());
    EXPECT_EQ(setupSync->status(), DeskSetupStatus::same);
}

TEST_F(DeskSetupSyncTest, sendingEverythingServesTheWholeTextForm)
{
    deskRunsOurShowfile();
    ASSERT_TRUE(setupSync->send());
    ASSERT_TRUE(pumpUntil([&] { return desk.fetched(QStringLiteral("setmacros")).has_value(); }));
    EXPECT_EQ(*desk.fetched(QStringLiteral("setmacros")), lengthFramed(librarySetup().text().toUtf8()));
    // No lines of the desk were known: what it should hold now is the library's setup.
    sync->handle(OscMessage(QStringLiteral("/bw/macros/saved"), {OscString{librarySetup().checksum()}}));
    EXPECT_FALSE(setupSync->isFetching());
    EXPECT_EQ(setupSync->status(), DeskSetupStatus::same);
}

TEST_F(DeskSetupSyncTest, aSendWhoseTransferCannotOpenAnswersFalseWithOneProblemLine)
{
    deskRunsOurShowfile();
    // Starts as true so that the false below can come only from send().
    bool sent = true;
    openOneTransfer(*link);
    {
        // Lives just for this block, so the checks after it run without the shortage. Where the
        // shortage can't be brought about, the test is skipped and not failed.
        const NoFreeDescriptors none;
        if (!none.available())
            GTEST_SKIP() << NoFreeDescriptors::unavailableBecause();
        sent = setupSync->send();
    }
    EXPECT_FALSE(sent);
    EXPECT_TRUE(sentCalls().isEmpty());
    const QStringList problems = logged(LogKind::problem);
    ASSERT_EQ(problems.size(), 1);
    // Only the start is compared; what follows the colon is left open.
    EXPECT_TRUE(problems[0].startsWith(QStringLiteral("Couldn't open a connection for the desk: ")))
        << problems[0].toStdString();
}

TEST_F(DeskSetupSyncTest, sendingOnlyNamesOfNoFixedMacroSendsNothing)
{
    deskRunsOurShowfile();
    // A list of names that matches none of the fixed macros answers false. It must not be taken
    // for the call without names, which sends everything.
    EXPECT_FALSE(setupSync->send(QStringList{QStringLiteral("Other")}));
    EXPECT_TRUE(sentCalls().isEmpty());
}

TEST_F(DeskSetupSyncTest, takingTheDesksSongMacroChangesTheLibraryInOneUndoStepAndNotTheDesk)
{
    deskRunsOurShowfile();
    const DeskSetup before = librarySetup();
    const DeskSetup deskSetup = changedIn(DeskSetup::songMacro, before);
    deskHolds(deskSetup);
    ASSERT_TRUE(fetchEnds());
    // Holds the one macros call of the fetch. The size compared below shows that taking a macro
    // sends nothing to the desk.
    const QList<PluginCall> callsBefore = sentCalls();

    setupSync->takeDeskMacro(QStringLiteral("Song Macro"));
    EXPECT_EQ(*librarySetup().macro(DeskSetup::songMacro), *deskSetup.macro(DeskSetup::songMacro));
    // The Song Macro was the sole difference, so with it taken both sides are equal at once,
    // without a new list or fetch.
    EXPECT_EQ(setupSync->status(), DeskSetupStatus::same);
    EXPECT_TRUE(setupSync->differences().empty());
    EXPECT_EQ(sentCalls().size(), callsBefore.size());

    // One undo brings back the whole setup and leaves nothing more to undo, so the take is a
    // single step and the list and the fetch before it added none.
    ASSERT_TRUE(store->canUndo());
    store->undo();
    EXPECT_EQ(librarySetup(), before);
    EXPECT_FALSE(store->canUndo());
}

TEST_F(DeskSetupSyncTest, takingADeskMacroKeepsTheLibrarysOtherMacros)
{
    DeskSetup stored = librarySetup();
    // A macro outside the fixed ones. Taking SongStart has to replace that one macro in the stored
    // setup and not write the desk's setup over the whole of it.
    stored.set(DeskMacro(QStringLiteral("Blackout"), {DeskMacroLine(QStringLiteral("Off Page *"))}));
    library().setDeskSetup(stored);
    deskRunsOurShowfile();
    deskHolds(changedIn(DeskSetup::songStart, librarySetup()));
    ASSERT_TRUE(fetchEnds());

    setupSync->takeDeskMacro(QStringLiteral("SongStart"));
    ASSERT_TRUE(library().storedDeskSetup().has_value());
    EXPECT_NE(library().storedDeskSetup()->macro(QStringLiteral("Blackout")), nullptr);
    EXPECT_EQ(setupSync->status(), DeskSetupStatus::same);
}

TEST_F(DeskSetupSyncTest, takingAMacroTheDeskLacksChangesNothing)
{
    deskRunsOurShowfile();
    DeskSetup deskSetup = librarySetup();
    // The last macro is the Song Macro, so the desk lacks that one and it is the single
    // difference.
    deskSetup.macros.pop_back();
    deskHolds(deskSetup);
    ASSERT_TRUE(fetchEnds());
    ASSERT_EQ(setupSync->differences().size(), 1u);

    // True asks for the desk's macro, but this difference has none. The library stays as it is, no
    // undo step appears and the difference remains to be settled the other way.
    setupSync->settle(setupSync->differences()[0], true);
    EXPECT_FALSE(store->canUndo());
    EXPECT_EQ(setupSync->differences().size(), 1u);
}

TEST_F(DeskSetupSyncTest, sendingWhileShowModeIsOpenIsRefused)
{
    deskRunsOurShowfile();
    sync->setInShowMode(true);
    EXPECT_FALSE(setupSync->send());
    EXPECT_FALSE(setupSync->updateSongs());
    EXPECT_TRUE(sentCalls().isEmpty());
    // Nor is anything fetched while the desk can't take changes.
    listWithChecksum(QStringLiteral("0badc0de"));
    EXPECT_FALSE(setupSync->isFetching());
    EXPECT_TRUE(sentCalls().isEmpty());
}

TEST_F(DeskSetupSyncTest, updatingSongsAsksTheDeskToRewriteThemFromTheTemplate)
{
    deskRunsOurShowfile();
    EXPECT_TRUE(setupSync->updateSongs());
    // Compares the whole list of calls: one call, with no arguments after the verb.
    EXPECT_EQ(sent(), QStringList{QStringLiteral("retemplate")});
    EXPECT_EQ(sentCalls()[0].showfileIDs, QStringList{sf1});
}

TEST_F(DeskSetupSyncTest, withoutTheDesksLibraryNothingIsFetchedSentOrTaken)
{
    const LibraryPtr other = store->create(QStringLiteral("Other"));
    other->deskIDs = {QStringLiteral("SF2")};
    hello(QStringLiteral("SF2"));
    // The desk runs SF2, which belongs to the other library, while this one is selected. The desk
    // setup sync then has no library to work with and answers null, although both libraries exist.
    store->select(store->libraries().front());

    EXPECT_EQ(setupSync->library(), nullptr);
    EXPECT_EQ(setupSync->status(), DeskSetupStatus::notOnDesk);
    listWithChecksum(QStringLiteral("0badc0de"));
    EXPECT_FALSE(setupSync->isFetching());
    EXPECT_FALSE(setupSync->send());
    EXPECT_FALSE(setupSync->updateSongs());
    EXPECT_TRUE(setupSync->differences().empty());
    EXPECT_TRUE(sentCalls().isEmpty());
}

TEST_F(DeskSetupSyncTest, aDeskThatNamesNoShowfileHasNoLibrary)
{
    hello(QString());
    EXPECT_EQ(setupSync->library(), nullptr);
    EXPECT_EQ(setupSync->status(), DeskSetupStatus::notOnDesk);
}

TEST_F(DeskSetupSyncTest, aListWithoutAChecksumLeavesTheStatusUnknown)
{
    deskRunsOurShowfile();
    // No checksum is neither an equal one nor a differing one, so it must not start a fetch.
    listWithChecksum(QString());
    EXPECT_EQ(setupSync->status(), DeskSetupStatus::unknown);
    EXPECT_FALSE(setupSync->isFetching());
}

TEST_F(DeskSetupSyncTest, notifiesWhenTheStoreOrTheDeskSyncDoes)
{
    QSignalSpy spy(setupSync, &Observable::changed);
    store->changed();
    EXPECT_EQ(spy.count(), 1);
    sync->notifyListeners();
    // One notification for each source: the first came from the store, the second from the desk
    // sync.
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(DeskSetupSyncTest, disposingGivesBackTheSlotsEndsTheRetryAndStopsNotifying)
{
    deskRunsOurShowfile();
    // Has no length line, so the fetch fails and leaves a retry waiting for dispose() to end.
    desk.script().payloads.insert(QStringLiteral("macros"), QByteArray("garbage"));
    listWithChecksum(QStringLiteral("0badc0de"));
    ASSERT_TRUE(fetchEnds());
    // Made after the fetch has ended, so the count starts at zero and shows just what comes after
    // dispose().
    QSignalSpy spy(setupSync, &Observable::changed);

    setupSync->dispose();
    EXPECT_FALSE(sync->onSetupChecksum);
    EXPECT_FALSE(sync->onSetupSaved);
    store->changed();
    // The full retry delay. A retry still alive would send a second macros call here.
    t.clock.advance(60'000);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(sentCount(QStringLiteral("macros")), 1);
}

TEST_F(DeskSetupSyncTest, disposingAnEarlierOneLeavesTheSlotsOfItsSuccessor)
{
    // Its constructor takes over both slots of the desk sync while the fixture's own instance
    // still exists. Disposing that one must leave the slots alone, because they are no longer its
    // own.
    auto successor = std::make_unique<DeskSetupSync>(*sync, *store, *edits);
    setupSync->dispose();
    EXPECT_TRUE(sync->onSetupChecksum);
    EXPECT_TRUE(sync->onSetupSaved);
    deskRunsOurShowfile();
    listWithChecksum(QStringLiteral("0badc0de"));
    // The slots are not just filled, they still reach the successor: the checksum from the list
    // starts its fetch.
    EXPECT_TRUE(successor->isFetching());
    // Destroying it gives the slots back as dispose() does.
    successor.reset();
    EXPECT_FALSE(sync->onSetupChecksum);
}

struct LengthCase {
    const char *name;
    QByteArray bytes;
    // Nothing means the bytes were refused; an empty body is a valid result, as for "0\n".
    std::optional<QByteArray> body;
};

class LengthPrefixed : public ::testing::TestWithParam<LengthCase> {};

TEST_P(LengthPrefixed, givesTheBodyOnlyWhenTheLengthLineIsExact)
{
    EXPECT_EQ(DeskSetupSync::lengthPrefixed(GetParam().bytes), GetParam().body);
}

// The first line feed ends the length line and later ones belong to the body: "5\nab\ncd" gives
// the five bytes of "ab\ncd". The length counts bytes, so one character of two bytes needs a 2. It
// has to be exact both ways: 12 before 11 bytes and 2 before 3 bytes are both refused.
INSTANTIATE_TEST_SUITE_P(Table, LengthPrefixed,
                         ::testing::Values(LengthCase{"exact", QByteArray("5\nab\ncd"), QByteArray("ab\ncd")},
                                           LengthCase{"emptyBody", QByteArray("0\n"), QByteArray("")},
                                           LengthCase{"multiByteCountsBytes", QByteArray("2\n\xc3\xa9"),
                                                      QByteArray("\xc3\xa9")},
                                           LengthCase{"saysMore", QByteArray("12\nabcdefghijk"), std::nullopt},
                                           LengthCase{"saysLess", QByteArray("2\nabc"), std::nullopt},
                                           LengthCase{"noLineFeed", QByteArray("3abc"), std::nullopt},
                                           LengthCase{"notANumber", QByteArray("three\nabc"), std::nullopt},
                                           LengthCase{"nothing", QByteArray(), std::nullopt}),
                         [](const ::testing::TestParamInfo<LengthCase> &info) { return std::string(info.param.name); });

} // namespace
