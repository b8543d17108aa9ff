/*
 * Drives stream sockets through the event loop: connections over a socket pair, and listeners on
 * loopback TCP and on a local socket path. Seen supplies a connection's callbacks and records what
 * they report, and Pair joins two connections, so bytes written at one end turn up in the other
 * end's record. A test calls into one end, pumps the loop until a recorded value changes, and then
 * compares the records.
 */
#include "base/stream_socket.h"
#include "support/test_helpers.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace {

// Builds an IPv4 address on 127.0.0.1. Port and address are stored in network byte order, as the
// socket calls expect. Port 0 leaves the choice of a free port to the system.
SocketAddress loopback(quint16 port)
{
    SocketAddress at;
    auto *end = reinterpret_cast<sockaddr_in *>(&at.storage);
    end->sin_family = AF_INET;
    end->sin_port = htons(port);
    end->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.length = sizeof *end;
    return at;
}

// What one end of a connection was told.
struct Seen {
    QByteArray received;
    qint64 written = 0;
    bool ended = false;
    QString failed;

    // The callbacks capture this, so a Seen must stay where it is and outlive the connection they
    // are given to.
    StreamConnection::Events events()
    {
        return {[this](const QByteArray &bytes) { received += bytes; }, [this](qint64 count) { written += count; },
                [this] { ended = true; }, [this](const QString &why) { failed = why; }};
    }
};

// Two connected ends, each on the event loop.
struct Pair {
    Pair()
    {
        int ends[2] = {-1, -1};
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        writer = std::make_unique<StreamConnection>(ends[0]);
        reader = std::make_unique<StreamConnection>(ends[1]);
        writer->start(writerSeen.events());
        reader->start(readerSeen.events());
    }

    // The records are declared before the connections and therefore destroyed after them, so a
    // callback during teardown still finds its record.
    Seen writerSeen;
    Seen readerSeen;
    std::unique_ptr<StreamConnection> writer;
    std::unique_ptr<StreamConnection> reader;
};

// Far more than the system buffers between the two ends, so the writes go out over many turns.
const QByteArray large = [] {
    QByteArray bytes(8 * 1024 * 1024, Qt::Uninitialized);
    // The pattern repeats after 251 bytes, which doesn't line up with power-of-two chunks, so a
    // chunk lost, doubled or swapped shows up in the comparison. Byte 35 is 245, and byte 36 is
    // 252 % 251 = 1.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 % 251);
    return bytes;
}();

TEST(StreamConnection, writesEverythingInOrderAndClosesOnceItIsOut)
{
    Pair pair;
    // Both writes are queued before the loop turns, 1000 bytes and then the other 8,387,608, so
    // the order across separate writes is covered as well.
    pair.writer->write(large.first(1000));
    pair.writer->write(large.sliced(1000));
    pair.writer->closeWhenWritten();
    EXPECT_EQ(pair.writerSeen.written, 0); // never inside the call
    ASSERT_TRUE(pumpUntil([&] { return pair.readerSeen.ended; }));
    EXPECT_TRUE(pair.writerSeen.ended);
    EXPECT_FALSE(pair.writer->isOpen());
    EXPECT_EQ(pair.writerSeen.written, large.size());
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print 8 MiB twice.
    EXPECT_TRUE(pair.readerSeen.received == large);
    EXPECT_TRUE(pair.writerSeen.failed.isEmpty());
    EXPECT_TRUE(pair.readerSeen.failed.isEmpty());
}

TEST(StreamConnection, aPeerThatClosesMidWayEndsTheWritingWithPartOut)
{
    Pair pair;
    pair.writer->write(large);
    pair.writer->closeWhenWritten();
    // Some bytes must have arrived first, or the abort wouldn't fall in the middle of the writing.
    ASSERT_TRUE(pumpUntil([&] { return !pair.readerSeen.received.isEmpty(); }));
    pair.reader->abort();
    // A failure ends the wait too, so a wrong outcome is reported with its reason below.
    ASSERT_TRUE(pumpUntil([&] { return pair.writerSeen.ended || !pair.writerSeen.failed.isEmpty(); }));
    EXPECT_TRUE(pair.writerSeen.ended) << pair.writerSeen.failed.toStdString();
    EXPECT_LT(pair.writerSeen.written, large.size());
    EXPECT_FALSE(pair.writer->isOpen());
    EXPECT_FALSE(pair.readerSeen.ended); // an abort tells nothing
}

TEST(StreamConnection, anEndDestroyedInItsOwnEventTellsNothingMore)
{
    Pair pair;
    int told = 0;
    // Replaces the events that Pair set. The handler destroys the very connection that is calling
    // it, so the connection must touch nothing of its own once the callback returns.
    pair.reader->start({[&](const QByteArray &) {
                            ++told;
                            pair.reader.reset();
                        },
                        {},
                        [&] { ++told; },
                        [&](const QString &) { ++told; }});
    pair.writer->write(large);
    pair.writer->closeWhenWritten();
    ASSERT_TRUE(pumpUntil([&] { return pair.writerSeen.ended || !pair.writerSeen.failed.isEmpty(); }));
    EXPECT_EQ(told, 1);
}

TEST(StreamListener, aTakenPortIsRefusedInTheWordsTheProgramShows)
{
    // The system picks a free port and first keeps it, so the second listener is sure to clash on
    // that number.
    auto first = StreamListener::listenTcp(loopback(0));
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<StreamListener>>(first));
    const quint16 port = std::get<std::unique_ptr<StreamListener>>(first)->port();
    ASSERT_NE(port, 0);
    const auto second = StreamListener::listenTcp(loopback(port));
    ASSERT_TRUE(std::holds_alternative<QString>(second));
    EXPECT_EQ(std::get<QString>(second), QStringLiteral("The bound address is already in use"));
}

TEST(StreamListener, acceptsOnTheEventLoopAndGivesTheDescriptorToItsTaker)
{
    auto listening = StreamListener::listenTcp(loopback(0));
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<StreamListener>>(listening));
    StreamListener &listener = *std::get<std::unique_ptr<StreamListener>>(listening);
    QObject context;
    std::unique_ptr<StreamConnection> taken;
    listener.acceptOnEventLoop(&context,
                               [&](int descriptor) { taken = std::make_unique<StreamConnection>(descriptor); });

    const int peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const SocketAddress there = loopback(listener.port());
    // The kernel completes the connection from the listen backlog, so this blocking call returns
    // before the listener's side has accepted, and one thread is enough.
    ASSERT_EQ(::connect(peer, there.raw(), there.length), 0);
    ASSERT_TRUE(pumpUntil([&] { return taken != nullptr; }));
    ASSERT_TRUE(taken->peer().has_value());
    // The near end of the client's socket is what the accepted side must see as its peer.
    const std::optional<SocketAddress> peerHere = SocketAddress::of(peer, false);
    ASSERT_TRUE(peerHere.has_value());
    EXPECT_EQ(taken->peer()->port(), peerHere->port());
    ::close(peer);
}

TEST(StreamListener, aLocalSocketIsTheOwnersAloneAndGoesWithTheListener)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("instance.socket"));
    EXPECT_EQ(connectLocal(path), -1); // nothing listens yet
    {
        auto listening = StreamListener::listenLocal(path);
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<StreamListener>>(listening));
        EXPECT_EQ(
            QFileInfo(path).permissions()
                & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
            QFileDevice::Permissions());
        const int knock = connectLocal(path);
        EXPECT_GE(knock, 0);
        ::close(knock);
    }
    // Closing a Unix socket leaves its file in place, so the listener has to remove the file
    // itself when destroyed.
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(connectLocal(path), -1);
}

} // namespace
