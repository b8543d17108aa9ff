#include "osc/datagram_socket.h"

#include "base/stream_socket.h"

#include <cerrno>
#include <cstring>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString sendProblem(int error)
{
    switch (error) {
    case EMSGSIZE: return QStringLiteral("Datagram was too large to send");
    case ENETUNREACH: return QStringLiteral("Network unreachable");
    case EHOSTUNREACH: return QStringLiteral("Host unreachable");
    case ECONNREFUSED: return QStringLiteral("Connection refused");
    default: return systemText(error);
    }
}

// What the socket would take a moment later: its buffer is full, or the call was interrupted.
bool isPassing(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS || error == EINTR;
}

} // namespace

UdpSocket::~UdpSocket()
{
    close();
}

UdpSocket::UdpSocket(UdpSocket &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_family(std::exchange(other.m_family, NetAddress::Family::none))
{}

UdpSocket &UdpSocket::operator=(UdpSocket &&other) noexcept
{
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_family = std::exchange(other.m_family, NetAddress::Family::none);
    }
    return *this;
}

void UdpSocket::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_family = NetAddress::Family::none;
}

int UdpSocket::open(NetAddress::Family family)
{
    close();
    const int domain = family == NetAddress::Family::ipv6 ? AF_INET6 : AF_INET;
    const int fd = openSocket(domain, SOCK_DGRAM, 0);
    if (fd < 0)
        return errno;
    m_fd = fd;
    m_family = family;
    return 0;
}

std::optional<QString> UdpSocket::bind(const std::optional<NetAddress> &address, quint16 port)
{
    const auto bindTo = [this, port](const NetAddress &local, NetAddress::Family family) -> std::optional<int> {
        if (const int error = open(family))
            return error;
        if (family == NetAddress::Family::ipv6 && local == NetAddress::anyIPv6()) {
            // Both families on one socket: an IPv4 peer arrives at its mapped address.
            const int no = 0;
            if (::setsockopt(m_fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no) != 0) {
                const int error = errno;
                close();
                return error;
            }
        }
        sockaddr_storage system{};
        const std::size_t length = local.toSockaddr(system, port, family);
        if (length == 0 || ::bind(m_fd, reinterpret_cast<const sockaddr *>(&system), socklen_t(length)) != 0) {
            const int error = length == 0 ? EAFNOSUPPORT : errno;
            close();
            return error;
        }
        return std::nullopt;
    };
    if (address) {
        const NetAddress local = address->plain();
        const std::optional<int> error = bindTo(local, local.isIPv4() ? NetAddress::Family::ipv4 : local.family());
        return error ? std::optional<QString>(socketErrorText(*error)) : std::nullopt;
    }
    const std::optional<int> dual = bindTo(NetAddress::anyIPv6(), NetAddress::Family::ipv6);
    if (!dual)
        return std::nullopt;
    // A port taken or forbidden is so in either family; anything else says the system has no IPv6.
    if (*dual == EADDRINUSE || *dual == EACCES)
        return socketErrorText(*dual);
    const std::optional<int> ipv4 = bindTo(NetAddress::anyIPv4(), NetAddress::Family::ipv4);
    return ipv4 ? std::optional<QString>(socketErrorText(*ipv4)) : std::nullopt;
}

std::optional<QString> UdpSocket::connectTo(const NetAddress &address, quint16 port)
{
    const NetAddress remote = address.plain();
    if (remote.isNull())
        return QStringLiteral("no address");
    if (const int error = open(remote.family()))
        return systemText(error);
    sockaddr_storage system{};
    const std::size_t length = remote.toSockaddr(system, port, remote.family());
    if (::connect(m_fd, reinterpret_cast<const sockaddr *>(&system), socklen_t(length)) != 0) {
        const QString problem = sendProblem(errno);
        close();
        return problem;
    }
    return std::nullopt;
}

std::optional<std::pair<NetAddress, quint16>> UdpSocket::localEnd() const
{
    if (m_fd < 0)
        return std::nullopt;
    sockaddr_storage own{};
    socklen_t length = sizeof own;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr *>(&own), &length) != 0)
        return std::nullopt;
    quint16 port = 0;
    const std::optional<NetAddress> address =
        NetAddress::fromSockaddr(reinterpret_cast<const sockaddr *>(&own), length, &port);
    if (!address)
        return std::nullopt;
    return std::pair{*address, port};
}

std::optional<QString> UdpDatagramSocket::bind()
{
    if (std::optional<QString> problem = m_socket.bind(std::nullopt, 0))
        return problem;
    // A desk may be asked at a broadcast address, as the socket has always allowed.
    const int yes = 1;
    ::setsockopt(m_socket.descriptor(), SOL_SOCKET, SO_BROADCAST, &yes, sizeof yes);
    return std::nullopt;
}

DatagramSocket::Written UdpDatagramSocket::write(const QByteArray &datagram, const NetAddress &to, quint16 port)
{
    if (!m_socket.isOpen())
        return {Outcome::failed, QStringLiteral("the socket is not open")};
    if (m_directAddressLength == 0 || port != m_directPort || to != m_directTo) {
        // A dual-stack socket reaches an IPv4 host at its mapped address.
        sockaddr_storage address{};
        const std::size_t length = to.toSockaddr(address, port, m_socket.family());
        if (length == 0)
            return {Outcome::failed, QStringLiteral("%1 can't be reached from an IPv4 socket").arg(to.toString())};
        std::memcpy(m_directAddress, &address, length);
        m_directAddressLength = unsigned(length);
        m_directTo = to;
        m_directPort = port;
    }
    const ssize_t sent = ::sendto(m_socket.descriptor(), datagram.constData(), size_t(datagram.size()), 0,
                                  reinterpret_cast<const sockaddr *>(m_directAddress), m_directAddressLength);
    if (sent == datagram.size())
        return {Outcome::taken, {}};
    if (sent >= 0 || isPassing(errno))
        return {Outcome::notReady, {}};
    return {Outcome::failed, sendProblem(errno)};
}

void UdpDatagramSocket::close()
{
    m_socket.close();
    m_directAddressLength = 0;
}
