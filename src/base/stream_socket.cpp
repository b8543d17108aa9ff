/*
 * Carries byte streams over non-blocking TCP and local sockets on the Qt event loop. A
 * StreamListener comes out of listenTcp() or listenLocal() already listening, and
 * acceptOnEventLoop() makes it hand each accepted descriptor to a callback. A StreamConnection
 * owns one descriptor and reports nothing before start() gives it its events. write() only queues;
 * the bytes leave when the socket can take them. Endings met while reading or writing go through
 * over(), which closes the descriptor before it tells the owner. In both classes a descriptor of
 * -1 means closed.
 */
#include "base/stream_socket.h"

#include <QFile>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// As much as one turn of the event loop reads, so a fast sender cannot hold the window.
constexpr qsizetype readPerTurn = 1024 * 1024;
// Also the largest piece handed to the received event; sixteen of them make up one turn.
constexpr qsizetype readChunk = 64 * 1024;

bool makeNonBlocking(int descriptor)
{
    // F_SETFL replaces the whole set of flags, so the present ones are read and kept.
    const int flags = ::fcntl(descriptor, F_GETFL);
    return flags >= 0 && ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) == 0;
}

// A peer that ends the connection by a reset ends it as a close would: what it sent before is kept.
bool isPeerGone(int error)
{
    return error == ECONNRESET || error == EPIPE;
}

// Takes the error as a value, read from errno by the caller, because the close() here may change
// errno.
std::variant<std::unique_ptr<StreamListener>, QString> failedWith(int descriptor, int error)
{
    if (descriptor >= 0)
        ::close(descriptor);
    return socketErrorText(error);
}

} // namespace

int openSocket(int domain, int type, int protocol)
{
#if defined(SOCK_NONBLOCK) && defined(SOCK_CLOEXEC)
    return ::socket(domain, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
#else
    // Where a socket cannot be opened so at once (macOS), it is made so straight after.
    const int descriptor = ::socket(domain, type, protocol);
    if (descriptor < 0)
        return -1;
    if (!makeNonBlocking(descriptor) || ::fcntl(descriptor, F_SETFD, FD_CLOEXEC) != 0) {
        // Callers read errno after a -1, so it is carried over the close().
        const int error = errno;
        ::close(descriptor);
        errno = error;
        return -1;
    }
    return descriptor;
#endif
}

QString socketErrorText(int error)
{
    // The texts the listening errors have always been shown in.
    switch (error) {
    case EADDRINUSE: return QStringLiteral("The bound address is already in use");
    case EACCES:
    case EPERM: return QStringLiteral("The address is protected");
    case EADDRNOTAVAIL: return QStringLiteral("The address is not available");
    default: return QString::fromLocal8Bit(std::strerror(error));
    }
}

quint16 SocketAddress::port() const
{
    if (family() == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in *>(&storage)->sin_port);
    if (family() == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 *>(&storage)->sin6_port);
    return 0;
}

std::optional<SocketAddress> SocketAddress::of(int descriptor, bool peer)
{
    SocketAddress address;
    // Goes in as the room available and comes back as the length the system wrote.
    address.length = sizeof address.storage;
    const int answer = peer ? ::getpeername(descriptor, address.raw(), &address.length)
                            : ::getsockname(descriptor, address.raw(), &address.length);
    if (answer != 0)
        return std::nullopt;
    return address;
}

// --- Listening -------------------------------------------------------------------------------------------------

std::variant<std::unique_ptr<StreamListener>, QString> StreamListener::listenTcp(const SocketAddress &at)
{
    const int descriptor = openSocket(at.family(), SOCK_STREAM, IPPROTO_TCP);
    if (descriptor < 0)
        return failedWith(-1, errno);
    // Lets a restarted program bind its port again while old connections on it are still in
    // TIME_WAIT.
    const int on = 1;
    ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(descriptor, at.raw(), at.length) != 0 || ::listen(descriptor, 50) != 0)
        return failedWith(descriptor, errno);
    return std::unique_ptr<StreamListener>(new StreamListener(descriptor));
}

