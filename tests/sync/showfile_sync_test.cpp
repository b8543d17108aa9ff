/*
 * Runs the showfile sync against a fake desk and checks when it reads the desk's copy of the
 * library, when it saves the app's, and what it does when either goes wrong. A typical test agrees
 * on a base revision, reports a revision through list(), advances the test clock past the save
 * delay and pumps until the loopback transfer ends. Results are read from the calls sent to the
 * desk, the logged texts, the library's showfileRevision and showfileBase, and the files on disk.
 * Delays, time limits and retries all hang on the test clock, so the order of list, clock and pump
 * steps matters in every scenario.
 */
#include "desk/retry_once.h"
#include "desk/transfer_framing.h"
#include "library/timecode.h"
#include "support/named_rows.h"
#include "sync/no_free_descriptors.h"
#include "sync/showfile_library.h"
#include "sync/showfile_sync.h"

#include "sync/song_edits_fixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

const QString copyRead = QStringLiteral("Took 1 changes from the showfile's library.");
const QString savedInfo = QStringLiteral("Library saved in the showfile.");
// The two texts for a failed read differ only in their ending: the first failure promises a retry,
// the second hands the matter to the user. Tests compare them whole to tell the two states apart.
const QString notSentArmed = QStringLiteral(
    "The desk didn't send the showfile's library: it didn't connect within 10 s. Trying again in a minute.");
const QString notSentGivenUp = QStringLiteral(
    "The desk didn't send the showfile's library: it didn't connect within 10 s. Press Sync from desk to try again.");
const QString notConfirmed =
    QStringLiteral("The desk didn't confirm the library was saved in the showfile. Press Sync from desk to try again.");

// The bytes the desk sends for "library": "<revision>\t\t<body length>\n" and the body.
QByteArray libraryReply(const QString &revision, const QString &text)
{
    // The length counts UTF-8 bytes, so it has to be taken after the conversion: an "é" counts as
    // two. Revision "R2" with the text "{}" gives "R2\t\t2\n{}"; an empty revision and text give
    // "\t\t0\n", the reply of a showfile that has no copy.
    const QByteArray body = text.toUtf8();
    return revision.toUtf8() + "\t\t" + QByteArray::number(body.size()) + "\n" + body;
}

// The showfile sync over the song edits' fixture: the desk's replies go to the desk sync directly, while the
// transfers run over loopback with the fake desk.
class ShowfileSyncTest : public SongEditsTest {
protected:
    void SetUp() override
    {
        // The fixture underneath has to be set up first, since the song and the desk's showfile
        // are added to what it builds.
        SongEditsTest::SetUp();
        song = appSong(QStringLiteral("Alpha"));
        song->notes = QStringLiteral("app notes");
        deskRunsOurShowfile();
    }

    // An empty song list whose end reports this revision (no text at all when none).
    void list(const std::optional<QString> &revision)
    {
        sync->handle(OscMessage(QStringLiteral("/bw/list/begin"), {OscInt{0}}));
        // An integer stands where the revision belongs when there is none. An empty string
        // wouldn't do for that, because it is a report of its own: the showfile holds no copy.
        const OscArg revisionArg = revision ? OscArg{OscString{*revision}} : OscArg{OscInt{0}};
        sync->handle(OscMessage(QStringLiteral("/bw/list/end"),
                                {OscInt{0}, OscInt{0}, OscInt{0}, revisionArg, OscString{QString()}, OscInt{101},
                                 OscInt{199}, OscInt{100}, OscInt{100}, OscInt{0}}));
    }

    // Used for both answers to a save, "saved" and "stale", which carry nothing but a revision. No
    // transfer is involved, so the effect can be checked right after the call.
    void deskAnswers(const QString &path, const QString &revision)
    {
        sync->handle(OscMessage(path, {OscString{revision}}));
    }

    // The library's copy now, with the first song's notes changed.
    [[nodiscard]] QString copyWithNotes(const QString &notes) const
    {
        // The change is made to a copied list of songs, so the library itself keeps its notes. ID,
        // shows and frame rate are passed on as they are, which leaves the notes as the only
        // difference a merge can find. The library must hold at least one song, or at(0) throws.
        const ShowfileLibrary app = ShowfileLibrary::of(library());
        std::vector<ShowfileSongItem> songs = app.songs();
        songs.at(0).fields.notes = notes;
        return ShowfileLibrary(app.libraryID(), songs, app.shows(), app.timecodeFPS()).encode();
    }

    // Keeps the order of sending, so index 1 is the second call of that verb, such as a retry.
    [[nodiscard]] QList<PluginCall> callsOf(const QString &verb) const
    {
        QList<PluginCall> calls;
        for (const PluginCall &call : sentCalls()) {
            if (call.verb == verb)
                calls << call;
        }
        return calls;
    }

    // Advancing the clock alone can't finish a transfer that succeeds: its bytes travel over
    // loopback, so events have to be pumped until the sync is idle.
    bool transferEnds()
    {
        return pumpUntil([&] { return !showfileSync->isBusy(); });
    }

    // Lets the 500 ms save delay run and waits until the desk has fetched what was served.
    bool saveRuns()
    {
        t.clock.advance(ShowfileSync::saveDelayMs);
        // Being busy is checked first, because an idle sync would satisfy transferEnds() too and
        // hide that no save had started. True means the desk has collected the copy, not that it
        // confirmed it: confirmation takes a separate deskAnswers().
        return showfileSync->isBusy() && transferEnds();
    }

