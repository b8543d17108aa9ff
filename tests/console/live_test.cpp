/*
 * Drives a ConsoleLink through LIVE: a fire starts a five-second wait for the desk's answer, and
 * silence, a long gap between ticks, a changed set of network interfaces, a pause or stopLive ends
 * LIVE. Time moves only when a test advances the manual clock, replies enter through handle(), and
 * pumpOnce() lets queued work such as interface listings and send failures arrive. The log,
 * liveProblem() and two callback counters show the outcome. The last tests check how command lines
 * are read and how interfaces are picked, without a link.
 */
#include "console/console_link.h"
#include "osc/datagram_socket.h"
#include "osc/udp_osc_sender.h"
#include "support/named_rows.h"
#include "support/test_helpers.h"
#include "support/test_link.h"

#include <QUdpSocket>

#include <gtest/gtest.h>

namespace {

// The id after "start," is what a reply must name to answer this fire.
const QString fireAB12 = QStringLiteral("Plugin \"Bandwing\" \"start,AB12\"");
const QString fireCD34 = QStringLiteral("Plugin \"Bandwing\" \"start,CD34\"");

OscReceived reply(const QString &address, QList<OscArg> args = {})
{
    // The sender is the host the link is aimed at; a message from any other host would answer no
    // fire.
    return OscReceived{OscMessage(address, std::move(args)), QStringLiteral("127.0.0.1")};
}

OscReceived said(const QString &address, const QString &text)
{
    return reply(address, {OscString{text}});
}

// LIVE on a link aimed at a loopback port nobody answers from: the desk's replies are handed in directly.
class LiveTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so no test runs on a link that isn't
        // listening or isn't live.
        ASSERT_NE(t.waitUntilListening(), 0);
        link.onFireUnanswered = [this] { ++putBack; };
        link.onResumed = [this] { ++resumed; };
        link.goLive();
        ASSERT_TRUE(link.live());
        pumpOnce(); // the first network check records the interfaces
    }

    // Searches the whole log, for lines that may be followed by others or must not appear at all.
    [[nodiscard]] bool hasLine(const QString &text) const
    {
        for (const LogEntry &entry : link.log()) {
            if (entry.text == text)
                return true;
        }
        return false;
    }

    // Must be declared before t: members are initialised in declaration order, and t's initialiser
    // binds this socket and reads its port. Port 0 lets the system pick a free one, and keeping
    // the socket bound holds that port for the whole test.
    QUdpSocket nobody;
    TestLink t{TestLink::loopbackSettings([this] {
        nobody.bind(QHostAddress::LocalHost, 0);
        return int(nobody.localPort());
    }())};
    // Refers into t, so it has to come after it.
    ConsoleLink &link = *t.link;
    // Counts the calls of onFireUnanswered, the signal that a GO must be put back.
    int putBack = 0;
    int resumed = 0;
};

TEST_F(LiveTest, goLiveSaysWhereGoFires)
{
    EXPECT_EQ(link.log().last().text,
              QStringLiteral("LIVE. GO fires the desk at 127.0.0.1:%1.").arg(nobody.localPort()));
    EXPECT_EQ(link.liveProblem(), std::nullopt);
}

