#include "desk/library_transfer.h"

#include "console/console_link.h"
#include "desk/peer_owner.h"
#include "desk/transfer_framing.h"
#include "osc/osc_listener.h"

#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>

#include <mutex>
#include <utility>

#if defined(Q_OS_LINUX)
#include <sys/socket.h>
#include <unistd.h>
#endif

// What the transfer's thread has found, as the event loop reads it when it settles and at the time limit.
struct LibraryTransfer::Shared {
    std::mutex mutex;
    bool deskConnected = false; // the desk's connection was taken and carries the transfer
    bool emptyHere = false;     // a connection of this computer (not another account's) closed having sent nothing
    QStringList refusedFrom;    // who was refused while the transfer waited, each once
    // Set once: the whole payload (or the empty bytes of a served one), or why there is none.
    std::optional<Result> outcome;
    std::optional<TransferFailure::Kind> failedAs;
};

class LibraryTransfer::Server final : public QTcpServer {
public:
    std::function<void(qintptr)> incoming;

protected:
    void incomingConnection(qintptr descriptor) override { incoming(descriptor); }
};

// The transfer's side on its own thread: the server, and the desk's connection once it came.
class LibraryTransfer::Worker final : public QObject {
public:
    Worker(LibraryTransfer *transfer, std::shared_ptr<Shared> shared, std::function<bool(const QHostAddress &)> isDesk,
           Direction direction, QByteArray outgoing, Server *server)
        : m_transfer(transfer), m_shared(std::move(shared)), m_isDesk(std::move(isDesk)), m_direction(direction),
          m_outgoing(std::move(outgoing)), m_server(server)
    {
        server->setParent(this);
        server->incoming = [this](qintptr descriptor) { accepted(descriptor); };
        // The server pauses itself when accepting fails for want of descriptors; the event loop says when to go on.
        connect(server, &QTcpServer::acceptError, this,
                [this](QAbstractSocket::SocketError) { post([transfer = m_transfer] { transfer->acceptFailed(); }); });
    }

    void stopAccepting() { m_server->close(); }
    void resumeAccepting()
    {
        if (m_server->isListening())
            m_server->resumeAccepting();
    }

private:
    void post(std::function<void()> fn) const
    {
        QMetaObject::invokeMethod(m_transfer, std::move(fn), Qt::QueuedConnection);
    }

    void note(const QString &text) const
    {
        post([transfer = m_transfer, text] { transfer->noteProblem(text); });
    }

    void noteRefused(const QString &problem, const QString &who)
    {
        note(problem);
        const std::lock_guard lock(m_shared->mutex);
        if (!m_shared->refusedFrom.contains(who))
            m_shared->refusedFrom.append(who);
    }

    void refusedOtherUser()
    {
        noteRefused(QStringLiteral("Closed a transfer connection from another user of this computer. "
                                   "Still waiting for the desk."),
                    QStringLiteral("another user of this computer"));
    }

    void setAsideEmpty()
    {
        {
            const std::lock_guard lock(m_shared->mutex);
            m_shared->emptyHere = true;
        }
        note(QStringLiteral("Set aside an empty transfer connection from this computer. Still waiting for the desk."));
    }

    // The whole payload, or why there is none; the first word is the one that counts.
    void publish(Result value, std::optional<TransferFailure::Kind> failedAs = std::nullopt)
    {
        if (m_published)
            return;
        m_published = true;
        {
            const std::lock_guard lock(m_shared->mutex);
            m_shared->outcome = std::move(value);
            m_shared->failedAs = failedAs;
        }
        post([transfer = m_transfer] { transfer->settle(); });
    }