    // The library's own file as last written.
    [[nodiscard]] QByteArray ownFile(const SongLibrary &library) const
    {
        // Reads the disk and not the library in memory, so tests let the clock run before they
        // call it. A file that can't be opened gives empty bytes, which would also pass a check
        // that some text is absent; such checks need a second one that the file has content.
        QFile file(QDir(t.platform.appSupportFolder())
                       .filePath(QStringLiteral("libraries/") + library.libraryID + QStringLiteral(".json")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Another library made active, with an undoable edit of its own.
    LibraryPtr anotherActiveWithAnEdit()
    {
        // The rename is there to leave an undo step. Tests look at canUndo() again later to see
        // that work on the desk's library didn't clear it.
        const LibraryPtr other = store->create(QStringLiteral("Other"));
        store->rename(other, QStringLiteral("Other, renamed"));
        EXPECT_TRUE(store->canUndo());
        return other;
    }

    // A backup folder that doesn't exist lists as empty, so "no backups" needs no special case.
    [[nodiscard]] QStringList backups() const
    {
        return QDir(QDir(t.platform.appSupportFolder()).filePath(QStringLiteral("Backups"))).entryList(QDir::Files);
    }

    // The song that copyWithNotes() changes, as long as it is the first in the library. It belongs
    // to the library it was made in, so a test that replaces that library has to fetch it again.
    SongPtr song;
};

TEST_F(ShowfileSyncTest, aShowfileWithoutACopyOnlyGivesItsRevisionAndTheFirstSaveBuildsOnIt)
{
    // The list reports R1, but the reply brings neither revision nor text. The reply wins: the
    // revision known afterwards is the empty one, nothing is merged and no base is stored.
    desk.script().payloads.insert(QStringLiteral("library"), libraryReply(QString(), QString()));
    list(QStringLiteral("R1"));
    ASSERT_EQ(callsOf(QStringLiteral("library")).size(), 1);
    EXPECT_EQ(callsOf(QStringLiteral("library"))[0].showfileIDs, QStringList{sf1});
    ASSERT_TRUE(transferEnds());

    EXPECT_EQ(sync->showfileRevision(), QString());
    EXPECT_TRUE(showfileSync->differences().empty());
    EXPECT_TRUE(library().showfileRevision.isEmpty());
    EXPECT_FALSE(library().showfileBase.has_value());
    EXPECT_TRUE(logged(LogKind::problem).isEmpty());
    EXPECT_TRUE(logged(LogKind::info).filter(QStringLiteral("showfile")).isEmpty());

    // The desk still has no copy: the app's goes there, on no base revision.
    list(QString());
    ASSERT_TRUE(saveRuns());
    const QList<PluginCall> saves = callsOf(QStringLiteral("libsave"));
    ASSERT_EQ(saves.size(), 1);
    ASSERT_EQ(saves[0].args.size(), 3);
    EXPECT_EQ(saves[0].args[1], QString());
    const QString text = ShowfileLibrary::of(library()).encode();
    // The sync being idle says only that the app's end is finished, so the fake desk's record of
    // what it fetched gets a wait of its own.
    ASSERT_TRUE(pumpUntil([&] { return desk.fetched(QStringLiteral("libsave")).has_value(); }));
    EXPECT_EQ(desk.fetched(QStringLiteral("libsave")), lengthFramed(text.toUtf8()));
}

TEST_F(ShowfileSyncTest, aNewRevisionIsReadMergedAndAgreedOn)
{
    agreedOn(QStringLiteral("R1"));
    const QString showfileCopy = copyWithNotes(QStringLiteral("desk notes"));
    desk.script().payloads.insert(QStringLiteral("library"), libraryReply(QStringLiteral("R2"), showfileCopy));
    // The first list after start-up compares everything; this test is about a later one.
    list(QStringLiteral("R1"));
    // The spy starts after the first list, so only notifications from reading R2 count.
    QSignalSpy notified(showfileSync, &Observable::changed);

    list(QStringLiteral("R2"));
    ASSERT_TRUE(transferEnds());

    // Only the showfile changed since R1, so its notes are taken without asking. The base then
    // becomes the text exactly as it arrived, and the library as it was before the merge is kept
    // in one backup.
    EXPECT_EQ(song->notes, QStringLiteral("desk notes"));
    EXPECT_TRUE(showfileSync->differences().empty());
    EXPECT_EQ(library().showfileBaseID, sf1);
    EXPECT_EQ(library().showfileRevision, QStringLiteral("R2"));
    EXPECT_EQ(library().showfileBase, showfileCopy);
    EXPECT_EQ(sync->showfileRevision(), QStringLiteral("R2"));
    EXPECT_TRUE(logged(LogKind::info).contains(copyRead));
    EXPECT_EQ(backups().filter(QStringLiteral("before showfile changes")).size(), 1);
    EXPECT_GE(notified.count(), 1);

    // Agreed: nothing to save, and the same revision is not read again.
    t.clock.advance(ShowfileSync::saveDelayMs);
    list(QStringLiteral("R2"));
    t.clock.advance(ShowfileSync::saveDelayMs);
    EXPECT_FALSE(showfileSync->isBusy());
    EXPECT_EQ(callsOf(QStringLiteral("library")).size(), 1);
    EXPECT_TRUE(callsOf(QStringLiteral("libsave")).empty());
}

TEST_F(ShowfileSyncTest, aListWithTheKnownRevisionClearsReviewAllAndSavesTheAppsChange)
{
    agreedOn(QStringLiteral("R1"));
    // The notes are written straight into the song, with no call to edits. The list reporting the
    // known revision R1 still leads to a save, and R1 goes along as the revision it builds on.
    song->notes = QStringLiteral("changed in the app");
    // The first list compares everything, which would make every difference the user's to review.
    list(QStringLiteral("R1"));
    EXPECT_FALSE(showfileSync->reviewsAll());
    EXPECT_TRUE(callsOf(QStringLiteral("library")).empty());
    ASSERT_TRUE(saveRuns());
    ASSERT_EQ(callsOf(QStringLiteral("libsave")).size(), 1);
    EXPECT_EQ(callsOf(QStringLiteral("libsave"))[0].args[1], QStringLiteral("R1"));
}

TEST_F(ShowfileSyncTest, afterACompareAllListEvenAChangeOnlyTheShowfileMadeIsReviewed)
{
    agreedOn(QStringLiteral("R1"));
    desk.script().payloads.insert(QStringLiteral("library"),
                                  libraryReply(QStringLiteral("R2"), copyWithNotes(QStringLiteral("desk notes"))));
    // The same one-sided change is merged without asking when a list of R1 came before it. Here R2
    // arrives with the first list, while everything is still being compared, so it becomes a
    // difference and the app keeps its notes. The read uses up that state, which is why
    // reviewsAll() is false afterwards.
    list(QStringLiteral("R2"));
    ASSERT_TRUE(transferEnds());

    EXPECT_EQ(showfileSync->differences().size(), 1u);
    EXPECT_EQ(song->notes, QStringLiteral("app notes"));
    EXPECT_FALSE(showfileSync->reviewsAll());
}

TEST_F(ShowfileSyncTest, aListWithoutARevisionNeitherReadsNorSaves)
{
    agreedOn(QStringLiteral("R1"));
    list(QStringLiteral("R1"));
    t.clock.advance(ShowfileSync::saveDelayMs);
    song->notes = QStringLiteral("changed in the app");

    // Without a revision the app can't tell whether its base still matches the showfile, so even a
    // changed song stays unsaved.
    list(std::nullopt);
    t.clock.advance(ShowfileSync::saveDelayMs);

    EXPECT_FALSE(showfileSync->isBusy());
    EXPECT_TRUE(callsOf(QStringLiteral("library")).empty());
    EXPECT_TRUE(callsOf(QStringLiteral("libsave")).empty());
}

TEST_F(ShowfileSyncTest, anAppChangeIsSavedByRevisionAndAgreedOnWhenTheDeskConfirms)
{
    agreedOn(QStringLiteral("R1"));
    list(QStringLiteral("R1"));
    edits->setNotes(song, QStringLiteral("new notes"));
    ASSERT_TRUE(saveRuns());

    const QList<PluginCall> saves = callsOf(QStringLiteral("libsave"));
    ASSERT_EQ(saves.size(), 1);
    EXPECT_EQ(saves[0].showfileIDs, QStringList{sf1});
    ASSERT_EQ(saves[0].args.size(), 3);
    EXPECT_EQ(saves[0].args[1], QStringLiteral("R1"));
    // The app makes up the new revision and sends it as the third argument, after the one it
    // builds on. The desk's confirmation has to repeat it; that is how the answer is matched to
    // this save.
    const QString newRevision = saves[0].args[2];
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-HJ-NP-Z2-9]{10}$")).match(newRevision).hasMatch());
    // Encoded before the confirmation, because the same text must turn up twice: in the bytes the
    // desk fetched and, once confirmed, as the new base.
    const QString text = ShowfileLibrary::of(library()).encode();
    ASSERT_TRUE(pumpUntil([&] { return desk.fetched(QStringLiteral("libsave")).has_value(); }));
    EXPECT_EQ(desk.fetched(QStringLiteral("libsave")), lengthFramed(text.toUtf8()));

    // A confirmation of another revision is not this save's.
    deskAnswers(QStringLiteral("/bw/lib/saved"), QStringLiteral("OTHER"));
    EXPECT_EQ(library().showfileRevision, QStringLiteral("R1"));
    EXPECT_FALSE(logged(LogKind::info).contains(savedInfo));

    // Only now do revision and base move on. Had they moved when the transfer ended, a save the
    // desk never stored would count as agreed on.
    deskAnswers(QStringLiteral("/bw/lib/saved"), newRevision);
    EXPECT_EQ(library().showfileRevision, newRevision);
    EXPECT_EQ(library().showfileBase, text);
    EXPECT_EQ(sync->showfileRevision(), newRevision);
    EXPECT_TRUE(logged(LogKind::info).contains(savedInfo));

    // Confirmed: the wait ends quietly and the saved copy is not sent again.
    t.clock.advance(ShowfileSync::confirmTimeoutMs + RetryOnce::delay.count());
    EXPECT_TRUE(logged(LogKind::problem).isEmpty());
    EXPECT_EQ(callsOf(QStringLiteral("libsave")).size(), 1);
}

TEST_F(ShowfileSyncTest, aSaveTheDeskNeverConfirmsIsRetriedOnceQuietlyThenGivenUp)
{
    agreedOn(QStringLiteral("R1"));
    list(QStringLiteral("R1"));
    edits->setNotes(song, QStringLiteral("new notes"));
    ASSERT_TRUE(saveRuns());

    // The first missing confirmation logs nothing; it only arms the retry. A problem is logged
    // when the second attempt goes unconfirmed as well.
    t.clock.advance(ShowfileSync::confirmTimeoutMs);
    EXPECT_TRUE(logged(LogKind::problem).isEmpty());
    // Within the minute a list saves nothing.
    list(QStringLiteral("R1"));
    t.clock.advance(ShowfileSync::saveDelayMs);
    EXPECT_EQ(callsOf(QStringLiteral("libsave")).size(), 1);

    // One save delay of the retry's wait has already passed in the step above, so only the rest is
    // added: with 500 ms gone from a minute, 59.5 s remain. The retry then goes through the usual
    // save delay, which saveRuns() supplies.
    t.clock.advance(RetryOnce::delay.count() - ShowfileSync::saveDelayMs);
    ASSERT_TRUE(saveRuns());
    ASSERT_EQ(callsOf(QStringLiteral("libsave")).size(), 2);
    EXPECT_EQ(callsOf(QStringLiteral("libsave"))[1].args[1], QStringLiteral("R1"));
    t.clock.advance(ShowfileSync::confirmTimeoutMs);
    EXPECT_EQ(logged(LogKind::problem), QStringList{notConfirmed});

    // Given up until the user syncs again.
    t.clock.advance(RetryOnce::delay.count());
    list(QStringLiteral("R1"));
    t.clock.advance(ShowfileSync::saveDelayMs);
    EXPECT_EQ(callsOf(QStringLiteral("libsave")).size(), 2);
}

TEST_F(ShowfileSyncTest, aSaveTheDeskNeverCollectsIsRetriedOnceThenGivenUp)
{
    agreedOn(QStringLiteral("R1"));
    list(QStringLiteral("R1"));
    // Set after the list and before the edit, so it is the save's transfer that the desk leaves
    // alone.
    desk.script().transferFault = FakeDesk::TransferFault::neverConnects;
    edits->setNotes(song, QStringLiteral("new notes"));
    // saveRuns() wouldn't do here: it pumps until the transfer ends, and with a desk that never
    // connects that takes the time limit, which only the clock can reach.
    t.clock.advance(ShowfileSync::saveDelayMs);
    ASSERT_TRUE(showfileSync->isBusy());
    t.clock.advance(ShowfileSync::transferTimeoutMs);
    ASSERT_TRUE(transferEnds());
    EXPECT_EQ(
        logged(LogKind::problem),
        QStringList{QStringLiteral("The desk didn't collect the library for the showfile. Trying again in a minute.")});

    // The retry first waits its minute and then starts a normal save delay, so both are added
    // before the second call can be seen. Unlike a missing confirmation, each failed collection is
    // logged.
    t.clock.advance(RetryOnce::delay.count() + ShowfileSync::saveDelayMs);
    ASSERT_EQ(callsOf(QStringLiteral("libsave")).size(), 2);
    t.clock.advance(ShowfileSync::transferTimeoutMs);
    ASSERT_TRUE(transferEnds());
    EXPECT_EQ(logged(LogKind::problem).size(), 2);
    EXPECT_EQ(logged(LogKind::problem).last(),
              QStringLiteral(
                  "The desk didn't collect the library for the showfile again. Press Sync from desk to try again."));
    EXPECT_EQ(library().showfileRevision, QStringLiteral("R1"));
}

TEST_F(ShowfileSyncTest, aStaleAnswerReadsTheShowfilesCopyBeforeSavingAgain)
{
    agreedOn(QStringLiteral("R1"));
    list(QStringLiteral("R1"));
    edits->setNotes(song, QStringLiteral("new notes"));
    ASSERT_TRUE(saveRuns());
    const QString saved = callsOf(QStringLiteral("libsave"))[0].args[2];

    // Someone else saved R5 on the desk; its copy changed nothing the app changed since R1.
    const QString baseText = *library().showfileBase;
    desk.script().payloads.insert(QStringLiteral("library"), libraryReply(QStringLiteral("R5"), baseText));
    // The stale answer starts the read by itself: the call is there at once, with no list in
    // between. Saving again on R1 would only be refused again, so the app first has to reach R5.
    deskAnswers(QStringLiteral("/bw/lib/stale"), QStringLiteral("R5"));

    EXPECT_TRUE(logged(LogKind::info)
                    .contains(QStringLiteral(
                        "The showfile's library was changed somewhere else, so the app is reading it before saving.")));
    EXPECT_EQ(sync->showfileRevision(), QStringLiteral("R5"));
    ASSERT_EQ(callsOf(QStringLiteral("library")).size(), 1);
    ASSERT_TRUE(transferEnds());
    EXPECT_EQ(library().showfileRevision, QStringLiteral("R5"));
    EXPECT_EQ(song->notes, QStringLiteral("new notes"));

    // The stale save's confirmation means nothing now; the app's change goes out on R5.
    deskAnswers(QStringLiteral("/bw/lib/saved"), saved);
    EXPECT_EQ(library().showfileRevision, QStringLiteral("R5"));
    list(QStringLiteral("R5"));
    ASSERT_TRUE(saveRuns());
    const QList<PluginCall> saves = callsOf(QStringLiteral("libsave"));
    ASSERT_EQ(saves.size(), 2);
    EXPECT_EQ(saves[1].args[1], QStringLiteral("R5"));
}

TEST_F(ShowfileSyncTest, aReadThatFailsTwiceIsRetriedOnceAndThenGivenUp)
{
    // The desk never connects to the transfer.
    list(QStringLiteral("R1"));
    ASSERT_TRUE(showfileSync->isBusy());
    t.clock.advance(ShowfileSync::transferTimeoutMs);
    ASSERT_TRUE(transferEnds());
    EXPECT_EQ(logged(LogKind::problem), QStringList{notSentArmed});

    // Lists meanwhile do not read.
    list(QStringLiteral("R1"));
    EXPECT_EQ(callsOf(QStringLiteral("library")).size(), 1);

    // The clock alone brings the second read; no list is needed. After that one fails too, neither
    // more time nor another list starts a third.
    t.clock.advance(RetryOnce::delay.count());
    ASSERT_EQ(callsOf(QStringLiteral("library")).size(), 2);
    t.clock.advance(ShowfileSync::transferTimeoutMs);
    ASSERT_TRUE(transferEnds());
    EXPECT_EQ(logged(LogKind::problem), (QStringList{notSentArmed, notSentGivenUp}));

    t.clock.advance(RetryOnce::delay.count());
    list(QStringLiteral("R1"));
    EXPECT_EQ(callsOf(QStringLiteral("library")).size(), 2);
    EXPECT_FALSE(showfileSync->isBusy());
}

TEST_F(ShowfileSyncTest, aReadWhoseTransferCannotOpenSaysSoOnceAndTheNextListTriesAgain)
{
    agreedOn(QStringLiteral("R1"));
    openOneTransfer(*link);
    {
        // Holds the file descriptors only inside this block. The list must come while it lives,
        // and its end lets the second list open a transfer again. Where descriptors can't be used
        // up, the test is skipped.
        const NoFreeDescriptors none;
        if (!none.available())
            GTEST_SKIP() << NoFreeDescriptors::unavailableBecause();
        list(QStringLiteral("R2"));
    }
    EXPECT_FALSE(showfileSync->isBusy());
    // The desk isn't asked when the transfer can't be opened, since it would have nothing to
    // connect to. No retry is armed either: the next list with the same R2 reads straight away.
    EXPECT_TRUE(callsOf(QStringLiteral("library")).empty());
    const QStringList problems = logged(LogKind::problem);
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0].startsWith(QStringLiteral("Couldn't open a connection for the desk: ")))
        << problems[0].toStdString();

