/*
 * Runs the program's link and desk sync against a fake desk over loopback sockets, through song
 * lists, silence, pausing, fires and the test ping. A test scripts the desk, sends a request or
 * command and pumps the event loop until the reply is handled; waits of seconds pass by advancing
 * the link's manual clock. Results are read from what the callbacks collect, from the link's log
 * and from the commands the desk received. The last fixture limits the socket's receive buffer and
 * sends from a second thread, to show that reading goes on while the window's thread is blocked.
 */
#include "console/console_link.h"
#include "desk/desk_sync.h"
#include "support/fake_desk.h"
#include "support/named_rows.h"
#include "support/test_helpers.h"
#include "support/test_link.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Each value follows from the song's number, counted from 1. Song 1 is BW000001 with tempo 101,
// sequence 101, macro 101 and timecode 1500 ms; song 2 has 102, 201, 102 and -1 for no timecode.
// The tempo starts over after 79 steps, so it stays within 100 to 179. A count of zero gives an
// empty list.
QList<FakeSong> someSongs(int count)
{
    QList<FakeSong> songs;
    for (int i = 1; i <= count; ++i) {
        songs.append({QStringLiteral("BW%1").arg(i, 6, 10, QLatin1Char('0')), QStringLiteral("Song %1").arg(i),
                      100 + i % 80, i, 100 * i + 1, 100 + i, i % 2 ? 1000 * i + 500 : -1});
    }
    return songs;
}

// The song as the sync should hand it on. A negative timecode becomes no value, and the others
// turn from milliseconds into seconds: 1500 gives 1.5. The halves made by someSongs are exact in a
// double, so whole lists can be compared for equality.
DeskSong asDeskSong(const FakeSong &song)
{
    return DeskSong{song.uid,
                    song.name,
                    song.bpm,
                    song.songNumber,
                    song.sequenceNumber,
                    song.macroNumber,
                    song.timecodeMs < 0 ? std::nullopt : std::optional<double>(song.timecodeMs / 1000.0)};
}

// Kind and whole text must both match; a line that merely contains the text does not count.
bool hasLine(const ConsoleLink &link, LogKind kind, const QString &text)
{
    for (const LogEntry &entry : link.log()) {
        if (entry.kind == kind && entry.text == text)
            return true;
    }
    return false;
}

// The application's link and desk sync against the fake desk, both on loopback. The desk's own clock only
// paces slow transfers; the link's manual clock runs the waits.
class DeskLinkTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The desk can answer only once it knows the link's port, so this comes before any
        // request. Zero would mean that the link is not listening.
        const quint16 listening = t.waitUntilListening();
        ASSERT_NE(listening, 0);
        desk.answerTo(listening);
        desk.script().hello.showfileLibraryID = QStringLiteral("lib-1");
        desk.script().listEnd.showfileRevision = QStringLiteral("r1");
        // The same ID as in the desk's hello. It also goes into the commands sent, as in
        // "@lib-1,hello,2".
        sync.activeDeskIDs = [] { return QStringList{QStringLiteral("lib-1")}; };
        // Every list handed on is kept, so a test can tell no list from one and one from two.
        sync.onSongList = [this](const DeskSongList &list) {
            lists.append(list.songs);
            listIDs.append(list.showfileID);
        };
        sync.onBackAfterSilence = [this] { ++backAfterSilence; };
    }

    // Counts all commands since the desk was made, not those since the last call.
    bool commandsReach(int n)
    {
        return pumpUntil([&] { return desk.commands().size() >= n; });
    }

    // The order of these members matters: the desk gives its port to the link, and the sync holds
    // on to the link. They are destroyed the other way round, so the sync goes before the link and
    // the link before the desk.
    ManualClock deskClock;
    FakeDesk desk{deskClock};
    TestLink t{TestLink::loopbackSettings(desk.port())};
    ConsoleLink &link = *t.link;
    DeskSync sync{link};
    QList<QList<DeskSong>> lists;
    QList<std::optional<QString>> listIDs;
    int backAfterSilence = 0;
};

struct HandshakeCase {
    const char *name;
    int songs;
    FakeListScript::Form form;
};

class StartupHandshake : public DeskLinkTest, public testing::WithParamInterface<HandshakeCase> {};