namespace {

std::optional<sockaddr_un> localEnd(const QByteArray &file)
{
    sockaddr_un at{};
    // The path must be shorter than the field, so that a zero from the cleared structure still
    // ends it: a field of 108 bytes takes at most 107.
    if (file.isEmpty() || size_t(file.size()) >= sizeof at.sun_path)
        return std::nullopt;
    at.sun_family = AF_UNIX;
    std::memcpy(at.sun_path, file.constData(), size_t(file.size()));
    return at;
}

} // namespace

int connectLocal(const QString &path)
{
    const std::optional<sockaddr_un> at = localEnd(QFile::encodeName(path));
    if (!at)
        return -1;
    const int descriptor = openSocket(AF_UNIX, SOCK_STREAM, 0);
    if (descriptor < 0)
        return -1;
    if (::connect(descriptor, reinterpret_cast<const sockaddr *>(&*at), sizeof *at) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

std::variant<std::unique_ptr<StreamListener>, QString> StreamListener::listenLocal(const QString &path)
{
    const QByteArray file = QFile::encodeName(path);
    const std::optional<sockaddr_un> at = localEnd(file);
    if (!at)
        return socketErrorText(ENAMETOOLONG);
    const int descriptor = openSocket(AF_UNIX, SOCK_STREAM, 0);
    if (descriptor < 0)
        return failedWith(-1, errno);
    ::unlink(file.constData());
    // bind() creates the file itself and fails where one exists, hence the unlink() before it.
    if (::bind(descriptor, reinterpret_cast<const sockaddr *>(&*at), sizeof *at) != 0)
        return failedWith(descriptor, errno);
    // The file is narrowed to its owner before listen(), and until listen() the system refuses
    // connections to it.
    if (::chmod(file.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(descriptor, 50) != 0) {
        const int error = errno;
        ::unlink(file.constData());
        return failedWith(descriptor, error);
    }
    auto listener = std::unique_ptr<StreamListener>(new StreamListener(descriptor));
    // Set only once the socket listens; from here on close() removes the file.
    listener->m_localPath = file;
    return listener;
}

StreamListener::~StreamListener()
{
    close();
}

quint16 StreamListener::port() const
{
    if (m_descriptor < 0)
        return 0;
    // Asks the system, so a socket bound to port 0 answers with the port it was really given. A
    // local socket answers 0.
    const std::optional<SocketAddress> here = SocketAddress::of(m_descriptor, false);
    return here ? here->port() : 0;
}

void StreamListener::acceptOnEventLoop(QObject *context, std::function<void(int)> fn)
{
    m_accepted = std::move(fn);
    m_notifier = std::make_unique<QSocketNotifier>(m_descriptor, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, context, [this] { acceptWaiting(); });
}

void StreamListener::acceptWaiting()
{
    // Tested again each round, because the callback may close the listener. The callback takes
    // over the descriptor, which is still blocking until a StreamConnection is made on it.
    while (m_descriptor >= 0) {
        const int descriptor = ::accept4(m_descriptor, nullptr, nullptr, SOCK_CLOEXEC);
        if (descriptor < 0)
            return; // none left, or out of descriptors: the connection stays in the backlog for the next turn
        m_accepted(descriptor);
    }
}

void StreamListener::close()
{
    // The notifier goes first, since it must not watch a number that the system may give to
    // another file after the close.
    m_notifier.reset();
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
    // A local socket's file goes with it, so nobody finds a socket that nothing listens on.
    if (!m_localPath.isEmpty())
        ::unlink(m_localPath.constData());
    m_localPath.clear();
}

// --- One connection --------------------------------------------------------------------------------------------

StreamConnection::StreamConnection(int descriptor, QObject *parent)
    : QObject(parent), m_descriptor(descriptor), m_peer(SocketAddress::of(descriptor, true))
{
    // A blocking descriptor could hold up the event loop. The failure shows as a missing peer
    // address, just as when the peer could not be read.
    if (!makeNonBlocking(m_descriptor))
        m_peer.reset();
}

StreamConnection::~StreamConnection()
{
    abort();
}

void StreamConnection::start(Events events)
{
    m_events = std::move(events);
    if (m_descriptor < 0)
        return;
    m_reading = std::make_unique<QSocketNotifier>(m_descriptor, QSocketNotifier::Read);
    connect(m_reading.get(), &QSocketNotifier::activated, this, &StreamConnection::readWaiting);
    m_writing = std::make_unique<QSocketNotifier>(m_descriptor, QSocketNotifier::Write);
    // Picks up what write() or closeWhenWritten() asked for before the start. Otherwise it stays
    // off, as an idle socket is nearly always writable and would wake the loop again and again.
    m_writing->setEnabled(m_sent < m_outgoing.size() || m_closeWhenWritten);
    connect(m_writing.get(), &QSocketNotifier::activated, this, &StreamConnection::writeWaiting);
}

void StreamConnection::write(const QByteArray &bytes)
{
    // Bytes offered after closeWhenWritten() are dropped without notice.
    if (m_descriptor < 0 || m_closeWhenWritten || bytes.isEmpty())
        return;
    m_outgoing += bytes;
    if (m_writing)
        m_writing->setEnabled(true);
}

void StreamConnection::closeWhenWritten()
{
    if (m_descriptor < 0)
        return;
    // The notifier is woken even with an empty queue, because writeWaiting() is what carries out
    // the close.
    m_closeWhenWritten = true;
    if (m_writing)
        m_writing->setEnabled(true);
}

void StreamConnection::abort()
{
    m_reading.reset();
    m_writing.reset();
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
    m_outgoing.clear();
    m_sent = 0;
}

void StreamConnection::readWaiting()
{
    // The events may delete this object, so after each of them no member is touched until this
    // pointer has been asked.
    const QPointer<StreamConnection> alive(this);
    for (qsizetype turn = 0; turn < readPerTurn && m_descriptor >= 0; turn += readChunk) {
        QByteArray bytes(readChunk, Qt::Uninitialized);
        const ssize_t count = ::recv(m_descriptor, bytes.data(), size_t(bytes.size()), 0);
        if (count > 0) {
            bytes.truncate(count);
            if (m_events.received)
                m_events.received(bytes);
            if (!alive)
                return;
            continue;
        }
        // The peer has finished sending. The connection ends in both directions, and output still
        // queued is dropped.
        if (count == 0) {
            over(false);
            return;
        }
        if (errno == EINTR)
            continue;
        // EAGAIN only means that nothing is left to read for now. A reset counts as an ordinary
        // end, other errors as failures.
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            over(!isPeerGone(errno));
        return;
    }
}

void StreamConnection::writeWaiting()
{
    const QPointer<StreamConnection> alive(this);
    while (m_descriptor >= 0 && m_sent < m_outgoing.size()) {
        // The address is worked out anew each round, because the written event may call write()
        // and so move the buffer. MSG_NOSIGNAL turns a vanished peer into EPIPE instead of a
        // SIGPIPE that would end the program.
        const ssize_t count =
            ::send(m_descriptor, m_outgoing.constData() + m_sent, size_t(m_outgoing.size() - m_sent), MSG_NOSIGNAL);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                over(!isPeerGone(errno));
            return;
        }
        // The system may take only part: of 100 bytes with 60 taken, the next round sends from
        // offset 60. The buffer is emptied only when all of it is out.
        m_sent += count;
        if (m_events.written)
            m_events.written(count);
        if (!alive)
            return;
    }
    if (m_descriptor < 0)
        return;
    m_outgoing.clear();
    m_sent = 0;
    if (m_closeWhenWritten) {
        // Everything is with the system, which still delivers it after the close.
        over(false);
        return;
    }
    m_writing->setEnabled(false);
}

void StreamConnection::over(bool failedWithErrno)
{
    // Made before abort(), whose close() may change errno. The event comes last, when the object
    // is already closed, so a write() from inside it does nothing.
    const QString why = failedWithErrno ? socketErrorText(errno) : QString();
    abort();
    if (failedWithErrno) {
        if (m_events.failed)
            m_events.failed(why);
    } else if (m_events.ended) {
        m_events.ended();
    }
}