    list(QStringLiteral("R2"));
    EXPECT_EQ(callsOf(QStringLiteral("library")).size(), 1);
}

// Replies a hostile or broken desk might send: each is refused as a whole and changes nothing.
struct BadReply {
    const char *name;
    QByteArray bytes;
    QString why;         // of a reply that does not read in its framing
    bool parses = false; // the framing reads, but the copy does not
};

const QString unreadable = QStringLiteral("The showfile's library from the desk couldn't be read.");

// Adds the parameter to the existing fixture. TestWithParam would bring in a second testing::Test
// base beside the one the fixture already has.
class RefusedReply : public ShowfileSyncTest, public ::testing::WithParamInterface<BadReply> {};

TEST_P(RefusedReply, changesNothingAndSaysWhy)
{
    agreedOn(QStringLiteral("R1"));
    const QString before = *library().showfileBase;
    desk.script().payloads.insert(QStringLiteral("library"), GetParam().bytes);
    list(QStringLiteral("R2"));
    const QString setAside =
        QStringLiteral("Set aside an empty transfer connection from this computer. Still waiting for the desk.");
    if (GetParam().bytes.isEmpty()) {
        // An empty connection of this computer is set aside: it is told only at the time limit.
        ASSERT_TRUE(pumpUntil([&] { return logged(LogKind::problem).contains(setAside); }));
        t.clock.advance(ShowfileSync::transferTimeoutMs);
    }
    ASSERT_TRUE(transferEnds());

    EXPECT_EQ(song->notes, QStringLiteral("app notes"));
    EXPECT_EQ(library().showfileRevision, QStringLiteral("R1"));
    EXPECT_EQ(library().showfileBase, before);
    EXPECT_TRUE(showfileSync->differences().empty());
    EXPECT_TRUE(backups().isEmpty());
    // The two kinds of failure end differently. A reply broken in its framing may have been
    // damaged on the way, so a retry is announced. A copy that arrived whole but can't be read is
    // reported as leaving everything unchanged, with no retry announced.
    const QString problem = GetParam().parses
        ? QStringLiteral("The showfile's library couldn't be read. %1 Nothing was changed.").arg(GetParam().why)
        : GetParam().why + QStringLiteral(" Trying again in a minute.");
    // The set-aside notice appears only for the empty reply. Taking it out lets one expected list,
    // a single problem, serve all cases.
    QStringList problems = logged(LogKind::problem);
    problems.removeAll(setAside);
    EXPECT_EQ(problems, QStringList{problem});
    // A refused revision never reaches a later command line.
    t.clock.advance(ShowfileSync::saveDelayMs);
    EXPECT_TRUE(callsOf(QStringLiteral("libsave")).empty());
}