TEST_P(StartupHandshake, helloThenTheWholeListReachesTheSongListSlot)
{
    desk.script().songs = someSongs(GetParam().songs);
    desk.script().list.form = GetParam().form;
    ASSERT_TRUE(sync.requestList({.hello = true}));
    ASSERT_TRUE(pumpUntil([&] { return !lists.isEmpty(); }));
    // One command is enough: the hello brings the song list with it.
    EXPECT_EQ(desk.commands(), QStringList{QStringLiteral("Plugin \"Bandwing\" \"@lib-1,hello,2\"")});
    QList<DeskSong> expected;
    for (const FakeSong &song : desk.script().songs)
        expected.append(asDeskSong(song));
    EXPECT_EQ(lists.first(), expected);
    EXPECT_EQ(listIDs.first(), QStringLiteral("lib-1"));
    EXPECT_EQ(sync.pluginVersion(), QStringLiteral("0.9.1"));
    EXPECT_EQ(sync.showfileRevision(), QStringLiteral("r1"));
    EXPECT_EQ(link.status(), LinkStatus::confirmed);
    // Three seconds is the wait after which a missing reply is reported. Passing it shows that the
    // finished list left no wait running and that no second list followed.
    t.clock.advance(3000);
    EXPECT_EQ(lists.size(), 1);
    EXPECT_FALSE(sync.silent());
}

