/*
 * Drives ShowRunner against a fake desk and a clock the tests move by hand, and checks what GO
 * puts on the wire, which entries become current and next, and what is undone when a start is
 * refused or left unanswered. A test arranges the show first, then builds the runner, which takes
 * its start position from the played times it finds, and then turns LIVE on. GO leaves through the
 * link; the desk's reports come back through the link and the fixture's hook into the runner,
 * which reports changes to a counter and the store. Tables of cases drive the parameterised tests,
 * some of them as lists of events replayed in order.
 */
#include "setlist/setlist_fixture.h"
#include "support/named_rows.h"

#include "library/whole_second.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace {

// The link gives this text as its live problem and goBlocker() repeats it while LIVE is off, so
// the tests compare both with this one constant.
const QString noAnswerProblem = QStringLiteral("Desk didn't answer: check it, then go LIVE");

// The form wireCalls() returns, without the plugin call around it: SONGA gives start,SONGA here,
// while wire() returns the whole command line.
QString startOf(const QString &uid)
{
    return QStringLiteral("start,") + uid;
}

// The plugin's refusal to start a song.
QString notStarted(const QString &uid)
{
    // The runner must keep this text word for word as its refusal, so the tests compare refusal()
    // with the same string they sent.
    return QStringLiteral("Not started: ") + uid + QStringLiteral(" has no song macro");
}

// The show and the runner as they stand, to compare a put-back with the moment before the first GO.
struct Standing {
    // Entries compare by pointer, so a put-back must restore the very same entries in the same
    // order. An entry inserted for a picked song and left behind makes the list longer and the
    // comparison fail.
    std::vector<SetlistEntryPtr> entries;
    // Copied out one by one, because the entries are shared with the show: a snapshot holding just
    // the pointers would change along with it and equal any later state.
    std::vector<std::optional<QDateTime>> playedAt;
    SetlistEntryPtr current;
    SetlistEntryPtr next;
    SongPtr picked;
    std::optional<QDateTime> startedAt;

    // Equal only when every member above matches. An entry's cut mark and its song are not
    // recorded, so a change there goes unnoticed by this comparison.
    friend bool operator==(const Standing &, const Standing &) = default;
};

// The desk has songs A to D in its set, all of them in the library; the show plays A, B, C, D with B's entry
// played an hour ago. The runner reports its changes through a counter into the store.
class ShowRunnerTest : public SetlistTest {
protected:
    // The desk's songs must be set up before its list arrives, because song() looks them up
    // afterwards. A fatal failure in here keeps the test body from running, so the tests use a to
    // d without checking them again.
    void SetUp() override
    {
        SetlistTest::SetUp();
        int macro = 101;
        for (const QString &uid :
             {QStringLiteral("SONGA"), QStringLiteral("SONGB"), QStringLiteral("SONGC"), QStringLiteral("SONGD")})
            onDesk(uid, macro++);
        // The desk stays silent after a fire unless a test scripts an answer. Most tests below
        // need that, since they send the answer themselves with deskSays() or let the five seconds
        // run out.
        desk.script().fireAnswer = FakeDesk::FireAnswer::none;
        ASSERT_TRUE(deskListArrives());
        a = song(QStringLiteral("SONGA"));
        b = song(QStringLiteral("SONGB"));
        c = song(QStringLiteral("SONGC"));
        d = song(QStringLiteral("SONGD"));
        ASSERT_TRUE(a && b && c && d);
        // Made in the app and not on the desk, so it can be picked or stand in the setlist but
        // gives GO nothing to fire.
        solo = appSong(QStringLiteral("Solo"));
        show = showOf({entry(a), entry(b), entry(c), entry(d)});
        (void)wire();
    }

    // The runner's callbacks reach this fixture's members, so it goes before they do.
    void TearDown() override { runner.reset(); }

    // Call this after the show has been arranged: played times, cuts and songs changed later do
    // not move the start position already taken.
    void makeRunner(ShowRunner::GoProblem goProblem = {})
    {
        // Without a check of its own, a test gets the one from the show sync. The blocker table
        // passes its own to choose the answer.
        if (!goProblem)
            goProblem = [this] { return showSync->goProblem(); };
        // The runner gets the show the member points to at this moment, so a test that replaces
        // the show must do so before this call.
        runner = std::make_unique<ShowRunner>(
            show, *link,
            [this] {
                // Counted before the store is told, so whatever listens to the store already sees
                // the new count.
                ++changes;
                store->changedByDesk();
            },
            std::move(goProblem));
        // The hook stays on the sync after a test drops the runner, and the desk may still report
        // songs then, so it looks whether there is a runner at each call.
        sync->onSongStarted = [this](const QString &uid, const QDateTime &time) {
            if (runner)
                runner->deskStarted(uid, time);
        };
    }

    // A failed assertion in this helper returns from the helper alone; the test that called it
    // carries on and reports its own failures after it.
    void goLive()
    {
        link->goLive();
        ASSERT_TRUE(link->live());
        pumpOnce(); // the first network check records the interfaces
    }

    // The desk's answer to a fire reaches the link.
    void deskSays(const QString &path, const QString &uid)
    {
        // Counted before sending, as a count taken afterwards could already include this message
        // and the wait below would then run out. Once the log has grown, the link has heard the
        // report and the test can look at the runner.
        const qsizetype heard = logged(LogKind::received).size();
        desk.send(OscMessage(path, {OscString{uid}}));
        ASSERT_TRUE(pumpUntil([&] { return logged(LogKind::received).size() > heard; }));
    }

    // Needs a runner. Tests take it before the GO that may be undone and compare it with a second
    // one afterwards.
    [[nodiscard]] Standing standing() const
    {
        Standing s;
        for (const SetlistEntryPtr &e : show->setlist) {
            s.entries.push_back(e);
            s.playedAt.push_back(e->playedAt);
        }
        s.current = runner->current();
        s.next = runner->next();
        s.picked = runner->picked();
        s.startedAt = runner->startedAt();
        return s;
    }

public:
    // Public, like the members below, because the lambdas in the case tables are not members and
    // reach the fixture from outside. The position is looked up afresh at each call, so after an
    // insertion or removal the same number can mean another entry.
    [[nodiscard]] SetlistEntryPtr at(std::size_t i) const { return show->setlist.at(i); }

    SongPtr a, b, c, d, solo;
    ShowPtr show;
    // How often the runner has reported a change to be stored. A GO's report comes late, so read
    // this after wire() or a pump has let it run.
    int changes = 0;
};

// --- Start position ---------------------------------------------------------------------------------------------