// The first four fail in the framing: a revision with a quote and a semicolon, a header promising
// 99 bytes before a body of two, a header lacking its middle field, and no bytes at all. The other
// three have a correct header and length and fail only when the body is read as a library.
INSTANTIATE_TEST_SUITE_P(
    Replies, RefusedReply,
    ::testing::Values(
        BadReply{"revisionThatBreaksACommand", libraryReply(QStringLiteral("R2\" ; Delete"), "{}"), unreadable},
        BadReply{"lengthLongerThanTheBody", QByteArray("R2\t\t99\n{}"),
                 QStringLiteral("The showfile's library didn't arrive in full: the connection was cut short.")},
        BadReply{"headerOfTwoFields", QByteArray("R2\t2\n{}"), unreadable},
        BadReply{"nothingAtAll", QByteArray(),
                 QStringLiteral("The desk connected but sent nothing for the showfile's library.")},
        BadReply{"bodyThatIsNoLibrary", libraryReply(QStringLiteral("R2"), "[1, 2"),
                 QStringLiteral("The showfile library is damaged: it isn't JSON."), true},
        BadReply{"libraryOfANewerFormat",
                 libraryReply(QStringLiteral("R2"), "{\"format\":99,\"songs\":[],\"shows\":[]}"),
                 QStringLiteral("The showfile library is from a newer version of the app."), true},
        // Entries name their song by key: which of two songs of one key an entry meant can't be told.
        BadReply{"songsThatShareAKey",
                 libraryReply(QStringLiteral("R2"),
                              "{\"songs\":[{\"key\":\"BWAAAAAA\",\"fields\":{}},{\"key\":\"BWAAAAAA\",\"fields\":{}}],"
                              "\"shows\":[{\"key\":\"1\",\"entries\":[{\"song\":\"BWAAAAAA\"}]}]}"),
                 QStringLiteral("The showfile library is damaged: song 1 and song 2 share the key BWAAAAAA."), true}),
    [](const ::testing::TestParamInfo<BadReply> &info) { return std::string(info.param.name); });