    void accepted(qintptr descriptor)
    {
        // Asked before anything else: a peer that closes takes its owner out of the system's tables.
        const PeerOwner owner = peerOwner(descriptor);
#if defined(Q_OS_LINUX)
        // With the desk on this computer, another account could connect before it does. Only a connection the
        // system names as another account's is refused: a desk here sends and closes at once, and a closed socket
        // no longer tells its owner, so refusing those would lose every short payload of a local desk. One whose
        // owner can no longer be told and that closed having sent nothing is set aside, so it cannot end the
        // transfer before the desk's own comes.
        if (owner == PeerOwner::otherUser) {
            drop(descriptor);
            refusedOtherUser();
            return;
        }
        if (owner == PeerOwner::unknown && endedWithNothing(descriptor)) {
            drop(descriptor);
            setAsideEmpty();
            return;
        }
#endif
        auto *socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        const QHostAddress peer = socket->peerAddress();
        if (!m_isDesk(peer)) {
            const QString who = QStringLiteral("%1, which isn't the desk").arg(OscListener::addressText(peer));
            socket->abort();
            socket->deleteLater();
            noteRefused(QStringLiteral("Closed a transfer connection from %1. Still waiting for the desk.").arg(who),
                        who);
            return;
        }
        // One transfer, one connection: the first from the desk carries it.
        if (m_connection || m_published) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        m_connection = socket;
        {
            const std::lock_guard lock(m_shared->mutex);
            m_shared->deskConnected = true;
        }
        post([transfer = m_transfer] {
            if (transfer->m_desk.deskConnected)
                transfer->m_desk.deskConnected();
        });
        // Where the system does not tell a connection's owner, one from a loopback address is as one whose owner
        // can no longer be told.
        if (m_direction == Direction::fromDesk)
            startReceiving(socket, owner != PeerOwner::remote || peer.isLoopback());
        else
            startServing(socket);
    }

    void startReceiving(QTcpSocket *socket, bool fromThisComputer)
    {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { received(socket); });
        // The desk ends its payload by closing; what it sent before is read first.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket, fromThisComputer] {
            received(socket);
            if (m_published)
                return;
            // On this computer an empty connection may be another account's that was gone before it could be told
            // apart; it leaves the transfer to the desk's own connection, and tells what it was only at the limit.
            // So the outcome does not hang on which of the two the system was quicker to see.
            if (fromThisComputer && m_received.isEmpty()) {
                m_connection = nullptr;
                socket->deleteLater();
                {
                    const std::lock_guard lock(m_shared->mutex);
                    m_shared->deskConnected = false;
                }
                setAsideEmpty();
                return;
            }
            publish(std::exchange(m_received, {}));
        });
        connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (error != QAbstractSocket::RemoteHostClosedError)
                publish(std::nullopt, TransferFailure::Kind::cutShort);
        });
        // Bytes may have come with the connection already.
        if (socket->bytesAvailable() > 0)
            received(socket);
    }

    void received(QTcpSocket *socket)
    {
        const QByteArray bytes = socket->readAll();
        // Late bytes after the end no longer matter.
        if (m_published || bytes.isEmpty())
            return;
        if (m_received.size() + bytes.size() > maxReceivedBytes) {
            note(QStringLiteral("The desk sent more than 64 MiB, so the transfer was stopped."));
            m_received.clear();
            publish(std::nullopt, TransferFailure::Kind::tooLarge);
            socket->abort();
            return;
        }
        m_received += bytes;
    }

    void startServing(QTcpSocket *socket)
    {
        // The desk has nothing to say on a serving connection; what it sends is read and dropped, since unread
        // bytes would turn the close into a reset.
        connect(socket, &QTcpSocket::readyRead, this, [socket] { (void)socket->readAll(); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this](qint64 count) { m_bytesWritten += count; });
        // Served once every byte went out before the connection ended; a desk that hangs up early took part only.
        connect(socket, &QTcpSocket::disconnected, this, [this] {
            if (m_bytesWritten == m_outgoing.size())
                publish(QByteArray(""));
            else
                publish(std::nullopt, TransferFailure::Kind::cutShort);
        });
        connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (error != QAbstractSocket::RemoteHostClosedError)
                publish(std::nullopt, TransferFailure::Kind::cutShort);
        });
        socket->write(m_outgoing);
        // Closes once the bytes are written.
        socket->disconnectFromHost();
    }