TEST_F(ShowRunnerTest, aShowNeverPlayedStartsWithNothingCurrentAndTheFirstLiveEntryNext)
{
    // With A cut, the first entry GO may use is B at position 1, which tells "first live" apart
    // from "first".
    at(0)->isCut = true;
    makeRunner();
    EXPECT_EQ(runner->current(), nullptr);
    EXPECT_EQ(runner->startedAt(), std::nullopt);
    EXPECT_EQ(runner->next(), at(1));
    EXPECT_EQ(runner->picked(), nullptr);
    EXPECT_EQ(runner->lockedUntil(), std::nullopt);
}

TEST_F(ShowRunnerTest, aPlayedShowStartsOnItsLatestPlayedEntryEvenWhenItWasCutSince)
{
    // A was played 60 minutes ago, B and C both 55 minutes ago. The latest time is shared, C
    // stands later in the setlist, and so C is current although it is cut, with D next.
    const QDateTime evening = clock.now().addSecs(-3600);
    at(0)->playedAt = evening;
    at(1)->playedAt = evening.addSecs(300);
    at(1)->isCut = true;
    at(2)->playedAt = evening.addSecs(300); // the same time later in the setlist wins
    at(2)->isCut = true;
    makeRunner();
    EXPECT_EQ(runner->current(), at(2));
    EXPECT_EQ(runner->startedAt(), evening.addSecs(300));
    EXPECT_EQ(runner->next(), at(3));
}

// --- The command GO sends ---------------------------------------------------------------------------------------

TEST(ShowRunnerFireCommand, onlyASongOnTheDeskWithAPlainIDHasOne)
{
    const QDateTime made(QDate(2026, 5, 1), QTime(12, 0));
    // Builds a song that passes every condition but the one a case breaks: no song at all, not on
    // the desk, no ID, or an ID that is not plain.
    const auto onDesk = [&](const QString &uid) {
        auto song = std::make_shared<Song>(QStringLiteral("Song"), made, 120, uid);
        song->onDesk = true;
        return song;
    };
    const std::optional<FiringCommand> fired = ShowRunner::fireCommand(onDesk(QStringLiteral("BW7KQ2MX")));
    ASSERT_TRUE(fired);
    // The ID goes between quotes and after a comma, which is why the IDs tried below are refused
    // when they hold either of those characters.
    EXPECT_EQ(fired->command().line, QStringLiteral("Plugin \"Bandwing\" \"start,BW7KQ2MX\""));
    EXPECT_EQ(fired->songID(), QStringLiteral("BW7KQ2MX"));
    EXPECT_EQ(ShowRunner::fireCommand(nullptr), std::nullopt);
    auto notThere = onDesk(QStringLiteral("BW7KQ2MX"));
    notThere->onDesk = false;
    EXPECT_EQ(ShowRunner::fireCommand(notThere), std::nullopt);
    EXPECT_EQ(ShowRunner::fireCommand(std::make_shared<Song>(QStringLiteral("Made here"), made)), std::nullopt);
    // One ID with a comma, one whose quote would end the quoted text early, one with a letter
    // outside ASCII, and a null one. None may become a command.
    for (const QString &uid : {QStringLiteral("BW,2"), QStringLiteral("BW\" Go 1"), QStringLiteral("BWÄ1"), QString()})
        EXPECT_EQ(ShowRunner::fireCommand(onDesk(uid)), std::nullopt) << uid.toStdString();
}

// --- What blocks GO ---------------------------------------------------------------------------------------------

struct BlockerCase {
    // Becomes the end of the test's name, so it must be unique in the table and made of letters,
    // digits and underscores.
    const char *name;
    // The defaults describe a runner that is free to GO: a row names only what differs from that.
    bool live = true;
    bool paused = false;
    bool unansweredBefore = false; // LIVE went off because a fire got no answer
    // Handed to the runner as the answer of its showfile check. No value and an empty text both
    // let GO through; any other text blocks it with the runner's own shorter wording.
    std::optional<QString> goProblem;
    bool locked = false;
    std::function<void(ShowRunnerTest &)> arrange; // what the show holds; by default A to D, never played
    bool pickSolo = false;
    // No value means GO is free, and the test then stops after checking goBlocker().
    std::optional<QString> blocker;
};

class GoBlockerTest : public ShowRunnerTest, public testing::WithParamInterface<BlockerCase> {
public:
    // Marks D as played a minute ago, so the runner starts on the last entry and finds nothing
    // after it. Public and static so that the table can name it as a plain function.
    static void playedLast(ShowRunnerTest &t) { t.show->setlist.back()->playedAt = t.clock.now().addSecs(-60); }
};

TEST_P(GoBlockerTest, firstReasonInOrder)
{
    const BlockerCase &row = GetParam();
    // Goes before the runner is made, because the start position is read from the show at that
    // point.
    if (row.arrange)
        row.arrange(*this);
    makeRunner([&row] { return row.goProblem; });
    if (row.pickSolo)
        runner->cueAudible(solo);
    // A row whose LIVE went off by itself must first be live to fire at all, even though it is not
    // live when it is checked.
    if (row.live || row.unansweredBefore)
        goLive();
    // Fires D and lets the full five seconds pass, so the link turns LIVE off. The lock is shorter
    // than that, so it has ended too and cannot be the reason GO is blocked.
    if (row.unansweredBefore) {
        runner->cue(at(3));
        ASSERT_TRUE(runner->go());
        clock.advance(5000);
        ASSERT_FALSE(link->live());
    }
    // One millisecond before the lock ends, which is the last moment it must still hold.
    if (row.locked) {
        ASSERT_TRUE(runner->go());
        clock.advance(ShowRunner::lockMs - 1);
    }
    // Comes last, since the GOs above need a link that is not paused.
    if (row.paused)
        link->pause();
    EXPECT_EQ(runner->goBlocker(), row.blocker);
    // A blocked GO must leave no trace: it returns false, records no step and sends no start. The
    // one start expected in some rows is the GO that set the row up.
    if (row.blocker) {
        const qsizetype before = runner->steps().size();
        EXPECT_FALSE(runner->go());
        EXPECT_EQ(runner->steps().size(), before);
        EXPECT_EQ(wireCalls().filter(QStringLiteral("start,")).size(), row.locked || row.unansweredBefore ? 1 : 0);
    }
}