TEST_F(ShowfileSyncTest, bothSidesChangedIsADifferenceThatHoldsSavesAndReadsUntilSettled)
{
    // The agreed copy says "agreed notes", the app "app notes" and the coming copy "desk notes",
    // so both sides differ from the base and neither can win by itself.
    agreedOn(QStringLiteral("R1"), copyWithNotes(QStringLiteral("agreed notes")));
    // Ends the state in which everything is compared, so the difference below comes from the
    // conflict alone. The clock stands still until R2 is read, so the app's own change isn't saved
    // before that.
    list(QStringLiteral("R1"));
    const QString showfileCopy = copyWithNotes(QStringLiteral("desk notes"));
    desk.script().payloads.insert(QStringLiteral("library"), libraryReply(QStringLiteral("R2"), showfileCopy));
    list(QStringLiteral("R2"));
    ASSERT_TRUE(transferEnds());

    ASSERT_EQ(showfileSync->differences().size(), 1u);
    const ShowfileDifference difference = showfileSync->differences()[0];
    EXPECT_EQ(difference.key, song->uid);
    EXPECT_EQ(song->notes, QStringLiteral("app notes"));
    EXPECT_EQ(library().showfileRevision, QStringLiteral("R1"));
    EXPECT_EQ(logged(LogKind::problem),
              QStringList{QStringLiteral("1 songs or shows differ between the app and the showfile. Review them in "
                                         "the Song Library. Nothing goes to the showfile until you do.")});
    EXPECT_EQ(backups().size(), 1);

    // Held: no save of app edits, no read of a newer revision.
    edits->setNotes(song, QStringLiteral("more app notes"));
    t.clock.advance(ShowfileSync::saveDelayMs);
    list(QStringLiteral("R3"));
    t.clock.advance(ShowfileSync::saveDelayMs);
    EXPECT_TRUE(callsOf(QStringLiteral("libsave")).empty());
    EXPECT_EQ(callsOf(QStringLiteral("library")).size(), 1);

    // Keeping the app's side agrees on the copy read then; the result goes to the showfile on that revision
    // once the desk reports it again.
    QSignalSpy notified(showfileSync, &Observable::changed);
    // False keeps the app's side. The base moves to the copy read as R2, and the notes edited
    // during the hold now differ from it, which is what makes the save on R2 due. R3 was never
    // read, so it plays no part.
    showfileSync->settle(difference, false);
    EXPECT_TRUE(showfileSync->differences().empty());
    EXPECT_EQ(notified.count(), 1);
    EXPECT_EQ(library().showfileRevision, QStringLiteral("R2"));
    EXPECT_EQ(library().showfileBase, showfileCopy);
    EXPECT_EQ(song->notes, QStringLiteral("more app notes"));
    ASSERT_TRUE(saveRuns());
    const QList<PluginCall> saves = callsOf(QStringLiteral("libsave"));
    ASSERT_EQ(saves.size(), 1);
    EXPECT_EQ(saves[0].args[1], QStringLiteral("R2"));
}

