#include "desk/library_transfer.h"
#include "desk/peer_owner.h"
#include "support/manual_clock.h"
#include "support/named_rows.h"
#include "support/test_helpers.h"
#include "support/transfer_peer.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#if defined(Q_OS_LINUX)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// Lines as the kernel writes them on a little-endian computer.
const QByteArray table4 =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 7221 1\n"
    "   1: 0100007F:A2C4 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1001        0 8812 1\n"
    "   2: 0100007F:1F90 0100007F:A2C4 01 00000000:00000000 00:00000000 00000000  1000        0 8813 1\n"
    "   3: 0100007F:B000 0100007F:1F90 06 00000000:00000000 03:00001770 00000000     0        0 0 3\n"
    "   4: 0100007F:B001 0100007F:1F90 05 00000000:00000000 03:0000176F 00000000     0        0 0 3\n"
    "   5: 0100007F:B002 0100007F:1F90 06 00000000:00000000 03:00001770 00000000     0        0 0 3\n"
    "   6: 0100007F:B002 0100007F:1F90 01 00000000:00000000 00:00000000 00000000  1004        0 8820 1\n";
const QByteArray table6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
    "tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000001000000:C350 00000000000000000000000001000000:1F90 01 00000000:00000000 "
    "00:00000000 00000000  1002        0 9100 1\n"
    "   1: 0000000000000000FFFF00000100007F:C351 0000000000000000FFFF00000100007F:1F90 01 00000000:00000000 "
    "00:00000000 00000000  1003        0 9101 1\n";

struct EntryCase {
    const char *name;
    const QByteArray *table;
    QString local;
    quint16 localPort;
    QString remote;
    quint16 remotePort;
    std::optional<unsigned> uid;
    int state = 1;
    quint64 inode = 1;
};

class SocketTable : public ::testing::TestWithParam<EntryCase> {};

