#include "osc/osc_codec.h"
#include "osc/osc_listener.h"
#include "osc/udp_osc_sender.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"

#include <QUdpSocket>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace {

// A socket that answers from a script (taken when the script is empty) and records every try.
class ScriptedSocket final : public DatagramSocket {
public:
    // One call of write(), whatever its outcome. The time comes from the test's clock, so the
    // differences between tries are the retry waits.
    struct Try {
        QByteArray bytes;
        QHostAddress to;
        quint16 port;
        qint64 atMs;
    };
    // Shared between the test and the socket: the sender takes ownership of the socket and may be
    // destroyed, and the test still reads the tries afterwards.
    struct State {
        // No value means that bind() succeeds.
        std::optional<QString> bindProblem;
        std::deque<Written> script;
        std::vector<Try> tries;
        bool closed = false;
    };

    ScriptedSocket(std::shared_ptr<State> state, const Clock &clock) : m_state(std::move(state)), m_clock(clock) {}

    std::optional<QString> bind() override { return m_state->bindProblem; }
    Written write(const QByteArray &datagram, const QHostAddress &to, quint16 port) override
    {
        // Recorded before the script is consulted, so refused and not-ready tries are on record
        // too.
        m_state->tries.push_back({datagram, to, port, m_clock.monotonicMs()});
        if (m_state->script.empty())
            return {Outcome::taken, {}};
        Written next = m_state->script.front();
        m_state->script.pop_front();
        return next;
    }
    void close() override { m_state->closed = true; }

private:
    std::shared_ptr<State> m_state;
    // Held by reference, so the clock must outlive the socket and the sender that owns it.
    const Clock &m_clock;
};

const DatagramSocket::Written notReady{DatagramSocket::Outcome::notReady, {}};

OscMessage command(const QString &line)
{
    return OscMessage(QStringLiteral("/gma3/cmd"), {OscString{line}});
}

// Returns a marker text instead of failing, so an unexpected datagram shows up in the compared
// list at the place where it was sent.
QString commandIn(const QByteArray &datagram)
{
    const OscDecodeResult decoded = decodePacket(datagram);
    // The check for arguments must come before the first one is taken below.
    if (decoded.error || decoded.messages.size() != 1 || decoded.messages.front().args().isEmpty())
        return QStringLiteral("<unreadable>");
    const auto *text = decoded.messages.front().args().front().as<OscString>();
    return text ? text->value : QStringLiteral("<not a string>");
}

// Answers each lookup from a list of outcomes, on the event loop as the real lookup does.
struct ScriptedLookup {
    std::deque<std::optional<QHostAddress>> answers; // none: the name is not found
    QStringList asked;

    // The returned function refers to this object, which must therefore outlive every sender that
    // was given it.
    UdpOscSender::HostLookup function()
    {
        return [this](const QString &name, QObject *context, std::function<void(HostAddresses)> done) {
            asked << name;
            // The answer is taken when the question is asked, not when it is delivered, so answers
            // pair with questions in order. An empty list answers that the name is not found.
            std::optional<QHostAddress> answer = answers.empty() ? std::nullopt : answers.front();
            if (!answers.empty())
                answers.pop_front();
            // Posted rather than called directly, so the sender never gets its answer inside the
            // call that asked for it.
            Clock::post(context, [answer, done = std::move(done)] {
                done(answer ? HostAddresses{{*answer}, {}} : HostAddresses{{}, QStringLiteral("Host not found")});
            });
        };
    }
};

class SenderTest : public testing::Test {
protected:
    // The default host is an address literal, so no lookup is involved, and the scripted socket
    // keeps anything from really being sent to it.
    std::unique_ptr<UdpOscSender> makeSender(const QString &host = QStringLiteral("192.0.2.20"), int port = 8000)
    {
        return UdpOscSender::make(host, port, clock, std::make_unique<ScriptedSocket>(socket, clock),
                                  lookup.function());
    }

    // The packet's name goes in front of its error, so the list shows both which packets failed
    // and in what order.
    UdpOscSender::ErrorCallback recordError(const QString &name)
    {
        return [this, name](const QString &error) { errors << name + QStringLiteral(": ") + error; };
    }

    // Lists one line per try, not per packet: a packet tried three times appears three times.
    QStringList sentCommands() const
    {
        QStringList lines;
        for (const ScriptedSocket::Try &t : socket->tries)
            lines << commandIn(t.bytes);
        return lines;
    }