TEST_F(ShowfileSyncTest, takingTheShowfilesSideLeavesNothingToSave)
{
    agreedOn(QStringLiteral("R1"), copyWithNotes(QStringLiteral("agreed notes")));
    list(QStringLiteral("R1"));
    const QString showfileCopy = copyWithNotes(QStringLiteral("desk notes"));
    desk.script().payloads.insert(QStringLiteral("library"), libraryReply(QStringLiteral("R2"), showfileCopy));
    list(QStringLiteral("R2"));
    ASSERT_TRUE(transferEnds());
    ASSERT_EQ(showfileSync->differences().size(), 1u);

    // True takes the showfile's side. The song then equals the copy agreed on as R2, so the save
    // delay passes with nothing to send.
    showfileSync->settle(showfileSync->differences()[0], true);
    EXPECT_EQ(song->notes, QStringLiteral("desk notes"));
    EXPECT_EQ(library().showfileRevision, QStringLiteral("R2"));
    t.clock.advance(ShowfileSync::saveDelayMs);
    EXPECT_FALSE(showfileSync->isBusy());
    EXPECT_TRUE(callsOf(QStringLiteral("libsave")).empty());
}

TEST_F(ShowfileSyncTest, settlingWhileAnotherLibraryIsActiveSavesTheDesksLibraryAndKeepsTheOthersUndo)
{
    agreedOn(QStringLiteral("R1"), copyWithNotes(QStringLiteral("agreed notes")));
    list(QStringLiteral("R1"));
    desk.script().payloads.insert(QStringLiteral("library"),
                                  libraryReply(QStringLiteral("R2"), copyWithNotes(QStringLiteral("desk notes"))));
    list(QStringLiteral("R2"));
    ASSERT_TRUE(transferEnds());
    ASSERT_EQ(showfileSync->differences().size(), 1u);
    // Kept before the switch, because afterwards store->active() is the other library.
    const LibraryPtr deskLibrary = store->active();
    t.clock.advance(500);
    anotherActiveWithAnEdit();

    showfileSync->settle(showfileSync->differences()[0], true);
    EXPECT_EQ(song->notes, QStringLiteral("desk notes"));
    EXPECT_TRUE(store->canUndo());
    t.clock.advance(500);
    // The desk's library isn't active here, so its own file is the proof that settling wrote the
    // library the difference belongs to, with both the notes and the new revision.
    const QByteArray saved = ownFile(*deskLibrary);
    EXPECT_TRUE(saved.contains("desk notes"));
    EXPECT_TRUE(saved.contains("R2"));
}

TEST_F(ShowfileSyncTest, aCopyTakenAfterAnotherLibraryBecameActiveIsSavedWithTheLibraryItWasReadFor)
{
    agreedOn(QStringLiteral("R1"));
    list(QStringLiteral("R1"));
    desk.script().payloads.insert(QStringLiteral("library"),
                                  libraryReply(QStringLiteral("R2"), copyWithNotes(QStringLiteral("desk notes"))));
    const LibraryPtr deskLibrary = store->active();
    list(QStringLiteral("R2"));
    // The read must be open before the other library takes over. Nothing is pumped between here
    // and the switch by the test itself, so the copy is taken only after the active library has
    // changed.
    ASSERT_TRUE(showfileSync->isBusy());
    t.clock.advance(500);
    anotherActiveWithAnEdit(); // while the copy is on its way

    ASSERT_TRUE(transferEnds());
    EXPECT_EQ(song->notes, QStringLiteral("desk notes"));
    EXPECT_TRUE(logged(LogKind::info).contains(copyRead));
    EXPECT_TRUE(store->canUndo());
    t.clock.advance(500);
    const QByteArray saved = ownFile(*deskLibrary);
    EXPECT_TRUE(saved.contains("desk notes"));
    EXPECT_TRUE(saved.contains("R2"));
}

