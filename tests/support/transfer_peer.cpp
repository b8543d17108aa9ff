/*
 * Plays the far end of a TCP transfer in two ways. connectTo, send and close work through a
 * QTcpSocket, whose signals keep the record of bytes and of the end. On Unix and Windows,
 * sendAndClose uses a raw system socket instead, sets the same record by hand, and gives the
 * socket to the QTcpSocket only when bytes are left over. The record is not reset between
 * connections, so an object serves one.
 */
#include "support/transfer_peer.h"

#if defined(Q_OS_UNIX)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <winsock2.h>
#endif

TransferPeer::TransferPeer(const QHostAddress &from) : m_from(from)
{
    connect(&m_socket, &QTcpSocket::connected, this, [this] { m_wasConnected = true; });
    connect(&m_socket, &QIODevice::readyRead, this, &TransferPeer::readAll);
    connect(&m_socket, &QIODevice::bytesWritten, this, [this](qint64 count) { m_bytesSent += count; });
    connect(&m_socket, &QAbstractSocket::disconnected, this, [this] {
        // What is still buffered is taken before the end is recorded, so a test that sees hasEnded
        // finds those bytes in received.
        readAll();
        m_ended = true;
    });
    connect(&m_socket, &QAbstractSocket::errorOccurred, this, [this] {
        // A refused connection emits errorOccurred but not disconnected, so its end is recorded
        // here; an error that leaves the socket in another state does not count as an end.
        if (m_socket.state() == QAbstractSocket::UnconnectedState)
            m_ended = true;
    });
}

void TransferPeer::connectTo(quint16 port)
{
    // Linux routes all of 127/8 to the loopback interface, so a second local address plays another host.
    if (m_from != QHostAddress(QHostAddress::LocalHost) && !m_socket.bind(m_from, 0))
        qWarning("TransferPeer: can't bind %s", qPrintable(m_from.toString()));
    m_socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
}

void TransferPeer::sendAndClose(quint16 port, const QByteArray &bytes)
{
#if defined(Q_OS_UNIX)
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (descriptor >= 0 && m_from != QHostAddress(QHostAddress::LocalHost)) {
        address.sin_addr.s_addr = htonl(m_from.toIPv4Address());
        if (::bind(descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            qWarning("TransferPeer: can't bind %s", qPrintable(m_from.toString()));
    }
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // On loopback the system completes a blocking connect at once, into the listener's backlog.
    if (descriptor < 0 || ::connect(descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        if (descriptor >= 0)
            ::close(descriptor);
        m_ended = true;
        return;
    }
    // The raw socket emits no signals, so the record is set directly.
    m_wasConnected = true;
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    qint64 sent = 0;
    while (sent < bytes.size()) {
        // The socket is non-blocking by now, so a full system buffer ends the loop instead of
        // stopping the thread. MSG_NOSIGNAL keeps a connection closed by the other side from
        // raising SIGPIPE, which by default ends the process.
        const ssize_t count = ::send(descriptor, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (count <= 0)
            break;
        sent += count;
    }
    // If 60000 of 100000 bytes were taken here, the count starts at 60000 and bytesWritten adds
    // the other 40000 as the event loop sends them.
    m_bytesSent = sent;
    if (sent == bytes.size()) {
        ::close(descriptor);
        m_ended = true;
        return;
    }
    // Once this succeeds m_socket owns the descriptor; when it fails, closing is still up to this
    // function.
    if (!m_socket.setSocketDescriptor(descriptor)) {
        ::close(descriptor);
        m_ended = true;
        return;
    }
    m_socket.write(bytes.sliced(sent));
    m_socket.disconnectFromHost();
#elif defined(Q_OS_WIN)
    // Winsock needs starting once per user of it; Qt's own start is not counted on here.
    WSADATA started{};
    if (WSAStartup(MAKEWORD(2, 2), &started) != 0) {
        m_ended = true;
        return;
    }
    const SOCKET descriptor = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (descriptor != INVALID_SOCKET && m_from != QHostAddress(QHostAddress::LocalHost)) {
        address.sin_addr.s_addr = htonl(m_from.toIPv4Address());
        if (::bind(descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            qWarning("TransferPeer: can't bind %s", qPrintable(m_from.toString()));
    }
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // On loopback the system completes a blocking connect at once, into the listener's backlog.
    if (descriptor == INVALID_SOCKET
        || ::connect(descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        if (descriptor != INVALID_SOCKET)
            ::closesocket(descriptor);
        WSACleanup();
        m_ended = true;
        return;
    }
    m_wasConnected = true;
    u_long nonBlocking = 1;
    ::ioctlsocket(descriptor, FIONBIO, &nonBlocking);
    qint64 sent = 0;
    while (sent < bytes.size()) {
        const int count = ::send(descriptor, bytes.constData() + sent, int(bytes.size() - sent), 0);
        if (count <= 0)
            break;
        sent += count;
    }
    m_bytesSent = sent;
    // When everything was sent, the right side is not evaluated, so in both cases m_socket has not
    // taken the socket and it is closed here.
    if (sent == bytes.size() || !m_socket.setSocketDescriptor(qintptr(descriptor))) {
        ::closesocket(descriptor);
        WSACleanup();
        m_ended = true;
        return;
    }
    WSACleanup();
    m_socket.write(bytes.sliced(sent));
    m_socket.disconnectFromHost();
#else
    connectTo(port);
    send(bytes);
    close();
#endif
}

void TransferPeer::send(const QByteArray &bytes)
{
    m_socket.write(bytes);
}

void TransferPeer::close()
{
    m_socket.disconnectFromHost();
}

void TransferPeer::abort()
{
    m_socket.abort();
    // Set here as well, because a socket aborted before it was connected emits no disconnected.
    m_ended = true;
}

void TransferPeer::abortOnFirstBytes()
{
    m_abortOnFirstBytes = true;
}

void TransferPeer::readAll()
{
    m_received += m_socket.readAll();
    if (m_abortOnFirstBytes && !m_received.isEmpty() && !m_ended)
        abort();
}
