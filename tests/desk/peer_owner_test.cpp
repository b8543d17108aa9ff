#include "desk/library_transfer.h"
#include "desk/peer_owner.h"
#include "support/manual_clock.h"
#include "support/named_rows.h"
#include "support/test_helpers.h"
#include "support/transfer_peer.h"

#include <QStringList>

#include <gtest/gtest.h>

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
    "   3: 0100007F:B000 0100007F:1F90 06 00000000:00000000 03:00001770 00000000     0        0 0 3\n";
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
};

class SocketTable : public ::testing::TestWithParam<EntryCase> {};

TEST_P(SocketTable, findsTheLineOfTheConnectionSeenFromItsOwnEnd)
{
    const EntryCase &row = GetParam();
    const std::optional<SocketTableEntry> entry =
        findSocketEntry(*row.table, QHostAddress(row.local), row.localPort, QHostAddress(row.remote), row.remotePort);
    ASSERT_EQ(entry.has_value(), row.uid.has_value());
    if (entry) {
        EXPECT_EQ(entry->uid, *row.uid);
        EXPECT_EQ(entry->state, row.state);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SocketTable,
    ::testing::Values(
        EntryCase{"clientEnd", &table4, "127.0.0.1", 0xA2C4, "127.0.0.1", 0x1F90, 1001u},
        EntryCase{"serverEnd", &table4, "127.0.0.1", 0x1F90, "127.0.0.1", 0xA2C4, 1000u},
        EntryCase{"timeWait", &table4, "127.0.0.1", 0xB000, "127.0.0.1", 0x1F90, 0u, 6},
        EntryCase{"otherPort", &table4, "127.0.0.1", 0xA2C5, "127.0.0.1", 0x1F90, std::nullopt},
        EntryCase{"otherAddress", &table4, "127.0.0.2", 0xA2C4, "127.0.0.1", 0x1F90, std::nullopt},
        EntryCase{"ipv6", &table6, "::1", 0xC350, "::1", 0x1F90, 1002u},
        EntryCase{"mappedMatchesItsIpv4Form", &table6, "127.0.0.1", 0xC351, "::ffff:127.0.0.1", 0x1F90, 1003u},
        EntryCase{"ipv4LineForAMappedSocket", &table4, "::ffff:127.0.0.1", 0xA2C4, "127.0.0.1", 0x1F90, 1001u}),
    [](const ::testing::TestParamInfo<EntryCase> &info) { return std::string(info.param.name); });

TEST(SocketTable, textThatIsNoSocketTableFindsNothing)
{
    const QHostAddress here(QHostAddress::LocalHost);
    for (const QByteArray &text :
         {QByteArray(), QByteArray("garbage\n\n::::"), QByteArray("   0: 0100007F:ZZZZ 0100007F:1F90 01 x x x 5 0 1"),
          QByteArray("   0: 0100007F:A2C4 0100007F:1F90 01 0:0 0:0 0 notanumber 0 1"),
          QByteArray("   0: 7F:A2C4 0100007F:1F90 01 0:0 0:0 0 5 0 1")}) {
        EXPECT_EQ(findSocketEntry(text, here, 0xA2C4, here, 0x1F90), std::nullopt) << text.constData();
    }
}

#if defined(Q_OS_LINUX)

// Another account of this computer: a child process that gives up root for "nobody", connects to the port on
// loopback, sends the bytes, reads whatever it is given and closes. Only root can play another account.
class OtherUser {
public:
    OtherUser(quint16 port, const QByteArray &bytes)
    {
        m_child = ::fork();
        if (m_child != 0)
            return;
        // Only calls that are safe between fork and exit.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (socket < 0 || ::connect(socket, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0)
            ::_exit(3);
        if (!bytes.isEmpty() && ::send(socket, bytes.constData(), size_t(bytes.size()), 0) != bytes.size())
            ::_exit(4);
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

private:
    pid_t m_child = -1;
};

class TransferFromOtherUser : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "only root can connect as another account";
    }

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

const QString otherUserClosed =
    QStringLiteral("Closed a transfer connection from another user of this computer. Still waiting for the desk.");

TEST_F(TransferFromOtherUser, aReceiveTakesNothingFromItAndStillTakesTheDesk)
{
    auto transfer = LibraryTransfer::receive(deskAccess(), 10'000);
    ASSERT_TRUE(transfer);
    transfer->result(&context, [this](LibraryTransfer::Result value) { result = std::move(value); });

    OtherUser other(transfer->port(), QByteArray(31, 'x'));
    EXPECT_EQ(other.finish(), 0);
    pumpFor(50); // gives a transfer that (wrongly) took the other account's bytes the time to answer
    EXPECT_FALSE(transfer->isFinished());
    EXPECT_EQ(problems, QStringList{otherUserClosed});

    TransferPeer desk;
    desk.connectTo(transfer->port());
    desk.send("abc");
    desk.close();
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, LibraryTransfer::Result(QByteArray("abc")));
}

TEST_F(TransferFromOtherUser, aServeGivesItNothingAndIsNotReportedServed)
{
    auto transfer = LibraryTransfer::serve(deskAccess(), QByteArray(4 * 1024 * 1024, 'p'));
    ASSERT_TRUE(transfer);
    transfer->result(&context, [this](LibraryTransfer::Result value) { result = std::move(value); });

    OtherUser other(transfer->port(), {});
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
