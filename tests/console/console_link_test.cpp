/*
 * Runs a ConsoleLink against a UDP socket that plays the desk, and against messages handed
 * straight to handle(). A send is checked for a usable address, the pause and LIVE, and its
 * outcome is mostly read from the log. Messages from the configured host move the status to
 * confirmed and go on to onDeskMessage, while those from other hosts are just logged. Changing the
 * settings can replace the sender or the listener and end LIVE. Time comes from a manual clock, so
 * a test advances it to reach a time limit.
 */
#include "console/console_link.h"
#include "desk/desk_sync.h"
#include "osc/osc_codec.h"
#include "osc/udp_osc_sender.h"
#include "support/desk_socket.h"
#include "support/heap_in_use.h"
#include "support/link_log.h"
#include "support/named_rows.h"
#include "support/osc_bytes.h"
#include "support/test_helpers.h"
#include "support/test_link.h"

#include <QUdpSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace std::chrono_literals;

namespace {

// As the listener hands it on.
OscReceived fromDesk(const QString &address, QList<OscArg> args = {}, const QString &host = QStringLiteral("127.0.0.1"))
{
    // The host is the sender's address without a port, which is what the link compares with its
    // configured host.
    return OscReceived{asReceived(OscMessage(address, std::move(args))), host};
}

class ConsoleLinkTest : public testing::Test {
protected:
    // Tests read the newest log line, so the listener's line must be in first.
    void SetUp() override { ASSERT_NE(t.waitUntilListening(), 0); }

