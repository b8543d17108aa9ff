#include "desk/library_transfer.h"

#include "console/console_link.h"
#include "desk/peer_owner.h"
#include "desk/transfer_framing.h"

#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

// Closed in both directions at once, nothing read or written.
void dropConnection(QTcpSocket *socket)
{
    socket->abort();
    socket->deleteLater();
}

} // namespace

// Looks up whose each connection is the moment it is accepted, before anything else runs: the sooner it is asked,
// the likelier a peer of another account still holds its socket and is told apart.
class LibraryTransfer::Server final : public QTcpServer {
public:
    explicit Server(QObject *parent) : QTcpServer(parent) {}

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

LibraryTransfer::LibraryTransfer(const DeskAccess &desk, Direction direction, QByteArray outgoing, int timeoutMs)
    : m_desk(desk), m_direction(direction), m_outgoing(std::move(outgoing)), m_server(new Server(this)),
      m_timeoutMs(timeoutMs)
{
    Q_ASSERT(m_desk.clock && m_desk.isDesk);
}

LibraryTransfer::~LibraryTransfer()
{
    // The sockets go with this object; none of their last signals may reach a half-destroyed transfer.
    m_finished = true;
    for (QObject *child : children())
        child->disconnect(this);
}

LibraryTransfer::DeskAccess LibraryTransfer::deskAccessOf(ConsoleLink &link)
{
    return {&link.clock(), [&link](const QHostAddress &peer) { return link.isFromConsole(peer); },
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
    if (!server->listen(desk.listenAddress, 0)) {
        transfer->noteProblem(
            QStringLiteral("Couldn't open a connection for the desk: %1.").arg(server->errorString()));
        return nullptr;
    }
    LibraryTransfer *self = transfer.get();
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
        if (!m_desk.isDesk(socket->peerAddress())) {
            const QString who = QStringLiteral("%1, which isn't the desk").arg(socket->peerAddress().toString());
            refuse(socket, QStringLiteral("Closed a transfer connection from %1. Still waiting for the desk.").arg(who),
                   who);
            continue;
        }
        // With the desk on this computer, another account could connect before it does. Only a connection the
        // system names as another account's is refused: a desk here sends and closes at once, and a closed
        // socket no longer tells its owner, so refusing those would lose every short payload of a local desk.
        if (owner == PeerOwner::otherUser) {
            refuse(socket,
                   QStringLiteral("Closed a transfer connection from another user of this computer. "
                                  "Still waiting for the desk."),
                   QStringLiteral("another user of this computer"));
            continue;
        }
        // One transfer, one connection: the first from the desk carries it.
        if (m_connection || m_finished) {
            dropConnection(socket);
            continue;
        }
        m_connection = socket;
        if (m_desk.deskConnected)
            m_desk.deskConnected();
        if (m_direction == Direction::fromDesk)
            startReceiving(socket);
        else
            startServing(socket);
    }
}

void LibraryTransfer::startReceiving(QTcpSocket *socket)
{
    connect(socket, &QIODevice::readyRead, this, [this, socket] { readFrom(socket); });
    // The desk ends its payload by closing; what it sent before is still in the socket's buffer.
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
        readFrom(socket);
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
        }
        failure.limitSeconds = (m_timeoutMs + 999) / 1000;
        failure.deskConnected = m_connection != nullptr;
    }
    m_failure = failure;
    finish(std::nullopt);
}

void LibraryTransfer::refuse(QTcpSocket *socket, const QString &problem, const QString &who)
{
    noteProblem(problem);
    if (!m_refusedFrom.contains(who))
        m_refusedFrom.append(who);
    dropConnection(socket);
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
