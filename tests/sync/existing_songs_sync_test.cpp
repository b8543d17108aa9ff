/*
 * Drives ExistingSongsSync against a fake desk, from the first hello to the outcome of a
 * conversion. The usual path is scanNow, which stores a scan, then plan, which builds a plan from
 * it, then convertAndCollect, which waits until the desk has fetched the payload, and last
 * converted, which delivers the outcome. Transfers progress as events are pumped and timeouts
 * follow the fixture's clock, so the tests pump until a condition holds and advance the clock by
 * hand. The rest cover refusals, timeouts and errors on that path, the status texts and the
 * release of the callbacks.
 */
#include "desk/transfer_framing.h"
#include "library/desk_ids.h"
#include "support/named_rows.h"
#include "support/song_uid_sources.h"
#include "sync/existing_songs_sync.h"
#include "sync/setup_plans.h"

#include "sync/song_edits_fixture.h"

#include <QMap>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each verb serves twice: as the key for the fake desk's transfer data and as the verb expected in
// the calls it receives.
const QString scanVerb = QStringLiteral("scanshow");
const QString convertVerb = QStringLiteral("convert");

// The existing-songs sync over the song edits' fixture: the desk's replies go to the desk sync directly, while
// the scan and the conversion travel over loopback with the fake desk.
class ExistingSongsSyncTest : public SongEditsTest {
protected:
    void SetUp() override
    {
        SongEditsTest::SetUp();
        // What the fake desk answers a hello with, so a hello sent by the sync keeps the desk on this showfile.
        desk.script().hello.showfileLibraryID = sf1;
    }

    // Holds the two songs the tests below count on, Opener with the tempo text 128.4 and Ballad.
    // It is read anew on each call, so a test can edit its copy with replace().
    static QString goldenScan() { return QString::fromUtf8(testData(QStringLiteral("scan/showfile.scan"))); }

    // The desk answers the next scan with this text, framed by its length.
    void deskScans(const QString &text) { desk.script().payloads.insert(scanVerb, lengthFramed(text.toUtf8())); }

    // Scans the desk and waits for the answer.
    void scanNow(const QString &text = goldenScan())
    {
        deskScans(text);
        // A failed ASSERT leaves this helper and not the calling test, which then goes on with
        // whatever scan is held. The wait ends with the scan, whether or not its text could be
        // read.
        ASSERT_TRUE(existing->requestScan());
        ASSERT_TRUE(pumpUntil([&] { return !existing->scanning(); }));
    }

    // Reads the scan, the library and the numbers at the moment of the call, so a plan made before
    // songs are added can differ from one made after. Without a scan it works from an empty one.
    [[nodiscard]] ExistingSongPlan plan() const
    {
        return ExistingSongPlan::make(existing->scan().value_or(ShowScan()), {}, existing->librarySongs(),
                                      existing->songNumbers(), {});
    }

    // Starts a conversion of the held scan and waits until the desk has collected it.
    [[nodiscard]] QString convertAndCollect()
    {
        const ExistingSongPlan p = plan();
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void. A refusal, a
        // payload that isn't fetched and a broken frame all come back as an empty string, so
        // callers check for that first.
        EXPECT_TRUE(p.problems.isEmpty()) << p.problems.join(u'\n').toStdString();
        if (!existing->convert(p))
            return {};
        EXPECT_EQ(existing->status(), QStringLiteral("Converting…"));
        if (!pumpUntil([&] { return desk.fetched(convertVerb).has_value(); }))
            return {};
        return QString::fromUtf8(readLengthFramed(*desk.fetched(convertVerb)).value_or(QByteArray()));
    }

    // Stands in for the desk's answer. Until it arrives the conversion counts as running, even
    // though the payload has been collected.
    void converted(int made, int moves, int deleted, const QString &word)
    {
        sync->handle(OscMessage(QStringLiteral("/bw/converted"),
                                {OscInt{made}, OscInt{moves}, OscInt{deleted}, OscString{word}}));
    }

    [[nodiscard]] SongPtr songNamed(const QString &name) const
    {
        for (const SongPtr &song : library().songs) {
            if (song->name == name)
                return song;
        }
        return nullptr;
    }

    // The payload's song line for the found song with that name: "S", uid, number, BPM, sequence, page, name.
    [[nodiscard]] static QStringList payloadSong(const QString &payload, const QString &name)
    {
        for (const QString &line : payload.split(u'\n')) {
            const QStringList fields = line.split(u'\t');
            if (fields.value(0) == QStringLiteral("S") && fields.last() == name)
                return fields;
        }
        return {};
    }
    // Empty when the payload has no such song, since value() on an empty list gives an empty
    // string.
    [[nodiscard]] static QString payloadUid(const QString &payload, const QString &name)
    {
        return payloadSong(payload, name).value(1);
    }
};