    ManualClock clock;
    std::shared_ptr<ScriptedSocket::State> socket = std::make_shared<ScriptedSocket::State>();
    ScriptedLookup lookup;
    QStringList errors;
};

} // namespace

TEST(UdpOscSenderMake, trimsTheHostAndRefusesUnusableAddresses)
{
    ManualClock clock;
    struct Case {
        const char *name;
        QString host;
        int port;
        // No value means that make() must refuse the input and return null.
        std::optional<QString> keptHost;
    };
    const Case cases[] = {
        {"blanksAroundAreTrimmed", QStringLiteral("  10.0.0.5 \t"), 8000, QStringLiteral("10.0.0.5")},
        {"hostName", QStringLiteral("desk.local"), 1, QStringLiteral("desk.local")},
        {"highestPort", QStringLiteral("::1"), 65535, QStringLiteral("::1")},
        {"emptyHost", QString(), 8000, std::nullopt},
        {"blankHost", QStringLiteral("   "), 8000, std::nullopt},
        {"portZero", QStringLiteral("10.0.0.5"), 0, std::nullopt},
        {"portAboveRange", QStringLiteral("10.0.0.5"), 65536, std::nullopt},
        {"negativePort", QStringLiteral("10.0.0.5"), -1, std::nullopt},
        // Forms the system would read as another address than the one written (020 is octal 16).
        {"leadingZeros", QStringLiteral("192.168.001.020"), 8000, std::nullopt},
        {"leadingZeroOfOnePart", QStringLiteral("10.0.0.05"), 8000, std::nullopt},
        {"shortForm", QStringLiteral("127.1"), 8000, std::nullopt},
        {"hexadecimalPart", QStringLiteral("0x7f.0.0.1"), 8000, std::nullopt},
        {"oneNumber", QStringLiteral("3232235796"), 8000, std::nullopt},
        {"zeroAddressPartsStay", QStringLiteral("10.0.0.0"), 8000, QStringLiteral("10.0.0.0")},
        {"ipv6CapitalsStay", QStringLiteral("2001:DB8::1"), 8000, QStringLiteral("2001:DB8::1")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<UdpOscSender> sender = UdpOscSender::make(c.host, c.port, clock);
        // Once this holds, a sender exists exactly when a kept host does, so the kept host can be
        // read below without a check of its own.
        ASSERT_EQ(sender != nullptr, c.keptHost.has_value());
        if (sender) {
            EXPECT_EQ(sender->host(), *c.keptHost);
            EXPECT_EQ(sender->port(), c.port);
        }
    }
}

TEST_F(SenderTest, packetsLeaveInOrderWithinTheCallThatSentThemWhenNothingWaits)
{
    const auto sender = makeSender();
    sender->send(command(QStringLiteral("Go+")));
    sender->send(command(QStringLiteral("Pause")));
    sender->send(command(QStringLiteral("Off")));
    // Checked before the loop has turned: with nothing waiting, send() itself writes to the
    // socket.
    EXPECT_EQ(sentCommands(), (QStringList{"Go+", "Pause", "Off"}));
    pumpOnce();
    EXPECT_EQ(sentCommands(), (QStringList{"Go+", "Pause", "Off"})) << "none is sent twice";
    EXPECT_EQ(socket->tries.front().to, ip("192.0.2.20"));
    EXPECT_EQ(socket->tries.front().port, 8000);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(SenderTest, socketNotReadyFiveTimesWaitsTheRetryDelaysThenGivesUpAndMovesOn)
{
    const auto sender = makeSender();
    // Exactly five answers, one for each try of the first packet. The script is then empty, so the
    // second packet is taken.
    socket->script = {notReady, notReady, notReady, notReady, notReady};
    sender->send(command(QStringLiteral("first")), recordError(QStringLiteral("first")));
    sender->send(command(QStringLiteral("second")), recordError(QStringLiteral("second")));
    pumpOnce();
    // One step is enough for all the waits, which add up to 250 ms. Each retry still records the
    // time at which it was due.
    clock.advance(1000);

    std::vector<qint64> times;
    for (const ScriptedSocket::Try &t : socket->tries)
        times.push_back(t.atMs);
    // Waits of 10, 40, 80 and 120 ms between five tries; the next packet goes at once after the last.
    EXPECT_EQ(times, (std::vector<qint64>{0, 10, 50, 130, 250, 250}));
    EXPECT_EQ(sentCommands(), (QStringList{"first", "first", "first", "first", "first", "second"}));
    EXPECT_EQ(errors, (QStringList{"first: the packet was not sent"}));
}

TEST_F(SenderTest, packetWaitingForItsRetryHoldsBackThoseBehindIt)
{
    const auto sender = makeSender();
    // The tries fall at 0, 10 and 50 ms, and the third is taken.
    socket->script = {notReady, notReady};
    sender->send(command(QStringLiteral("first")), recordError(QStringLiteral("first")));
    pumpOnce();
    sender->send(command(QStringLiteral("second")), recordError(QStringLiteral("second")));
    pumpOnce();
    // One millisecond short of the third try: the second packet must still wait, although the
    // socket would take it.
    clock.advance(49);
    EXPECT_EQ(sentCommands(), (QStringList{"first", "first"}));
    clock.advance(1);
    EXPECT_EQ(sentCommands(), (QStringList{"first", "first", "first", "second"}));
    EXPECT_TRUE(errors.isEmpty());
    // No retry timer may be left once the queue is empty.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(SenderTest, refusedPacketReportsItsErrorAndTheQueueGoesOn)
{
    const auto sender = makeSender();
    // A failed outcome is final, unlike one that is not ready: the packet is tried once, its error
    // is reported, and the next one follows without a wait.
    socket->script = {{DatagramSocket::Outcome::failed, QStringLiteral("Network unreachable")}};
    sender->send(command(QStringLiteral("first")), recordError(QStringLiteral("first")));
    sender->send(command(QStringLiteral("second")), recordError(QStringLiteral("second")));
    EXPECT_TRUE(errors.isEmpty()) << "not before the event loop runs the drain";
    pumpOnce();
    EXPECT_EQ(errors, (QStringList{"first: Network unreachable"}));
    EXPECT_EQ(sentCommands(), (QStringList{"first", "second"}));
}

TEST_F(SenderTest, closeDuringRetryWaitEndsTheDrainQuietlyAndLaterSendsAreIgnored)
{
    const auto sender = makeSender();
    socket->script = {notReady};
    sender->send(command(QStringLiteral("first")), recordError(QStringLiteral("first")));
    sender->send(command(QStringLiteral("second")), recordError(QStringLiteral("second")));
    pumpOnce();
    ASSERT_EQ(socket->tries.size(), 1u);

    // Both packets are still unsent here, one waiting for its retry and one behind it. Closing
    // cancels the timer and drops them without calling their error callbacks.
    sender->close();
    EXPECT_EQ(clock.pendingTimers(), 0);
    EXPECT_TRUE(socket->closed);
    sender->send(command(QStringLiteral("third")), recordError(QStringLiteral("third")));
    pumpOnce();
    // Longer than all the retry waits together, so a retry that survived the close would show up
    // as a second try.
    clock.advance(1000);
    EXPECT_EQ(socket->tries.size(), 1u);
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(SenderTest, failedBindFailsEveryPacketNowAndLater)
{
    // Set before the sender is made, so the bind meets the problem whenever the sender performs
    // it.
    socket->bindProblem = QStringLiteral("Permission denied");
    const auto sender = makeSender();
    sender->send(command(QStringLiteral("first")), recordError(QStringLiteral("first")));
    sender->send(command(QStringLiteral("second")), recordError(QStringLiteral("second")));
    EXPECT_TRUE(errors.isEmpty());
    pumpOnce();
    // Sent after the failure has been reported: the packet gets the same error and no write is
    // attempted.
    sender->send(command(QStringLiteral("later")), recordError(QStringLiteral("later")));
    pumpOnce();
    const QString why = QStringLiteral("can't open a UDP socket: Permission denied");
    EXPECT_EQ(errors, (QStringList{"first: " + why, "second: " + why, "later: " + why}));
    EXPECT_TRUE(socket->tries.empty());
}

TEST_F(SenderTest, failedLookupFailsTheQueueAndTheNextSendLooksUpAgain)
{
    // The first question finds nothing and the second finds the address.
    lookup.answers = {std::nullopt, ip("192.0.2.20")};
    const auto sender = makeSender(QStringLiteral("desk.local"));
    sender->send(command(QStringLiteral("first")), recordError(QStringLiteral("first")));
    sender->send(command(QStringLiteral("second")), recordError(QStringLiteral("second")));
    ASSERT_TRUE(pumpUntil([&] { return errors.size() == 2; }));
    const QString why = QStringLiteral("can't find the host desk.local (Host not found)");
    EXPECT_EQ(errors, (QStringList{"first: " + why, "second: " + why}));

    sender->send(command(QStringLiteral("third")), recordError(QStringLiteral("third")));
    ASSERT_TRUE(pumpUntil([&] { return !socket->tries.empty(); }));
    EXPECT_EQ(sentCommands(), (QStringList{"third"}));
    EXPECT_EQ(socket->tries.front().to, ip("192.0.2.20"));

    // A found address is kept.
    sender->send(command(QStringLiteral("fourth")));
    pumpOnce();
    EXPECT_EQ(sentCommands(), (QStringList{"third", "fourth"}));
    // Two questions for four packets: the first two share the lookup that fails, the third causes
    // a new one, and the fourth uses the address already found.
    EXPECT_EQ(lookup.asked, (QStringList{"desk.local", "desk.local"}));
    EXPECT_EQ(errors.size(), 2);
}

TEST_F(SenderTest, addressLiteralNeedsNoLookup)
{
    const auto sender = makeSender(QStringLiteral("::1"));
    sender->send(command(QStringLiteral("Go+")));
    pumpOnce();
    // The scripted lookup has no answers, so a question would also have ended in an error instead
    // of a sent packet.
    EXPECT_TRUE(lookup.asked.isEmpty());
    ASSERT_EQ(socket->tries.size(), 1u);
    EXPECT_EQ(socket->tries.front().to, QHostAddress(QHostAddress::LocalHostIPv6));
}

TEST_F(SenderTest, errorCallbackMayDestroyTheSender)
{
    auto sender = makeSender();
    socket->script = {{DatagramSocket::Outcome::failed, QStringLiteral("refused")}};
    // Destroys the sender from within its own drain. The second packet must vanish with it,
    // neither written nor reported, and the drain must not go on using the destroyed sender.
    sender->send(command(QStringLiteral("first")), [&](const QString &) { sender.reset(); });
    sender->send(command(QStringLiteral("second")), recordError(QStringLiteral("second")));
    pumpOnce();
    EXPECT_EQ(sender, nullptr);
    EXPECT_EQ(sentCommands(), (QStringList{"first"}));
    EXPECT_TRUE(errors.isEmpty());
}

// Real sockets on loopback

namespace {

// A running listener with a record of what it heard. Its callbacks refer to this object, so it
// must stay where it was made.
struct Heard {
    std::vector<OscReceived> received;
    std::unique_ptr<OscListener> listener;
    bool listening = false;

    // Only starts the listener. A test has to pump the loop until listening is true before it asks
    // for the port, which is not known earlier.
    explicit Heard(std::optional<QString> bindAddress = std::nullopt)
    {
        listener = std::make_unique<OscListener>(
            quint16(0), std::move(bindAddress), [this](const OscReceived &r) { received.push_back(r); },
            OscListener::ErrorCallback{},
            [this](ListenerState state, const std::optional<QString> &) {
                // Any other state sets this back to false, so a failed bind makes the waiting test
                // time out.
                listening = state == ListenerState::listening;
            });
        listener->start();
    }
};

} // namespace

TEST(UdpOscSenderOnLoopback, threeMessagesArriveInOrderEachAsOneDatagram)
{
    QtClock clock;
    Heard heard;
    ASSERT_TRUE(pumpUntil([&] { return heard.listening; }));
    const auto sender = UdpOscSender::make(QStringLiteral("127.0.0.1"), heard.listener->localPort(), clock);
    QStringList errors;
    for (const char *line : {"Go+ Sequence 1", "Pause", "Off Page 3"})
        sender->send(command(QString::fromLatin1(line)), [&](const QString &e) { errors << e; });
    ASSERT_TRUE(pumpUntil([&] { return heard.received.size() == 3; }));
    QStringList lines;
    for (const OscReceived &r : heard.received) {
        // The argument is read without a check for its type, because command() puts a string first
        // in every message sent here.
        lines << r.message.args().front().as<OscString>()->value;
        EXPECT_EQ(r.address, QStringLiteral("127.0.0.1"));
    }
    EXPECT_EQ(lines, (QStringList{"Go+ Sequence 1", "Pause", "Off Page 3"}));
    EXPECT_TRUE(errors.isEmpty());
}

TEST(UdpOscSenderOnLoopback, ipv6LoopbackDeskWorks)
{
    QtClock clock;
    Heard heard;
    ASSERT_TRUE(pumpUntil([&] { return heard.listening; }));
    const auto sender = UdpOscSender::make(QStringLiteral("::1"), heard.listener->localPort(), clock);
    sender->send(command(QStringLiteral("Go+")));
    ASSERT_TRUE(pumpUntil([&] { return !heard.received.empty(); }));
    EXPECT_EQ(heard.received.front().address, QStringLiteral("::1"));
    // Compares the whole message, address and arguments, with the one that was sent.
    EXPECT_EQ(heard.received.front().message, command(QStringLiteral("Go+")));
}

TEST(UdpOscSenderOnLoopback, hostNameIsLookedUp)
{
    QtClock clock;
    Heard heard;
    ASSERT_TRUE(pumpUntil([&] { return heard.listening; }));
    const auto sender = UdpOscSender::make(QStringLiteral("localhost"), heard.listener->localPort(), clock);
    QStringList errors;
    sender->send(command(QStringLiteral("Go+")), [&](const QString &e) { errors << e; });
    // Ends on an error as well, so a failed lookup shows its text at once instead of running into
    // the timeout.
    ASSERT_TRUE(pumpUntil([&] { return !heard.received.empty() || !errors.isEmpty(); }));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    ASSERT_EQ(heard.received.size(), 1u);
    // Which family localhost leads to depends on the system. The listener hears both, so either
    // address is right.
    EXPECT_TRUE(heard.received.front().address == QStringLiteral("127.0.0.1")
                || heard.received.front().address == QStringLiteral("::1"));
}

// The real socket keeps the system's form of the address it last wrote to; each datagram must still go where it
// was aimed, whichever address came before it.
TEST(UdpDatagramSocketOnLoopback, eachDatagramGoesWhereItIsAimed)
{
    Heard first;
    Heard second;
    ASSERT_TRUE(pumpUntil([&] { return first.listening && second.listening; }));
    UdpDatagramSocket socket;
    ASSERT_EQ(socket.bind(), std::nullopt);
    struct Aim {
        const char *host;
        const Heard *heard;
    };
    // The order varies what changes between neighbours: only the form of the address in the first
    // three, only the port from the fourth to the fifth, and both from the third to the fourth and
    // from the fifth to the sixth.
    const Aim aims[] = {{"127.0.0.1", &first},  {"::1", &first},       {"::ffff:127.0.0.1", &first},
                        {"127.0.0.1", &second}, {"127.0.0.1", &first}, {"::1", &second}};
    for (const Aim &aim : aims) {
        // Each message carries the address it is aimed at, so the receiving side can tell which
        // one arrived.
        const OscMessage message = command(QString::fromLatin1(aim.host));
        EXPECT_EQ(socket.write(message.encoded(), ip(aim.host), aim.heard->listener->localPort()).outcome,
                  DatagramSocket::Outcome::taken)
            << aim.host;
    }
    // Waits for the total of both listeners, so a datagram that went to the wrong one ends the
    // wait too and then shows in the lists below.
    ASSERT_TRUE(pumpUntil([&] { return first.received.size() + second.received.size() == std::size(aims); }));
    const auto hosts = [](const Heard &heard) {
        QStringList lines;
        for (const OscReceived &r : heard.received)
            lines << r.message.args().front().as<OscString>()->value;
        return lines;
    };
    EXPECT_EQ(hosts(first), (QStringList{"127.0.0.1", "::1", "::ffff:127.0.0.1", "127.0.0.1"}));
    EXPECT_EQ(hosts(second), (QStringList{"127.0.0.1", "::1"}));
}

TEST(UdpDatagramSocketOnLoopback, aDatagramTheSystemRefusesFailsWithItsReason)
{
    UdpDatagramSocket socket;
    ASSERT_EQ(socket.bind(), std::nullopt);
    // An IPv4 datagram carries at most 65,507 bytes, which is 65,535 less 20 for the IP header and
    // 8 for the UDP header. With 70,000 the write fails on the spot, so it does not matter whether
    // anything listens on the port.
    const DatagramSocket::Written written =
        socket.write(QByteArray(70'000, 'x'), QHostAddress(QHostAddress::LocalHost), 9);
    EXPECT_EQ(written.outcome, DatagramSocket::Outcome::failed);
    EXPECT_EQ(written.problem, QStringLiteral("Datagram was too large to send"));
}
