#include "desk/library_transfer.h"

#include "base/stream_socket.h"
#include "console/console_link.h"
#include "desk/peer_owner.h"
#include "desk/transfer_framing.h"

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

#include <unistd.h>

#if defined(Q_OS_LINUX)
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#endif

namespace {

// The peer's address as the desk's host rule reads it; null when the peer was gone before it could be asked.
NetAddress addressOf(const StreamConnection &connection)
{
    const std::optional<SocketAddress> &peer = connection.peer();
    return peer ? NetAddress::fromSockaddr(peer->raw(), peer->length).value_or(NetAddress()) : NetAddress();
}

// Where the server listens, port 0: the system picks one.
SocketAddress listeningEnd(const NetAddress &address)
{
    SocketAddress at;
    at.length = socklen_t(
        address.toSockaddr(at.storage, 0, address.isIPv6() ? NetAddress::Family::ipv6 : NetAddress::Family::ipv4));
    return at;
}

} // namespace

#if defined(Q_OS_LINUX)

// Waits in accept on the transfer's listening socket, on a thread of its own, and asks the system whose each
// connection is the moment it has made it: a peer that closes takes its owner out of the system's tables, and the
// event loop may be busy for a good while before it would get to a new connection. A connection of another account
// is closed there and then; one whose owner can no longer be told and that closed having sent nothing is closed
// too, so it cannot end the transfer before the desk's own comes. The rest go to the event loop with their owner.
class LibraryTransfer::Acceptor final {
public:
    Acceptor(LibraryTransfer *transfer, int listening)
        : m_transfer(transfer), m_listening(listening), m_stop(::eventfd(0, EFD_CLOEXEC))
    {
        m_thread = std::thread([this] { run(); });
    }

    // Stops waiting; nothing more is accepted or handed over once this returns.
    ~Acceptor()
    {
        const quint64 one = 1;
        if (m_stop < 0 || ::write(m_stop, &one, sizeof one) != ssize_t(sizeof one))
            m_over = true; // seen within the wait's short turns
        m_thread.join();
        if (m_stop >= 0)
            ::close(m_stop);
    }

    Acceptor(const Acceptor &) = delete;
    Acceptor &operator=(const Acceptor &) = delete;

private:
    void run()
    {
        while (!m_over) {
            pollfd waits[2] = {{m_listening, POLLIN, 0}, {m_stop, POLLIN, 0}};
            const int ready = ::poll(waits, m_stop >= 0 ? 2 : 1, m_stop >= 0 ? -1 : 50);
            if (ready < 0 && errno != EINTR)
                return;
            if (waits[1].revents != 0)
                return;
            if ((waits[0].revents & POLLIN) == 0)
                continue;
            for (;;) {
                const int descriptor = ::accept4(m_listening, nullptr, nullptr, SOCK_CLOEXEC);
                if (descriptor < 0) {
                    // Out of descriptors or memory, the connection stays in the backlog: a short pause keeps the
                    // wait from spinning on it.
                    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                        ::poll(nullptr, 0, 10);
                    break;
                }
                accepted(descriptor);
            }
        }
    }

    void accepted(int descriptor)
    {
        const PeerOwner owner = peerOwner(descriptor);
        LibraryTransfer *transfer = m_transfer;
        if (owner == PeerOwner::otherUser) {
            drop(descriptor);
            QMetaObject::invokeMethod(
                transfer, [transfer] { transfer->refusedOtherUser(); }, Qt::QueuedConnection);
            return;
        }
        if (owner == PeerOwner::unknown && endedWithNothing(descriptor)) {
            drop(descriptor);
            QMetaObject::invokeMethod(
                transfer, [transfer] { transfer->setAsideEmpty(); }, Qt::QueuedConnection);
            return;
        }
        // Closed with the event that carries it if the transfer is gone before it gets there.
        const auto held = std::shared_ptr<int>(new int(descriptor), [](const int *fd) {
            if (*fd >= 0)
                ::close(*fd);
            delete fd;
        });
        QMetaObject::invokeMethod(
            transfer, [transfer, held, owner] { transfer->takeAccepted(std::exchange(*held, -1), owner); },
            Qt::QueuedConnection);
    }