// --- Problems -------------------------------------------------------------------------------------------------

TEST_F(ExistingSongsSyncTest, problemNamesTheFirstThingInTheWay)
{
    EXPECT_EQ(existing->problem(), QStringLiteral("Waiting for the desk to say which showfile it's running."));
    EXPECT_EQ(existing->deskLine(), std::nullopt);

    deskRunsOurShowfile(QStringLiteral("0.4.131"));
    EXPECT_EQ(existing->problem(), QStringLiteral("The desk plugin is 0.4.131. Scanning needs 0.4.132 or later."));
    EXPECT_FALSE(existing->requestScan());

    hello(sf1, QStringLiteral("0.4.132"));
    EXPECT_EQ(existing->problem(), std::nullopt);

    sync->setInShowMode(true);
    EXPECT_EQ(existing->problem(), QStringLiteral("The showfile isn't changed while Show Mode is open."));

    // Show Mode is still on here, so the paused link outranks it.
    link->pause();
    EXPECT_EQ(existing->problem(), QStringLiteral("The desk link is paused."));
    EXPECT_EQ(existing->convertProblem(), QStringLiteral("The desk link is paused."));
}

TEST_F(NoAddressSongEditsTest, withoutASenderTheDeskCannotBeScanned)
{
    library().deskIDs = {sf1};
    hello(sf1);
    EXPECT_EQ(existing->problem(), QStringLiteral("Not connected to the desk."));
    EXPECT_FALSE(existing->requestScan());
}

TEST_F(ExistingSongsSyncTest, deskLineAndNumbersFollowTheShowfilesOwner)
{
    // No library has claimed sf1 yet. The sync then has no library to name, yet converting is
    // allowed, because the conversion itself makes the link.
    hello(sf1);
    EXPECT_EQ(existing->deskLine(), QStringLiteral("Desk: a showfile that isn't linked to a library yet."));
    EXPECT_TRUE(existing->linksOnConvert());
    EXPECT_EQ(existing->library(), nullptr);
    EXPECT_EQ(existing->convertProblem(), std::nullopt);

    library().deskIDs = {sf1};
    library().setSongNumbers({201, 299, 300, 50});
    EXPECT_EQ(existing->deskLine(), QStringLiteral("Desk: %1's showfile.").arg(library().name));
    EXPECT_FALSE(existing->linksOnConvert());
    EXPECT_EQ(existing->library(), store->active());
    EXPECT_EQ(existing->songNumbers(), (SongNumbers{201, 299, 300, 50}));
}

TEST_F(ExistingSongsSyncTest, aShowfileOfAnotherLibraryMustBeConvertedThere)
{
    const LibraryPtr first = store->active();
    first->deskIDs = {sf1};
    // Creating a library also makes it the active one, so sf1 now belongs to a library that isn't
    // active.
    store->create(QStringLiteral("Second band"));
    hello(sf1);
    EXPECT_EQ(existing->otherLibrary(), first);
    EXPECT_EQ(existing->library(), nullptr);
    EXPECT_EQ(existing->convertProblem(), QStringLiteral("Switch to %1 to convert these songs.").arg(first->name));
}

TEST_F(ExistingSongsSyncTest, libraryNamesAreTheOwnersSongsNotMarkedOnTheDesk)
{
    deskRunsOurShowfile();
    deskSong(QStringLiteral("BWAAAAAA"), QStringLiteral("On desk"));
    appSong(QStringLiteral("Ballad"));
    appSong(QStringLiteral("Encore"));
    EXPECT_EQ(existing->libraryNames(), (QStringList{QStringLiteral("Ballad"), QStringLiteral("Encore")}));
}

// --- Scanning -------------------------------------------------------------------------------------------------

TEST_F(ExistingSongsSyncTest, aScanAsksTheDesksShowfileAndKeepsWhatArrived)
{
    deskRunsOurShowfile();
    QSignalSpy changes(existing, &Observable::changed);
    scanNow();

    ASSERT_TRUE(existing->scan().has_value());
    EXPECT_EQ(existing->scan(), ShowScan::parse(goldenScan()));
    // The raw text is kept beside the parsed scan because a conversion sends the checksum of
    // exactly this text.
    EXPECT_EQ(existing->scanText(), goldenScan());
    EXPECT_EQ(existing->scannedShowfileID(), sf1);
    EXPECT_EQ(existing->scannedAt(), t.clock.now());
    EXPECT_GE(changes.count(), 2); // scanning, then the scan

    const QList<PluginCall> calls = sentCalls();
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.last().verb, scanVerb);
    EXPECT_EQ(calls.last().showfileIDs, QStringList{sf1});
}

