#include "desk/library_transfer.h"

#include "console/console_link.h"
#include "desk/peer_owner.h"
#include "desk/transfer_framing.h"

#include <QHash>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

#if defined(Q_OS_LINUX)
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

// The transfer's sockets are Qt's: the address in Qt's form and back.
QHostAddress toQHostAddress(const NetAddress &address)
{
    if (address.isIPv4())
        return QHostAddress(*address.toIPv4());
    if (!address.isIPv6())
        return {};
    NetAddress::Bytes bytes = address.ipv6Bytes();
    QHostAddress qt(bytes.data());
    if (address.scopeId() != 0)
        qt.setScopeId(QString::number(address.scopeId()));
    return qt;
}

NetAddress fromQHostAddress(const QHostAddress &address)
{
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return NetAddress::fromIPv4(address.toIPv4Address());
    return NetAddress::parse(address.toString()).value_or(NetAddress());
}

// Closed in both directions at once, nothing read or written.
void dropConnection(QTcpSocket *socket)
{
    socket->abort();
    socket->deleteLater();
}

} // namespace

// Where the system cannot be waited on in accept off the event loop, the server looks up whose each connection is
// as it accepts it, before anything else runs.
class LibraryTransfer::Server final : public QTcpServer {
public:
    // The desk connects straight to this computer: no proxy is looked for, which would wait on the system's proxy
    // settings as the server starts listening.
    explicit Server(QObject *parent) : QTcpServer(parent) { setProxy(QNetworkProxy::NoProxy); }

    // The owner found for a connection this server handed over; asked once per connection.
    [[nodiscard]] PeerOwner takeOwner(QTcpSocket *socket) { return m_owners.take(socket); }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        const PeerOwner owner = peerOwner(descriptor);
        auto *socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        m_owners.insert(socket, owner);
        addPendingConnection(socket);
    }

private:
    QHash<QTcpSocket *, PeerOwner> m_owners;
};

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
    : m_desk(desk), m_direction(direction), m_outgoing(std::move(outgoing)), m_server(new Server(this)),
      m_timeoutMs(timeoutMs)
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
    Server *server = transfer->m_server;
    if (!server->listen(toQHostAddress(desk.listenAddress), 0)) {
        transfer->noteProblem(
            QStringLiteral("Couldn't open a connection for the desk: %1.").arg(server->errorString()));
        return nullptr;
    }
    LibraryTransfer *self = transfer.get();
#if defined(Q_OS_LINUX)
    server->pauseAccepting();
    transfer->m_acceptor = std::make_unique<Acceptor>(self, int(server->socketDescriptor()));
#endif
    transfer->m_timer =
        desk.clock->singleShot(timeoutMs, self, [self] { self->fail(TransferFailure::Kind::timedOut); });
    connect(server, &QTcpServer::newConnection, self, &LibraryTransfer::takeConnections);
    return transfer;
}

quint16 LibraryTransfer::port() const
{
    return m_server->serverPort();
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

void LibraryTransfer::takeConnections()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        const PeerOwner owner = m_server->takeOwner(socket);
        socket->setParent(this);
        takeConnection(socket, owner);
    }
}

void LibraryTransfer::takeAccepted(qintptr descriptor, PeerOwner owner)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
#if defined(Q_OS_LINUX)
        ::close(int(descriptor));
#endif
        return;
    }
    takeConnection(socket, owner);
}

void LibraryTransfer::takeConnection(QTcpSocket *socket, PeerOwner owner)
{
    const NetAddress peer = fromQHostAddress(socket->peerAddress());
    if (!m_desk.isDesk(peer)) {
        const QString who = QStringLiteral("%1, which isn't the desk").arg(peer.toString());
        refuse(socket, QStringLiteral("Closed a transfer connection from %1. Still waiting for the desk.").arg(who),
               who);
        return;
    }
    // With the desk on this computer, another account could connect before it does. Only a connection the system
    // names as another account's is refused: a desk here sends and closes at once, and a closed socket no longer
    // tells its owner, so refusing those would lose every short payload of a local desk.
    if (owner == PeerOwner::otherUser) {
        dropConnection(socket);
        refusedOtherUser();
        return;
    }
    // One transfer, one connection: the first from the desk carries it.
    if (m_connection || m_finished) {
        dropConnection(socket);
        return;
    }
    m_connection = socket;
    if (m_desk.deskConnected)
        m_desk.deskConnected();
    if (m_direction == Direction::fromDesk)
        startReceiving(socket, owner != PeerOwner::remote);
    else
        startServing(socket);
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

void LibraryTransfer::startReceiving(QTcpSocket *socket, bool fromThisComputer)
{
    connect(socket, &QIODevice::readyRead, this, [this, socket] { readFrom(socket); });
    // The desk ends its payload by closing; what it sent before is still in the socket's buffer.
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket, fromThisComputer] {
        readFrom(socket);
        // On this computer an empty connection may be another account's that was gone before it could be told
        // apart; it leaves the transfer to the desk's own connection, and tells what it was only at the limit.
        // So the outcome does not hang on which of the two the system was quicker to see.
        if (fromThisComputer && m_received.isEmpty() && !m_finished) {
            m_connection = nullptr;
            socket->deleteLater();
            setAsideEmpty();
            return;
        }
        finish(m_received);
    });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError)
            fail(TransferFailure::Kind::cutShort);
    });
    readFrom(socket);
}

void LibraryTransfer::readFrom(QTcpSocket *socket)
{
    if (m_finished) {
        // Late bytes after a time limit or a cancel no longer matter.
        socket->readAll();
        return;
    }
    if (m_received.size() + socket->bytesAvailable() > maxReceivedBytes) {
        noteProblem(QStringLiteral("The desk sent more than 64 MiB, so the transfer was stopped."));
        fail(TransferFailure::Kind::tooLarge);
        socket->abort();
        return;
    }
    m_received += socket->readAll();
}

void LibraryTransfer::startServing(QTcpSocket *socket)
{
    // The desk has nothing to say on a serving connection; unread bytes would turn the close into a reset.
    connect(socket, &QIODevice::readyRead, this, [socket] { socket->readAll(); });
    connect(socket, &QIODevice::bytesWritten, this, [this](qint64 count) { m_bytesWritten += count; });
    // Served once every byte went out before the connection ended; a desk that hangs up early took part only.
    connect(socket, &QAbstractSocket::disconnected, this, [this] {
        if (m_bytesWritten == m_outgoing.size())
            finish(QByteArray(""));
        else
            fail(TransferFailure::Kind::cutShort);
    });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError)
            fail(TransferFailure::Kind::cutShort);
    });
    socket->write(m_outgoing);
    // Closes once the bytes are written.
    socket->disconnectFromHost();
}

void LibraryTransfer::finish(Result value)
{
    if (m_finished)
        return;
    m_finished = true;
    m_timer.cancel();
    m_acceptor.reset();
    m_server->close();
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

void LibraryTransfer::refuse(QTcpSocket *socket, const QString &problem, const QString &who)
{
    dropConnection(socket);
    noteRefused(problem, who);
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