// The library the copy was read for is replaced from a file, or deleted, while the copy is on its way: what
// arrives belongs to no library here any more. Nothing is said to be taken, and the library here now keeps its
// own content and its save.
TEST_F(ShowfileSyncTest, aCopyForALibraryReplacedOrDeletedOnTheWayIsNotTaken)
{
    // Replacing comes first because the round for deletion ends the test with its return; the
    // other way round, the replacement would never run.
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted" : "replaced");
        // Both rounds look for the absence of a log line, so the second starts without the entries
        // of the first.
        link->clearLog();
        agreedOn(QStringLiteral("R1"));
        list(QStringLiteral("R1"));
        desk.script().payloads.insert(QStringLiteral("library"),
                                      libraryReply(QStringLiteral("R2"), copyWithNotes(QStringLiteral("desk notes"))));
        const LibraryPtr readFor = store->active();
        list(QStringLiteral("R2"));
        ASSERT_TRUE(showfileSync->isBusy());

        LibraryPtr here;
        if (deleted) {
            here = store->create(QStringLiteral("Other"));
            ASSERT_TRUE(store->deleteLibrary(readFor));
        } else {
            // The new library has the same ID and showfile as the one the copy was read for, so
            // comparing IDs can't tell them apart. The copy still must not go into it.
            here = std::make_shared<SongLibrary>(QStringLiteral("From a file"), QStringList{sf1}, readFor->libraryID);
            ASSERT_EQ(store->importLibrary(here, false, readFor).problem, std::nullopt);
        }
        // Taken after the replacement or deletion, so a backup made by that step isn't blamed on
        // the arriving copy.
        const QStringList backupsBefore = backups();

        ASSERT_TRUE(transferEnds());
        EXPECT_FALSE(logged(LogKind::info).contains(copyRead));
        EXPECT_EQ(backups(), backupsBefore);
        t.clock.advance(600);
        const QByteArray saved = ownFile(*here);
        EXPECT_FALSE(saved.contains("desk notes"));
        // Finding the name shows that the file was really written. Without this check, a missing
        // file would pass the one above.
        EXPECT_TRUE(saved.contains(here->name.toUtf8()));
        if (deleted)
            return;

        // The next list reads the copy again, for the library here now.
        store->select(here);
        // The song from SetUp() went with the replaced library, and copyWithNotes() needs a first
        // song in the library that is active now.
        song = appSong(QStringLiteral("Alpha"));
        t.clock.advance(600);
    }
}

TEST_F(ShowfileSyncTest, aLinkedShowfileWhoseCopyWasEmptiedGetsTheAppsCopyAgain)
{
    agreedOn(QStringLiteral("R1"));
    list(QStringLiteral("R1"));
    t.clock.advance(ShowfileSync::saveDelayMs);
    desk.script().payloads.insert(QStringLiteral("library"), libraryReply(QString(), QString()));

    // An empty revision is a report like any other: it differs from R1, so the copy is read. Its
    // empty reply clears revision and base, and without a base the app's whole copy is due again.
    list(QString());
    ASSERT_EQ(callsOf(QStringLiteral("library")).size(), 1);
    ASSERT_TRUE(transferEnds());
    EXPECT_EQ(library().showfileRevision, QString());
    EXPECT_FALSE(library().showfileBase.has_value());

    ASSERT_TRUE(saveRuns());
    const QList<PluginCall> saves = callsOf(QStringLiteral("libsave"));
    ASSERT_EQ(saves.size(), 1);
    ASSERT_EQ(saves[0].args.size(), 3);
    EXPECT_EQ(saves[0].args[1], QString());
    ASSERT_TRUE(pumpUntil([&] { return desk.fetched(QStringLiteral("libsave")).has_value(); }));
    EXPECT_EQ(desk.fetched(QStringLiteral("libsave")), lengthFramed(ShowfileLibrary::of(library()).encode().toUtf8()));

    // Not read again while the desk saves it.
    list(QString());
    EXPECT_EQ(callsOf(QStringLiteral("library")).size(), 1);
}

TEST_F(ShowfileSyncTest, closingShowModeSavesWhatChangedMeanwhileAndOpeningItDoesNot)
{
    agreedOn(QStringLiteral("R1"));
    list(QStringLiteral("R1"));
    t.clock.advance(ShowfileSync::saveDelayMs);

    sync->setInShowMode(true);
    // Lets anything queued by the change of mode run before the edit, so the edit is made with
    // show mode fully on.
    pumpOnce();
    edits->setNotes(song, QStringLiteral("changed during the show"));
    t.clock.advance(ShowfileSync::saveDelayMs);
    EXPECT_FALSE(showfileSync->isBusy());
    EXPECT_TRUE(callsOf(QStringLiteral("libsave")).empty());

    // Leaving show mode is enough to bring the save about; neither another edit nor a list
    // follows.
    sync->setInShowMode(false);
    pumpOnce();
    ASSERT_TRUE(saveRuns());
    EXPECT_EQ(callsOf(QStringLiteral("libsave")).size(), 1);
}

TEST_F(ShowfileSyncTest, aShowfileOfAnotherLibraryIsNeitherReadNorSaved)
{
    const LibraryPtr ours = store->active();
    const LibraryPtr other = store->create(QStringLiteral("Other"));
    // Ties the showfile SF2 to the other library. When the desk then reports SF2 while ours is
    // active, the sync has no library to work on, and both a changed song and an unknown revision
    // leave it idle.
    other->deskIDs = {QStringLiteral("SF2")};
    store->select(ours);
    hello(QStringLiteral("SF2"));
    EXPECT_EQ(showfileSync->library(), nullptr);

    song->notes = QStringLiteral("changed in the app");
    list(QStringLiteral("R9"));
    t.clock.advance(ShowfileSync::saveDelayMs);
    EXPECT_TRUE(callsOf(QStringLiteral("library")).empty());
    EXPECT_TRUE(callsOf(QStringLiteral("libsave")).empty());
}