TEST_F(ExistingSongsSyncTest, aSecondScanWaitsForTheFirst)
{
    deskRunsOurShowfile();
    deskScans(goldenScan());
    ASSERT_TRUE(existing->requestScan());
    EXPECT_TRUE(existing->scanning());
    EXPECT_FALSE(existing->requestScan());
    ASSERT_TRUE(pumpUntil([&] { return !existing->scanning(); }));
}

TEST_F(ExistingSongsSyncTest, aScanThatDoesNotArriveWholeIsLoggedAndKeepsThePreviousOne)
{
    deskRunsOurShowfile();
    scanNow();
    const std::optional<ShowScan> previous = existing->scan();

    // One byte short of its length line.
    QByteArray shortBody = lengthFramed(goldenScan().toUtf8());
    shortBody.chop(1);
    // deskScans would frame the text with its right length, so the damaged body goes in directly.
    desk.script().payloads.insert(scanVerb, shortBody);
    ASSERT_TRUE(existing->requestScan());
    ASSERT_TRUE(pumpUntil([&] { return !existing->scanning(); }));
    EXPECT_EQ(existing->scan(), previous);
    const QString cutShort =
        QStringLiteral("The scan didn't arrive in full: the connection was cut short. Scan again.");
    EXPECT_EQ(logged(LogKind::problem), QStringList{cutShort});
    EXPECT_EQ(existing->scanProblem(), cutShort);

    // A whole body without its "V" line.
    scanNow(QStringLiteral("Q\t1\tOpener\n"));
    // This body is framed correctly and fails in the parser instead. Either way the earlier scan
    // stays in place.
    EXPECT_EQ(existing->scan(), previous);
    const QString unreadable = QStringLiteral("The scan from the desk couldn't be read. Scan again.");
    EXPECT_EQ(logged(LogKind::problem), (QStringList{cutShort, unreadable}));
    EXPECT_EQ(existing->scanProblem(), unreadable);
}

TEST_F(ExistingSongsSyncTest, aDeskThatNeverConnectsEndsTheScanAfterThirtySeconds)
{
    deskRunsOurShowfile();
    desk.script().transferFault = FakeDesk::TransferFault::neverConnects;
    deskScans(goldenScan());
    ASSERT_TRUE(existing->requestScan());
    // The command has to reach the desk before the clock moves, so that the wait for its
    // connection is already running.
    ASSERT_TRUE(pumpUntil([&] { return !desk.commands().isEmpty(); }));
    // One millisecond short of the limit, then the last one: pumping in between gives an early
    // timeout the chance to show itself.
    t.clock.advance(ExistingSongsSync::timeoutMs - 1);
    pumpOnce();
    EXPECT_TRUE(existing->scanning());
    t.clock.advance(1);
    ASSERT_TRUE(pumpUntil([&] { return !existing->scanning(); }));
    EXPECT_EQ(existing->scan(), std::nullopt);
    EXPECT_TRUE(
        logged(LogKind::problem)
            .contains(QStringLiteral("The desk didn't send the scan: it didn't connect within 30 s. Scan again.")));
}

TEST_F(ExistingSongsSyncTest, aScanOfAnotherShowfileMustBeTakenAgain)
{
    deskRunsOurShowfile();
    scanNow();
    EXPECT_EQ(existing->convertProblem(), std::nullopt);
    // A scan is tied to the showfile it was taken from. Its numbers mean nothing in SF2, so
    // converting is blocked until a new scan.
    hello(QStringLiteral("SF2"));
    EXPECT_EQ(existing->convertProblem(), QStringLiteral("The desk is running another showfile now. Scan again."));
}

// --- Converting -----------------------------------------------------------------------------------------------

