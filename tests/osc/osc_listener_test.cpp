/*
 * Drives an OscListener over real UDP sockets on loopback and checks what it reports through its
 * callbacks: messages, errors, states and counts of dropped datagrams. The fixture's callbacks
 * store all of this in plain members; a test pumps the event loop until the expected records are
 * there and then compares them. Datagrams are taken in on a reading thread and wait in a bounded
 * queue for the loop, so tests about the queue hold the loop still and poll queueFigures()
 * instead. The records outlive a listener, so a test that makes several in a row clears the
 * states, and where needed the messages, before each.
 */
#include "base/clock.h"
#include "osc/datagram_socket.h"
#include "osc/osc_listener.h"
#include "support/osc_bytes.h"
#include "support/test_helpers.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QUdpSocket>
#include <QVariant>

#ifdef Q_OS_LINUX
#include <sys/socket.h>
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Only where the system grants a buffer as large as the listener asks for; others keep their own, smaller limit.
bool grantsLargeReceiveBuffer()
{
    // The probe has to be bound before its buffer is set: the descriptor exists only from then on.
    QUdpSocket probe;
    if (!probe.bind(QHostAddress::LocalHost, 0))
        return false;
    int bytes = ListenerLimits{}.receiveBufferBytes;
#ifdef Q_OS_LINUX
    // SO_RCVBUFFORCE may go past the system-wide limit but needs a privilege. Without it the call
    // fails and the plain option below is tried; on other systems the plain option is the only
    // statement and runs unconditionally.
    if (::setsockopt(int(probe.socketDescriptor()), SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0)
#endif
        probe.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, bytes);
    // The size is read back because a system may grant less than was asked for without reporting a
    // failure.
    return probe.socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt()
        >= ListenerLimits{}.receiveBufferBytes;
}

// Waits, without running the event loop, until the listener's reading thread has done what condition asks.
bool readerDoes(const std::function<bool()> &condition)
{
    QDeadlineTimer deadline(mustHappenMs);
    while (!condition()) {
        // The condition is asked once more after the deadline, so work that the thread finished
        // between the last check and the expiry still counts.
        if (deadline.hasExpired())
            return condition();
        QThread::msleep(1);
    }
    return true;
}

// A listener on a port of the system's choice that records everything it reports.
class ListenerTest : public testing::Test {
protected:
    // Port 0 lets the system choose a free port, and no bind address means listening without
    // restriction to one. The limits are handed over here, so a test that wants others sets them
    // first.
    void makeListener(quint16 port = 0, std::optional<QString> bindAddress = std::nullopt)
    {
        listener = std::make_unique<OscListener>(
            port, std::move(bindAddress),
            [this](const OscReceived &r) {
                // The message is recorded before the hook runs, so it stays on record even if the
                // hook throws. Nothing follows the hook, because a test may destroy the calling
                // listener in it.
                received.push_back(r);
                if (onEachMessage)
                    onEachMessage(r);
            },
            [this](const QString &address, const QString &error) { errors << address + QStringLiteral(" ") + error; },
            [this](ListenerState state, const std::optional<QString> &message) {
                states.push_back(state);
                stateMessage = message;
            },
            [this](quint64 count) { dropped.push_back(count); }, limits);
    }

    // Waits for exactly two states, starting and then listening, so the states must be empty when
    // this is called.
    void startAndWait(std::optional<QString> bindAddress = std::nullopt)
    {
        makeListener(0, std::move(bindAddress));
        listener->start();
        ASSERT_TRUE(pumpUntil([&] { return states.size() == 2; }));
        ASSERT_EQ(states.back(), ListenerState::listening);
    }

    void sendDatagram(const QByteArray &datagram, const QHostAddress &to = QHostAddress::LocalHost)
    {
        // An empty datagram is written with a result of 0, which is a success; only -1 is a
        // failure.
        ASSERT_GT(peer.writeDatagram(datagram, to, listener->localPort()), -1) << peer.errorString().toStdString();
    }

    // These are the OSC addresses inside the messages, such as /bw/hello, not the network address
    // of the sender, which is OscReceived::address.
    QStringList addresses() const
    {
        QStringList list;
        for (const OscReceived &r : received)
            list << r.message.address();
        return list;
    }