#if defined(Q_OS_LINUX)
    // The peer closed its end without a byte before it: only the end of the stream is there to be read.
    static bool endedWithNothing(qintptr descriptor)
    {
        char byte = 0;
        return ::recv(int(descriptor), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }

    // Closed in both directions at once, nothing read or written.
    static void drop(qintptr descriptor)
    {
        const linger reset{1, 0};
        ::setsockopt(int(descriptor), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(int(descriptor));
    }
#endif

    LibraryTransfer *const m_transfer;
    const std::shared_ptr<Shared> m_shared;
    const std::function<bool(const QHostAddress &)> m_isDesk;
    const Direction m_direction;
    const QByteArray m_outgoing; // the whole framed payload, for the serving directions
    Server *const m_server;
    QTcpSocket *m_connection = nullptr; // the desk's first connection
    QByteArray m_received;
    qint64 m_bytesWritten = 0; // of m_outgoing, as the socket handed them to the system
    bool m_published = false;
};

LibraryTransfer::LibraryTransfer(const DeskAccess &desk, Direction direction, int timeoutMs)
    : m_desk(desk), m_direction(direction), m_timeoutMs(timeoutMs), m_shared(std::make_shared<Shared>())
{
    Q_ASSERT(m_desk.clock && m_desk.isDesk);
    m_thread.setObjectName(QStringLiteral("library transfer"));
}

LibraryTransfer::~LibraryTransfer()
{
    m_finished = true;
    // Its sockets go with the thread; nothing it posts after this reaches the transfer.
    m_thread.quit();
    m_thread.wait();
}

LibraryTransfer::DeskAccess LibraryTransfer::deskAccessOf(ConsoleLink &link)
{
    return {&link.clock(), link.consoleRule(), [&link](const QString &text) { link.noteProblem(text); },
            link.localAddressFacingDesk(), [&link] { link.deskConnected(); }};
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
    std::unique_ptr<LibraryTransfer> transfer(new LibraryTransfer(desk, direction, timeoutMs));
    auto server = std::make_unique<Server>();
    // The desk and this computer talk on their own network: no proxy stands between them.
    server->setProxy(QNetworkProxy::NoProxy);
    if (!server->listen(desk.listenAddress, 0)) {
        transfer->noteProblem(
            QStringLiteral("Couldn't open a connection for the desk: %1.").arg(server->errorString()));
        return nullptr;
    }
    LibraryTransfer *self = transfer.get();
    self->m_port = server->serverPort();
    self->m_worker = new Worker(self, self->m_shared, desk.isDesk, direction, std::move(outgoing), server.release());
    self->m_worker->moveToThread(&self->m_thread);
    connect(&self->m_thread, &QThread::finished, self->m_worker, &QObject::deleteLater);
    self->m_thread.start();
    self->m_timer = desk.clock->singleShot(timeoutMs, self, [self] { self->timedOut(); });
    return transfer;
}

quint16 LibraryTransfer::port() const
{
    return m_port;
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

void LibraryTransfer::settle()
{
    if (m_finished)
        return;
    std::optional<Result> outcome;
    std::optional<TransferFailure::Kind> failedAs;
    {
        const std::lock_guard lock(m_shared->mutex);
        outcome = m_shared->outcome;
        failedAs = m_shared->failedAs;
    }
    if (!outcome)
        return;
    if (failedAs)
        fail(TransferFailure{*failedAs});
    else
        finish(std::move(*outcome));
}

void LibraryTransfer::timedOut()
{
    if (m_finished)
        return;
    // A window busy past the limit may not have heard yet what the transfer's thread took in time: a payload that
    // is there whole is taken.
    settle();
    if (m_finished)
        return;
    TransferFailure failure{TransferFailure::Kind::timedOut};
    bool connected = false;
    bool emptyHere = false;
    {
        const std::lock_guard lock(m_shared->mutex);
        connected = m_shared->deskConnected;
        emptyHere = m_shared->emptyHere;
        failure.refusedFrom = m_shared->refusedFrom;
    }
    // Refused connections say more than the time limit: one of them may have been the desk at another address.
    if (!connected && !failure.refusedFrom.isEmpty()) {
        failure.kind = TransferFailure::Kind::refused;
    } else {
        failure.refusedFrom.clear();
        // Nothing but empty connections of this computer: most likely the desk's, which sent nothing.
        if (!connected && emptyHere && m_direction == Direction::fromDesk) {
            finish(QByteArray(""));
            return;
        }
    }
    failure.limitSeconds = (m_timeoutMs + 999) / 1000;
    failure.deskConnected = connected;
    fail(failure);
}

void LibraryTransfer::acceptFailed()
{
    if (m_finished)
        return;
    Worker *worker = m_worker;
    m_acceptRetry = m_desk.clock->singleShot(acceptRetryMs, this, [worker] {
        QMetaObject::invokeMethod(
            worker, [worker] { worker->resumeAccepting(); }, Qt::QueuedConnection);
    });
}

void LibraryTransfer::finish(Result value)
{
    if (m_finished)
        return;
    m_finished = true;
    m_timer.cancel();
    m_acceptRetry.cancel();
    // The server is closed before this returns, so no desk connects after the end; a connection still under way goes
    // on until it ends, and its outcome no longer matters. The transfer's thread never waits for this one.
    Worker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->stopAccepting(); }, Qt::BlockingQueuedConnection);
    m_result = std::move(value);
    deliver();
}

void LibraryTransfer::fail(TransferFailure failure)
{
    if (m_finished)
        return;
    m_failure = std::move(failure);
    finish(std::nullopt);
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