TEST_F(ExistingSongsSyncTest, convertingALinkedShowfileMatchesOnlySongsNotOnTheDesk)
{
    deskRunsOurShowfile();
    const SongPtr opener = deskSong(QStringLiteral("BWAAAAAA"), QStringLiteral("Opener"));
    const SongPtr ballad = appSong(QStringLiteral("BALLAD"), 0);
    scanNow();

    const QString payload = convertAndCollect();
    ASSERT_FALSE(payload.isEmpty());
    EXPECT_TRUE(existing->converting());
    // The showfile was linked before, so no hello has to follow the outcome.
    EXPECT_FALSE(existing->helloAfterConvert());

    // The Opener on the desk is never taken: a new library song stands for the found one, with its old BPM.
    ASSERT_EQ(library().songs.size(), 3u);
    const SongPtr made = library().songs.back();
    EXPECT_EQ(made->name, QStringLiteral("Opener"));
    EXPECT_NE(made->uid, opener->uid);
    EXPECT_EQ(made->bpm, 128);
    EXPECT_EQ(payloadUid(payload, QStringLiteral("Opener")), made->uid);
    // The Ballad not on the desk is, and without a BPM of its own it goes as 120.
    EXPECT_EQ(payloadUid(payload, QStringLiteral("Ballad")), ballad->uid);
    EXPECT_EQ(payloadSong(payload, QStringLiteral("Ballad")).value(3), QStringLiteral("120"));
    // 120 goes to the desk alone; the library song stays without a tempo.
    EXPECT_EQ(ballad->bpm, 0);
    EXPECT_TRUE(payload.startsWith(QStringLiteral("X\t") + DeskSetup::checksumOf(goldenScan()) + u'\n'));

    const QList<PluginCall> calls = sentCalls();
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.last().verb, convertVerb);
    EXPECT_EQ(calls.last().showfileIDs, QStringList{sf1});

    converted(2, 5, 1, QStringLiteral("done"));
    EXPECT_FALSE(existing->converting());
    EXPECT_EQ(existing->status(), QStringLiteral("Converted: 2 songs made, 5 moves, 1 old macros deleted."));
    // After a conversion the numbers on the desk have changed, so the scan, its text and its
    // showfile are dropped and a new scan is needed. The time of the last one stays.
    EXPECT_EQ(existing->scan(), std::nullopt);
    EXPECT_EQ(existing->scanText(), std::nullopt);
    EXPECT_EQ(existing->scannedShowfileID(), std::nullopt);
    EXPECT_TRUE(existing->scannedAt().has_value());
}

// Found songs the library doesn't hold are made under IDs no song of the store holds, even from a source that
// keeps giving the IDs of songs here and in another library.
TEST_F(ExistingSongsSyncTest, songsMadeForFoundOnesGetIDsNoSongOfTheStoreHolds)
{
    deskRunsOurShowfile();
    // IDs 0 and 1 are both taken, one here and one in another library, and they are what the
    // source below is built to give.
    const QString heldHere = SongUidDraw::idOf(0);
    const QString heldElsewhere = SongUidDraw::idOf(1);
    appSong(QStringLiteral("Held here"))->uid = heldHere;
    const LibraryPtr ours = store->active();
    store->create(QStringLiteral("Other band"))
        ->songs.push_back(std::make_shared<Song>(QStringLiteral("Held elsewhere"), t.clock.now(), 0, heldElsewhere));
    // Creating the other library switched to it, and the conversion must run in the one that owns
    // the showfile.
    store->select(ours);
    RepeatingUidSource source({0, 1});
    store->setSongUidSource(source);
    scanNow();

    const QString payload = convertAndCollect();
    // The source is a local of this test, so the store gets the system one back before it goes.
    // Doing so ahead of the ASSERT covers an early exit as well.
    store->setSongUidSource(SongUidSource::system());
    ASSERT_FALSE(payload.isEmpty());
    EXPECT_GT(source.given(), 0u) << "drawn by the store's draw";
    const QStringList uids = {payloadUid(payload, QStringLiteral("Opener")),
                              payloadUid(payload, QStringLiteral("Ballad"))};
    for (const QString &uid : uids) {
        EXPECT_TRUE(isValidSongID(uid)) << uid.toStdString();
        EXPECT_NE(uid, heldHere);
        EXPECT_NE(uid, heldElsewhere);
    }
    EXPECT_NE(uids[0], uids[1]);
    ASSERT_TRUE(songNamed(QStringLiteral("Opener")));
    EXPECT_EQ(songNamed(QStringLiteral("Opener"))->uid, uids[0]);
}