    // The peer closed its end without a byte before it: only the end of the stream is there to be read.
    static bool endedWithNothing(int descriptor)
    {
        char byte = 0;
        return ::recv(descriptor, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }

    // Closed in both directions at once, nothing read or written.
    static void drop(int descriptor)
    {
        const linger reset{1, 0};
        ::setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(descriptor);
    }

    LibraryTransfer *const m_transfer;
    const int m_listening;
    const int m_stop;
    std::atomic<bool> m_over = false;
    std::thread m_thread;
};

#endif

LibraryTransfer::LibraryTransfer(const DeskAccess &desk, Direction direction, QByteArray outgoing, int timeoutMs)
    : m_desk(desk), m_direction(direction), m_outgoing(std::move(outgoing)), m_timeoutMs(timeoutMs)
{
    Q_ASSERT(m_desk.clock && m_desk.isDesk);
}

LibraryTransfer::~LibraryTransfer()
{
    m_acceptor.reset();
    // The sockets go with this object; none of their last signals may reach a half-destroyed transfer.
    m_finished = true;
    for (QObject *child : children())
        child->disconnect(this);
}

LibraryTransfer::DeskAccess LibraryTransfer::deskAccessOf(ConsoleLink &link)
{
    return {&link.clock(), [&link](const NetAddress &peer) { return link.isFromConsole(peer); },
            [&link](const QString &text) { link.noteProblem(text); }, link.localAddressFacingDesk(),
            [&link] { link.deskConnected(); }};
}

std::unique_ptr<LibraryTransfer> LibraryTransfer::receive(const DeskAccess &desk, int timeoutMs)
{
    return open(desk, Direction::fromDesk, {}, timeoutMs);
}

std::unique_ptr<LibraryTransfer> LibraryTransfer::serve(const DeskAccess &desk, const QByteArray &bytes, int timeoutMs)
{
    return open(desk, Direction::toDesk, lengthFramed(bytes), timeoutMs);
}

std::unique_ptr<LibraryTransfer> LibraryTransfer::serveRaw(const DeskAccess &desk, const QByteArray &bytes)
{
    return open(desk, Direction::toDesk, bytes, serveRawTimeoutMs);
}

std::unique_ptr<LibraryTransfer> LibraryTransfer::open(const DeskAccess &desk, Direction direction, QByteArray outgoing,
                                                       int timeoutMs)
{
    std::unique_ptr<LibraryTransfer> transfer(new LibraryTransfer(desk, direction, std::move(outgoing), timeoutMs));
    std::variant<std::unique_ptr<StreamListener>, QString> listening =
        StreamListener::listenTcp(listeningEnd(desk.listenAddress));
    if (const auto *problem = std::get_if<QString>(&listening)) {
        transfer->noteProblem(QStringLiteral("Couldn't open a connection for the desk: %1.").arg(*problem));
        return nullptr;
    }
    transfer->m_listener = std::move(std::get<std::unique_ptr<StreamListener>>(listening));
    LibraryTransfer *self = transfer.get();
#if defined(Q_OS_LINUX)
    transfer->m_acceptor = std::make_unique<Acceptor>(self, transfer->m_listener->descriptor());
#else
    // Where the system cannot be waited on in accept off the event loop, whose each connection is is looked up as
    // it is accepted, before anything else runs.
    transfer->m_listener->acceptOnEventLoop(self, [self](int descriptor) {
        const PeerOwner owner = peerOwner(descriptor);
        self->takeAccepted(descriptor, owner);
    });
#endif
    transfer->m_timer =
        desk.clock->singleShot(timeoutMs, self, [self] { self->fail(TransferFailure::Kind::timedOut); });
    return transfer;
}

quint16 LibraryTransfer::port() const
{
    return m_listener ? m_listener->port() : 0;
}

void LibraryTransfer::result(QObject *context, std::function<void(Result)> fn)
{
    Q_ASSERT(context);
    m_context = context;
    m_callback = std::move(fn);
    deliver();
}

void LibraryTransfer::cancel()
{
    finish(std::nullopt);
}

void LibraryTransfer::takeAccepted(int descriptor, PeerOwner owner)
{
    auto *connection = new StreamConnection(descriptor, this);
    const NetAddress peer = addressOf(*connection);
    if (!m_desk.isDesk(peer)) {
        const QString who = QStringLiteral("%1, which isn't the desk").arg(peer.toString());
        delete connection;
        noteRefused(QStringLiteral("Closed a transfer connection from %1. Still waiting for the desk.").arg(who), who);
        return;
    }
    // With the desk on this computer, another account could connect before it does. Only a connection the system
    // names as another account's is refused: a desk here sends and closes at once, and a closed socket no longer
    // tells its owner, so refusing those would lose every short payload of a local desk.
    if (owner == PeerOwner::otherUser) {
        delete connection;
        refusedOtherUser();
        return;
    }
    // One transfer, one connection: the first from the desk carries it.
    if (m_connection || m_finished) {
        delete connection;
        return;
    }
    m_connection = connection;
    if (m_desk.deskConnected)
        m_desk.deskConnected();
    if (m_direction == Direction::fromDesk)
        startReceiving(connection, owner != PeerOwner::remote);
    else
        startServing(connection);
}

void LibraryTransfer::setAsideEmpty()
{
    m_emptyHere = true;
    noteProblem(
        QStringLiteral("Set aside an empty transfer connection from this computer. Still waiting for the desk."));
}

void LibraryTransfer::refusedOtherUser()
{
    noteRefused(QStringLiteral("Closed a transfer connection from another user of this computer. "
                               "Still waiting for the desk."),
                QStringLiteral("another user of this computer"));
}

void LibraryTransfer::startReceiving(StreamConnection *connection, bool fromThisComputer)
{
    StreamConnection::Events events;
    events.received = [this](const QByteArray &bytes) { received(bytes); };
    // The desk ends its payload by closing; what it sent before has been received.
    events.ended = [this, connection, fromThisComputer] {
        // On this computer an empty connection may be another account's that was gone before it could be told
        // apart; it leaves the transfer to the desk's own connection, and tells what it was only at the limit.
        // So the outcome does not hang on which of the two the system was quicker to see.
        if (fromThisComputer && m_received.isEmpty() && !m_finished) {
            m_connection = nullptr;
            connection->deleteLater();
            setAsideEmpty();
            return;
        }
        finish(m_received);
    };
    events.failed = [this](const QString &) { fail(TransferFailure::Kind::cutShort); };
    connection->start(std::move(events));
}

void LibraryTransfer::received(const QByteArray &bytes)
{
    // Late bytes after a time limit or a cancel no longer matter.
    if (m_finished)
        return;
    if (m_received.size() + bytes.size() > maxReceivedBytes) {
        noteProblem(QStringLiteral("The desk sent more than 64 MiB, so the transfer was stopped."));
        fail(TransferFailure::Kind::tooLarge);
        m_connection->abort();
        return;
    }
    m_received += bytes;
}

void LibraryTransfer::startServing(StreamConnection *connection)
{
    StreamConnection::Events events;
    // The desk has nothing to say on a serving connection; what it sends is read and dropped, since unread bytes
    // would turn the close into a reset.
    events.received = [](const QByteArray &) {};
    events.written = [this](qint64 count) { m_bytesWritten += count; };
    // Served once every byte went out before the connection ended; a desk that hangs up early took part only.
    events.ended = [this] {
        if (m_bytesWritten == m_outgoing.size())
            finish(QByteArray(""));
        else
            fail(TransferFailure::Kind::cutShort);
    };
    events.failed = [this](const QString &) { fail(TransferFailure::Kind::cutShort); };
    connection->start(std::move(events));
    connection->write(m_outgoing);
    // Closes once the bytes are written.
    connection->closeWhenWritten();
}

void LibraryTransfer::finish(Result value)
{
    if (m_finished)
        return;
    m_finished = true;
    m_timer.cancel();
    m_acceptor.reset();
    m_listener.reset();
    m_result = std::move(value);
    deliver();
}

void LibraryTransfer::fail(TransferFailure::Kind kind)
{
    if (m_finished)
        return;
    TransferFailure failure{kind};
    if (kind == TransferFailure::Kind::timedOut) {
        // Refused connections say more than the time limit: one of them may have been the desk at another address.
        if (!m_connection && !m_refusedFrom.isEmpty()) {
            failure.kind = TransferFailure::Kind::refused;
            failure.refusedFrom = m_refusedFrom;
        } else if (!m_connection && m_emptyHere && m_direction == Direction::fromDesk) {
            // Nothing but empty connections of this computer: most likely the desk's, which sent nothing.
            finish(QByteArray(""));
            return;
        }
        failure.limitSeconds = (m_timeoutMs + 999) / 1000;
        failure.deskConnected = m_connection != nullptr;
    }
    m_failure = failure;
    finish(std::nullopt);
}

void LibraryTransfer::noteRefused(const QString &problem, const QString &who)
{
    noteProblem(problem);
    if (!m_refusedFrom.contains(who))
        m_refusedFrom.append(who);
}

void LibraryTransfer::deliver()
{
    if (!m_finished || !m_callback)
        return;
    if (m_context)
        Clock::post(m_context, [fn = std::move(m_callback), value = m_result] { fn(value); });
    m_callback = nullptr;
}

void LibraryTransfer::noteProblem(const QString &text) const
{
    if (m_desk.noteProblem)
        m_desk.noteProblem(text);
}