    std::unique_ptr<OscListener> listener;
    std::vector<OscReceived> received;
    // Runs after each message is recorded; when empty, messages are only recorded.
    std::function<void(const OscReceived &)> onEachMessage;
    QStringList errors;
    std::vector<ListenerState> states;
    // Holds what came with the latest state only: each state overwrites it, with nothing if it has
    // no message.
    std::optional<QString> stateMessage;
    std::vector<quint64> dropped;
    ListenerLimits limits;
    QUdpSocket peer;
};

} // namespace

TEST_F(ListenerTest, reportsStartingAtOnceThenListeningOnceBound)
{
    makeListener();
    listener->start();
    // The event loop has not turned yet, so this state can only have come from within start(). The
    // port stays 0 until the bind is done.
    EXPECT_EQ(states, (std::vector<ListenerState>{ListenerState::starting}));
    EXPECT_EQ(listener->localPort(), 0);
    ASSERT_TRUE(pumpUntil([&] { return states.size() == 2; }));
    EXPECT_EQ(states, (std::vector<ListenerState>{ListenerState::starting, ListenerState::listening}));
    EXPECT_EQ(stateMessage, std::nullopt);
    EXPECT_NE(listener->localPort(), 0);
}

// A desk's song list of 5,000 songs, one datagram each, sent faster than anything reads them.
TEST_F(ListenerTest, aBurstOfFiveThousandDatagramsArrivesWhole)
{
    // With a smaller buffer the system itself could discard part of the burst, and the test would
    // fail for a reason outside the listener.
    if (!grantsLargeReceiveBuffer())
        GTEST_SKIP() << "this system grants no receive buffer of " << limits.receiveBufferBytes << " bytes";
    startAndWait(QStringLiteral("127.0.0.1"));
    constexpr int songs = 5000;
    for (int i = 0; i < songs; ++i) {
        // For i = 42 the arguments begin with BW000042 (padded to six digits) and include 4201,
        // 142 and 42000, so the datagrams differ in content and a little in length.
        const OscMessage song(QStringLiteral("/gma3/bw/song"),
                              {OscString{QStringLiteral("BW%1").arg(i, 6, 10, QLatin1Char('0'))},
                               OscString{QStringLiteral("Song number %1 – live edit").arg(i)}, OscInt{120}, OscInt{i},
                               OscInt{100 * i + 1}, OscInt{100 + i}, OscInt{1000 * i}});
        sendDatagram(song.encoded(), QHostAddress::LocalHost);
    }
    // The sending loop never ran the event loop, so nothing has been delivered before this point.
    EXPECT_TRUE(pumpUntil([&] { return received.size() == size_t(songs); })) << received.size();
    EXPECT_TRUE(errors.isEmpty());
}

// A burst waiting for the event loop is handled a batch per turn, so the loop goes on between them, and every
// message still arrives, in order.
TEST_F(ListenerTest, aBurstIsHandledInTurnsAndArrivesWholeInOrder)
{
    if (!grantsLargeReceiveBuffer())
        GTEST_SKIP() << "this system grants no receive buffer of " << limits.receiveBufferBytes << " bytes";
    startAndWait(QStringLiteral("127.0.0.1"));
    // Two full batches and 500 more, so the burst needs at least three turns.
    constexpr int burst = 2 * OscListener::readBatchDatagrams + 500;
    for (int i = 0; i < burst; ++i)
        sendDatagram(OscMessage(QStringLiteral("/gma3/bw/fired"), {OscInt{i}}).encoded());
    // The whole burst is queued before the loop turns for the first time. Otherwise the first turn
    // might be short simply because little had arrived, and would prove nothing.
    ASSERT_TRUE(readerDoes([&] { return listener->queueFigures().added == quint64(burst); }));

    // Runs after the turn that handles the first message, before the turn after it.
    QObject context;
    std::optional<size_t> firstTurn;
    // Posts only on the first message, so firstTurn is the number of messages handled by the time
    // the loop gets to other work. A listener that emptied the queue in one turn would give the
    // full burst here.
    onEachMessage = [&](const OscReceived &) {
        if (received.size() == 1)
            Clock::post(&context, [&] { firstTurn = received.size(); });
    };
    ASSERT_TRUE(pumpUntil([&] { return firstTurn.has_value(); }));
    EXPECT_LE(*firstTurn, size_t(OscListener::readBatchDatagrams)) << "a turn handles one batch, no more";
    ASSERT_TRUE(pumpUntil([&] { return received.size() == size_t(burst); })) << received.size();
    for (int i = 0; i < burst; ++i)
        ASSERT_EQ(received[size_t(i)].message.args().front(), OscArg(OscInt{i})) << i;
    EXPECT_TRUE(errors.isEmpty());
}