    // The order of these members matters: the desk's port goes into the settings that t is built
    // from, and link refers into t.
    DeskSocket desk;
    TestLink t{TestLink::loopbackSettings(desk.port())};
    ConsoleLink &link = *t.link;
};

// --- Start-up and settings -------------------------------------------------------------------------------------

TEST(ConsoleLinkStart, unreadableStoredSettingsGiveDefaultsAndStayStored)
{
    FakePlatform platform;
    PrefsStore prefs(platform.fakePrefs);
    // The port is a string where a number belongs, which makes the whole text unreadable as
    // settings.
    prefs.setString(PrefsStore::consoleSettings, QStringLiteral(R"({"port":"8000"})"));
    prefs.setBool(PrefsStore::deskLinkPaused, true);
    ManualClock clock;
    ConsoleLink link(prefs, clock, platform);
    EXPECT_EQ(link.settings(), ConsoleSettings{});
    // Falling back to defaults must not overwrite the stored text, or the user's settings would be
    // lost just by starting.
    EXPECT_EQ(prefs.getString(PrefsStore::consoleSettings), QStringLiteral(R"({"port":"8000"})"));
    // The pause has a key of its own, so it holds even though the settings beside it were
    // rejected.
    EXPECT_TRUE(link.paused());
    ASSERT_FALSE(link.log().isEmpty());
    EXPECT_EQ(link.log().first().text,
              QStringLiteral("Started with the desk link paused. Nothing is sent until you resume it."));
}

TEST(ConsoleLinkStart, startsLoggingAndThenListening)
{
    TestLink t(TestLink::loopbackSettings(8000));
    // Right after construction there is one line; the one about listening follows when the
    // listener is up.
    EXPECT_EQ(t.link->log().size(), 1);
    EXPECT_EQ(t.link->log().first().text,
              QStringLiteral("Started. Showfile changes go to the desk, and GO only "
                             "fires once LIVE is on in Show Mode."));
    EXPECT_NE(t.waitUntilListening(), 0);
    // The line names the port that was asked for, 0, although the system has picked a real one by
    // now.
    EXPECT_EQ(t.link->log().last().text, QStringLiteral("Listening for the desk on UDP port 0."));
}

TEST_F(ConsoleLinkTest, listenPortTakenIsLoggedAndSendingStillWorks)
{
    const quint16 taken = t.waitUntilListening();
    ConsoleSettings settings = TestLink::loopbackSettings(desk.port());
    // The fixture's own link still holds this port, so the second link can't bind it.
    settings.listenPort = taken;
    TestLink second(settings);
    EXPECT_EQ(second.waitUntilListening(), 0);
    EXPECT_EQ(second.link->listenerState(), ListenerState::failed);
    EXPECT_TRUE(second.link->log().last().text.startsWith(QStringLiteral("Can't listen on port %1: ").arg(taken)));
    EXPECT_TRUE(second.link->sendCommand(QStringLiteral("Go+")));
}

TEST(ConsoleLinkListen, aListenPortOutsideTheUdpRangeIsRefusedAndAGoodOneListensAgain)
{
    ConsoleSettings settings = TestLink::loopbackSettings(8000);
    // Above 65535. Cut down to 16 bits it would become 70000 - 65536 = 4464, and the link would
    // quietly listen on a port nobody chose.
    settings.listenPort = 70000;
    TestLink t(settings);
    EXPECT_EQ(t.link->listenerState(), ListenerState::failed);
    EXPECT_TRUE(loggedTexts(t.link->log(), LogKind::problem)
                    .contains(QStringLiteral("Can't listen on port 70000: not a UDP port.")));
    // A failed listener must not be final: new settings have to start another attempt.
    t.link->update(t.link->settings().copyWith({.listenPort = 0}));
    EXPECT_NE(t.waitUntilListening(), 0);
}

// --- Sending ---------------------------------------------------------------------------------------------------

TEST_F(ConsoleLinkTest, commandGoesOutAsOneMessageAndIsLogged)
{
    // The blanks around the command are trimmed, so the datagram and the log line both carry Go+
    // alone.
    ASSERT_TRUE(link.sendCommand(QStringLiteral("  Go+  ")));
    EXPECT_EQ(desk.waitForLines(1), QStringList{QStringLiteral("Go+")});
    EXPECT_EQ(desk.addresses, QStringList{QStringLiteral("/gma3/cmd")});
    EXPECT_EQ(link.log().last().kind, LogKind::sent);
    EXPECT_EQ(link.log().last().text, QStringLiteral("→ 127.0.0.1:%1  /gma3/cmd \"Go+\"").arg(desk.port()));
}

TEST_F(ConsoleLinkTest, aFireMadeReadyGoesOutAsAnyOtherAndFollowsANewPrefix)
{
    const FiringCommand fire = DeskSync::startCommand(QStringLiteral("AB12"));
    const QString line = fire.command().line;
    // Making a fire ready happens before LIVE is on; it is the firing that needs LIVE.
    link.prepare(fire);
    link.goLive();
    ASSERT_TRUE(link.fire(fire));
    EXPECT_EQ(desk.waitForLines(1), QStringList{line});
    EXPECT_EQ(desk.addresses, QStringList{QStringLiteral("/gma3/cmd")});
    EXPECT_EQ(link.log().last().text, QStringLiteral("→ 127.0.0.1:%1  /gma3/cmd \"%2\"").arg(desk.port()).arg(line));

    link.update(link.settings().copyWith({.prefix = QStringLiteral("desk")}));
    // The new prefix ended LIVE, so it has to be switched on again before the next fire.
    link.goLive();
    // The same fire was made ready under the old prefix. If that message were reused as it stood,
    // it would still go to /gma3/cmd.
    ASSERT_TRUE(link.fire(fire));
    // waitForLines answers with just the lines that came since the previous call, so one line is
    // expected here and not two.
    EXPECT_EQ(desk.waitForLines(1), QStringList{line});
    EXPECT_EQ(desk.addresses.last(), QStringLiteral("/desk/cmd"));
    // Another command meanwhile leaves the one made ready as it is.
    ASSERT_TRUE(link.sendCommand(QStringLiteral("Go+")));
    ASSERT_TRUE(link.fire(fire));
    EXPECT_EQ(desk.waitForLines(2), (QStringList{QStringLiteral("Go+"), line}));
    EXPECT_EQ(desk.addresses.last(), QStringLiteral("/desk/cmd"));
}

TEST_F(ConsoleLinkTest, blankCommandIsRefusedWithoutALine)
{
    const qsizetype lines = link.log().size();
    // A blank command is refused silently, unlike a send stopped by the pause or by a missing
    // address, which leaves a line.
    EXPECT_FALSE(link.sendCommand(QStringLiteral("   ")));
    EXPECT_EQ(link.log().size(), lines);
}

TEST_F(ConsoleLinkTest, pausedBlocksCommandsButNotTheListQuery)
{
    link.pause();
    EXPECT_FALSE(link.sendCommand(QStringLiteral("Plugin \"Bandwing\" \"list,2\"")));
    EXPECT_EQ(link.log().last().kind, LogKind::blocked);
    EXPECT_EQ(link.log().last().text, QStringLiteral("Desk link paused, not sent: Plugin \"Bandwing\" \"list,2\""));
    // The same text that was blocked as a command goes out as a query: during a pause it matters
    // which method is used.
    EXPECT_TRUE(link.sendQuery(QStringLiteral("Plugin \"Bandwing\" \"list,2\"")));
    EXPECT_EQ(desk.waitForLines(1), QStringList{QStringLiteral("Plugin \"Bandwing\" \"list,2\"")});
}

TEST_F(ConsoleLinkTest, queryThatIsNotTheListRequestIsBlocked)
{
    // Because queries pass the pause, sendQuery looks at the text itself and refuses one that
    // would change the desk.
    EXPECT_FALSE(link.sendQuery(QStringLiteral("Delete Macro 1")));
    EXPECT_EQ(link.log().last().text, QStringLiteral("Not a read-only request, not sent: Delete Macro 1"));
}

TEST_F(ConsoleLinkTest, firingWhileSafeIsBlocked)
{
    // The firing option makes the command depend on LIVE, which is off when a link starts.
    EXPECT_FALSE(link.sendCommand(QStringLiteral("Plugin \"Bandwing\" \"start,AB12\""), {.firing = true}));
    EXPECT_EQ(link.log().last().text, QStringLiteral("Not LIVE, not fired: Plugin \"Bandwing\" \"start,AB12\""));
    // A fire that didn't leave must not start a wait for its answer.
    EXPECT_FALSE(link.isWaitingForFireAnswer());
}

TEST_F(ConsoleLinkTest, pluginCommandWithAQuoteIsAProblemAndNotSent)
{
    // The plugin argument is itself sent between double quotes, so a quote inside it would end the
    // argument early.
    EXPECT_FALSE(link.sendCommand(DeskSync::editCommandFor({}, QStringLiteral("edit,AB12,Say \"hi\",120"))));
    EXPECT_EQ(link.log().last().kind, LogKind::problem);
    EXPECT_EQ(link.log().last().text,
              QStringLiteral("Double quote in a desk plugin command, not sent: @,edit,AB12,Say \"hi\",120"));
    // A refused command doesn't count as sent, so no reply is expected for it.
    EXPECT_FALSE(link.lastSent().has_value());
}

TEST(ConsoleLinkAddress, unusableAddressRefusesEverySend)
{
    ConsoleSettings settings = TestLink::loopbackSettings(8000);
    // A host of nothing but blanks gives no sender at all, and sending and going live both fail
    // for that reason.
    settings.host = QStringLiteral("  ");
    TestLink t(settings);
    EXPECT_EQ(t.link->sender(), nullptr);
    EXPECT_EQ(t.link->status(), LinkStatus::notConfigured);
    EXPECT_FALSE(t.link->sendCommand(QStringLiteral("Go+")));
    EXPECT_EQ(t.link->log().last().text, QStringLiteral("No valid console address, not sent: Go+"));
    t.link->goLive();
    EXPECT_FALSE(t.link->live());
    EXPECT_EQ(t.link->log().last().text, QStringLiteral("Can't go live: the console address isn't valid."));
}

// --- The log ---------------------------------------------------------------------------------------------------

TEST_F(ConsoleLinkTest, logKeepsTheNewest500)
{
    for (int i = 0; i < 600; ++i)
        link.noteInfo(QString::number(i));
    EXPECT_EQ(link.log().size(), ConsoleLink::logLimit);
    EXPECT_EQ(link.log().first().text, QStringLiteral("100"));
    EXPECT_EQ(link.log().last().text, QStringLiteral("599"));
    link.clearLog();
    EXPECT_TRUE(link.log().isEmpty());
}

TEST_F(ConsoleLinkTest, everyLineHasTheNextSequenceNumberEvenAfterAClear)
{
    for (int i = 0; i < 600; ++i)
        link.noteInfo(QString::number(i));
    const quint64 newest = link.log().last().sequence;
    // The 500 kept lines are numbered without a gap, so the oldest is 499 below the newest.
    EXPECT_EQ(link.log().first().sequence, newest - (ConsoleLink::logLimit - 1));
    link.clearLog();
    link.noteInfo(QStringLiteral("after"));
    // Clearing doesn't restart the numbering, so a reader that remembers the last number it saw
    // can still tell which lines are new.
    EXPECT_EQ(link.log().last().sequence, newest + 1);
}

// --- Which host is the desk ------------------------------------------------------------------------------------

struct HostCase {
    const char *name;
    QString a;
    QString b;
    bool same;
};

class SameHost : public testing::TestWithParam<HostCase> {};

// Each pair is compared in both orders, because the result must not depend on which side is the
// configured host.
TEST_P(SameHost, comparesHostsNeverPorts)
{
    EXPECT_EQ(ConsoleLink::isSameHost(GetParam().a, GetParam().b), GetParam().same);
    EXPECT_EQ(ConsoleLink::isSameHost(GetParam().b, GetParam().a), GetParam().same);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, SameHost,
    testing::Values(HostCase{"equal", QStringLiteral("192.0.2.20"), QStringLiteral("192.0.2.20"), true},
                    HostCase{"letterCase", QStringLiteral("DESK.local"), QStringLiteral("desk.local"), true},
                    HostCase{"loopbackAndLocalhost", QStringLiteral("127.0.0.1"), QStringLiteral("localhost"), true},
                    HostCase{"ipv6Loopback", QStringLiteral("::1"), QStringLiteral("127.0.0.1"), true},
                    HostCase{"mappedIPv4", QStringLiteral("::ffff:192.0.2.20"), QStringLiteral("192.0.2.20"), true},
                    HostCase{"otherLoopbackAddressIsAStranger", QStringLiteral("127.0.0.2"),
                             QStringLiteral("127.0.0.1"), false},
                    HostCase{"otherAddress", QStringLiteral("192.0.2.21"), QStringLiteral("192.0.2.20"), false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ConsoleLinkTest, replyFromAStrangerIsOnlyLogged)
{
    int passedOn = 0;
    link.onDeskMessage = [&](const OscMessage &) { ++passedOn; };
    ASSERT_TRUE(link.sendCommand(QStringLiteral("Go+")));
    link.handle(
        fromDesk(QStringLiteral("/bw/hello"), {OscString{QStringLiteral("0.9.1")}}, QStringLiteral("127.0.0.2")));
    // A stranger must not be able to confirm the desk: its message isn't passed on, and the status
    // stays at waiting.
    EXPECT_EQ(passedOn, 0);
    EXPECT_FALSE(link.lastHeard().has_value());
    EXPECT_EQ(link.status(), LinkStatus::waiting);
    EXPECT_EQ(link.log().last().text, QStringLiteral("← 127.0.0.2 (not the console)  /bw/hello \"0.9.1\""));

    // The same reply from the mapped form of the desk's address does count.
    link.handle(fromDesk(QStringLiteral("/bw/hello"), {OscString{QStringLiteral("0.9.1")}},
                         QStringLiteral("::ffff:127.0.0.1")));
    EXPECT_EQ(passedOn, 1);
    EXPECT_EQ(link.status(), LinkStatus::confirmed);
    EXPECT_EQ(link.log().last().text, QStringLiteral("← desk  /bw/hello \"0.9.1\""));
}

TEST_F(ConsoleLinkTest, aHugeDatagramIsLoggedCutSoAFloodOfThemStaysSmall)
{
    const QString huge(60'000, u'x');
    // Strangers and the desk get differently worded lines, so the cut is checked for both.
    for (const QString &from : {QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.1")}) {
        link.handle(fromDesk(QStringLiteral("/bw/error"), {OscString{huge}}, from));
        const QString &logged = link.log().last().text;
        // The text may have 16,384 characters, and one more for the ellipsis that marks the cut.
        EXPECT_LE(logged.size(), 16 * 1024 + 1) << from.toStdString();
        EXPECT_TRUE(logged.endsWith(u'\u2026')) << from.toStdString();
        EXPECT_TRUE(logged.startsWith(QStringLiteral("\u2190 "))) << from.toStdString();
    }
    const QString reply = QStringLiteral("/bw/hello \"0.9.1\"");
    link.handle(fromDesk(QStringLiteral("/bw/hello"), {OscString{QStringLiteral("0.9.1")}}));
    EXPECT_EQ(link.log().last().text, QStringLiteral("\u2190 desk  ") + reply) << "an ordinary reply is kept whole";
}

// A flood of large replies leaves the log holding its 500 lines, each in about the memory its text takes: whether the
// line was written as it came (a datagram past what a line keeps) or when the log was read.
struct FloodCase {
    const char *name;
    // The length of the message's one string, number included. The log line comes out longer by
    // the sender, the address and the quotes.
    qsizetype textLength;
};

class LogAfterAFlood : public ConsoleLinkTest, public testing::WithParamInterface<FloodCase> {};

TEST_P(LogAfterAFlood, keepsEachLineOnce)
{
    // Without figures from the allocator there is nothing to measure.
    if (!heapInUse())
        GTEST_SKIP() << "the allocator does not say what it holds";
    // Taken after the fixture is set up, so the difference below is what the flood itself left
    // behind.
    const qint64 base = *heapInUse();
    // 1000 messages are twice what the log keeps, so the memory of the 500 lines that dropped out
    // has to be given back as well.
    for (int i = 0; i < 2 * ConsoleLink::logLimit; ++i) {
        QString text = QString::number(i) + u' ';
        // Pads the number to the full length, so no two texts are alike: "0 " is followed by
        // 59,998 letters to make 60,000.
        text += QString(GetParam().textLength - text.size(), u'e');
        link.handle(fromDesk(QStringLiteral("/bw/error"), {OscString{text}}));
    }
    qint64 needed = 0;
    // Reading the log here also makes it write out the lines still waiting. It has to come before
    // the heap is measured, so that those texts are included.
    for (const LogEntry &line : link.log())
        needed += qint64(sizeof(LogEntry)) + qint64(sizeof(QChar)) * line.text.size() + 64;
    const qint64 held = *heapInUse() - base;
    // Allows a tenth above the sum. Text takes two bytes a character and the datagram one for
    // these letters, so a line kept in both forms would need about half as much again and fail.
    EXPECT_LE(held, needed * 11 / 10) << held / 1024 << " KiB held for " << needed / 1024 << " KiB of lines";
}

// 60,000 characters are past the 16,384 a line keeps and 15,000 are under it, so the two rows take
// the two different ways.
INSTANTIATE_TEST_SUITE_P(Log, LogAfterAFlood,
                         testing::Values(FloodCase{"cutAsTheyCame", 60'000}, FloodCase{"writtenWhenRead", 15'000}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ConsoleLinkLookup, repliesFromTheResolvedAddressCountOnceTheLookupHasAnswered)
{
    std::function<void(std::optional<QStringList>)> answer;
    ConsoleLink::Collaborators collaborators;
    // The lookup keeps the callback instead of calling it, so the test decides when the name is
    // resolved.
    collaborators.hostLookup = [&](const QString &host, QObject *,
                                   std::function<void(std::optional<QStringList>)> done) {
        EXPECT_EQ(host, QStringLiteral("desk.example"));
        answer = std::move(done);
    };
    ConsoleSettings settings = TestLink::loopbackSettings(8000);
    settings.host = QStringLiteral("desk.example");
    TestLink t(settings, false, collaborators);
    // Until the lookup has answered, no address is known to belong to the name, and a message from
    // it counts as a stranger's.
    EXPECT_FALSE(t.link->isFromConsole(QStringLiteral("192.0.2.20")));
    ASSERT_TRUE(answer);
    answer(QStringList{QStringLiteral("192.0.2.20")});
    EXPECT_TRUE(t.link->isFromConsole(QStringLiteral("192.0.2.20")));
    EXPECT_TRUE(t.link->isFromConsole(ip("::ffff:192.0.2.20")));
    EXPECT_FALSE(t.link->isFromConsole(QStringLiteral("192.0.2.21")));
}

// The operator changed the desk's host while its old name was being looked up: the old name's addresses are not
// the desk's, and the new name is looked up in its place.
TEST(ConsoleLinkLookup, anAnswerForAHostNoLongerSetIsDropped)
{
    // Holds each lookup with its host in the order asked, so that the first can be answered after
    // the host has changed.
    std::vector<std::pair<QString, std::function<void(std::optional<QStringList>)>>> asked;
    ConsoleLink::Collaborators collaborators;
    collaborators.hostLookup = [&](const QString &host, QObject *,
                                   std::function<void(std::optional<QStringList>)> done) {
        asked.emplace_back(host, std::move(done));
    };
    ConsoleSettings settings = TestLink::loopbackSettings(8000);
    settings.host = QStringLiteral("old.example");
    TestLink t(settings, false, collaborators);
    ASSERT_EQ(asked.size(), 1u);
    settings.host = QStringLiteral("new.example");
    t.link->update(settings);

    // Moved out before it is called: if the answer starts another lookup, the vector grows and
    // could move the function while it is running.
    const auto late = std::move(asked.front().second);
    late(QStringList{QStringLiteral("192.0.2.20")});
    EXPECT_FALSE(t.link->isFromConsole(QStringLiteral("192.0.2.20")));
    // The old answer was dropped and the new name has none yet, so there is no desk address to
    // choose a local one by, and the result is the IPv4 wildcard.
    EXPECT_EQ(t.link->localAddressFacingDesk(), QHostAddress(QHostAddress::AnyIPv4));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked.back().first, QStringLiteral("new.example"));
    asked.back().second(QStringList{QStringLiteral("192.0.2.30")});
    EXPECT_TRUE(t.link->isFromConsole(QStringLiteral("192.0.2.30")));
    EXPECT_FALSE(t.link->isFromConsole(QStringLiteral("192.0.2.20")));
}

TEST(ConsoleLinkLookup, aHostNameWhoseLookupFailedIsLookedUpAgainBySendingAndAnAddressNever)
{
    struct Case {
        const char *name;
        QString host;
        int lookups; // after a failed first lookup (where there is one) and a send
    };
    // For the name, building the link asks once and sending asks again after the failure, which
    // makes two. Literal addresses and localhost need no lookup.
    const Case cases[] = {
        {"name", QStringLiteral("desk.example"), 2},
        {"ipv4", QStringLiteral("192.0.2.20"), 0},
        {"ipv6", QStringLiteral("2001:db8::20"), 0},
        {"localhost", QStringLiteral("localhost"), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int lookups = 0;
        ConsoleLink::Collaborators collaborators;
        // Whatever the host, the datagram goes to a loopback port nobody listens on.
        ManualClock senderClock;
        collaborators.senderFactory = [&](const QString &, int) {
            return UdpOscSender::make(QStringLiteral("127.0.0.1"), 9, senderClock);
        };
        collaborators.hostLookup = [&](const QString &, QObject *,
                                       std::function<void(std::optional<QStringList>)> done) {
            ++lookups;
            // Answers from inside the call, so the link has to cope with a result that arrives
            // before hostLookup has returned.
            done(std::nullopt);
        };
        ConsoleSettings settings = TestLink::loopbackSettings(8000);
        settings.host = c.host;
        TestLink t(settings, false, collaborators);
        ASSERT_TRUE(t.link->sendCommand(QStringLiteral("Go+")));
        EXPECT_EQ(lookups, c.lookups);
    }
}

// --- Status ----------------------------------------------------------------------------------------------------

TEST_F(ConsoleLinkTest, statusFollowsSendsAndReplies)
{
    EXPECT_EQ(link.status(), LinkStatus::idle);
    ASSERT_TRUE(link.sendCommand(QStringLiteral("Go+")));
    EXPECT_EQ(link.status(), LinkStatus::waiting);
    EXPECT_FALSE(link.needsDeskHelp(t.clock.now()));
    // No message arrives here: the status turns to unconfirmed because 3000 ms have passed without
    // a reply.
    t.clock.advance(3000);
    EXPECT_EQ(link.status(), LinkStatus::unconfirmed);
    EXPECT_TRUE(link.needsDeskHelp(t.clock.now()));
    // A late reply still confirms the desk and withdraws the offer of help.
    link.handle(fromDesk(QStringLiteral("/bw/made")));
    EXPECT_EQ(link.status(), LinkStatus::confirmed);
    EXPECT_FALSE(link.needsDeskHelp(t.clock.now()));
}

// A desk's song list changes the link's state once, when its first reply answers the request: the rest of its
// datagrams add log lines and nothing else, so they notify the log alone and no other screen refreshes for them.
TEST_F(ConsoleLinkTest, aListsRepliesAfterTheFirstNotifyTheLogAlone)
{
    int changes = 0;
    int logChanges = 0;
    QObject::connect(&link, &Observable::changed, [&] { ++changes; });
    QObject::connect(&link, &ConsoleLink::logChanged, [&] { ++logChanges; });
    // Checks both counts and sets them back to zero, so each call covers just the steps since the
    // one before. Leaving one out would add its notices to the next.
    const auto expectNotices = [&](int state, int log, const char *after) {
        EXPECT_EQ(changes, state) << after;
        EXPECT_EQ(logChanges, log) << after;
        changes = 0;
        logChanges = 0;
    };

    ASSERT_TRUE(link.sendQuery(QStringLiteral("Plugin \"Bandwing\" \"list,2\"")));
    expectNotices(1, 1, "the request");
    link.handle(fromDesk(QStringLiteral("/gma3/bw/list/begin"), {OscInt{60}}));
    EXPECT_EQ(link.status(), LinkStatus::confirmed);
    expectNotices(1, 1, "the first reply");
    for (int i = 0; i < 3; ++i)
        link.handle(fromDesk(QStringLiteral("/gma3/bw/songs"), {OscString{QStringLiteral("BW%1").arg(i)}}));
    link.handle(fromDesk(QStringLiteral("/gma3/bw/list/end"), {OscInt{60}}));
    // Three song messages and the end of the list make four log notices, and the status was
    // confirmed already.
    expectNotices(0, 4, "the list's other replies");
    link.handle(fromDesk(QStringLiteral("/bw/made"), {}, QStringLiteral("127.0.0.2")));
    expectNotices(0, 1, "a stranger's message");

    // A line the program notes, a send and its answer change what the link shows; a clear empties the log alone.
    link.noteInfo(QStringLiteral("Noted."));
    expectNotices(1, 1, "a noted line");
    // The manual clock stands still by itself, so without this step the send would carry the same
    // time as the reply before it.
    t.clock.advance(100);
    ASSERT_TRUE(link.sendCommand(QStringLiteral("Go+")));
    EXPECT_EQ(link.status(), LinkStatus::waiting);
    expectNotices(1, 1, "a send");
    link.handle(fromDesk(QStringLiteral("/bw/made")));
    EXPECT_EQ(link.status(), LinkStatus::confirmed);
    expectNotices(1, 1, "its answer");
    link.clearLog();
    expectNotices(0, 1, "a clear");
}

TEST_F(ConsoleLinkTest, quietRequestHidesTheListRepliesForTwoSecondsButNotErrors)
{
    ASSERT_TRUE(link.sendQuery(QStringLiteral("Plugin \"Bandwing\" \"list,2\""), {.quiet = true}));
    // A quiet request leaves its own line out of the log too, not just the replies to it.
    EXPECT_TRUE(loggedTexts(link.log(), LogKind::sent).isEmpty());
    link.handle(fromDesk(QStringLiteral("/gma3/bw/list/begin"), {OscInt{0}}));
    // Inside the quiet window, but an error has to be seen whoever asked.
    link.handle(fromDesk(QStringLiteral("/bw/error"), {OscString{QStringLiteral("Busy")}}));
    // At exactly 2000 ms the window is over, so the next list reply is logged.
    t.clock.advance(2000);
    link.handle(fromDesk(QStringLiteral("/bw/list/end"), {OscInt{0}}));
    EXPECT_EQ(loggedTexts(link.log(), LogKind::received),
              (QStringList{QStringLiteral("← desk  /bw/error \"Busy\""), QStringLiteral("← desk  /bw/list/end 0")}));
}

TEST_F(ConsoleLinkTest, aWallClockSetBackDoesNotStretchTheQuietWindow)
{
    ASSERT_TRUE(link.sendQuery(QStringLiteral("Plugin \"Bandwing\" \"list,2\""), {.quiet = true}));
    // The wall clock goes back an hour. A window measured by it would go on hiding replies for an
    // hour longer than meant, whereas the reply after two seconds of real time has to be logged.
    t.clock.stepWall(-3'600'000);
    t.clock.advance(2000);
    link.handle(fromDesk(QStringLiteral("/bw/list/begin"), {OscInt{0}}));
    EXPECT_EQ(loggedTexts(link.log(), LogKind::received), QStringList{QStringLiteral("← desk  /bw/list/begin 0")});
}

// --- Update ----------------------------------------------------------------------------------------------------

TEST_F(ConsoleLinkTest, replyLineAloneOnlySavesAndNotifies)
{
    ASSERT_TRUE(link.sendCommand(QStringLiteral("Go+")));
    link.goLive();
    // Kept for comparing addresses. The number of senders made is checked as well, because a new
    // sender could happen to lie where the old one did.
    const UdpOscSender *before = link.sender();
    const int sendersBefore = t.sendersMade;
    const OscListener *listener = link.listener();
    // The reply line has no part in where datagrams go or come from, so sender, listener, LIVE and
    // the last send all have to survive the change.
    link.update(link.settings().copyWith({.replyLine = 5}));
    EXPECT_EQ(link.sender(), before);
    EXPECT_EQ(t.sendersMade, sendersBefore);
    EXPECT_EQ(link.listener(), listener);
    EXPECT_TRUE(link.live());
    EXPECT_TRUE(link.lastSent().has_value());
    // Read back from the stored text, which shows that the change was saved and not just held in
    // memory.
    EXPECT_EQ(ConsoleSettings::fromText(*t.prefs.getString(PrefsStore::consoleSettings))->replyLine, 5);
}

TEST_F(ConsoleLinkTest, prefixChangeStopsLiveAndMakesANewSender)
{
    ASSERT_TRUE(link.sendCommand(QStringLiteral("Go+")));
    link.goLive();
    const int sendersBefore = t.sendersMade;
    link.update(link.settings().copyWith({.prefix = QStringLiteral("desk")}));
    EXPECT_EQ(t.sendersMade, sendersBefore + 1);
    EXPECT_NE(link.sender(), nullptr);
    // LIVE was granted for the old address, and a fire must not go to a changed one without the
    // operator switching it on again.
    EXPECT_FALSE(link.live());
    // What was sent under the old prefix says nothing about the new one, so the wait for a reply
    // starts afresh.
    EXPECT_FALSE(link.lastSent().has_value());
    EXPECT_TRUE(loggedTexts(link.log()).contains(QStringLiteral("Not live: console settings changed.")));
    ASSERT_TRUE(link.sendCommand(QStringLiteral("Go+")));
    EXPECT_TRUE(desk.waitForAddress(QStringLiteral("/desk/cmd")));
}

TEST_F(ConsoleLinkTest, aSentLineNamesTheAddressTheSettingsNowGive)
{
    struct Case {
        const char *name;
        ConsoleSettings::Changes changes;
        QString line;
    };
    const QString port = QString::number(desk.port());
    // Each row changes one field. The host and prefix rows also carry blanks or slashes that must
    // be gone from the line: " /desk/ " gives /desk/cmd.
    const Case cases[] = {
        {"port", {.port = 9}, QStringLiteral("→ 127.0.0.1:9  /gma3/cmd \"Go+\"")},
        {"host",
         {.host = QStringLiteral(" ::1 ")},
         QStringLiteral("→ ::1:") + port + QStringLiteral("  /gma3/cmd \"Go+\"")},
        {"prefix",
         {.prefix = QStringLiteral(" /desk/ ")},
         QStringLiteral("→ 127.0.0.1:") + port + QStringLiteral("  /desk/cmd \"Go+\"")},
    };
    const ConsoleSettings first = link.settings();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Built from the first settings and not the current ones, so changes from different rows
        // don't add up.
        link.update(first.copyWith(c.changes));
        ASSERT_TRUE(link.sendCommand(QStringLiteral("Go+")));
        EXPECT_EQ(link.log().last().text, c.line);
        // Going back checks the other direction: an address text kept from the changed settings
        // would show up in the next line.
        link.update(first);
        ASSERT_TRUE(link.sendCommand(QStringLiteral("Go+")));
        EXPECT_EQ(link.log().last().text, QStringLiteral("→ 127.0.0.1:%1  /gma3/cmd \"Go+\"").arg(desk.port()));
    }
}

TEST_F(ConsoleLinkTest, updateToAnUnusableAddressSaysSo)
{
    // Port 0 is fine for listening, where the system picks one, but nothing can be sent to it.
    link.update(link.settings().copyWith({.port = 0}));
    EXPECT_EQ(link.sender(), nullptr);
    EXPECT_EQ(link.log().last().text, QStringLiteral("\"127.0.0.1\" port 0 isn't a usable address."));
}

TEST_F(ConsoleLinkTest, deskReplyLineIsTakenOverWhenItDiffers)
{
    // Neither call changes the setting: 0 isn't taken over as a reply line, and 2 is what remains.
    link.deskUsesReplyLine(0);
    link.deskUsesReplyLine(2);
    EXPECT_EQ(link.settings().replyLine, 2);
    link.deskUsesReplyLine(3);
    EXPECT_EQ(link.settings().replyLine, 3);
    EXPECT_EQ(link.log().last().text, QStringLiteral("Desk reply line is now 3, as set up in this showfile."));
}

// --- Test ping -------------------------------------------------------------------------------------------------

TEST_F(ConsoleLinkTest, testPingIsConfirmedByItsOwnTokenOnly)
{
    ASSERT_TRUE(link.sendTestPing());
    // The token is the time of sending in milliseconds, cut to its last six digits:
    // 1,700,000,123,456 would give 123456. It has to be worked out before the clock is advanced,
    // or it would no longer match the one sent.
    const QString token = QString::number(t.clock.now().toMSecsSinceEpoch() % 1'000'000);
    EXPECT_EQ(desk.waitForLines(1),
              QStringList{QStringLiteral("SendOSC 2 \"/bandwing/ping,s,") + token + QLatin1Char('"')});
    t.clock.advance(42);
    // The letter keeps this from ever equaling a real token, which is made of digits alone.
    link.handle(fromDesk(QStringLiteral("/bandwing/ping"), {OscString{QStringLiteral("999999x")}}));
    EXPECT_FALSE(link.lastTestRoundTrip().has_value());
    link.handle(fromDesk(QStringLiteral("/bandwing/ping"), {OscString{token}}));
    // The round trip is the 42 ms by which the clock was advanced between the ping and its reply.
    EXPECT_EQ(link.lastTestRoundTrip(), std::chrono::milliseconds(42));
    EXPECT_EQ(link.log().last().text, QStringLiteral("Test confirmed: the desk ran the command and replied in 42 ms."));
}

// --- Over the network ------------------------------------------------------------------------------------------

TEST_F(ConsoleLinkTest, aReplyOverUdpReachesTheDeskMessageSlot)
{
    const quint16 port = t.waitUntilListening();
    ASSERT_NE(port, 0);
    QList<OscMessage> passedOn;
    link.onDeskMessage = [&](const OscMessage &message) { passedOn << message; };
    // Goes through the real listener and decoder, unlike the tests that hand a message to handle()
    // directly.
    desk.send(OscMessage(QStringLiteral("/bw/started"), {OscString{QStringLiteral("AB12")}}), port);
    ASSERT_TRUE(pumpUntil([&] { return !passedOn.isEmpty(); }));
    EXPECT_EQ(passedOn.first().address(), QStringLiteral("/bw/started"));
}

TEST(ConsoleLinkIPv6, aDeskAtTheIPv6LoopbackIsReachedAndHeard)
{
    DeskSocket desk(QHostAddress::LocalHostIPv6);
    ConsoleSettings settings = TestLink::loopbackSettings(desk.port());
    settings.host = QStringLiteral("::1");
    TestLink t(settings);
    const quint16 port = t.waitUntilListening();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(t.link->sendCommand(QStringLiteral("Go+")));
    EXPECT_EQ(desk.waitForLines(1), QStringList{QStringLiteral("Go+")});
    // The answer has to come back over IPv6 as well, so the listener must be bound where ::1 can
    // reach it.
    desk.send(OscMessage(QStringLiteral("/bw/made")), port, QHostAddress::LocalHostIPv6);
    ASSERT_TRUE(pumpUntil([&] { return t.link->lastHeard().has_value(); }));
    EXPECT_EQ(t.link->log().last().text, QStringLiteral("← desk  /bw/made"));
}

TEST(ConsoleLinkIPv6, movingTheDeskFromTheIPv4ToTheIPv6LoopbackListensThere)
{
    DeskSocket desk(QHostAddress::LocalHostIPv6);
    TestLink t(TestLink::loopbackSettings(desk.port()));
    ASSERT_NE(t.waitUntilListening(), 0);
    t.link->update(t.link->settings().copyWith({.host = QStringLiteral("::1")}));
    // The port is asked for again because the listener that serves IPv6 may have been given a
    // different one.
    const quint16 port = t.waitUntilListening();
    ASSERT_NE(port, 0);
    desk.send(OscMessage(QStringLiteral("/bw/made")), port, QHostAddress::LocalHostIPv6);
    EXPECT_TRUE(pumpUntil([&] { return t.link->lastHeard().has_value(); }));
}

// The lines of a long song list, read however late and however often, say what came, in order, each whole.
TEST_F(ConsoleLinkTest, aSongListsLinesReadLaterSayWhatCame)
{
    // Builds one datagram of two songs with seven values each. Datagram 3 carries songs 6 and 7,
    // and the first of them reads BW000006, "Song – 6", 120, 6, 206, 106, -1.
    const auto songs = [](int datagram) {
        QList<OscArg> args;
        for (int i = 0; i < 2; ++i) {
            const int n = datagram * 2 + i;
            args << OscString{QStringLiteral("BW%1").arg(n, 6, 10, QLatin1Char('0'))}
                 << OscString{QStringLiteral("Song \u2013 %1").arg(n)} << OscInt{120} << OscInt{n} << OscInt{200 + n}
                 << OscInt{100 + n} << OscInt{-1};
        }
        return args;
    };
    const auto line = [](int datagram) {
        const int a = datagram * 2;
        const int b = a + 1;
        // %2 and %6 each stand twice, so one arg() fills both the number in the title and the one
        // after 120. The calls have to stay in this order, since each fills the lowest placeholder
        // left.
        return QStringLiteral("\u2190 desk  /gma3/bw/songs \"BW%1\" \"Song \u2013 %2\" 120 %2 %3 %4 -1 \"BW%5\" "
                              "\"Song \u2013 %6\" 120 %6 %7 %8 -1")
            .arg(a, 6, 10, QLatin1Char('0'))
            .arg(a)
            .arg(200 + a)
            .arg(100 + a)
            .arg(b, 6, 10, QLatin1Char('0'))
            .arg(b)
            .arg(200 + b)
            .arg(100 + b);
    };
    ASSERT_TRUE(link.sendCommand(QStringLiteral("Plugin \"Bandwing\" \"list,2\"")));
    for (int i = 0; i < 700; ++i) {
        link.handle(fromDesk(QStringLiteral("/gma3/bw/songs"), songs(i)));
        // A read in the middle turns the lines waiting so far into text, and a noted line follows.
        // Later replies must still line up behind them.
        if (i == 100) {
            // Read once on the way, as a Console on screen does.
            EXPECT_EQ(link.log().last().text, line(100));
            link.noteInfo(QStringLiteral("between"));
        }
        // Mixes a stranger's message with other value types into the waiting song lines, to show
        // that each line keeps its own sender and values.
        if (i == 650)
            link.handle(fromDesk(QStringLiteral("/bw/x"),
                                 {OscInt{-5}, OscFloat{1.5}, OscBool{true}, OscBlob{QByteArray(3, 'b')}},
                                 QStringLiteral("127.0.0.2")));
    }
    const QList<LogEntry> &log = link.log();
    ASSERT_EQ(log.size(), ConsoleLink::logLimit);
    // The newest 500 lines: those of the datagrams from the 202nd on, and the stranger's after the 651st.
    QStringList expected;
    // Datagrams 201 to 699 make 499 lines, and the stranger's line makes 500.
    for (int datagram = 201; datagram < 700; ++datagram) {
        expected << line(datagram);
        if (datagram == 650)
            expected << QStringLiteral("\u2190 127.0.0.2 (not the console)  /bw/x -5 1.5 true <3 bytes>");
    }
    EXPECT_EQ(loggedTexts(log), expected);
    for (qsizetype at = 0; at < log.size(); ++at) {
        // The noted line from the middle is older than the kept 500, so received lines are all
        // that remain.
        ASSERT_EQ(log[at].kind, LogKind::received);
        // Lines written late must still carry the number of their arrival, without gaps.
        ASSERT_EQ(log[at].sequence, log.first().sequence + quint64(at));
    }

    // A clear drops what waited to be written; what comes next is written as it came.
    link.handle(fromDesk(QStringLiteral("/gma3/bw/songs"), songs(1)));
    // The reply before this hasn't been read yet. If clearing left it waiting, it would appear at
    // the next read.
    link.clearLog();
    link.handle(fromDesk(QStringLiteral("/gma3/bw/songs"), songs(2)));
    ASSERT_EQ(link.log().size(), 1);
    EXPECT_EQ(link.log().first().text, line(2));
}

TEST_F(ConsoleLinkTest, anUnreadableDatagramIsAProblemLine)
{
    const quint16 port = t.waitUntilListening();
    QUdpSocket stranger;
    // The length is given so that the zero byte is sent too. Four bytes are a properly padded OSC
    // string, but an OSC packet has to start with a slash or with #bundle.
    stranger.writeDatagram(QByteArray("xyz\0", 4), QHostAddress::LocalHost, port);
    ASSERT_TRUE(pumpUntil([&] { return link.log().last().kind == LogKind::problem; }));
    EXPECT_TRUE(link.log().last().text.startsWith(QStringLiteral("Unreadable OSC from 127.0.0.1: OSC decode error: ")));
}

} // namespace

// No system grants the largest buffer a size can say: the link says so, once, whichever listener it makes.
TEST(ConsoleLinkReceiveBuffer, aSmallerBufferThanAskedIsToldOnce)
{
    constexpr int asked = std::numeric_limits<int>::max();
    TestLink t(TestLink::loopbackSettings(9), false, {.listenerLimits = {.receiveBufferBytes = asked}});
    ASSERT_NE(t.waitUntilListening(), 0);
    // How much is granted depends on the system, so the expected line is built from the value read
    // back.
    const int granted = t.link->listener()->grantedReceiveBufferBytes();
    if (granted == asked)
        GTEST_SKIP() << "this system says it grants any receive buffer asked for, as Windows does (Linux caps it)";
    ASSERT_LT(granted, asked);
    const QString line =
        QStringLiteral("The system grants a receive buffer of %1 bytes for the desk's replies (%2 asked for).")
            .arg(granted)
            .arg(asked);
    // Counts exact matches over the whole log, since other lines may follow and the point is that
    // there is one and not two.
    const auto told = [&] {
        return std::count_if(t.link->log().begin(), t.link->log().end(),
                             [&](const LogEntry &entry) { return entry.kind == LogKind::info && entry.text == line; });
    };
    EXPECT_EQ(told(), 1);

    // Used just for comparing addresses, because the update may destroy this listener.
    const OscListener *first = t.link->listener();
    t.link->update(t.link->settings().copyWith({.host = QStringLiteral("::1")}));
    ASSERT_NE(t.link->listener(), first);
    ASSERT_NE(t.waitUntilListening(), 0);
    // The second listener asked for the same size, yet the shortfall must not be told again.
    EXPECT_EQ(told(), 1);
}
