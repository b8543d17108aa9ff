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

DatagramSocket::Written UdpDatagramSocket::write(const QByteArray &datagram, const QHostAddress &to, quint16 port)
{
    // On the GO path the datagram goes straight out; only what the system does not take at once goes through the
    // socket's own write, which tells a full buffer from a failure and words the failure.
    if (writeDirect(datagram, to, port))
        return {Outcome::taken, {}};
    const qint64 sent = m_socket.writeDatagram(datagram, to, port);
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

bool UdpDatagramSocket::writeDirect(const QByteArray &datagram, const QHostAddress &to, quint16 port)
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
        bool isIPv4 = false;
        const quint32 ipv4 = to.toIPv4Address(&isIPv4);
        if (own.ss_family == AF_INET6) {
            // A dual-stack socket reaches an IPv4 host at its mapped address.
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_port = htons(port);
            if (isIPv4) {
                address.sin6_addr.s6_addr[10] = 0xff;
                address.sin6_addr.s6_addr[11] = 0xff;
                const quint32 big = htonl(ipv4);
                std::memcpy(&address.sin6_addr.s6_addr[12], &big, sizeof big);
            } else {
                const Q_IPV6ADDR ipv6 = to.toIPv6Address();
                std::memcpy(&address.sin6_addr, &ipv6, sizeof address.sin6_addr);
                bool numbered = true;
                address.sin6_scope_id = to.scopeId().isEmpty() ? 0 : to.scopeId().toUInt(&numbered);
                if (!numbered)
                    return false; // a scope by interface name: the socket's own write looks it up
            }
            std::memcpy(m_directAddress, &address, sizeof address);
            m_directAddressLength = sizeof address;
        } else if (own.ss_family == AF_INET && isIPv4) {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(ipv4);
            std::memcpy(m_directAddress, &address, sizeof address);
            m_directAddressLength = sizeof address;
        } else {
            return false;
        }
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