TEST_F(ShowfileSyncTest, disposedItGivesEverythingBackAndTakesNoMoreLists)
{
    list(QStringLiteral("R1"));
    EXPECT_EQ(callsOf(QStringLiteral("library")).size(), 1);
    // The callbacks have to be set at this point, or finding them empty after dispose() would
    // prove nothing.
    ASSERT_TRUE(sync->onLibrarySaved);
    ASSERT_TRUE(sync->onLibraryStale);

    // Disposed with its read open: the transfer ends with nobody to call.
    ASSERT_TRUE(showfileSync->isBusy());
    showfileSync->dispose();
    EXPECT_FALSE(showfileSync->isBusy());
    // Long enough for the open read to reach its time limit and for a retry to follow. Either
    // would log a problem or ask the desk again if dispose() had left a timer running.
    t.clock.advance(ShowfileSync::transferTimeoutMs + RetryOnce::delay.count());
    pumpOnce();
    EXPECT_TRUE(logged(LogKind::problem).isEmpty());
    EXPECT_FALSE(sync->onLibrarySaved);
    EXPECT_FALSE(sync->onLibraryStale);
    list(QStringLiteral("R2"));
    EXPECT_EQ(callsOf(QStringLiteral("library")).size(), 1);
}

// A desk start at the edge of what a timecode can show, and the start the app keeps of it.
struct DeskStartCase {
    const char *name;
    double deskStart; // seconds, sent to the millisecond
    std::optional<double> kept;
};

class ShowfileSyncDeskStart : public ShowfileSyncTest, public testing::WithParamInterface<DeskStartCase> {};

// The copy of a library holding the desk's start is saved once at most, and the copy agreed on is never sent
// again while nothing changes: the start the app keeps is one its own copy reads back.
TEST_P(ShowfileSyncDeskStart, isSavedAtMostOnceAndThenNotAgain)
{
    agreedOn(QStringLiteral("r1"));
    const DeskSong late{QStringLiteral("D1"), QStringLiteral("Late"), 120, 1, 101, 101, GetParam().deskStart};
    deskList({late});
    // Every round plays a full cycle: the save delay, the transfer, the confirmation and a list
    // with the revision now known. A start that changed each time it was written and read back
    // would cause a save per round, up to five, where one is the limit.
    for (int round = 0; round < 5; ++round) {
        const qsizetype before = callsOf(QStringLiteral("libsave")).size();
        t.clock.advance(ShowfileSync::saveDelayMs);
        if (showfileSync->isBusy()) {
            ASSERT_TRUE(transferEnds());
        }
        const QList<PluginCall> saves = callsOf(QStringLiteral("libsave"));
        // Confirms only a save made in this round; answering an older one again would say nothing
        // about the present copy.
        if (saves.size() > before) {
            ASSERT_EQ(saves.back().args.size(), 3);
            deskAnswers(QStringLiteral("/bw/lib/saved"), saves.back().args[2]);
        }
        deskList({late}, sync->showfileRevision().value_or(QString()));
    }
    EXPECT_LE(callsOf(QStringLiteral("libsave")).size(), 1);

    const SongPtr song = library().song(QStringLiteral("D1"));
    ASSERT_TRUE(song);
    ASSERT_EQ(song->timecodeStart.has_value(), GetParam().kept.has_value());
    if (GetParam().kept) {
        // Compared as timecode at the library's frame rate, because the desk sends milliseconds:
        // 86399.967 and 86399 + 29/30 are different doubles but the same frame.
        EXPECT_TRUE(Timecode::same(library().timecodeFps, *song->timecodeStart, *GetParam().kept));
    }
    EXPECT_EQ(song->timecodeOnDesk, GetParam().kept.has_value());
}

// A day has 86400 seconds, and a start that reaches it is not kept. At 30 frames a second, 0.999 s
// is 29.97 frames and rounds to 30, which is the full day, so that start is dropped too. 0.967 s
// is 29.01 frames and rounds to 29, the last frame that fits.
INSTANTIATE_TEST_SUITE_P(
    Starts, ShowfileSyncDeskStart,
    testing::Values(DeskStartCase{"pastADay", 90000.0, std::nullopt}, DeskStartCase{"aDay", 86400.0, std::nullopt},
                    DeskStartCase{"theLastMillisecondRoundsToADay", 86399.999, std::nullopt},
                    DeskStartCase{"theLastFrame", 86399.967, 86399.0 + 29.0 / 30}, DeskStartCase{"zero", 0.0, 0.0}),
    [](const testing::TestParamInfo<DeskStartCase> &info) { return std::string(info.param.name); });

TEST_F(ShowfileSyncTest, theTextAgreedOnIsNotSavedAgainEvenWhenItNoLongerReadsAsTheSameCopy)
{
    // A song ID the copy's reader refuses: the base the app agreed on then reads as no base at all.
    song->uid = QStringLiteral("not an ID");
    agreedOn(QStringLiteral("R1"));
    list(QStringLiteral("R1"));
    t.clock.advance(ShowfileSync::saveDelayMs);
    // The library still encodes to the very text stored as the base, and that equality is enough.
    // If only the parsed copies were compared, the unreadable base would look like a change and be
    // sent again with each list.
    EXPECT_FALSE(showfileSync->saveIfChanged());
    EXPECT_TRUE(callsOf(QStringLiteral("libsave")).empty());
}

TEST(ShowfileSyncRevision, isTenCharactersOfTheUnambiguousAlphabet)
{
    const QRegularExpression form(QStringLiteral("^[ABCDEFGHJKLMNPQRSTUVWXYZ23456789]{10}$"));
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString revision = ShowfileSync::newRevision();
        EXPECT_TRUE(form.match(revision).hasMatch()) << revision.toStdString();
        seen.insert(revision);
    }
    // Asks only that the revisions aren't all the same. Demanding 50 different ones would turn a
    // chance repeat into a failure.
    EXPECT_GT(seen.size(), 1);
}

} // namespace