// Another program holds the port, on every address or on loopback alone: the listener does not share it.
TEST_F(ListenerTest, portInUseFailsWithTheSystemsReason)
{
    // Two ways of holding the port times two ways of binding the listener make four rounds, each
    // of which must fail alike.
    for (const QHostAddress &held : {QHostAddress(QHostAddress::Any), QHostAddress(QHostAddress::LocalHost)}) {
        SCOPED_TRACE(held.toString().toStdString());
        QUdpSocket holder;
        ASSERT_TRUE(holder.bind(held, 0, QAbstractSocket::DontShareAddress));
        for (const std::optional<QString> &bindAddress :
             {std::optional<QString>(), std::optional<QString>(QStringLiteral("127.0.0.1"))}) {
            // The fixture is shared by the rounds: with the old states left in, the wait for two
            // states below would end at once.
            states.clear();
            stateMessage.reset();
            makeListener(holder.localPort(), bindAddress);
            listener->start();
            ASSERT_TRUE(pumpUntil([&] { return states.size() == 2; }));
            EXPECT_EQ(states.back(), ListenerState::failed);
            EXPECT_EQ(stateMessage, QStringLiteral("The bound address is already in use"));
            EXPECT_EQ(listener->localPort(), 0);
        }
    }
}

// Bound to one loopback address of either family, the listener hears it there.
TEST_F(ListenerTest, listensOnTheLoopbackAddressItIsGiven)
{
    for (const char *loopback : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(loopback);
        received.clear();
        states.clear();
        startAndWait(QString::fromLatin1(loopback));
        // A new socket each round, so nothing from the IPv4 round carries over into the IPv6 one.
        UdpDatagramSocket sender;
        ASSERT_EQ(sender.bind(), std::nullopt);
        ASSERT_EQ(sender.write(OscMessage(QStringLiteral("/bw/hello")).encoded(), ip(loopback), listener->localPort())
                      .outcome,
                  DatagramSocket::Outcome::taken);
        ASSERT_TRUE(pumpUntil([&] { return received.size() == 1; }));
        EXPECT_EQ(received.front().address, QString::fromLatin1(loopback));
        listener.reset();
    }
}

TEST_F(ListenerTest, unusableBindAddressFails)
{
    // A host name is not looked up for binding. The failure takes the usual way, as the second
    // state after starting.
    makeListener(0, QStringLiteral("desk.local"));
    listener->start();
    ASSERT_TRUE(pumpUntil([&] { return states.size() == 2; }));
    EXPECT_EQ(states.back(), ListenerState::failed);
    EXPECT_EQ(stateMessage, QStringLiteral("desk.local is not an IP address"));
}

TEST_F(ListenerTest, stopWhileBindingReportsNothingMore)
{
    makeListener();
    listener->start();
    // Comes before any turn of the loop, so the outcome of the bind cannot have been reported yet.
    listener->stop();
    pumpFor(50); // gives the stopped bind the time to report a state, which it must not
    EXPECT_EQ(states, (std::vector<ListenerState>{ListenerState::starting}));
    EXPECT_EQ(listener->localPort(), 0);
}