TEST_F(LiveTest, aFireAnsweredByItsSongKeepsLive)
{
    ASSERT_TRUE(link.sendCommand(fireAB12, {.firing = true}));
    EXPECT_TRUE(link.isWaitingForFireAnswer());
    t.clock.advance(1000);
    link.handle(said(QStringLiteral("/gma3/bw/fired"), QStringLiteral("AB12")));
    EXPECT_FALSE(link.isWaitingForFireAnswer());
    // Well past the five-second limit, so a wait that the answer had not ended would have turned
    // LIVE off by now.
    t.clock.advance(10'000);
    EXPECT_TRUE(link.live());
    EXPECT_EQ(putBack, 0);
}

TEST_F(LiveTest, aFireUnansweredForFiveSecondsTurnsLiveOffAndPutsTheGoBack)
{
    ASSERT_TRUE(link.sendCommand(fireAB12, {.firing = true}));
    link.handle(said(QStringLiteral("/bw/started"), QStringLiteral("ZZ99"))); // another song: no answer
    // One millisecond short of the limit; the next step lands on exactly 5000 ms, which is already
    // too late for an answer.
    t.clock.advance(4999);
    EXPECT_TRUE(link.live());
    EXPECT_EQ(putBack, 0);
    t.clock.advance(1);
    EXPECT_FALSE(link.live());
    EXPECT_FALSE(link.isWaitingForFireAnswer());
    EXPECT_EQ(link.liveProblem(), QStringLiteral("Desk didn't answer: check it, then go LIVE"));
    EXPECT_EQ(putBack, 1);
    EXPECT_TRUE(hasLine(QStringLiteral("Not live: the desk didn't answer.")));
}

TEST_F(LiveTest, theWatchdogMovesOnToTheNextFire)
{
    ASSERT_TRUE(link.sendCommand(fireAB12, {.firing = true}));
    t.clock.advance(1000);
    link.handle(said(QStringLiteral("/bw/started"), QStringLiteral("AB12")));
    t.clock.advance(1000);
    // This fire goes out at 2000 ms, so its own limit is 7000 ms. The steps below check 6999 and
    // then 7000; a limit still counted from the first fire would have struck at 5000.
    ASSERT_TRUE(link.sendCommand(fireCD34, {.firing = true}));
    t.clock.advance(4999); // 5 s after the first fire has long passed
    EXPECT_TRUE(link.live());
    t.clock.advance(1);
    EXPECT_FALSE(link.live());
    EXPECT_EQ(putBack, 1);
}

TEST_F(LiveTest, theOldestUnansweredFireDecidesEvenWhenALaterOneIsAnswered)
{
    ASSERT_TRUE(link.sendCommand(fireAB12, {.firing = true}));
    t.clock.advance(2000);
    ASSERT_TRUE(link.sendCommand(fireCD34, {.firing = true}));
    link.handle(said(QStringLiteral("/bw/fired"), QStringLiteral("CD34")));
    // AB12 went out at 0 ms and is still open at 5000. The answer to CD34, sent at 2000, must
    // neither clear nor postpone that older limit.
    t.clock.advance(3000);
    EXPECT_FALSE(link.live());
    EXPECT_EQ(putBack, 1);
}

TEST_F(LiveTest, aWallClockSetBackCannotHoldLiveOn)
{
    ASSERT_TRUE(link.sendCommand(fireAB12, {.firing = true}));
    // Sets the wall clock back an hour. The wait has to count elapsed time, or a limit based on
    // wall time would be an hour away. The putBack count shows that the unanswered fire ended
    // LIVE, since the gap check leaves that count alone.
    t.clock.stepWall(-3'600'000);
    t.clock.advance(5000);
    EXPECT_FALSE(link.live());
    EXPECT_EQ(putBack, 1);
}

// Every datagram refused by the system, as on a network that can't be reached.
class RefusingSocket final : public DatagramSocket {
public:
    // Reports no error here, so the sender is set up normally and the failure first shows in
    // write().
    std::optional<QString> bind() override { return std::nullopt; }
    Written write(const QByteArray &, const QHostAddress &, quint16) override
    {
        // This text reaches the log after "Send failed: ".
        return {Outcome::failed, QStringLiteral("Network is unreachable")};
    }
    void close() override {}
};

TEST(LiveSendRefused, aFireTheSystemRefusesIsLoggedAndWatchedAndTheRefusalFollows)
{
    // The factory lambda holds this clock by reference, so it is declared before the link and
    // outlives it.
    ManualClock senderClock;
    ConsoleLink::Collaborators collaborators;
    collaborators.senderFactory = [&](const QString &host, int port) {
        return UdpOscSender::make(host, port, senderClock, std::make_unique<RefusingSocket>());
    };
    TestLink t(TestLink::loopbackSettings(9), false, collaborators);
    ConsoleLink &link = *t.link;
    link.goLive();
    // Sending reports success although the socket refuses, because the refusal isn't known yet
    // when the call returns.
    ASSERT_TRUE(link.sendCommand(fireAB12, {.firing = true}));
    EXPECT_TRUE(link.isWaitingForFireAnswer());
    // The command is logged between quotes as it stands, with its own inner quotes unescaped.
    EXPECT_EQ(link.log().last().text, QStringLiteral("→ 127.0.0.1:9  /gma3/cmd \"") + fireAB12 + u'"');

    pumpOnce(); // the refusal comes after the call that sent
    EXPECT_EQ(link.log().last().kind, LogKind::problem);
    EXPECT_EQ(link.log().last().text, QStringLiteral("Send failed: Network is unreachable"));
    // The refusal doesn't count as an answer and doesn't end the wait. LIVE goes off through the
    // same five-second limit as with a silent desk.
    EXPECT_TRUE(link.isWaitingForFireAnswer());
    t.clock.advance(5000);
    EXPECT_FALSE(link.live());
    EXPECT_EQ(link.liveProblem(), QStringLiteral("Desk didn't answer: check it, then go LIVE"));
}

struct AnswerCase {
    const char *name;
    QString address;
    // std::nullopt sends the message with no argument at all, which is different from an empty
    // string.
    std::optional<QString> text;
    bool answers;
};

class FireAnswer : public testing::TestWithParam<AnswerCase> {};

// Each row gets a fresh live link with one open fire for AB12, hands in a single reply and looks
// at whether the wait has ended.
TEST_P(FireAnswer, onlyItsOwnReplyOrRefusalAnswersASongsFire)
{
    QUdpSocket nobody;
    nobody.bind(QHostAddress::LocalHost, 0);
    TestLink t(TestLink::loopbackSettings(nobody.localPort()));
    t.link->goLive();
    ASSERT_TRUE(t.link->sendCommand(fireAB12, {.firing = true}));
    QList<OscArg> args;
    if (GetParam().text)
        args << OscString{*GetParam().text};
    t.link->handle(reply(GetParam().address, args));
    EXPECT_EQ(!t.link->isWaitingForFireAnswer(), GetParam().answers);
}

// The id must match in full, so "AB123" doesn't answer AB12. An error answers only when it says
// the song was not started and names it; "Busy with AB12" names it but leaves the fire open. The
// address may carry the prefix in front, but nothing may follow "/bw/fired".
INSTANTIATE_TEST_SUITE_P(
    Replies, FireAnswer,
    testing::Values(AnswerCase{"fired", QStringLiteral("/bw/fired"), QStringLiteral("AB12"), true},
                    AnswerCase{"startedUnderPrefix", QStringLiteral("/gma3/bw/started"), QStringLiteral("AB12"), true},
                    AnswerCase{"startedOtherSong", QStringLiteral("/bw/started"), QStringLiteral("AB123"), false},
                    AnswerCase{"notStartedNamingIt", QStringLiteral("/bw/error"),
                               QStringLiteral("Not started: song AB12 has no macro"), true},
                    AnswerCase{"otherErrorNamingIt", QStringLiteral("/bw/error"), QStringLiteral("Busy with AB12"),
                               false},
                    AnswerCase{"noText", QStringLiteral("/bw/fired"), std::nullopt, false},
                    AnswerCase{"otherReply", QStringLiteral("/bw/made"), QStringLiteral("AB12"), false},
                    AnswerCase{"firedBelowAnotherPath", QStringLiteral("/bw/fired/x"), QStringLiteral("AB12"), false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LiveTest, aTypedFireWithoutASongIsAnsweredByAnyDeskMessage)
{
    // There is no "start," id in this line, so nothing in a reply could be matched against it. Any
    // message from the desk's host therefore counts as a sign of life, even a fader value.
    ASSERT_TRUE(link.sendCommand(QStringLiteral("Go+ Sequence 3"), {.firing = true}));
    EXPECT_TRUE(link.isWaitingForFireAnswer());
    link.handle(reply(QStringLiteral("/gma3/Page1/Fader201"), {OscInt{1}}));
    EXPECT_FALSE(link.isWaitingForFireAnswer());
}

TEST_F(LiveTest, aReplyFromAnotherHostAnswersNoFire)
{
    ASSERT_TRUE(link.sendCommand(QStringLiteral("Go+"), {.firing = true}));
    link.handle(OscReceived{OscMessage(QStringLiteral("/bw/fired")), QStringLiteral("127.0.0.2")});
    EXPECT_TRUE(link.isWaitingForFireAnswer());
}

TEST_F(LiveTest, aTickGapOfFiveSecondsKeepsLiveAndMoreEndsIt)
{
    // The wall clock jumps 4000 ms and then runs 1000 ms, a gap of exactly 5000, which is allowed.
    // The second round makes 5001 and ends LIVE. With no fire open, nothing is put back and no
    // problem is shown.
    t.clock.stepWall(4000);
    t.clock.advance(1000); // the tick sees exactly 5 s
    EXPECT_TRUE(link.live());
    t.clock.stepWall(4001);
    t.clock.advance(1000);
    EXPECT_FALSE(link.live());
    EXPECT_EQ(link.log().last().text, QStringLiteral("LIVE off: the computer slept"));
    EXPECT_EQ(link.liveProblem(), std::nullopt);
    EXPECT_EQ(putBack, 0);
}

TEST_F(LiveTest, aChangedSetOfInterfacesEndsLive)
{
    t.interfaces = QSet<QString>{QStringLiteral("eth0")};
    // Two seconds bring the next interface check; its result arrives only with pumpOnce(), so both
    // steps are needed before LIVE is looked at.
    t.clock.advance(2000);
    pumpOnce();
    EXPECT_TRUE(link.live());
    t.interfaces = std::nullopt; // a failed listing changes nothing
    t.clock.advance(2000);
    pumpOnce();
    EXPECT_TRUE(link.live());
    t.interfaces = QSet<QString>{QStringLiteral("eth0"), QStringLiteral("wlan0")};
    t.clock.advance(2000);
    pumpOnce();
    EXPECT_FALSE(link.live());
    EXPECT_EQ(link.log().last().text, QStringLiteral("LIVE off: the network changed"));
}

TEST_F(LiveTest, aListingThatAnswersAfterTheWatchRestartedIsDropped)
{
    t.clock.advance(2000); // a listing is now in flight
    // The old listing may carry a different set from the one the restarted watch records.
    // Comparing the two would end LIVE although nothing has changed since goLive().
    t.interfaces = QSet<QString>{QStringLiteral("wlan0")};
    link.goLive(); // restarts the watch; the listing in flight belongs to the old one
    pumpOnce();
    EXPECT_TRUE(link.live());
}

TEST_F(LiveTest, pauseEndsLiveWithoutANotLiveLineAndResumeLeavesItOff)
{
    // Leaves a fire open on purpose: pausing must drop the wait quietly, so that even ten seconds
    // on, at the end of this test, no GO has been put back.
    ASSERT_TRUE(link.sendCommand(fireAB12, {.firing = true}));
    link.pause();
    EXPECT_FALSE(link.live());
    EXPECT_FALSE(link.isWaitingForFireAnswer());
    EXPECT_FALSE(hasLine(QStringLiteral("Not live. GO won't fire.")));
    EXPECT_EQ(link.log().last().text,
              QStringLiteral("Desk link paused. Nothing goes to the desk, and changes wait in the app."));
    // The pause is also written to the preferences, and resume() has to write it back as false.
    EXPECT_EQ(t.prefs.getBool(PrefsStore::deskLinkPaused), true);
    // Refused with a log line while paused, so LIVE can't be reached until resume().
    link.goLive();
    EXPECT_EQ(link.log().last().text, QStringLiteral("Can't go live while the desk link is paused."));

    link.resume();
    // Resuming reopens the link but doesn't restore LIVE; that takes a new goLive().
    EXPECT_FALSE(link.live());
    EXPECT_EQ(resumed, 1);
    EXPECT_EQ(t.prefs.getBool(PrefsStore::deskLinkPaused), false);
    EXPECT_EQ(link.log().last().text,
              QStringLiteral("Desk link on. Changes go to 127.0.0.1:%1.").arg(nobody.localPort()));
    t.clock.advance(10'000);
    EXPECT_EQ(putBack, 0);
}

TEST_F(LiveTest, stopLiveWhileSafeWritesNothingButClearsTheProblem)
{
    // Lets the watchdog end LIVE first, so that stopLive() finds it already off with a problem
    // still showing. It then clears the problem without adding a second "Not live" line.
    ASSERT_TRUE(link.sendCommand(fireAB12, {.firing = true}));
    t.clock.advance(5000);
    ASSERT_TRUE(link.liveProblem().has_value());
    const qsizetype lines = link.log().size();
    link.stopLive();
    EXPECT_EQ(link.log().size(), lines);
    EXPECT_EQ(link.liveProblem(), std::nullopt);
}

TEST_F(LiveTest, stopLiveSaysWhy)
{
    // A given reason is placed after "Not live: " and closed with a full stop; without one, the
    // general line is logged.
    link.stopLive(QStringLiteral("left Show Mode"));
    EXPECT_EQ(link.log().last().text, QStringLiteral("Not live: left Show Mode."));
    link.goLive();
    link.stopLive();
    EXPECT_EQ(link.log().last().text, QStringLiteral("Not live. GO won't fire."));
}

// --- What starts something -------------------------------------------------------------------------------------

struct StartsCase {
    const char *name;
    QString line;
    bool starts;
};

class StartsSomething : public testing::TestWithParam<StartsCase> {};

TEST_P(StartsSomething, readsTheWordsOutsideQuotes)
{
    EXPECT_EQ(PluginCommand::startsSomething(GetParam().line), GetParam().starts);
}

// Quoted text is removed before the words are read, and an unclosed quote drops the rest of the
// line. An apostrophe inside a word opens no quote, or "don't go" would lose its "go". The é has
// to count as a letter, or "éon" would leave the word "on". The exception is a start before a
// comma, which counts even though it sits inside quotes.
INSTANTIATE_TEST_SUITE_P(
    Lines, StartsSomething,
    testing::Values(
        StartsCase{"goPlus", QStringLiteral("Go+"), true}, StartsCase{"gotoCue", QStringLiteral("Goto Cue 3"), true},
        StartsCase{"macro", QStringLiteral("Macro 12"), true}, StartsCase{"shortMacro", QStringLiteral("Mac12"), true},
        StartsCase{"clear", QStringLiteral("Clear"), false}, StartsCase{"store", QStringLiteral("Store Cue 1"), false},
        StartsCase{"off", QStringLiteral("Off Sequence 2"), false},
        StartsCase{"on", QStringLiteral("On Sequence 2"), true},
        StartsCase{"quotedWordsRemoved", QStringLiteral("Label Sequence 1 \"Go Song\""), false},
        StartsCase{"singleQuotedWordsRemoved", QStringLiteral("Label Sequence 1 'Go Song'"), false},
        StartsCase{"apostropheInAWord", QStringLiteral("don't go"), true},
        StartsCase{"unclosedQuoteDropsTheRest", QStringLiteral("Label 1 \"go"), false},
        StartsCase{"temp", QStringLiteral("Temp Sequence 1"), true},
        StartsCase{"swop", QStringLiteral("Swop Sequence 1"), true},
        StartsCase{"chevrons", QStringLiteral("Sequence 1 <<<"), true},
        StartsCase{"chevronsQuoted", QStringLiteral("Label 1 \">>>\""), false},
        StartsCase{"startBeforeComma", QStringLiteral("Plugin \"Bandwing\" \"start , 12\""), true},
        StartsCase{"defGo", QStringLiteral("DefGoForward"), true},
        StartsCase{"accentedWordIsOneWord", QStringLiteral("Label 1 éon"), false}),
    [](const auto &info) { return std::string(info.param.name); });

// "START" is matched in any case and blanks around the comma are dropped, but the id keeps its own
// case: "cd34" stays lower case. Without a start there is no id, which is the case where any desk
// message answers a fire.
TEST(StartedSongID, takesTheIdAfterStartInAnyCase)
{
    EXPECT_EQ(PluginCommand::startedSongID(QStringLiteral("Plugin \"Bandwing\" \"START,AB12\"")),
              QStringLiteral("AB12"));
    EXPECT_EQ(PluginCommand::startedSongID(QStringLiteral("Plugin \"Bandwing\" \"start , cd34\"")),
              QStringLiteral("cd34"));
    EXPECT_EQ(PluginCommand::startedSongID(QStringLiteral("Go+ Sequence 3")), std::nullopt);
}

TEST(LocalInterfaces, namesWithAnAddressLoopbackLeftOut)
{
    // eth0 has two addresses and must appear once, and wlan0 counts with just an fe80 address.
    // usb0 has no address and lo is loopback, so both are left out.
    const QList<InterfaceAddress> addresses = {
        {QStringLiteral("lo"), QHostAddress(QHostAddress::LocalHost), true, true},
        {QStringLiteral("eth0"), ip("192.0.2.5"), true, false},
        {QStringLiteral("eth0"), ip("fe80::1"), true, false},
        {QStringLiteral("wlan0"), ip("fe80::2"), true, false},
        {QStringLiteral("usb0"), QHostAddress(), false, false},
    };
    EXPECT_EQ(ConsoleLink::localInterfaces(addresses),
              (QSet<QString>{QStringLiteral("eth0"), QStringLiteral("wlan0")}));
}

} // namespace