// The smallest list and a long one, the long one both with a message for each song and with
// several songs to a message.
INSTANTIATE_TEST_SUITE_P(Lists, StartupHandshake,
                         testing::Values(HandshakeCase{"oneSong", 1, FakeListScript::Form::song},
                                         HandshakeCase{"fiveHundredSongs", 500, FakeListScript::Form::song},
                                         HandshakeCase{"fiveHundredSongsInGroups", 500, FakeListScript::Form::songs}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DeskLinkTest, aListWithAWrongCountIsRefusedAndChangesNothing)
{
    desk.script().songs = someSongs(2);
    // The desk announces three songs and sends two, which gives the "2 of 3" in the message.
    desk.script().list.beginCount = 3;
    ASSERT_TRUE(sync.requestList({.hello = true}));
    const QString problem =
        QStringLiteral("Song list from the desk was incomplete (2 of 3), so the library wasn't changed. Sync again.");
    ASSERT_TRUE(pumpUntil([&] { return hasLine(link, LogKind::problem, problem); }));
    // A refused list never reaches the callback and isn't counted, and the request is over, so
    // nothing stays pending.
    EXPECT_TRUE(lists.isEmpty());
    EXPECT_EQ(sync.listsReceived(), 0);
    EXPECT_FALSE(sync.listPending());
}

TEST_F(DeskLinkTest, aListThatNeverEndsIsReportedAfterThreeSeconds)
{
    desk.script().songs = someSongs(3);
    desk.script().list.sendsEnd = false;
    ASSERT_TRUE(sync.requestList({.hello = true}));
    // The hello must be handled before the clock moves. Otherwise the three seconds would pass
    // without a word from the desk and count as silence instead of an unfinished list.
    ASSERT_TRUE(pumpUntil([&] { return desk.repliesSent() && sync.helloHeard(); }));
    t.clock.advance(3000);
    EXPECT_TRUE(hasLine(link, LogKind::problem,
                        QStringLiteral("Song list from the desk didn't arrive in full, so the library wasn't changed. "
                                       "Sync again.")));
    // The desk has answered the hello, so a list without an end does not make it silent.
    EXPECT_FALSE(sync.silent());
    EXPECT_TRUE(lists.isEmpty());
}

TEST_F(DeskLinkTest, aSilentDeskIsNoticedAndItsReturnIsRecognisedByThePoll)
{
    desk.script().silent = true;
    desk.script().songs = someSongs(4);
    ASSERT_TRUE(sync.requestList({.hello = true}));
    // The command must reach the desk while it is still silent. If it arrived after the switch
    // below, the desk would answer it and the poll would prove nothing.
    ASSERT_TRUE(commandsReach(1));
    t.clock.advance(3000);
    ASSERT_TRUE(sync.silent());
    EXPECT_EQ(sync.pluginVersion(), std::nullopt);
    EXPECT_EQ(link.status(), LinkStatus::unconfirmed);

    desk.script().silent = false;
    // Only 28 seconds have passed since the first request, far less than the 300 given to the
    // check, which must ask all the same while the desk is silent.
    t.clock.advance(25'000);
    ASSERT_TRUE(sync.checkIfStale(300s));
    ASSERT_TRUE(pumpUntil([&] { return !lists.isEmpty(); }));
    EXPECT_EQ(desk.commands().last(), QStringLiteral("Plugin \"Bandwing\" \"@lib-1,hello,2\""));
    // Once for the whole return, not once for each reply that came in.
    EXPECT_EQ(backAfterSilence, 1);
    EXPECT_TRUE(sync.isAnswering());
    EXPECT_FALSE(sync.silent());
    EXPECT_EQ(listIDs.first(), QStringLiteral("lib-1"));
    EXPECT_EQ(lists.first().size(), 4);
}

TEST_F(DeskLinkTest, repliesFromAnotherHostAreOnlyLogged)
{
    // Not every system answers on a second loopback address, and without one the desk cannot reply
    // from elsewhere.
    if (const std::optional<QString> missing = secondLoopbackAddressMissing())
        GTEST_SKIP() << missing->toStdString();
    desk.script().songs = someSongs(1);
    desk.setRepliesFrom(QHostAddress(QStringLiteral("127.0.0.2")));
    ASSERT_TRUE(sync.requestList({.hello = true}));
    // The end is the last message of a list, so once it is logged the ones sent before it have had
    // their chance to be taken in.
    ASSERT_TRUE(pumpUntil([&] {
        return hasLine(link, LogKind::received,
                       QStringLiteral("← 127.0.0.2 (not the console)  /bw/list/end 1 0 0 "
                                      "\"r1\" \"\" 101 199 100 100 0"));
    }));
    EXPECT_TRUE(lists.isEmpty());
    // Replies from elsewhere leave no trace but the log: no version, no time of last contact, and
    // after three seconds the desk counts as silent although datagrams came in.
    EXPECT_EQ(sync.storedPluginVersion(), std::nullopt);
    EXPECT_FALSE(link.lastHeard().has_value());
    t.clock.advance(3000);
    EXPECT_TRUE(sync.silent());
}

TEST_F(DeskLinkTest, whilePausedTheListStillComesButCommandsAreRefused)
{
    desk.script().songs = someSongs(2);
    // Paused, the link still lets the list request through, but as a plain "list,2" without the ID
    // and without the hello that was asked for.
    link.pause();
    ASSERT_TRUE(sync.requestList({.hello = true}));
    ASSERT_TRUE(pumpUntil([&] { return !lists.isEmpty(); }));
    EXPECT_FALSE(link.sendCommand(
        DeskSync::editCommandFor({QStringLiteral("lib-1")}, QStringLiteral("edit,BW000001,New name,120"))));
    EXPECT_TRUE(hasLine(link, LogKind::blocked,
                        QStringLiteral("Desk link paused, not sent: Plugin \"Bandwing\" \"@lib-1,edit,BW000001,New "
                                       "name,120\"")));
    // The list request is the only command the desk has seen, so the edit was stopped before it
    // was sent.
    EXPECT_EQ(desk.commands(), QStringList{QStringLiteral("Plugin \"Bandwing\" \"list,2\"")});
}

// The desk's answers to a fire, each about the song fired: another song's answer, or any other reply, leaves the
// fire waiting.
class FireAnswered : public DeskLinkTest, public testing::WithParamInterface<FakeDesk::FireAnswer> {};

TEST_P(FireAnswered, byTheDesksReplyAboutItsSongAlone)
{
    // The desk gives no answer of its own to the first fire, so only the replies sent by hand
    // below reach the link.
    desk.script().fireAnswer = FakeDesk::FireAnswer::none;
    link.goLive();
    ASSERT_TRUE(link.fire(DeskSync::startCommand(QStringLiteral("BW000001"))));
    ASSERT_TRUE(commandsReach(1));
    desk.sendStarted(QStringLiteral("BW000002"));
    desk.sendFired(QStringLiteral("BW000002"));
    desk.sendError(QStringLiteral("Not started: BW000002 has no song macro"));
    // The hello goes last and serves as a marker: when its version is known, the three replies
    // about BW000002 have been handled before it.
    desk.sendHello();
    ASSERT_TRUE(pumpUntil([&] { return sync.pluginVersion().has_value(); }));
    EXPECT_TRUE(link.isWaitingForFireAnswer());

    desk.script().fireAnswer = GetParam();
    // The same song is fired again, and this time the desk answers in the way under test.
    ASSERT_TRUE(link.fire(DeskSync::startCommand(QStringLiteral("BW000001"))));
    ASSERT_TRUE(pumpUntil([&] { return !link.isWaitingForFireAnswer(); }));
    // Twice the five seconds after which an unanswered fire turns live off, so neither of the two
    // fires may have left its wait running.
    t.clock.advance(10'000);
    EXPECT_TRUE(link.live());
}

INSTANTIATE_TEST_SUITE_P(DeskLink, FireAnswered,
                         testing::Values(FakeDesk::FireAnswer::fired, FakeDesk::FireAnswer::started,
                                         FakeDesk::FireAnswer::refused),
                         [](const auto &info) {
                             // There is no default, so a compiler can warn when an answer is added
                             // without a name. The value none is not among those tested and falls
                             // through to the last return.
                             switch (info.param) {
                             case FakeDesk::FireAnswer::fired: return std::string("fired");
                             case FakeDesk::FireAnswer::started: return std::string("started");
                             case FakeDesk::FireAnswer::refused: return std::string("refused");
                             case FakeDesk::FireAnswer::none: break;
                             }
                             return std::string("none");
                         });

TEST_F(DeskLinkTest, aFireTheDeskNeverAnswersTurnsLiveOffAfterFiveSecondsWhateverElseItSays)
{
    int putBack = 0;
    // Counts the calls, as the callback must come exactly once for one lost fire.
    link.onFireUnanswered = [&] { ++putBack; };
    desk.script().fireAnswer = FakeDesk::FireAnswer::none;
    link.goLive();
    ASSERT_TRUE(link.fire(DeskSync::startCommand(QStringLiteral("BW000001"))));
    ASSERT_TRUE(commandsReach(1));
    desk.sendStarted(QStringLiteral("BW000002"));
    // The reply about the other song is taken in, as the current song shows, and still does not
    // count as an answer to the fire.
    ASSERT_TRUE(pumpUntil([&] { return sync.currentSong() == QStringLiteral("BW000002"); }));
    t.clock.advance(5000);
    EXPECT_FALSE(link.live());
    EXPECT_EQ(putBack, 1);
    EXPECT_EQ(link.liveProblem(), QStringLiteral("Desk didn't answer: check it, then go LIVE"));
}

TEST_F(DeskLinkTest, theTestPingComesBackFromTheDesk)
{
    ASSERT_TRUE(link.sendTestPing());
    ASSERT_TRUE(pumpUntil([&] { return link.lastTestRoundTrip().has_value(); }));
    EXPECT_EQ(*link.lastTestRoundTrip(), 0ms); // the manual clock stood still
}

// The desk's last datagram of a list is handled in the turn that reads it: the list is handed on before the
// handling of that datagram returns, whatever its size.
class ListInOneTurn : public DeskLinkTest, public testing::WithParamInterface<FakeListScript::Form> {};

TEST_P(ListInOneTurn, aThousandSongsAreHandedOnWhileTheirLastDatagramIsHandled)
{
    desk.script().songs = someSongs(1000);
    desk.script().list.form = GetParam();
    // Stays empty until the end of the list has been handled, so the wait below can tell "not yet"
    // from a count of zero.
    std::optional<qsizetype> listsWhenTheEndWasHandled;
    const auto handle = link.onDeskMessage;
    // The handler already set runs first and the lists are counted right after it returns. A list
    // handed on in a later turn would give 0 here instead of 1.
    link.onDeskMessage = [&](const OscMessage &message) {
        handle(message);
        if (message.address().endsWith(u"/bw/list/end"))
            listsWhenTheEndWasHandled = lists.size();
    };
    ASSERT_TRUE(sync.requestList({.hello = true}));
    ASSERT_TRUE(pumpUntil([&] { return listsWhenTheEndWasHandled.has_value(); }));
    EXPECT_EQ(listsWhenTheEndWasHandled, 1);
    EXPECT_EQ(lists.first().size(), 1000);
    // The wrapper refers to variables of this test while the link outlives them, so the first
    // handler is put back before they go.
    link.onDeskMessage = handle;
}

INSTANTIATE_TEST_SUITE_P(Forms, ListInOneTurn, testing::Values(FakeListScript::Form::song, FakeListScript::Form::songs),
                         [](const auto &info) {
                             return std::string(info.param == FakeListScript::Form::song ? "oneSongEach" : "inGroups");
                         });

// What a stock Linux grants a program that may not go past its cap: net.core.rmem_max (212,992 bytes), doubled
// for the kernel's bookkeeping. It holds about three quarters of a 5,000-song list.
constexpr int stockReceiveBuffer = 425'984;

// The link listening with the receive buffer of a stock system, against a desk whose song list the test sends.
class StockReceiveBufferTest : public testing::Test {
protected:
    void SetUp() override
    {
        const quint16 listening = t.waitUntilListening();
        ASSERT_NE(listening, 0);
        desk.answerTo(listening);
        desk.script().hello.showfileLibraryID = QStringLiteral("lib-1");
        sync.activeDeskIDs = [] { return QStringList{QStringLiteral("lib-1")}; };
        sync.onSongList = [this](const DeskSongList &list) { lists.append(list.songs); };
        // The plugin is known from a first, empty list.
        ASSERT_TRUE(sync.requestList({.hello = true}));
        // No songs are scripted yet, so this list is empty. It stays in the collected lists, which
        // is why the counts further down start from one.
        ASSERT_TRUE(pumpUntil([&] { return lists.size() == 1; }));
    }

    // Looks for the word used when a list is refused for its count, so that a wait can end on a
    // failed list instead of running out.
    [[nodiscard]] bool incompleteLogged() const
    {
        return std::any_of(link.log().begin(), link.log().end(),
                           [](const LogEntry &entry) { return entry.text.contains(u"incomplete"); });
    }

    ManualClock deskClock;
    FakeDesk desk{deskClock};
    // Half the figure is asked for because Linux doubles what a program requests: 212,992 becomes
    // 425,984.
    TestLink t{TestLink::loopbackSettings(desk.port()), false,
               ConsoleLink::Collaborators{.listenerLimits = {.receiveBufferBytes = stockReceiveBuffer / 2}}};
    ConsoleLink &link = *t.link;
    DeskSync sync{link};
    QList<QList<DeskSong>> lists;
};

// The desk sends its list the moment it is asked, while the window is busy with what the request set off (a
// refresh, a repaint): here the window runs no event loop until the whole list has come. The socket's buffer holds
// only part of it, so the list arrives whole only when the socket is read while the window is busy. The desk sends
// it in bursts, each at once and each within what the buffer holds, so nothing here waits on how soon the system
// runs the reading thread.
TEST_F(StockReceiveBufferTest, aFiveThousandSongListSentWhileTheWindowIsBusyArrivesWhole)
{
    // The system may grant less but not more: with a larger buffer the list could fit without
    // being read in the meantime.
    ASSERT_LE(link.listener()->grantedReceiveBufferBytes(), stockReceiveBuffer);
    desk.script().songs = someSongs(5000);
    desk.script().list.form = FakeListScript::Form::songs;
    QList<QByteArray> datagrams;
    for (const OscMessage &message : desk.songListMessages())
        datagrams.append(message.encoded());
    // The list's begin and end, and 250 messages of 20 songs between them.
    ASSERT_EQ(datagrams.size(), 252);
    desk.script().silent = true; // the list goes from the desk's own thread below
    const OscListener &listener = *link.listener();
    constexpr qsizetype burst = 50; // a quarter of what the buffer holds

    constexpr int tries = 6;
    // Each attempt adds one list to the empty one from SetUp, so after attempt 3 there are four.
    for (int attempt = 1; attempt <= tries; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(sync.requestList({.hello = false}));
        // The listener's count runs on from attempt to attempt, so arrivals are measured from
        // here. The desk is silent, so what is added after this comes from the thread below.
        const quint64 before = listener.queueFigures().added;
        // Written by the desk's thread and read here only after the join, so it needs no lock. One
        // burst that isn't taken in time ends the sending.
        bool taken = true;
        std::thread deskThread([&] {
            QUdpSocket socket;
            // The next burst leaves only when the one before has been read. The 252 datagrams go
            // as five bursts of 50 and one of 2.
            for (qsizetype from = 0; from < datagrams.size() && taken; from += burst) {
                for (const QByteArray &datagram : datagrams.mid(from, burst))
                    socket.writeDatagram(datagram, QHostAddress(QHostAddress::LocalHost), listener.localPort());
                // The total that should have been read by now: 50, 100 and so on up to 250, then
                // 252, where the minimum keeps it from reaching 300.
                const quint64 sent = quint64(std::min(from + burst, datagrams.size()));
                QDeadlineTimer deadline(mustHappenMs);
                while (listener.queueFigures().added - before < sent && !deadline.hasExpired())
                    QThread::msleep(1);
                // Looked at once more after the wait, since the last datagram may come in just as
                // the deadline passes.
                taken = listener.queueFigures().added - before >= sent;
            }
        });
        // Neither this sleep nor the join runs an event loop, so datagrams counted until then were
        // read without the window's help.
        QThread::msleep(50); // the window busy at least this long right after the request
        deskThread.join();
        ASSERT_TRUE(taken) << "the socket was not read while the window was busy";
        // Only now does this thread handle what was queued. The wait ends on a whole list or on a
        // refused one, and the next line tells which.
        ASSERT_TRUE(pumpUntil([&] { return lists.size() == 1 + attempt || incompleteLogged(); }));
        ASSERT_FALSE(incompleteLogged()) << link.log().last().text.toStdString();
        EXPECT_EQ(lists.last().size(), 5000);
    }
}

} // namespace
