// A transfer whose window is busy, and one whose process runs out of descriptors as the desk connects.
#include "desk/library_transfer.h"
#include "support/manual_clock.h"
#include "support/test_helpers.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#if defined(Q_OS_UNIX)
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

using Result = LibraryTransfer::Result;
using namespace std::chrono_literals;

class HeldTransfer : public ::testing::Test {
protected:
    LibraryTransfer::DeskAccess deskAccess()
    {
        return {&clock,
                [](const QHostAddress &peer) { return peer == QHostAddress(QHostAddress::LocalHost); },
                [this](const QString &text) { problems.append(text); },
                QHostAddress(QHostAddress::LocalHost),
                {}};
    }

    void await(LibraryTransfer &transfer)
    {
        transfer.result(&context, [this](Result value) { results.push_back(std::move(value)); });
    }

    ManualClock clock;
    QObject context;
    QStringList problems;
    std::vector<Result> results;
};

// The desk on a thread of its own, which this thread's event loop never runs: it connects, sends, takes what it is
// served until the app closes, then closes itself.
QByteArray deskOnItsOwnThread(quint16 port, const QByteArray &sends)
{
    QByteArray served;
    std::thread desk([port, &sends, &served] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(10'000))
            return;
        if (!sends.isEmpty()) {
            socket.write(sends);
            socket.waitForBytesWritten(10'000);
            socket.disconnectFromHost();
            return;
        }
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10'000))
            served += socket.readAll();
        served += socket.readAll();
    });
    desk.join();
    return served;
}

// The window is held past the limit (this thread runs no event loop) while the desk sends or takes its payload
// and closes: the transfer is what the desk did, not "didn't connect" or "didn't finish sending".
TEST_F(HeldTransfer, aPayloadTheDeskSentWhileTheWindowWasHeldIsTakenAtTheLimit)
{
    auto transfer = LibraryTransfer::receive(deskAccess(), 10'000);
    ASSERT_TRUE(transfer);
    await(*transfer);
    deskOnItsOwnThread(transfer->port(), "5\nhello");
    std::this_thread::sleep_for(300ms); // the window stays busy a while longer
    clock.advance(10'000);              // and comes back after the limit
    ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results.front(), Result(QByteArray("5\nhello")));
    EXPECT_EQ(transfer->failure(), std::nullopt);
}

TEST_F(HeldTransfer, aPayloadTheDeskTookWhileTheWindowWasHeldIsServedAtTheLimit)
{
    auto transfer = LibraryTransfer::serve(deskAccess(), "abc");
    ASSERT_TRUE(transfer);
    await(*transfer);
    EXPECT_EQ(deskOnItsOwnThread(transfer->port(), {}), QByteArray("3\nabc"));
    std::this_thread::sleep_for(300ms);
    clock.advance(LibraryTransfer::serveTimeoutMs);
    ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results.front(), Result(QByteArray("")));
    EXPECT_EQ(transfer->failure(), std::nullopt);
}

TEST_F(HeldTransfer, aDeskThatNeverCameIsStillNoneAtTheLimit)
{
    auto transfer = LibraryTransfer::receive(deskAccess(), 10'000);
    ASSERT_TRUE(transfer);
    await(*transfer);
    std::this_thread::sleep_for(100ms);
    clock.advance(10'000);
    ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results.front(), std::nullopt);
    ASSERT_TRUE(transfer->failure());
    EXPECT_EQ(transfer->failure()->kind, TransferFailure::Kind::timedOut);
    EXPECT_FALSE(transfer->failure()->deskConnected);
}

#if defined(Q_OS_UNIX)

// Every descriptor the process may have is taken while this lives.
class DescriptorsTaken {
public:
    DescriptorsTaken()
    {
        ::getrlimit(RLIMIT_NOFILE, &m_before);
        rlimit lowered = m_before;
        lowered.rlim_cur = std::min<rlim_t>(m_before.rlim_cur, 4096);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        for (;;) {
            const int fd = ::dup(0);
            if (fd < 0)
                break;
            m_held.push_back(fd);
        }
    }
    ~DescriptorsTaken() { release(); }
    DescriptorsTaken(const DescriptorsTaken &) = delete;
    DescriptorsTaken &operator=(const DescriptorsTaken &) = delete;

    void release()
    {
        for (const int fd : m_held)
            ::close(fd);
        m_held.clear();
        ::setrlimit(RLIMIT_NOFILE, &m_before);
    }

private:
    rlimit m_before{};
    std::vector<int> m_held;
};

// Out of descriptors, the connection waits in the system's queue: listening pauses instead of being woken for it
// over and over, and goes on on the clock, when the desk's payload is taken.
TEST_F(HeldTransfer, acceptingWithoutDescriptorsPausesAndGoesOnOnTheClock)
{
    auto transfer = LibraryTransfer::receive(deskAccess(), 10'000);
    ASSERT_TRUE(transfer);
    await(*transfer);

    const int desk = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(desk, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(transfer->port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    {
        DescriptorsTaken taken;
        // The system completes the connection into the listening socket's queue; accepting it needs a descriptor.
        ASSERT_EQ(::connect(desk, reinterpret_cast<const sockaddr *>(&to), sizeof to), 0) << std::strerror(errno);
        ASSERT_EQ(::send(desk, "2\nok", 4, 0), 4);
        pumpFor(200); // the transfer's thread fails to accept, and the event loop hears of it
        taken.release();
        ::close(desk);
        pumpFor(200); // a free descriptor now: still nothing taken while listening is paused
        EXPECT_TRUE(results.empty());
    }
    clock.advance(LibraryTransfer::acceptRetryMs);
    ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results.front(), Result(QByteArray("2\nok")));
}

#endif

} // namespace