// Songs of the library not on the desk keep their numbers through a conversion, so the scan proposes none of them:
// after the desk has made the found songs at the numbers sent and listed them, no two songs share a number.
TEST_F(ExistingSongsSyncTest, convertedSongsTakeNoNumberThatALibrarySongKeeps)
{
    deskRunsOurShowfile();
    scanNow();
    // Planned while no library song has a number, this shows which numbers the found songs would
    // get by default. The next lines give the first two to unrelated songs, which forces the plan
    // in convertAndCollect to choose others.
    const ExistingSongPlan unheld = plan();
    ASSERT_GE(unheld.songs.size(), 2);
    // App-only songs of other names hold the first two numbers the scan gave.
    const SongPtr first = appSong(QStringLiteral("Kept first"));
    first->songNumber = int(unheld.songs[0].number);
    const SongPtr second = appSong(QStringLiteral("Kept second"));
    second->songNumber = int(unheld.songs[1].number);

    const QString payload = convertAndCollect();
    ASSERT_FALSE(payload.isEmpty());
    QList<DeskSong> made;
    // Plays the desk's part: each S line of the payload becomes the song that the desk would list
    // back, under the uid, number, tempo and sequence it was sent.
    for (const QString &line : payload.split(u'\n')) {
        const QStringList fields = line.split(u'\t');
        if (fields.value(0) == QStringLiteral("S"))
            made.append(DeskSong{fields[1], fields[6], fields[3].toInt(), fields[2].toInt(), fields[4].toInt(),
                                 100 + fields[2].toInt(), std::nullopt});
    }
    ASSERT_EQ(made.size(), unheld.songs.size());
    converted(int(made.size()), 0, 0, QStringLiteral("done"));
    deskList(made);

    // Collects the names under each number, so a clash shows as a list of two and the failure
    // names both songs. Songs without a number can't clash and are skipped.
    QMap<int, QStringList> byNumber;
    for (const SongPtr &song : library().songs) {
        if (song->songNumber)
            byNumber[*song->songNumber] << song->name;
    }
    for (auto it = byNumber.cbegin(); it != byNumber.cend(); ++it)
        EXPECT_EQ(it.value().size(), 1) << it.key() << ": " << it.value().join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(first->songNumber, unheld.songs[0].number);
    EXPECT_EQ(second->songNumber, unheld.songs[1].number);
}

TEST_F(ExistingSongsSyncTest, convertingAnUnlinkedShowfileLinksItAndAsksTheDeskAgainAfterwards)
{
    // The user has not answered whether to link, so the desk's list waits.
    store->onFirstLink = [](const QString &, const LibraryStore::Answer &) {};
    hello(sf1);
    // Its uid is in the desk's list, so it is on this desk; the Ballad is not.
    const SongPtr opener = appSong(QStringLiteral("Opener"));
    const SongPtr ballad = appSong(QStringLiteral("Ballad"));
    deskList({DeskSong{opener->uid, QStringLiteral("Opener"), 120, 101, 101, 101, std::nullopt}});
    ASSERT_TRUE(existing->linksOnConvert());
    EXPECT_EQ(existing->libraryNames(), QStringList{QStringLiteral("Ballad")});
    scanNow();

    const QString payload = convertAndCollect();
    ASSERT_FALSE(payload.isEmpty());
    EXPECT_TRUE(library().deskIDs.contains(sf1));
    EXPECT_TRUE(existing->helloAfterConvert());
    EXPECT_EQ(payloadUid(payload, QStringLiteral("Ballad")), ballad->uid);
    EXPECT_NE(payloadUid(payload, QStringLiteral("Opener")), opener->uid);

    // Earlier hellos are counted first, so the check is for exactly one more. It is sent for a
    // stale outcome too, since the showfile got linked whatever the conversion did.
    const qsizetype hellosBefore = sent().filter(QStringLiteral("hello,")).size();
    converted(1, 0, 0, QStringLiteral("stale"));
    EXPECT_EQ(existing->status(),
              QStringLiteral("The showfile changed since the scan, so nothing was changed. Scan again."));
    EXPECT_FALSE(existing->helloAfterConvert());
    EXPECT_EQ(sent().filter(QStringLiteral("hello,")).size(), hellosBefore + 1);

    // Used up by the first outcome.
    converted(0, 0, 0, QString());
    EXPECT_EQ(sent().filter(QStringLiteral("hello,")).size(), hellosBefore + 1);
}

TEST_F(ExistingSongsSyncTest, aListWaitingForAnotherShowfileKeepsTheConversionFromLinking)
{
    store->onFirstLink = [](const QString &, const LibraryStore::Answer &) {};
    hello(QStringLiteral("SF2"));
    deskList({});
    ASSERT_EQ(store->waitingShowfileID(), QStringLiteral("SF2"));
    hello(sf1);
    appSong(QStringLiteral("Ballad"));
    scanNow();
    // convertProblem doesn't foresee this case, so the return value of convert has to be checked.
    // The refusal leaves the library untouched: no link, and still the one song.
    ASSERT_EQ(existing->convertProblem(), std::nullopt);
    EXPECT_FALSE(existing->convert(plan()));
    EXPECT_TRUE(library().deskIDs.isEmpty());
    EXPECT_FALSE(existing->helloAfterConvert());
    EXPECT_EQ(library().songs.size(), 1u);
}