TEST_F(ListenerTest, deliversEachMessageOfABundleWithTheSendersAddress)
{
    startAndWait();
    const QByteArray one = OscMessage(QStringLiteral("/bw/list/begin"), {OscInt{2}}).encoded();
    const QByteArray two = OscMessage(QStringLiteral("/bw/list/end"), {OscInt{2}}).encoded();
    sendDatagram(bundleOf({one, two}));
    ASSERT_TRUE(pumpUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(addresses(), (QStringList{"/bw/list/begin", "/bw/list/end"}));
    EXPECT_EQ(received.front().address, QStringLiteral("127.0.0.1")) << "an IPv4 peer reads as dotted decimal";
    EXPECT_EQ(received.back().message.args(), (QList<OscArg>{OscInt{2}}));
}

TEST_F(ListenerTest, ipv6PeerIsHeard)
{
    startAndWait();
    sendDatagram(OscMessage(QStringLiteral("/bw/hello")).encoded(), QHostAddress::LocalHostIPv6);
    ASSERT_TRUE(pumpUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received.front().address, QStringLiteral("::1"));
}

TEST_F(ListenerTest, malformedDatagramIsReportedOnceAndListeningGoesOn)
{
    startAndWait();
    // The type tag i promises a four-byte integer, but the bytes end before it is complete.
    sendDatagram(raw("/x\0\0,i\0\0\0"));
    // A bundle whose second message is malformed delivers none of its messages.
    sendDatagram(bundleOf({OscMessage(QStringLiteral("/bw/song")).encoded(), raw("bw\0\0")}));
    // Datagrams are handled in order, so once this valid one has arrived, both errors before it
    // have been reported.
    sendDatagram(OscMessage(QStringLiteral("/bw/hello")).encoded());
    ASSERT_TRUE(pumpUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(errors,
              (QStringList{"127.0.0.1 OSC decode error: truncated", "127.0.0.1 OSC decode error: not an address"}));
    EXPECT_EQ(addresses(), (QStringList{"/bw/hello"}));
}

TEST_F(ListenerTest, emptyDatagramIsUnreadable)
{
    startAndWait();
    // UDP allows a datagram without content. It must be read and reported, not taken for a sign
    // that nothing is there.
    sendDatagram(QByteArray());
    ASSERT_TRUE(pumpUntil([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors, (QStringList{"127.0.0.1 OSC decode error: truncated"}));
}

TEST_F(ListenerTest, throwingHandlerIsReportedAndEndsThatDatagram)
{
    startAndWait();
    // The exception ends the delivery of its own bundle, so /after is never seen, while /next
    // comes in a datagram of its own and is delivered. The exception's text becomes the reported
    // error.
    onEachMessage = [](const OscReceived &r) {
        if (r.message.address() == QStringLiteral("/bad"))
            throw std::runtime_error("handler failed");
    };
    sendDatagram(
        bundleOf({OscMessage(QStringLiteral("/bad")).encoded(), OscMessage(QStringLiteral("/after")).encoded()}));
    sendDatagram(OscMessage(QStringLiteral("/next")).encoded());
    ASSERT_TRUE(pumpUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(addresses(), (QStringList{"/bad", "/next"}));
    EXPECT_EQ(errors, (QStringList{"127.0.0.1 handler failed"}));
}

TEST_F(ListenerTest, handlerMayStopOrDestroyTheListener)
{
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroy" : "stop");
        received.clear();
        states.clear();
        startAndWait();
        // The hook runs in the middle of the listener's own delivery, with the second message of
        // the bundle still to come.
        onEachMessage = [&](const OscReceived &) {
            if (destroy)
                listener.reset();
            else
                listener->stop();
        };
        const quint16 port = listener->localPort();
        peer.writeDatagram(
            bundleOf({OscMessage(QStringLiteral("/first")).encoded(), OscMessage(QStringLiteral("/second")).encoded()}),
            QHostAddress::LocalHost, port);
        ASSERT_TRUE(pumpUntil([&] { return !received.empty(); }));
        pumpFor(50); // gives the rest of the bundle the time to be (wrongly) delivered
        EXPECT_EQ(addresses(), (QStringList{"/first"}));
        // The hook refers to this round's variable, so it is cleared before the round ends.
        onEachMessage = {};
        listener.reset();
    }
}

// The event loop is held (the test sends without running it) while more comes than the queue may hold: the
// reading thread keeps taking datagrams as they come, keeps what fits and drops the rest, and the drop is told
// once, when the queue has drained.
TEST_F(ListenerTest, aFloodPastTheQueuesBoundIsDroppedAndToldOnce)
{
    limits.queueBytes = 64 * 1024;
    startAndWait(QStringLiteral("127.0.0.1"));
    const auto datagram = [](int i) {
        return OscMessage(QStringLiteral("/flood"), {OscInt{i}, OscString{QString(1000, QLatin1Char('x'))}}).encoded();
    };
    // Every datagram encodes to 1020 bytes: 8 for the address, 4 for the type tags, 4 for the
    // integer and 1004 for the padded string. All entries therefore cost the same, and the bound
    // of 65536 bytes holds at most 64 of them, fewer once the entry cost is added.
    const qint64 cost = datagram(0).size() + DatagramQueue::entryCost;
    const quint64 fits = quint64(limits.queueBytes / cost);
    constexpr int flood = 1000;
    constexpr int chunk = 50; // far less than any socket's receive buffer holds
    for (int sent = 0; sent < flood;) {
        for (int i = 0; i < chunk; ++i)
            sendDatagram(datagram(sent++));
        // Each chunk is accounted for before the next is sent. A datagram lost in the system's own
        // buffer would appear in neither figure, and the sum would never reach the number sent.
        ASSERT_TRUE(readerDoes([&] {
            const DatagramQueue::Figures figures = listener->queueFigures();
            return figures.added + figures.dropped == quint64(sent);
        }));
        ASSERT_LE(listener->queueFigures().bytes, limits.queueBytes);
    }
    EXPECT_EQ(listener->queueFigures().added, fits);
    EXPECT_TRUE(received.empty());

    ASSERT_TRUE(pumpUntil([&] { return !dropped.empty(); }));
    // A single element means a single report, which covers the drops of all 20 chunks together.
    EXPECT_EQ(dropped, std::vector<quint64>{flood - fits});
    ASSERT_EQ(received.size(), fits);
    for (size_t i = 0; i < received.size(); ++i)
        ASSERT_EQ(received[i].message.args().front(), OscArg(OscInt{int(i)})) << "the first ones are kept, in order";
    EXPECT_EQ(listener->queueFigures().bytes, 0);

    // With the queue drained, a new datagram is accepted again and causes no second report.
    sendDatagram(OscMessage(QStringLiteral("/bw/hello")).encoded());
    ASSERT_TRUE(pumpUntil([&] { return received.size() == fits + 1; }));
    EXPECT_EQ(dropped.size(), 1u);
    EXPECT_TRUE(errors.isEmpty());
}

// The listener goes, stopped or destroyed, while a peer keeps sending: its reading thread ends and is joined, and
// nothing is delivered after that.
TEST_F(ListenerTest, goesWhileDatagramsKeepArriving)
{
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroy" : "stop");
        received.clear();
        states.clear();
        startAndWait(QStringLiteral("127.0.0.1"));
        const quint16 port = listener->localPort();
        std::atomic<bool> over = false;
        // The peer thread gets a copy of the port and never touches the listener, which goes away
        // while it sends. Its socket is created on the thread that uses it.
        std::thread peerThread([port, &over] {
            QUdpSocket socket;
            const QByteArray datagram = OscMessage(QStringLiteral("/bw/fired"), {OscInt{1}}).encoded();
            while (!over)
                socket.writeDatagram(datagram, QHostAddress(QHostAddress::LocalHost), port);
        });
        // EXPECT rather than ASSERT: leaving the test here would destroy a thread that was not
        // joined, which ends the program.
        EXPECT_TRUE(pumpUntil([&] { return received.size() > 100; }));
        if (destroy)
            listener.reset();
        else
            listener->stop();
        // Taken before the loop turns again, so any message that was still on its way would raise
        // the count during the pumping below.
        const size_t atTheEnd = received.size();
        pumpFor(50); // gives a datagram read before the end the chance to be (wrongly) delivered after it
        over = true;
        peerThread.join();
        EXPECT_EQ(received.size(), atTheEnd);
        listener.reset();
    }
}