TEST_P(SocketTable, findsTheLineOfTheConnectionSeenFromItsOwnEnd)
{
    const EntryCase &row = GetParam();
    const std::optional<SocketTableEntry> entry = findSocketEntry(*row.table, ip(qPrintable(row.local)), row.localPort,
                                                                  ip(qPrintable(row.remote)), row.remotePort);
    ASSERT_EQ(entry.has_value(), row.uid.has_value());
    if (entry) {
        EXPECT_EQ(entry->uid, *row.uid);
        EXPECT_EQ(entry->state, row.state);
        EXPECT_EQ(entry->inode != 0, row.inode != 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SocketTable,
    ::testing::Values(
        EntryCase{"clientEnd", &table4, "127.0.0.1", 0xA2C4, "127.0.0.1", 0x1F90, 1001u},
        EntryCase{"serverEnd", &table4, "127.0.0.1", 0x1F90, "127.0.0.1", 0xA2C4, 1000u},
        EntryCase{"timeWait", &table4, "127.0.0.1", 0xB000, "127.0.0.1", 0x1F90, 0u, 6, 0},
        EntryCase{"closedByItsProcess", &table4, "127.0.0.1", 0xB001, "127.0.0.1", 0x1F90, 0u, 5, 0},
        EntryCase{"heldBeforeAnEarlierClosedOne", &table4, "127.0.0.1", 0xB002, "127.0.0.1", 0x1F90, 1004u},
        EntryCase{"otherPort", &table4, "127.0.0.1", 0xA2C5, "127.0.0.1", 0x1F90, std::nullopt},
        EntryCase{"otherAddress", &table4, "127.0.0.2", 0xA2C4, "127.0.0.1", 0x1F90, std::nullopt},
        EntryCase{"ipv6", &table6, "::1", 0xC350, "::1", 0x1F90, 1002u},
        EntryCase{"mappedMatchesItsIpv4Form", &table6, "127.0.0.1", 0xC351, "::ffff:127.0.0.1", 0x1F90, 1003u},
        EntryCase{"ipv4LineForAMappedSocket", &table4, "::ffff:127.0.0.1", 0xA2C4, "127.0.0.1", 0x1F90, 1001u}),
    [](const ::testing::TestParamInfo<EntryCase> &info) { return std::string(info.param.name); });

TEST(SocketTable, textThatIsNoSocketTableFindsNothing)
{
    const QHostAddress here = QHostAddress(QHostAddress::LocalHost);
    for (const QByteArray &text :
         {QByteArray(), QByteArray("garbage\n\n::::"), QByteArray("   0: 0100007F:ZZZZ 0100007F:1F90 01 x x x 5 0 1"),
          QByteArray("   0: 0100007F:A2C4 0100007F:1F90 01 0:0 0:0 0 notanumber 0 1"),
          QByteArray("   0: 7F:A2C4 0100007F:1F90 01 0:0 0:0 0 5 0 1")}) {
        EXPECT_EQ(findSocketEntry(text, here, 0xA2C4, here, 0x1F90), std::nullopt) << text.constData();
    }
}

constexpr int established = 1;
constexpr int finWait2 = 5;
constexpr int timeWait = 6;
constexpr unsigned root = 0;
constexpr unsigned ordinaryUser = 1000;

struct OwnerCase {
    const char *name;
    std::optional<SocketTableEntry> entry;
    bool loopback = true;
    unsigned runningUid = ordinaryUser;
    PeerOwner owner;
};

class PeerOwnerOf : public ::testing::TestWithParam<OwnerCase> {};

TEST_P(PeerOwnerOf, isWhatTheTableStillShows)
{
    const OwnerCase &row = GetParam();
    EXPECT_EQ(ownerOf(row.entry, row.loopback, row.runningUid), row.owner);
}

// A socket its process has closed shows owner 0 and inode 0: that is no one's, so neither root's nor the
// ordinary user's, whoever runs the program.
INSTANTIATE_TEST_SUITE_P(
    Owners, PeerOwnerOf,
    ::testing::Values(
        OwnerCase{"heldByTheRunningUser", SocketTableEntry{ordinaryUser, established, 42}, true, ordinaryUser,
                  PeerOwner::thisUser},
        OwnerCase{"heldByRootWhileRootRuns", SocketTableEntry{root, established, 42}, true, root, PeerOwner::thisUser},
        OwnerCase{"heldByAnotherAccount", SocketTableEntry{1001, established, 42}, true, ordinaryUser,
                  PeerOwner::otherUser},
        OwnerCase{"heldByAnotherAccountWhileRootRuns", SocketTableEntry{65534, established, 42}, true, root,
                  PeerOwner::otherUser},
        OwnerCase{"closedWhileRootRuns", SocketTableEntry{root, finWait2, 0}, true, root, PeerOwner::unknown},
        OwnerCase{"closedWhileAnOrdinaryUserRuns", SocketTableEntry{root, finWait2, 0}, true, ordinaryUser,
                  PeerOwner::unknown},
        OwnerCase{"timeWaitWhileRootRuns", SocketTableEntry{root, timeWait, 0}, true, root, PeerOwner::unknown},
        OwnerCase{"notFoundOnLoopback", std::nullopt, true, root, PeerOwner::unknown},
        OwnerCase{"notFoundFromElsewhere", std::nullopt, false, root, PeerOwner::remote}),
    [](const ::testing::TestParamInfo<OwnerCase> &info) { return std::string(info.param.name); });

#if defined(Q_OS_LINUX)

// A peer on this computer in a process of its own: a child that, for another account, gives up root for that
// account, connects to the port on loopback and sends the bytes. Then it either closes (at once, or after holding
// its socket a while), or holds its socket until the application ends the connection, reading whatever it is
// given. Only root can play another account.
class LocalPeer {
public:
    static constexpr int holdsUntilClosed = -1;

    LocalPeer(quint16 port, const QByteArray &bytes, uid_t account, int closeAfterMs = holdsUntilClosed)
    {
        m_child = ::fork();
        if (m_child != 0)
            return;
        // Only calls that are safe between fork and exit.
        if (account != ::geteuid() && (::setgid(account) != 0 || ::setuid(account) != 0))
            ::_exit(2);
        const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (socket < 0 || ::connect(socket, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0)
            ::_exit(3);
        if (!bytes.isEmpty() && ::send(socket, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) != bytes.size())
            ::_exit(errno == ECONNRESET || errno == EPIPE ? 0
                                                          : 4); // closed by the app before it could send: given nothing
        if (closeAfterMs != holdsUntilClosed) {
            if (closeAfterMs > 0)
                ::usleep(useconds_t(closeAfterMs) * 1000);
            ::close(socket);
            ::_exit(0);
        }
        ::shutdown(socket, SHUT_WR);
        char buffer[4096];
        ssize_t got = 0;
        long total = 0;
        while ((got = ::recv(socket, buffer, sizeof buffer, 0)) > 0)
            total += got;
        ::close(socket);
        ::_exit(total > 0 ? 5 : 0); // 5: it was given bytes
    }

    // Runs the event loop until the child is done; its exit code.
    int finish()
    {
        int status = -1;
        pumpUntil([&] { return ::waitpid(m_child, &status, WNOHANG) == m_child; });
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Waits for a child that closes without running the event loop, so the app has not even accepted its
    // connection.
    int finishUnseen()
    {
        int status = -1;
        ::waitpid(m_child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_child = -1;
};

constexpr uid_t nobody = 65534;

class LocalTransfer : public ::testing::Test {
protected:
    LibraryTransfer::DeskAccess deskAccess()
    {
        return {&clock, [](const QHostAddress &peer) { return peer == QHostAddress(QHostAddress::LocalHost); },
                [this](const QString &text) { problems.append(text); }, QHostAddress(QHostAddress::LocalHost)};
    }

    ManualClock clock;
    QObject context;
    QStringList problems;
    std::optional<LibraryTransfer::Result> result;
};

class TransferFromOtherUser : public LocalTransfer {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "only root can connect as another account";
    }
};

const QString otherUserClosed =
    QStringLiteral("Closed a transfer connection from another user of this computer. Still waiting for the desk.");

struct LocalPeerCase {
    const char *name;
    bool otherAccount;
    int closeAfterMs;      // LocalPeer::holdsUntilClosed: holds its socket until the app closes the connection
    bool closedBeforeLoop; // the app's event loop runs only once the peer has closed
    int busyMs;            // the app's event loop is held this long as the connection comes in
    bool taken;
};

class LocalPeerTransfer : public LocalTransfer, public ::testing::WithParamInterface<LocalPeerCase> {};

// A peer of the program's own account is the desk however soon it sends and closes, even when the event loop is
// busy as it comes in and the socket has lost its owner by the time the app asks. Another account's connection
// that still holds its socket is refused, busy loop or not, and the desk still gets through after it.
TEST_P(LocalPeerTransfer, isTakenUnlessTheSystemNamesAnotherAccount)
{
    const LocalPeerCase &row = GetParam();
    if (row.otherAccount && ::geteuid() != 0)
        GTEST_SKIP() << "only root can connect as another account";
    auto transfer = LibraryTransfer::receive(deskAccess(), 10'000);
    ASSERT_TRUE(transfer);
    transfer->result(&context, [this](LibraryTransfer::Result value) { result = std::move(value); });

    const QByteArray bytes("22 bytes from the peer");
    LocalPeer peer(transfer->port(), bytes, row.otherAccount ? nobody : ::geteuid(), row.closeAfterMs);
    if (row.closedBeforeLoop) {
        ASSERT_EQ(peer.finishUnseen(), 0);
    }
    if (row.busyMs > 0)
        ::usleep(useconds_t(row.busyMs) * 1000); // the loop is busy elsewhere as the connection arrives
    if (!row.closedBeforeLoop) {
        ASSERT_EQ(peer.finish(), 0) << "the peer was given bytes";
    }

    if (row.taken) {
        ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
        EXPECT_EQ(*result, LibraryTransfer::Result(bytes));
        EXPECT_EQ(problems, QStringList());
        return;
    }
    pumpFor(50); // gives a transfer that (wrongly) took the other account's bytes the time to answer
    EXPECT_FALSE(transfer->isFinished());
    EXPECT_EQ(problems, QStringList{otherUserClosed});
    TransferPeer desk;
    desk.sendAndClose(transfer->port(), "abc");
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, LibraryTransfer::Result(QByteArray("abc")));
}

INSTANTIATE_TEST_SUITE_P(
    Peers, LocalPeerTransfer,
    ::testing::Values(LocalPeerCase{"ownAccountSendsAndClosesAtOnce", false, 0, true, 0, true},
                      LocalPeerCase{"ownAccountClosesAfterADelay", false, 300, false, 0, true},
                      LocalPeerCase{"ownAccountClosesWhileTheLoopIsBusy", false, 5, false, 50, true},
                      LocalPeerCase{"otherAccountHoldsItsSocket", true, LocalPeer::holdsUntilClosed, false, 0, false},
                      LocalPeerCase{"otherAccountHoldsItsSocketWhileTheLoopIsBusy", true, LocalPeer::holdsUntilClosed,
                                    false, 50, false},
                      // Looked up as it connects, not once the loop is free, by which time it is gone.
                      LocalPeerCase{"otherAccountClosesSoonWhileTheLoopIsBusy", true, 150, false, 600, false}),
    [](const ::testing::TestParamInfo<LocalPeerCase> &info) { return std::string(info.param.name); });

// The desk's own connection is looked up the moment it is accepted, so it gets through even when it sends and
// closes right after, before its handler reads a byte.
TEST_F(TransferFromOtherUser, theDeskThatSendsAndClosesAtOnceAfterItIsTakenGetsThrough)
{
    auto access = deskAccess();
    bool taken = false;
    access.deskConnected = [&] { taken = true; };
    auto transfer = LibraryTransfer::receive(access, 10'000);
    ASSERT_TRUE(transfer);
    transfer->result(&context, [this](LibraryTransfer::Result value) { result = std::move(value); });
    TransferPeer desk;
    desk.connectTo(transfer->port());
    ASSERT_TRUE(pumpUntil([&] { return taken; }));
    desk.send("abc");
    desk.close();
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, LibraryTransfer::Result(QByteArray("abc")));
    EXPECT_TRUE(problems.isEmpty());
}

// Another account's connection that sends nothing and closes at once is refused, or, closed before it could be
// looked at, left aside: either way the desk's own connection after it carries the transfer.
TEST_F(TransferFromOtherUser, anEmptyConnectionThatClosesAtOnceLeavesTheTransferToTheDesk)
{
    auto transfer = LibraryTransfer::receive(deskAccess(), 10'000);
    ASSERT_TRUE(transfer);
    transfer->result(&context, [this](LibraryTransfer::Result value) { result = std::move(value); });
    LocalPeer other(transfer->port(), {}, nobody, 0);
    ASSERT_EQ(other.finishUnseen(), 0);
    pumpFor(50); // gives a transfer that (wrongly) took the empty connection the time to answer
    EXPECT_FALSE(transfer->isFinished());

    TransferPeer desk;
    desk.sendAndClose(transfer->port(), "abc");
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, LibraryTransfer::Result(QByteArray("abc")));
    // Refused if it was told in time, else set aside.
    EXPECT_TRUE(problems == QStringList{otherUserClosed}
                || problems
                    == QStringList{QStringLiteral("Set aside an empty transfer connection from this computer. "
                                                  "Still waiting for the desk.")})
        << problems.join(u'|').toStdString();
}

TEST_F(TransferFromOtherUser, aServeGivesItNothingAndIsNotReportedServed)
{
    auto transfer = LibraryTransfer::serve(deskAccess(), QByteArray(4 * 1024 * 1024, 'p'));
    ASSERT_TRUE(transfer);
    transfer->result(&context, [this](LibraryTransfer::Result value) { result = std::move(value); });

    LocalPeer other(transfer->port(), {}, nobody);
    EXPECT_EQ(other.finish(), 0) << "the other account was given bytes";
    clock.advance(LibraryTransfer::serveTimeoutMs);
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, std::nullopt);
    EXPECT_EQ(problems, QStringList{otherUserClosed});
}

TEST_F(TransferFromOtherUser, theSameAccountOnLoopbackIsTheDesk)
{
    auto transfer = LibraryTransfer::serve(deskAccess(), "lines");
    ASSERT_TRUE(transfer);
    transfer->result(&context, [this](LibraryTransfer::Result value) { result = std::move(value); });
    TransferPeer desk;
    desk.connectTo(transfer->port());
    ASSERT_TRUE(pumpUntil([&] { return desk.hasEnded(); }));
    EXPECT_EQ(desk.received(), QByteArray("5\nlines"));
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, LibraryTransfer::Result(QByteArray()));
    EXPECT_TRUE(problems.isEmpty());
}

#endif

} // namespace