// One old tempo as text in the scan and the BPM the new song should get. The name becomes part of
// the test's name.
struct OldBpmCase {
    const char *name;
    const char *bpm;
    int expected;
};

class OldBpmTest : public ExistingSongsSyncTest, public ::testing::WithParamInterface<OldBpmCase> {};

TEST_P(OldBpmTest, aNewSongTakesItsOldMacrosTempoWhenItIsOneOrMore)
{
    deskRunsOurShowfile();
    scanNow(goldenScan().replace(QStringLiteral("128.4"), QString::fromLatin1(GetParam().bpm)));
    ASSERT_FALSE(convertAndCollect().isEmpty());
    const SongPtr opener = songNamed(QStringLiteral("Opener"));
    ASSERT_NE(opener, nullptr);
    EXPECT_EQ(opener->bpm, GetParam().expected);
}

// A tempo from 1 to 400 is taken over as a whole number and anything else becomes 120: 0.4 is
// below one, 999 is above the limit and 3000000000 is more than an int can hold, so the range has
// to be tested before the value is narrowed. gtest allows only letters, digits and underscores in
// these names, hence a name field apart from the tempo text.
INSTANTIATE_TEST_SUITE_P(ExistingSongsSync, OldBpmTest,
                         ::testing::Values(OldBpmCase{"ninetySix", "96", 96}, OldBpmCase{"belowOne", "0.4", 120},
                                           OldBpmCase{"none", "", 120}, OldBpmCase{"theHighestAnEditTakes", "400", 400},
                                           OldBpmCase{"aboveWhatAnEditTakes", "999", 120},
                                           OldBpmCase{"beyondAnyInteger", "3000000000", 120}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ExistingSongsSyncTest, aMatchedSongWithoutATempoTakesTheOldOne)
{
    deskRunsOurShowfile();
    // Both found songs match here, so none is made. The old tempo fills a gap, turning 0 into 128,
    // and leaves Ballad's 90 alone.
    const SongPtr opener = appSong(QStringLiteral("opener"), 0);
    const SongPtr ballad = appSong(QStringLiteral("Ballad"), 90);
    scanNow();
    ASSERT_FALSE(convertAndCollect().isEmpty());
    EXPECT_EQ(opener->bpm, 128);
    EXPECT_EQ(ballad->bpm, 90);
    EXPECT_EQ(library().songs.size(), 2u);
}

TEST_F(ExistingSongsSyncTest, aMatchedSongWithoutATempoKeepsNoneWhenTheOldOneIsOutOfRange)
{
    deskRunsOurShowfile();
    const SongPtr opener = appSong(QStringLiteral("opener"), 0);
    scanNow(goldenScan().replace(QStringLiteral("128.4"), QStringLiteral("3000000000")));
    const QString payload = convertAndCollect();
    ASSERT_FALSE(payload.isEmpty());
    // A new song would get 120 in the library. A matched one keeps 0, and 120 goes into the
    // payload alone.
    EXPECT_EQ(opener->bpm, 0);
    EXPECT_EQ(payloadSong(payload, QStringLiteral("Opener")).value(3), QStringLiteral("120"));
}

TEST_F(ExistingSongsSyncTest, aSecondConversionIsRefusedWhileOneRuns)
{
    deskRunsOurShowfile();
    scanNow();
    ASSERT_FALSE(convertAndCollect().isEmpty());
    ASSERT_TRUE(existing->converting());

    // The refusal leaves the running conversion and its status alone. Pumping twice gives a second
    // transfer the chance to open, so the count of one means something.
    EXPECT_FALSE(existing->convert(plan()));
    pumpOnce();
    pumpOnce();
    EXPECT_EQ(sent().filter(QStringLiteral("convert,")).size(), 1);
    EXPECT_EQ(existing->status(), QStringLiteral("Converting…"));
    converted(2, 5, 1, QStringLiteral("done"));
    EXPECT_EQ(existing->status(), QStringLiteral("Converted: 2 songs made, 5 moves, 1 old macros deleted."));
}

TEST_F(ExistingSongsSyncTest, convertIsRefusedWithoutAnErrorFreePlanOrAScan)
{
    deskRunsOurShowfile();
    EXPECT_FALSE(existing->convert(plan())); // no scan, no songs
    scanNow();
    // Plans are checked by convert itself: one listed problem is enough for a refusal, whatever
    // the caller did beforehand.
    ExistingSongPlan withProblem = plan();
    withProblem.problems << QStringLiteral("Something stands in the way.");
    EXPECT_FALSE(existing->convert(withProblem));
    link->pause();
    EXPECT_FALSE(existing->convert(plan()));
    EXPECT_FALSE(existing->converting());
    EXPECT_EQ(library().songs.size(), 0u);
}

TEST_F(ExistingSongsSyncTest, aSongIdTheDeskCannotTakeSendsNothing)
{
    deskRunsOurShowfile();
    // The song is built by hand to get an ID with a space. It matches the found Ballad, so its ID
    // would have gone into the payload.
    const auto odd = std::make_shared<Song>(QStringLiteral("Ballad"), t.clock.now(), 100, QStringLiteral("bad id"));
    library().songs.push_back(odd);
    scanNow();
    EXPECT_FALSE(existing->convert(plan()));
    EXPECT_FALSE(existing->converting());
    EXPECT_EQ(existing->status(), QStringLiteral("A library song has an ID the desk can't take, so nothing was sent."));
    pumpOnce();
    EXPECT_FALSE(sent().filter(QStringLiteral("convert,")).size() > 0);
}

TEST_F(ExistingSongsSyncTest, aDeskThatDoesNotCollectTheConversionLeavesAStatus)
{
    deskRunsOurShowfile();
    scanNow();
    desk.script().transferFault = FakeDesk::TransferFault::neverConnects;
    ASSERT_TRUE(existing->convert(plan()));
    ASSERT_TRUE(pumpUntil([&] { return !sent().filter(QStringLiteral("convert,")).isEmpty(); }));
    t.clock.advance(ExistingSongsSync::timeoutMs);
    ASSERT_TRUE(pumpUntil([&] { return !existing->converting(); }));
    EXPECT_EQ(existing->status(),
              QStringLiteral("The desk didn't collect the conversion: it didn't connect within 30 "
                             "s. Nothing was changed. Try again."));
    // Nothing changed on the desk, so the scan is still good for another try.
    EXPECT_TRUE(existing->scan().has_value());
}

TEST_F(ExistingSongsSyncTest, aConversionTheLinkDoesNotSendLeavesAStatus)
{
    deskRunsOurShowfile();
    scanNow();
    // convert returns true when the conversion is accepted, not when it is sent. The transfer
    // opens later from the event loop, and a pause in that gap ends it.
    ASSERT_TRUE(existing->convert(plan()));
    link->pause(); // before the transfer opens
    ASSERT_TRUE(pumpUntil([&] { return !existing->converting(); }));
    EXPECT_EQ(existing->status(), QStringLiteral("Nothing was sent: the desk link is paused or not connected."));
    EXPECT_TRUE(existing->scan().has_value());
}

TEST_F(ExistingSongsSyncTest, aDeskErrorEndsOnlyARunningConversion)
{
    deskRunsOurShowfile();
    scanNow();
    // The same message comes twice. With no conversion running it isn't about one and leaves the
    // status empty; during a conversion it ends it, and its text goes into the status.
    sync->handle(OscMessage(QStringLiteral("/bw/error"), {OscString{QStringLiteral("Macro 150 is locked")}}));
    EXPECT_EQ(existing->status(), std::nullopt);

    ASSERT_FALSE(convertAndCollect().isEmpty());
    sync->handle(OscMessage(QStringLiteral("/bw/error"), {OscString{QStringLiteral("Macro 150 is locked")}}));
    EXPECT_FALSE(existing->converting());
    EXPECT_EQ(existing->status(), QStringLiteral("The desk didn't convert: Macro 150 is locked"));
    EXPECT_TRUE(existing->scan().has_value());
}

TEST_F(ExistingSongsSyncTest, anErrorBeforeTheTransferOpensStopsTheConversion)
{
    deskRunsOurShowfile();
    scanNow();
    ASSERT_TRUE(existing->convert(plan()));
    // Called directly, between accepting the conversion and opening its transfer. The pending
    // transfer has to be given up, or the desk would get a conversion the app already reports as
    // failed.
    existing->deskError(QStringLiteral("Busy"));
    pumpOnce();
    pumpOnce();
    EXPECT_EQ(existing->status(), QStringLiteral("The desk didn't convert: Busy"));
    EXPECT_TRUE(sent().filter(QStringLiteral("convert,")).isEmpty());
}

// A closing word as the desk sends it, with the status it should lead to. The case needs a name
// apart from the word, since an empty word can't name a test.
struct WordCase {
    const char *name;
    const char *word;
    const char *status;
};

class ConvertedWordTest : public ExistingSongsSyncTest, public ::testing::WithParamInterface<WordCase> {};

TEST_P(ConvertedWordTest, theDesksWordDecidesTheStatus)
{
    // The counts are the same in each case, so differences in the text come from the word. A stale
    // outcome drops them, since nothing was changed, and an empty word reads as done.
    existing->conversionFinished(2, 5, 1, QString::fromUtf8(GetParam().word));
    EXPECT_EQ(existing->status(), QString::fromUtf8(GetParam().status));
}

INSTANTIATE_TEST_SUITE_P(
    ExistingSongsSync, ConvertedWordTest,
    ::testing::Values(
        WordCase{"stale", "stale", "The showfile changed since the scan, so nothing was changed. Scan again."},
        WordCase{"stopped", "stopped",
                 "Converting stopped part way (the desk's message says why): 2 songs made, 5 moves, 1 old macros "
                 "deleted. Scan again to see where things are."},
        WordCase{"done", "done", "Converted: 2 songs made, 5 moves, 1 old macros deleted."},
        WordCase{"empty", "", "Converted: 2 songs made, 5 moves, 1 old macros deleted."}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ExistingSongsSyncTest, convertedWithoutNumbersCountsNothing)
{
    // Missing numbers count as 0 and a missing word as done, so a bare message still ends in a
    // plain status.
    sync->handle(OscMessage(QStringLiteral("/bw/converted"), {}));
    EXPECT_EQ(existing->status(), QStringLiteral("Converted: 0 songs made, 0 moves, 0 old macros deleted."));
}

// --- Confirmation ---------------------------------------------------------------------------------------------

TEST(ExistingSongsSyncConfirm, confirmTextNamesTheLinkAndTheSetupPlan)
{
    // The arguments are the library to link, if any, the moves, the old macros to delete, the
    // setup plan's result and the songs to make.
    EXPECT_EQ(ExistingSongsSync::confirmText(std::nullopt, 7, 1, std::nullopt, 2),
              QStringLiteral("7 things move to new numbers, 1 old song macros are deleted and 2 song macros are "
                             "made. The app can't undo this, so save a copy of the showfile first."));
    // The %2 in the library's name must come out unchanged. Filling the text with one arg() after
    // another would take it for a placeholder and put a later value there.
    EXPECT_EQ(ExistingSongsSync::confirmText(QStringLiteral("The %2 Band"), 0, 0,
                                             SetupPlanResult{SetupPlanOutcome::silent, std::nullopt}, 3),
              QStringLiteral("This links the showfile to The %2 Band, then makes 3 songs on the desk. 0 things move "
                             "to new numbers, 0 old song macros are deleted and 3 song macros are made. The app can't "
                             "undo this, so save a copy of the showfile first.\n\nThe desk didn't send its setup "
                             "plan."));
    EXPECT_FALSE(ExistingSongsSync::confirmText(std::nullopt, 0, 0, SetupPlanResult{}, 1).contains(u'\n'));
}

// --- Lifetime -------------------------------------------------------------------------------------------------

TEST_F(ExistingSongsSyncTest, disposingGivesBackTheDeskSyncsSlotsAndStopsNotifying)
{
    EXPECT_TRUE(sync->onConversionFinished);
    EXPECT_TRUE(sync->onDeskError);
    // The hello below would normally lead to a notification; after dispose the spy has to stay at
    // 0.
    QSignalSpy changes(existing, &Observable::changed);
    existing->dispose();
    EXPECT_FALSE(sync->onConversionFinished);
    EXPECT_FALSE(sync->onDeskError);
    hello(sf1);
    EXPECT_EQ(changes.count(), 0);

    // A slot someone else took meanwhile stays theirs.
    auto second = std::make_unique<ExistingSongsSync>(*sync, *store, *edits, *setupPlans);
    int heard = 0;
    sync->onDeskError = [&heard](const QString &) { ++heard; };
    second.reset();
    ASSERT_TRUE(sync->onDeskError);
    sync->onDeskError(QStringLiteral("x"));
    EXPECT_EQ(heard, 1);
    EXPECT_FALSE(sync->onConversionFinished);
}

} // namespace