// The rows pin the order of the reasons as well as their texts. The first has a pause and a
// showfile problem at once and expects the pause; safeHidesTheShowfileProblem is not live and has
// a showfile problem, and expects SAFE.
INSTANTIATE_TEST_SUITE_P(
    ShowRunner, GoBlockerTest,
    testing::Values(
        BlockerCase{.name = "pausedComesFirst",
                    .paused = true,
                    .goProblem = QStringLiteral("elsewhere"),
                    .blocker = QStringLiteral("Desk link paused")},
        BlockerCase{.name = "safe", .live = false, .blocker = QStringLiteral("SAFE: go LIVE to fire")},
        BlockerCase{
            .name = "safeSaysWhyLiveWentOff", .live = false, .unansweredBefore = true, .blocker = noAnswerProblem},
        BlockerCase{.name = "safeHidesTheShowfileProblem",
                    .live = false,
                    .goProblem = QStringLiteral("elsewhere"),
                    .blocker = QStringLiteral("SAFE: go LIVE to fire")},
        BlockerCase{.name = "otherBandsShowfile",
                    .goProblem = QStringLiteral("The desk is running Other's showfile, not Ours's."),
                    .locked = false,
                    .blocker = QStringLiteral("Desk is on another band's showfile")},
        BlockerCase{.name = "anEmptyProblemDoesNotBlock", .goProblem = QString(), .blocker = std::nullopt},
        BlockerCase{.name = "lockedAfterAGo", .locked = true, .blocker = QStringLiteral("Wait…")},
        BlockerCase{
            .name = "endOfTheSet", .arrange = GoBlockerTest::playedLast, .blocker = QStringLiteral("End of the set")},
        BlockerCase{.name = "anEntryWithoutASongIsPassedOver",
                    .arrange = [](ShowRunnerTest &t) { t.show->setlist.front()->song = nullptr; },
                    .blocker = std::nullopt},
        BlockerCase{.name = "onlyEntriesWithoutASongLeft",
                    .arrange =
                        [](ShowRunnerTest &t) {
                            // With no song left on any entry there is no next entry, so GO says
                            // the same as after the last song.
                            for (const SetlistEntryPtr &e : t.show->setlist)
                                e->song = nullptr;
                        },
                    .blocker = QStringLiteral("End of the set")},
        BlockerCase{.name = "nextSongNotOnTheDesk",
                    .arrange = [](ShowRunnerTest &t) { t.show->setlist.front()->song = t.solo; },
                    .blocker = QStringLiteral("Solo has nothing to fire")},
        BlockerCase{
            .name = "pickedSongNotOnTheDesk", .pickSolo = true, .blocker = QStringLiteral("Solo has nothing to fire")},
        BlockerCase{.name = "free", .blocker = std::nullopt}),
    [](const testing::TestParamInfo<BlockerCase> &info) { return std::string(info.param.name); });

// --- GO on the wire ---------------------------------------------------------------------------------------------

TEST_F(ShowRunnerTest, eachGoPutsOneStartOnTheWireAndStartsTheEntry)
{
    // The desk confirms by itself here, so the wait for an answer can end at the bottom of the
    // test.
    desk.script().fireAnswer = FakeDesk::FireAnswer::fired;
    makeRunner();
    goLive();
    (void)wire();
    // The clock does not move during the test, so the start time can be compared exactly. The
    // played time is stored as a whole second and is therefore compared through wholeSecond().
    const QDateTime now = clock.now();
    ASSERT_TRUE(runner->go());
    EXPECT_EQ(changes, 0); // the store hears of it once the datagram is out
    EXPECT_EQ(wire(), QStringList{QStringLiteral("Plugin \"Bandwing\" \"start,SONGA\"")});
    EXPECT_EQ(runner->current(), at(0));
    EXPECT_EQ(runner->next(), at(1));
    EXPECT_EQ(runner->startedAt(), now);
    EXPECT_EQ(at(0)->playedAt, wholeSecond(now));
    EXPECT_EQ(changes, 1);
    // Lets the scripted answer arrive, which shows that the GO is settled and not left to the
    // watchdog.
    EXPECT_TRUE(pumpUntil([&] { return !link->isWaitingForFireAnswer(); }));
}

TEST_F(ShowRunnerTest, aGoStillWaitingToBeReportedIsReportedWhenTheRunnerGoes)
{
    makeRunner();
    goLive();
    ASSERT_TRUE(runner->go());
    // Dropped before the event loop has run, while the report is still waiting. Going away must
    // deliver it, or the played time would never reach the store; the pump afterwards shows that
    // it is not delivered twice.
    runner.reset();
    EXPECT_EQ(changes, 1);
    pumpOnce();
    EXPECT_EQ(changes, 1);
}

TEST_F(ShowRunnerTest, goIsLockedFor1500Ms)
{
    desk.script().fireAnswer = FakeDesk::FireAnswer::fired;
    makeRunner();
    goLive();
    ASSERT_TRUE(runner->go());
    // Reading the calls also empties them, so the empty list expected during the lock means that
    // nothing new was sent.
    ASSERT_EQ(wireCalls(), QStringList{startOf(QStringLiteral("SONGA"))});
    clock.advance(ShowRunner::lockMs - 1);
    EXPECT_TRUE(runner->isLocked());
    EXPECT_FALSE(runner->go());
    EXPECT_EQ(wire(), QStringList());
    EXPECT_EQ(runner->current(), at(0));
    // The lock ends exactly at lockMs, not one millisecond later.
    clock.advance(1);
    EXPECT_TRUE(runner->go());
    EXPECT_EQ(wireCalls(), QStringList{startOf(QStringLiteral("SONGB"))});
    EXPECT_EQ(runner->current(), at(1));
}

