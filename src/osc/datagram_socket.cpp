#include "osc/datagram_socket.h"

#include <QNetworkProxy>

#ifdef Q_OS_UNIX
#include <cstring>

#include <netinet/in.h>
#include <sys/socket.h>
#endif

void reachDirectly(QAbstractSocket &socket)
{
    socket.setProxy(QNetworkProxy::NoProxy);
}

bool bindToAnyAddress(QUdpSocket &socket, quint16 port, QAbstractSocket::BindMode mode)
{
    reachDirectly(socket);
    if (socket.bind(QHostAddress::Any, port, mode))
        return true;
    if (socket.error() == QAbstractSocket::AddressInUseError || socket.error() == QAbstractSocket::SocketAccessError)
        return false;
    return socket.bind(QHostAddress::AnyIPv4, port, mode);
}

std::optional<QString> UdpDatagramSocket::bind()
{
    if (bindToAnyAddress(m_socket, 0, QAbstractSocket::DefaultForPlatform))
        return std::nullopt;
    return m_socket.errorString();
}

DatagramSocket::Written UdpDatagramSocket::write(const QByteArray &datagram, const NetAddress &to, quint16 port)
{
    // On the GO path the datagram goes straight out; only what the system does not take at once goes through the
    // socket's own write, which tells a full buffer from a failure and words the failure.
    if (writeDirect(datagram, to, port))
        return {Outcome::taken, {}};
    const qint64 sent = m_socket.writeDatagram(datagram, toQHostAddress(to), port);
    if (sent > 0)
        return {Outcome::taken, {}};
    if (sent == 0 || m_socket.error() == QAbstractSocket::TemporaryError)
        return {Outcome::notReady, {}};
    return {Outcome::failed, m_socket.errorString()};
}

void UdpDatagramSocket::close()
{
    m_socket.close();
}

bool UdpDatagramSocket::writeDirect(const QByteArray &datagram, const NetAddress &to, quint16 port)
{
#ifdef Q_OS_UNIX
    const int fd = int(m_socket.socketDescriptor());
    if (fd < 0 || datagram.isEmpty())
        return false;
    if (m_directAddressLength == 0 || port != m_directPort || to != m_directTo) {
        m_directAddressLength = 0;
        sockaddr_storage own{};
        socklen_t ownLength = sizeof own;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&own), &ownLength) != 0)
            return false;
        const NetAddress::Family family = own.ss_family == AF_INET6 ? NetAddress::Family::ipv6
            : own.ss_family == AF_INET                              ? NetAddress::Family::ipv4
                                                                    : NetAddress::Family::none;
        // A dual-stack socket reaches an IPv4 host at its mapped address.
        sockaddr_storage address{};
        const std::size_t length = family == NetAddress::Family::none ? 0 : to.toSockaddr(address, port, family);
        if (length == 0)
            return false;
        std::memcpy(m_directAddress, &address, length);
        m_directAddressLength = unsigned(length);
        m_directTo = to;
        m_directPort = port;
    }
    const ssize_t sent = ::sendto(fd, datagram.constData(), size_t(datagram.size()), MSG_DONTWAIT,
                                  reinterpret_cast<const sockaddr *>(m_directAddress), m_directAddressLength);
    return sent == datagram.size();
#else
    Q_UNUSED(datagram);
    Q_UNUSED(to);
    Q_UNUSED(port);
    return false;
#endif
}

QHostAddress toQHostAddress(const NetAddress &address)
{
    if (const std::optional<quint32> ipv4 = address.isIPv4() ? address.toIPv4() : std::nullopt)
        return QHostAddress(*ipv4);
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
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return {};
    const Q_IPV6ADDR ipv6 = address.toIPv6Address();
    NetAddress::Bytes bytes{};
    std::memcpy(bytes.data(), ipv6.c, bytes.size());
    if (address.scopeId().isEmpty())
        return NetAddress::fromIPv6(bytes);
    return NetAddress::parse(address.toString()).value_or(NetAddress::fromIPv6(bytes));
}