TEST_F(ShowRunnerTest, theLockCountsElapsedTimeNotTheWallClock)
{
    makeRunner();
    goLive();
    ASSERT_TRUE(runner->go());
    // A lock measured by the wall clock would already be over after this minute forward.
    clock.stepWall(60'000);
    EXPECT_TRUE(runner->isLocked());
    clock.advance(ShowRunner::lockMs - 1);
    // The wall clock now stands almost a minute before the GO, so a lock measured by it would
    // still hold after the last millisecond. Elapsed time has reached lockMs by then, and the lock
    // must open.
    clock.stepWall(-120'000);
    EXPECT_TRUE(runner->isLocked());
    clock.advance(1);
    EXPECT_FALSE(runner->isLocked());
}

TEST_F(ShowRunnerTest, goWhileSafeOrPausedSendsNothingAndRecordsNothing)
{
    // The first GO is tried while SAFE and the second while live but paused. Neither may mark A as
    // played or report a change.
    makeRunner();
    EXPECT_FALSE(runner->go());
    goLive();
    link->pause();
    EXPECT_FALSE(runner->go());
    EXPECT_EQ(wire(), QStringList());
    EXPECT_TRUE(runner->steps().empty());
    EXPECT_EQ(runner->current(), nullptr);
    EXPECT_EQ(at(0)->playedAt, std::nullopt);
    EXPECT_EQ(changes, 0);
}

TEST_F(ShowRunnerTest, aGoFromInsideAGoFiresNothing)
{
    makeRunner();
    goLive();
    int nested = 0;
    int nestedFired = 0;
    // Runs whenever the link or the store reports a change, which can be in the middle of the GO
    // below. The first counter proves that it ran at all; without it the test would also pass if
    // nothing had been notified.
    const auto goAgain = [&] {
        ++nested;
        nestedFired += runner->go() ? 1 : 0;
    };
    QObject listening; // takes the connections away with it
    QObject::connect(link, &Observable::changed, &listening, goAgain);
    QObject::connect(store, &Observable::changed, &listening, goAgain);
    ASSERT_TRUE(runner->go());
    EXPECT_GT(nested, 0);
    EXPECT_EQ(nestedFired, 0);
    // Collecting the calls also lets the delayed report to the store run, which calls goAgain once
    // more. One start and one step still have to be all there is.
    EXPECT_EQ(wireCalls(), QStringList{startOf(QStringLiteral("SONGA"))});
    EXPECT_EQ(runner->steps().size(), 1u);
}

TEST_F(ShowRunnerTest, aPickedSongPlaysAsAnAudibleEntryAfterTheCurrentOne)
{
    desk.script().fireAnswer = FakeDesk::FireAnswer::fired;
    makeRunner();
    goLive();
    ASSERT_TRUE(runner->go());
    // Past the lock, so the pick is checked for itself and goBlocker() does not say "Wait…".
    clock.advance(ShowRunner::lockMs);
    runner->cueAudible(d);
    EXPECT_EQ(runner->goBlocker(), std::nullopt);
    ASSERT_TRUE(runner->go());
    EXPECT_EQ(wireCalls(), (QStringList{startOf(QStringLiteral("SONGA")), startOf(QStringLiteral("SONGD"))}));
    // A, B, C, D has become A, D, B, C, D. The pick gets an entry of its own behind A, and D's
    // planned entry stays at the end, so the song can be played again there.
    ASSERT_EQ(show->setlist.size(), 5u);
    const SetlistEntryPtr inserted = at(1);
    EXPECT_EQ(inserted->song, d);
    EXPECT_TRUE(inserted->isAudible);
    EXPECT_FALSE(inserted->isCut);
    EXPECT_EQ(runner->current(), inserted);
    EXPECT_EQ(runner->picked(), nullptr);
    EXPECT_EQ(runner->next(), at(2)); // B, where the set goes on
}

TEST_F(ShowRunnerTest, cueingOrGoingBackToTheSetlistClearsThePick)
{
    makeRunner();
    runner->cueAudible(solo);
    // Cueing moves next and drops the pick in one step. Cancelling, further down, drops only the
    // pick, so C stays next.
    runner->cue(at(2));
    EXPECT_EQ(runner->picked(), nullptr);
    EXPECT_EQ(runner->next(), at(2));
    runner->cueAudible(solo);
    runner->cancelAudible();
    EXPECT_EQ(runner->picked(), nullptr);
    EXPECT_EQ(runner->next(), at(2));
}

TEST_F(ShowRunnerTest, theLastLiveEntryLeavesTheSetAtItsEnd)
{
    // D is cut, so nothing playable follows C even though C is not the last entry.
    at(3)->isCut = true;
    makeRunner();
    goLive();
    runner->cue(at(2));
    ASSERT_TRUE(runner->go());
    EXPECT_EQ(runner->next(), nullptr);
    // The lock is reported before the end of the set, so it has to run out first.
    clock.advance(ShowRunner::lockMs);
    EXPECT_EQ(runner->goBlocker(), QStringLiteral("End of the set"));
}

// A song deleted from the library leaves its line in the show: GO and NEXT pass over it as over a cut entry, and
// the line stays as it was.
TEST_F(ShowRunnerTest, goPassesOverTheLineOfADeletedSongToTheEndOfTheSet)
{
    onDesk(QStringLiteral("SONGE"), 105);
    onDesk(QStringLiteral("SONGF"), 106);
    ASSERT_TRUE(deskListArrives(false));
    const SongPtr e = song(QStringLiteral("SONGE"));
    const SongPtr f = song(QStringLiteral("SONGF"));
    ASSERT_TRUE(e && f);
    // Built while D still exists, so that deleting the song afterwards empties the line at
    // position 3 and does not remove it.
    show = showOf({entry(a), entry(b), entry(c), entry(d), entry(e), entry(f)}, QStringLiteral("Six"));
    ASSERT_EQ(edits->deleteSongs({d}, true), std::nullopt);
    ASSERT_EQ(at(3)->song, nullptr) << "the show keeps a line for the deleted song";
    // Five GOs, one lock time apart, take longer than the five seconds a fire may go unanswered,
    // so the desk has to confirm them or LIVE would go off midway.
    desk.script().fireAnswer = FakeDesk::FireAnswer::fired;
    makeRunner();
    goLive();
    (void)wire();

    QStringList started;
    for (int i = 0; i < 5; ++i) {
        ASSERT_NE(runner->next(), nullptr) << "before GO " << i + 1;
        ASSERT_NE(runner->next()->song, nullptr) << "before GO " << i + 1;
        ASSERT_EQ(runner->goBlocker(), std::nullopt) << "before GO " << i + 1;
        ASSERT_TRUE(runner->go());
        started += wireCalls().filter(QStringLiteral("start,"));
        // Without this the next round would find the lock still on and goBlocker() would not be
        // empty.
        clock.advance(ShowRunner::lockMs);
    }
    EXPECT_EQ(started,
              QStringList({startOf(QStringLiteral("SONGA")), startOf(QStringLiteral("SONGB")),
                           startOf(QStringLiteral("SONGC")), startOf(QStringLiteral("SONGE")),
                           startOf(QStringLiteral("SONGF"))}));
    EXPECT_EQ(runner->current(), at(5));
    EXPECT_EQ(runner->next(), nullptr);
    EXPECT_EQ(runner->goBlocker(), QStringLiteral("End of the set"));
    // The line without a song is neither removed nor marked as played or cut.
    ASSERT_EQ(show->setlist.size(), 6U);
    EXPECT_EQ(at(3)->song, nullptr);
    EXPECT_EQ(at(3)->playedAt, std::nullopt);
    EXPECT_FALSE(at(3)->isCut);
}

// --- The desk's reports -----------------------------------------------------------------------------------------

TEST_F(ShowRunnerTest, aDeskReportOfAnotherSongInsideTheLockMovesTheRunnerAndSendsNothing)
{
    makeRunner();
    goLive();
    ASSERT_TRUE(runner->go());
    (void)wire();
    // Well inside the lock. The lock holds back GO alone, so the desk's report still moves the
    // runner from A to C, past B.
    clock.advance(500);
    deskSays(QStringLiteral("/bw/started"), QStringLiteral("SONGC"));
    EXPECT_EQ(runner->current(), at(2));
    EXPECT_EQ(runner->next(), at(3));
    EXPECT_EQ(runner->startedAt(), clock.now());
    EXPECT_EQ(at(2)->playedAt, wholeSecond(clock.now()));
    // The report neither ends the lock nor counts as a GO, so the one step is still A's.
    EXPECT_TRUE(runner->isLocked());
    EXPECT_EQ(runner->steps().size(), 1u);
    EXPECT_EQ(wire(), QStringList());
}

TEST_F(ShowRunnerTest, theCurrentSongReportedAgainRestartsOnlyFromFiveSecondsOn)
{
    makeRunner();
    goLive();
    const QDateTime goTime = clock.now();
    ASSERT_TRUE(runner->go());
    // Settles the GO, since an unanswered one would turn LIVE off at the very moment this test
    // wants to look at.
    deskSays(QStringLiteral("/bw/fired"), QStringLiteral("SONGA"));
    // At 4999 ms the report still counts as an echo of the start and changes nothing; at 5000 ms
    // the same report is a new start.
    clock.advance(4999);
    deskSays(QStringLiteral("/bw/started"), QStringLiteral("SONGA"));
    EXPECT_EQ(runner->current(), at(0));
    EXPECT_EQ(runner->startedAt(), goTime);
    clock.advance(1);
    deskSays(QStringLiteral("/bw/started"), QStringLiteral("SONGA"));
    // No later entry has A, so the search comes round to A itself, which starts again.
    EXPECT_EQ(runner->current(), at(0));
    EXPECT_EQ(runner->startedAt(), clock.now());
    EXPECT_EQ(wire(), QStringList{QStringLiteral("Plugin \"Bandwing\" \"start,SONGA\"")});
}

// The desk's answers to two GOs, coming late or the wrong way round: an answer to one of the runner's own GOs is
// not a new start, so the runner stays on the song fired last and the next GO fires the song after it.
struct LateAnswerCase {
    const char *name;
    std::vector<QString> answers; // "/bw/started" reports after both GOs, in the order they arrive
};

class LateAnswerTest : public ShowRunnerTest, public testing::WithParamInterface<LateAnswerCase> {};

TEST_P(LateAnswerTest, anAnswerToAnEarlierGoDoesNotTakeTheRunnerBack)
{
    makeRunner();
    goLive();
    // A is fired at 0 ms and B at one lock time later. The reports follow 100 ms apart, so in the
    // last row A's second report comes after both GOs have been answered and still must not move
    // the runner.
    const QDateTime firstGo = clock.now();
    ASSERT_TRUE(runner->go()); // A
    clock.advance(ShowRunner::lockMs);
    const QDateTime secondGo = clock.now();
    ASSERT_TRUE(runner->go()); // B, before A's answer came
    (void)wire();
    for (const QString &uid : GetParam().answers) {
        clock.advance(100);
        deskSays(QStringLiteral("/bw/started"), uid);
    }
    EXPECT_FALSE(link->isWaitingForFireAnswer());
    EXPECT_EQ(runner->current(), at(1));
    EXPECT_EQ(runner->next(), at(2));
    // The runner keeps the time of B's own GO, not the time of a report that came later. A keeps
    // the played time of its GO as well.
    EXPECT_EQ(runner->startedAt(), secondGo);
    EXPECT_EQ(at(0)->playedAt, wholeSecond(firstGo));
    // C going out shows that next was not moved back either: had A's late answer been taken as a
    // start, B would have been next again.
    clock.advance(ShowRunner::lockMs);
    ASSERT_TRUE(runner->go());
    EXPECT_EQ(wireCalls(), QStringList{startOf(QStringLiteral("SONGC"))}) << "B is not fired twice";
}

INSTANTIATE_TEST_SUITE_P(
    ShowRunner, LateAnswerTest,
    testing::Values(LateAnswerCase{"inOrder", {QStringLiteral("SONGA"), QStringLiteral("SONGB")}},
                    LateAnswerCase{"outOfOrder", {QStringLiteral("SONGB"), QStringLiteral("SONGA")}},
                    LateAnswerCase{"theFirstTwice",
                                   {QStringLiteral("SONGA"), QStringLiteral("SONGB"), QStringLiteral("SONGA")}}),
    [](const testing::TestParamInfo<LateAnswerCase> &info) { return std::string(info.param.name); });

TEST_F(ShowRunnerTest, aReportedSongStartsItsNextEntryAfterTheCurrentOne)
{
    // The setlist is now A, B, C, D, A. The search begins after the current entry, so a new start
    // of A lands on position 4 before it could come round to 0.
    show->setlist.push_back(entry(a));
    makeRunner();
    goLive();
    ASSERT_TRUE(runner->go());
    deskSays(QStringLiteral("/bw/fired"), QStringLiteral("SONGA"));
    // Exactly the limit from which a report of the current song counts as a new start. Any sooner
    // and the runner would stay on position 0.
    clock.advance(5000);
    deskSays(QStringLiteral("/bw/started"), QStringLiteral("SONGA"));
    EXPECT_EQ(runner->current(), at(4));
}

TEST_F(ShowRunnerTest, cutEntriesAndSongsOutsideTheSetlistAreNeverStartedByTheDesk)
{
    at(2)->isCut = true;
    makeRunner();
    // The runner is not live here: the desk's reports reach it all the same, so the two below have
    // to be turned down for their songs, not for LIVE being off.
    const Standing before = standing();
    deskSays(QStringLiteral("/bw/started"), QStringLiteral("SONGC"));
    deskSays(QStringLiteral("/bw/started"), QStringLiteral("ELSEWHERE"));
    EXPECT_EQ(standing(), before);
    EXPECT_EQ(changes, 0);
}

// The setlist edited under a runner: a next entry that is still live stays; one that left or was cut, and the end
// of the set with an entry after the current one now, give way to the live entry after the current one.
struct SetlistEditCase {
    const char *name;
    std::function<void(ShowRunnerTest &)> before; // how the runner stands before the edit
    // Changes the show only. The test tells the runner afterwards by calling setlistEdited().
    std::function<void(ShowRunnerTest &)> edit;
    // Counted in the edited setlist: after B is removed, C has moved from 2 to 1, so that row
    // expects 1.
    std::optional<std::size_t> next; // the position of the next entry after it; none: the end of the set
};

class SetlistEditTest : public ShowRunnerTest, public testing::WithParamInterface<SetlistEditCase> {};

TEST_P(SetlistEditTest, nextFollowsTheEditedSetlist)
{
    at(0)->playedAt = clock.now().addSecs(-600); // A played: B next
    makeRunner();
    if (GetParam().before)
        GetParam().before(*this);
    GetParam().edit(*this);
    // Read after the edit but before the runner is told, so the comparison covers what
    // setlistEdited() itself changes. The spy starts here too, which leaves out a call made while
    // the row was being set up.
    const SetlistEntryPtr nextBefore = runner->next();
    QSignalSpy notified(runner.get(), &Observable::changed);
    runner->setlistEdited();
    EXPECT_EQ(notified.size(), runner->next() == nextBefore ? 0 : 1) << "Show Mode hears of a new next entry";
    EXPECT_EQ(runner->current(), at(0));
    if (GetParam().next)
        EXPECT_EQ(runner->next(), at(*GetParam().next));
    else
        EXPECT_EQ(runner->next(), nullptr);
    EXPECT_EQ(wire(), QStringList());
    // A new next entry is shown but not stored, so the change callback stays silent even in the
    // rows where the signal fires.
    EXPECT_EQ(changes, 0);
}

INSTANTIATE_TEST_SUITE_P(
    ShowRunner, SetlistEditTest,
    testing::Values(
        SetlistEditCase{"nothingChanged", {}, [](ShowRunnerTest &) {}, 1},
        SetlistEditCase{"nextCut", {}, [](ShowRunnerTest &t) { t.at(1)->isCut = true; }, 2},
        SetlistEditCase{"nextSongDeleted", {}, [](ShowRunnerTest &t) { t.at(1)->song = nullptr; }, 2},
        SetlistEditCase{
            "nextRemoved", {}, [](ShowRunnerTest &t) { t.show->setlist.erase(t.show->setlist.begin() + 1); }, 1},
        SetlistEditCase{"aCuedEntryStillLiveStays", [](ShowRunnerTest &t) { t.runner->cue(t.at(3)); },
                        [](ShowRunnerTest &t) { t.at(1)->isCut = true; }, 3},
        SetlistEditCase{"entriesAddedAfterTheEndOfTheSet",
                        [](ShowRunnerTest &t) {
                            // Cuts everything behind A and tells the runner, so the row begins at
                            // the end of the set. The edit then adds an entry at position 4, which
                            // becomes next although its song is not on the desk: next asks for a
                            // song and no cut, and only GO asks for something to fire.
                            for (std::size_t i = 1; i < 4; ++i)
                                t.at(i)->isCut = true;
                            t.runner->setlistEdited();
                            ASSERT_EQ(t.runner->next(), nullptr);
                        },
                        [](ShowRunnerTest &t) { t.show->setlist.push_back(std::make_shared<SetlistEntry>(t.solo)); },
                        4},
        SetlistEditCase{"everythingAfterTheCurrentCut",
                        {},
                        [](ShowRunnerTest &t) {
                            for (std::size_t i = 1; i < 4; ++i)
                                t.at(i)->isCut = true;
                        },
                        std::nullopt}),
    [](const testing::TestParamInfo<SetlistEditCase> &info) { return std::string(info.param.name); });

// --- The desk leaves a fire unanswered --------------------------------------------------------------------------

TEST_F(ShowRunnerTest, theWatchdogPutsBackAtFiveSecondsAndNotBefore)
{
    makeRunner();
    goLive();
    // Nothing is current yet, so the put-back has to restore "nothing playing", not just an
    // earlier entry.
    const Standing before = standing();
    ASSERT_TRUE(runner->go());
    (void)wire();
    // The last millisecond at which an answer would still be in time. LIVE is on and A is current
    // until the next one.
    clock.advance(4999);
    EXPECT_TRUE(link->live());
    EXPECT_EQ(runner->current(), at(0));
    clock.advance(1);
    EXPECT_FALSE(link->live());
    EXPECT_EQ(link->liveProblem(), noAnswerProblem);
    EXPECT_EQ(standing(), before);
    EXPECT_EQ(runner->goBlocker(), noAnswerProblem);
}

// The desk leaves A's start unanswered, or refuses it, but reports that it started C: when A's GO is put back, the
// desk's word on what plays stands, so NOW is C, and only A's own played time goes back.
class DeskStartedBeforePutBack : public ShowRunnerTest, public testing::WithParamInterface<bool> {};

TEST_P(DeskStartedBeforePutBack, theSongTheDeskReportedStaysNow)
{
    // Both ways of losing A's GO must end alike except for LIVE: a refusal is an answer and keeps
    // it on, silence turns it off.
    const bool refused = GetParam();
    makeRunner();
    goLive();
    ASSERT_TRUE(runner->go()); // A
    clock.advance(1000);
    deskSays(QStringLiteral("/bw/started"), QStringLiteral("SONGC"));
    const QDateTime reported = clock.now();
    ASSERT_EQ(runner->current(), at(2));
    if (refused)
        deskSays(QStringLiteral("/bw/error"), notStarted(QStringLiteral("SONGA")));
    else
        clock.advance(4000);
    // The 1000 ms before the report and the 4000 ms after it reach A's five-second limit exactly,
    // so in the unanswered case LIVE is off by now. The report about C did not count as an answer
    // for A.
    EXPECT_EQ(link->live(), refused);
    EXPECT_EQ(at(0)->playedAt, std::nullopt);
    EXPECT_EQ(runner->current(), at(2));
    EXPECT_EQ(runner->startedAt(), reported);
    EXPECT_EQ(at(2)->playedAt, wholeSecond(reported));
    EXPECT_EQ(runner->next(), at(3));
    // A's step is gone, so a later put-back cannot go back to it.
    EXPECT_TRUE(runner->steps().empty());
}

INSTANTIATE_TEST_SUITE_P(ShowRunner, DeskStartedBeforePutBack, testing::Values(false, true),
                         [](const auto &info) { return info.param ? "refused" : "unanswered"; });

TEST_F(ShowRunnerTest, aScriptedAnswerJustBeforeTheWatchdogKeepsLive)
{
    desk.script().fireAnswer = FakeDesk::FireAnswer::started;
    desk.script().fireAnswerDelayMs = 4900;
    makeRunner();
    goLive();
    ASSERT_TRUE(runner->go());
    // The command has to be at the desk before the clock moves, so that the desk's delay of 4900
    // ms can run out with the advance below.
    ASSERT_TRUE(pumpUntil([&] { return desk.commands().size() > 0 && desk.commands().last().contains(u"start,"); }));
    clock.advance(4900);
    ASSERT_TRUE(pumpUntil([&] { return !link->isWaitingForFireAnswer(); }));
    // Now 5900 ms after the GO, past the limit the watchdog would have used. The answer must have
    // disarmed it.
    clock.advance(1000);
    EXPECT_TRUE(link->live());
    EXPECT_EQ(runner->current(), at(0));
}

TEST_F(ShowRunnerTest, aDroppedRunnerTakesItsCallbackOnlyWhenItIsStillItsOwn)
{
    makeRunner();
    goLive();
    ASSERT_TRUE(runner->go());
    // Shares the link with the first runner and starts on A, which that one has just played. It
    // reports to nobody and has no showfile problem.
    auto second = std::make_unique<ShowRunner>(
        show, *link, [] {}, [] { return std::nullopt; });
    second->cue(at(2));
    clock.advance(ShowRunner::lockMs);
    ASSERT_TRUE(second->go());
    // The link holds a single callback for unanswered fires, and it is the second runner's by now.
    // The first may not clear it on its way out, or the second's GO would never be put back.
    runner.reset();
    ASSERT_TRUE(link->onFireUnanswered);
    QSignalSpy putBack(second.get(), &Observable::changed);
    clock.advance(5000);
    // One signal for the put-back, which returns the second runner to A and takes away C's played
    // time.
    EXPECT_EQ(putBack.size(), 1);
    EXPECT_EQ(second->current(), at(0)); // as it stood before its own GO
    EXPECT_EQ(at(2)->playedAt, std::nullopt);
    // Now the callback does belong to the runner that goes, so it has to go with it and not point
    // at a destroyed object.
    second.reset();
    EXPECT_FALSE(link->onFireUnanswered);
}

// Every ordering of the events that decide whether GOs are put back. Each row ends well past every watchdog:
// with a put-back the show and the runner stand exactly as at the row's mark, before its first unanswered GO.
struct Event {
    // A mark takes the snapshot that a put-back must restore. Every other kind acts on the runner,
    // the link, the desk or the clock.
    enum Kind { mark, go, pick, answer, refuse, wait, pause, dropRunner, liveOff, sleep, networkChange };
    Kind kind;
    // The song for a pick, an answer or a refusal; the field below is the time for a wait or a
    // network change. The other kinds use neither.
    QString uid = {};
    qint64 ms = 0;
};

struct OrderingCase {
    const char *name;
    std::vector<Event> events;
    // Whether the show and the runner must end up equal to the mark, or must differ from it.
    bool putBack = false;
    bool unanswered = false;           // LIVE went off with a fire unanswered
    QString problem = noAnswerProblem; // what GO then says
};

class PutBackOrderingTest : public ShowRunnerTest, public testing::WithParamInterface<OrderingCase> {};

TEST_P(PutBackOrderingTest, putsBackExactlyTheUnansweredGosOrNothing)
{
    const OrderingCase &row = GetParam();
    at(0)->playedAt = clock.now().addSecs(-600); // A played earlier: the runner starts on A with B next
    makeRunner();
    goLive();
    // Each row that keeps its runner needs a mark, and it has to come before the runner is
    // dropped, since the snapshot reads from it.
    std::optional<Standing> atMark;
    int changesAtMark = 0;
    std::optional<int> changesBeforeLiveWentOff; // LIVE going off by itself puts back at once
    for (const Event &event : row.events) {
        // These two events put back within their own step. The waiting reports are run and counted
        // first, or the put-back could not be told apart from them.
        if (event.kind == Event::sleep || event.kind == Event::networkChange) {
            (void)wire(); // the GOs' reports have run by now
            changesBeforeLiveWentOff = changes;
        }
        switch (event.kind) {
        case Event::mark:
            atMark = standing();
            changesAtMark = changes;
            break;
        case Event::go: ASSERT_TRUE(runner->go()); break;
        case Event::pick: runner->cueAudible(song(event.uid)); break;
        case Event::answer: deskSays(QStringLiteral("/bw/fired"), event.uid); break;
        case Event::refuse: deskSays(QStringLiteral("/bw/error"), notStarted(event.uid)); break;
        case Event::wait: clock.advance(event.ms); break;
        case Event::pause: link->pause(); break;
        case Event::dropRunner: runner.reset(); break;
        case Event::liveOff: link->stopLive(); break;
        case Event::sleep:
            // The computer sleeps: the next tick of the sleep watch comes long after the one before.
            clock.stepWall(6000);
            // By now wall time has moved seven seconds and elapsed time only one. The fire is two
            // seconds old in elapsed time, so it is the sleep that turns LIVE off and not the
            // five-second limit.
            clock.advance(1000);
            break;
        case Event::networkChange:
            // An interface that was not there when goLive() had the first check record them.
            platform.interfaces.append(networkInterface(QStringLiteral("wlan0")));
            clock.advance(event.ms); // up to the next network check
            pumpOnce();
            break;
        }
    }
    // Copied for the row that drops its runner, where the same entries must still be there after
    // every limit has passed.
    const std::vector<SetlistEntryPtr> entries = show->setlist;
    (void)wire(); // the GOs' reports have run by now
    const int changesBefore = changesBeforeLiveWentOff.value_or(changes);
    // The latest GO in the table comes at 1500 ms and its limit at 6500 ms, so this passes all of
    // them. A put-back that is going to happen has happened afterwards.
    clock.advance(10'000);
    EXPECT_EQ(wire(), QStringList()) << "nothing goes to the desk by itself";
    // LIVE turned off by the user or a pause leaves no problem behind. Only LIVE lost with a fire
    // outstanding does.
    EXPECT_EQ(link->liveProblem().has_value(), row.unanswered);
    if (row.unanswered) {
        EXPECT_EQ(link->liveProblem(), row.problem);
        if (runner) {
            EXPECT_EQ(runner->goBlocker(), row.problem);
        }
    }
    if (!runner) {
        EXPECT_EQ(show->setlist, entries); // nobody puts back for a runner that is gone
        EXPECT_NE(at(1)->playedAt, std::nullopt);
        return;
    }
    ASSERT_TRUE(atMark);
    // Shows that the GOs after the mark were reported, so a put-back really has something to undo.
    EXPECT_GT(changesBefore, changesAtMark);
    if (row.putBack) {
        EXPECT_EQ(standing(), *atMark);
        // One report for the whole put-back, however many GOs it undoes.
        EXPECT_EQ(changes, changesBefore + 1);
        EXPECT_TRUE(runner->steps().empty());
    } else {
        EXPECT_NE(standing(), *atMark);
        EXPECT_EQ(changes, changesBefore);
    }
}

const QString B = QStringLiteral("SONGB");
const QString D = QStringLiteral("SONGD");

// A put-back goes to the start of a record, not just over the last GO. With B fired at 0 ms, C at
// 1500 and B answered at 2000, C's silence still takes both back. If B is answered before C is
// fired, C begins a new record and B stays played. The rows with a pick also check that the
// inserted entry disappears and the pick returns.
INSTANTIATE_TEST_SUITE_P(
    ShowRunner, PutBackOrderingTest,
    testing::Values(
        OrderingCase{"answerBeforeFiveSeconds",
                     {{Event::mark}, {Event::go}, {Event::wait, {}, 4999}, {Event::answer, B}}},
        OrderingCase{"noAnswer", {{Event::mark}, {Event::go}}, true, true},
        OrderingCase{
            "secondGoNeitherAnswered", {{Event::mark}, {Event::go}, {Event::wait, {}, 1500}, {Event::go}}, true, true},
        OrderingCase{"answerAfterTheSecondGoStillPutsBothBack",
                     {{Event::mark},
                      {Event::go},
                      {Event::wait, {}, 1500},
                      {Event::go},
                      {Event::wait, {}, 500},
                      {Event::answer, B}},
                     true,
                     true},
        OrderingCase{"secondGoAfterTheFirstWasAnsweredStartsANewRecord",
                     {{Event::go}, {Event::answer, B}, {Event::wait, {}, 1500}, {Event::mark}, {Event::go}},
                     true,
                     true},
        OrderingCase{"pickedSongUnanswered",
                     {{Event::mark}, {Event::go}, {Event::wait, {}, 1500}, {Event::pick, D}, {Event::go}},
                     true,
                     true},
        OrderingCase{"pickedBeforeTheFirstGo",
                     {{Event::pick, D}, {Event::mark}, {Event::go}, {Event::wait, {}, 1500}, {Event::go}},
                     true,
                     true},
        OrderingCase{"pauseBeforeTheWatchdog", {{Event::mark}, {Event::go}, {Event::wait, {}, 1000}, {Event::pause}}},
        OrderingCase{"liveOffByTheUser", {{Event::mark}, {Event::go}, {Event::wait, {}, 1000}, {Event::liveOff}}},
        OrderingCase{
            "runnerDropped", {{Event::mark}, {Event::go}, {Event::wait, {}, 1000}, {Event::dropRunner}}, false, true},
        OrderingCase{"sleepGapWithAFireOutstanding",
                     {{Event::mark}, {Event::go}, {Event::wait, {}, 1000}, {Event::sleep}},
                     true,
                     true,
                     QStringLiteral("Computer slept: check the desk, then go LIVE")},
        OrderingCase{"networkChangeWithAFireOutstanding",
                     {{Event::mark}, {Event::go}, {Event::networkChange, {}, 2000}},
                     true,
                     true,
                     QStringLiteral("Network changed: check the desk, then go LIVE")},
        OrderingCase{"sleepGapAfterTheAnswer",
                     {{Event::mark}, {Event::go}, {Event::answer, B}, {Event::wait, {}, 1000}, {Event::sleep}}}),
    [](const testing::TestParamInfo<OrderingCase> &info) { return std::string(info.param.name); });

// A start the desk refused is an answer, so LIVE stays on, but the song did not start: its GO is put back, the
// desk's text stays for Show Mode until the next GO, and that GO fires the same song again.
struct RefusalCase {
    const char *name;
    // The test reads the refused song from the last event, so a row that ended in anything else
    // would compare the wrong ID.
    std::vector<Event> events; // the last is the refusal
};

class RefusedGoTest : public ShowRunnerTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedGoTest, putsBackTheRefusedGoAndKeepsLive)
{
    const RefusalCase &row = GetParam();
    at(0)->playedAt = clock.now().addSecs(-600); // the runner starts on A with B next
    makeRunner();
    goLive();
    std::optional<Standing> atMark;
    int changesAtRefusal = 0;
    for (const Event &event : row.events) {
        switch (event.kind) {
        case Event::mark: atMark = standing(); break;
        case Event::go: ASSERT_TRUE(runner->go()); break;
        case Event::pick: runner->cueAudible(song(event.uid)); break;
        case Event::answer: deskSays(QStringLiteral("/bw/fired"), event.uid); break;
        case Event::refuse:
            (void)wire(); // the GO's own report has run
            // Counted after the GO's own report has run, so that the one extra change below can
            // only be the put-back.
            changesAtRefusal = changes;
            deskSays(QStringLiteral("/bw/error"), notStarted(event.uid));
            break;
        case Event::wait: clock.advance(event.ms); break;
        // Ends the test at once, so a row with an event that this loop does not handle fails and
        // is not skipped silently.
        default: FAIL() << "not a step of this table";
        }
    }
    ASSERT_TRUE(atMark);
    const QString refused = row.events.back().uid;
    EXPECT_TRUE(link->live());
    EXPECT_FALSE(link->isWaitingForFireAnswer());
    // For the picked song this includes the pick itself, which is why the next GO can fire it
    // again.
    EXPECT_EQ(standing(), *atMark);
    EXPECT_EQ(changes, changesAtRefusal + 1); // the put-back is saved
    EXPECT_EQ(runner->refusal(), notStarted(refused));

    // Nothing is left for the watchdog; the next GO fires the refused song again and clears the refusal.
    clock.advance(10'000);
    // Ten seconds later LIVE is still on and the refusal still stands: neither the watchdog nor
    // time alone clears it.
    EXPECT_TRUE(link->live());
    EXPECT_EQ(standing(), *atMark);
    EXPECT_EQ(runner->refusal(), notStarted(refused));
    ASSERT_TRUE(runner->go());
    // The refused GO's own start was read from the wire before the refusal, so this is the second
    // attempt alone.
    EXPECT_EQ(wireCalls(), QStringList{startOf(refused)});
    EXPECT_EQ(runner->refusal(), std::nullopt);
}

// In the last row B was answered and C refused: only C goes back, and the runner stands on B with
// C next.
INSTANTIATE_TEST_SUITE_P(
    ShowRunner, RefusedGoTest,
    testing::Values(RefusalCase{"nextEntry", {{Event::mark}, {Event::go}, {Event::refuse, B}}},
                    RefusalCase{"pickedSong", {{Event::pick, D}, {Event::mark}, {Event::go}, {Event::refuse, D}}},
                    RefusalCase{"secondGoAfterAnAnsweredOne",
                                {{Event::go},
                                 {Event::answer, B},
                                 {Event::wait, {}, 1500},
                                 {Event::mark},
                                 {Event::go},
                                 {Event::refuse, QStringLiteral("SONGC")}}}),
    [](const testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });

TEST_F(ShowRunnerTest, aRefusedGoUnderALaterOneLeavesTheLaterOneNowAndALaterPutBackGoesBackBeforeBoth)
{
    // A is current and B next at the start, so the snapshot taken below has B as its next entry.
    at(0)->playedAt = clock.now().addSecs(-600);
    makeRunner();
    goLive();
    const Standing before = standing();
    ASSERT_TRUE(runner->go()); // B
    clock.advance(ShowRunner::lockMs);
    ASSERT_TRUE(runner->go()); // C, while B is still unanswered
    deskSays(QStringLiteral("/bw/error"), notStarted(B));
    // The refusal takes away B's played time alone. C was fired later and is still waiting for its
    // answer, so it stays current and LIVE stays on.
    EXPECT_EQ(at(1)->playedAt, std::nullopt);
    EXPECT_EQ(runner->current(), at(2));
    EXPECT_NE(at(2)->playedAt, std::nullopt);
    EXPECT_TRUE(link->live());
    // C stays unanswered: its put-back goes back to before both GOs, with C next again.
    clock.advance(5000);
    EXPECT_FALSE(link->live());
    EXPECT_EQ(runner->current(), before.current);
    EXPECT_EQ(runner->startedAt(), before.startedAt);
    // The one difference from the snapshot: B was next there, but the desk has refused it, so the
    // runner offers C. That is why the fields are compared one by one and not the two standings as
    // a whole.
    EXPECT_EQ(runner->next(), at(2));
    EXPECT_EQ(standing().playedAt, before.playedAt);
}

} // namespace
