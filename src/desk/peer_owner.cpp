#include "desk/peer_owner.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>

#if defined(Q_OS_LINUX)
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

constexpr int timeWaitState = 6;
// A socket table of a busy computer is a few megabytes; anything longer is not read further.
constexpr qint64 largestSocketTable = 32LL * 1024 * 1024;

// The address in its IPv4 form where it has one ("::ffff:10.0.0.5" is 10.0.0.5), without a scope.
QHostAddress plain(const QHostAddress &address)
{
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    if (isIPv4)
        return QHostAddress(ipv4);
    QHostAddress unscoped(address.toIPv6Address());
    return unscoped;
}

// An address from its bytes in network order (4 of them for IPv4, else 16), in its IPv4 form where it has one.
QHostAddress fromNetworkBytes(const unsigned char *bytes, bool ipv4)
{
    if (!ipv4) {
        quint8 ipv6[16];
        std::memcpy(ipv6, bytes, sizeof ipv6);
        return plain(QHostAddress(ipv6));
    }
    quint32 networkOrder = 0;
    std::memcpy(&networkOrder, bytes, 4);
    return QHostAddress(qFromBigEndian(networkOrder));
}

std::optional<quint32> hexWord(QByteArrayView text)
{
    if (text.size() != 8)
        return std::nullopt;
    bool ok = false;
    const quint32 value = QByteArray(text.data(), text.size()).toUInt(&ok, 16);
    return ok ? std::optional<quint32>(value) : std::nullopt;
}

// "0100007F:1F90": the address as the kernel prints it, each 32-bit word in the computer's own byte order, and the
// port as a plain hexadecimal number.
std::optional<std::pair<QHostAddress, quint16>> endpoint(QByteArrayView text)
{
    const qsizetype colon = text.indexOf(':');
    if (colon < 0)
        return std::nullopt;
    const QByteArrayView hex = text.first(colon);
    bool ok = false;
    const uint port = QByteArray(text.sliced(colon + 1).data(), text.size() - colon - 1).toUInt(&ok, 16);
    if (!ok || port > 0xFFFF || (hex.size() != 8 && hex.size() != 32))
        return std::nullopt;
    unsigned char bytes[16];
    for (qsizetype word = 0; word < hex.size() / 8; ++word) {
        const std::optional<quint32> value = hexWord(hex.sliced(word * 8, 8));
        if (!value)
            return std::nullopt;
        std::memcpy(bytes + word * 4, &*value, 4);
    }
    return std::pair{fromNetworkBytes(bytes, hex.size() == 8), quint16(port)};
}

// ":A2C4 ": a port as the kernel prints it after an address, in capitals.
QByteArray portText(quint16 port)
{
    return ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0') + ' ';
}

} // namespace

std::optional<SocketTableEntry> findSocketEntry(const QByteArray &table, const QHostAddress &local, quint16 localPort,
                                                const QHostAddress &remote, quint16 remotePort)
{
    // IPv4-mapped addresses in their IPv4 form, so a dual-stack socket matches the table line of either family.
    const QHostAddress wantedLocal = plain(local);
    const QHostAddress wantedRemote = plain(remote);
    // A busy computer's table has tens of thousands of lines (connections closed in the last minute among them),
    // and it is read while a connection waits: only the lines that name the local port are taken apart.
    const QByteArray localPortNeedle = portText(localPort);
    const QByteArray remotePortNeedle = portText(remotePort);
    std::optional<SocketTableEntry> found;
    for (qsizetype at = table.indexOf(localPortNeedle); at >= 0; at = table.indexOf(localPortNeedle, at)) {
        const qsizetype start = table.lastIndexOf('\n', at) + 1;
        qsizetype end = table.indexOf('\n', at);
        if (end < 0)
            end = table.size();
        at = end;
        const QByteArrayView line(table.constData() + start, end - start);
        if (!line.contains(remotePortNeedle))
            continue;
        const QList<QByteArray> fields = line.toByteArray().simplified().split(' ');
        // sl, local, remote, state, queues, timer, retransmits, uid, timeout, inode, …
        if (fields.size() < 10 || !fields[0].endsWith(':'))
            continue;
        const auto from = endpoint(fields[1]);
        const auto to = endpoint(fields[2]);
        if (!from || !to || from->second != localPort || to->second != remotePort || from->first != wantedLocal
            || to->first != wantedRemote) {
            continue;
        }
        bool stateOk = false;
        bool uidOk = false;
        bool inodeOk = false;
        const int state = fields[3].toInt(&stateOk, 16);
        const unsigned uid = fields[7].toUInt(&uidOk);
        const quint64 inode = fields[9].toULongLong(&inodeOk);
        if (!stateOk || !uidOk || !inodeOk)
            return std::nullopt;
        // An earlier connection between the same two ends may linger closed beside the one held now.
        if (!found || (found->inode == 0 && inode != 0))
            found = SocketTableEntry{uid, state, inode};
    }
    return found;
}

PeerOwner ownerOf(const std::optional<SocketTableEntry> &entry, bool loopback, unsigned runningUid)
{
    if (!entry)
        return loopback ? PeerOwner::unknown : PeerOwner::remote;
    // A closed socket's line shows owner 0, which is no one's: not root's, not the program's.
    if (entry->inode == 0 || entry->state == timeWaitState)
        return PeerOwner::unknown;
    return entry->uid == runningUid ? PeerOwner::thisUser : PeerOwner::otherUser;
}

#if defined(Q_OS_LINUX)
namespace {

using End = std::pair<QHostAddress, quint16>;

std::optional<End> socketEnd(int descriptor, bool peer)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    auto *raw = reinterpret_cast<sockaddr *>(&address);
    if ((peer ? ::getpeername(descriptor, raw, &length) : ::getsockname(descriptor, raw, &length)) != 0)
        return std::nullopt;
    quint16 port = 0;
    if (address.ss_family == AF_INET && length >= socklen_t(sizeof(sockaddr_in)))
        port = ntohs(reinterpret_cast<const sockaddr_in *>(raw)->sin_port);
    else if (address.ss_family == AF_INET6 && length >= socklen_t(sizeof(sockaddr_in6)))
        port = ntohs(reinterpret_cast<const sockaddr_in6 *>(raw)->sin6_port);
    else
        return std::nullopt;
    return End{QHostAddress(raw), port};
}

// The address of a diagnostics answer, in its IPv4 form where it has one.
QHostAddress answeredAddress(quint8 family, const __be32 (&words)[4])
{
    unsigned char bytes[16];
    std::memcpy(bytes, words, sizeof bytes);
    return fromNetworkBytes(bytes, family == AF_INET);
}

// The socket whose local end is `local` and whose remote end is `remote`, asked of the system by those ends
// (sock_diag): one exact answer, however many sockets the computer holds. None when the system does not answer
// this way or has no such socket.
std::optional<SocketTableEntry> askTheSystem(const End &local, const End &remote)
{
    const QHostAddress from = plain(local.first);
    const QHostAddress to = plain(remote.first);
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    inet_diag_req_v2 &request = message.request;
    request.sdiag_protocol = IPPROTO_TCP;
    request.idiag_states = ~0U;
    request.id.idiag_sport = htons(local.second);
    request.id.idiag_dport = htons(remote.second);
    request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    if (from.protocol() == QAbstractSocket::IPv4Protocol && to.protocol() == QAbstractSocket::IPv4Protocol) {
        request.sdiag_family = AF_INET;
        request.id.idiag_src[0] = htonl(from.toIPv4Address());
        request.id.idiag_dst[0] = htonl(to.toIPv4Address());
    } else {
        // An IPv4 end of a dual-stack socket in its mapped form.
        request.sdiag_family = AF_INET6;
        const Q_IPV6ADDR fromBytes = from.toIPv6Address();
        const Q_IPV6ADDR toBytes = to.toIPv6Address();
        std::memcpy(request.id.idiag_src, fromBytes.c, 16);
        std::memcpy(request.id.idiag_dst, toBytes.c, 16);
    }

    const int diag = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (diag < 0)
        return std::nullopt;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    alignas(nlmsghdr) char reply[8192];
    ssize_t size = -1;
    // The system answers within the send, so the answer is there to be read at once.
    if (::sendto(diag, &message, sizeof message, 0, reinterpret_cast<const sockaddr *>(&kernel), sizeof kernel)
        == ssize_t(sizeof message))
        size = ::recv(diag, reply, sizeof reply, MSG_DONTWAIT);
    ::close(diag);
    if (size < ssize_t(sizeof(nlmsghdr)))
        return std::nullopt;
    const auto *header = reinterpret_cast<const nlmsghdr *>(reply);
    if (!NLMSG_OK(header, size) || header->nlmsg_type != SOCK_DIAG_BY_FAMILY
        || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return std::nullopt;
    inet_diag_msg found{};
    std::memcpy(&found, NLMSG_DATA(header), sizeof found);
    // Where no connection holds the ends, a listening socket on the local one may answer: only the socket of
    // these very two ends counts.
    if (found.id.idiag_sport != request.id.idiag_sport || found.id.idiag_dport != request.id.idiag_dport
        || answeredAddress(found.idiag_family, found.id.idiag_src) != from
        || answeredAddress(found.idiag_family, found.id.idiag_dst) != to)
        return std::nullopt;
    return SocketTableEntry{found.idiag_uid, found.idiag_state, found.idiag_inode};
}

} // namespace
#endif

PeerOwner peerOwner(qintptr descriptor)
{
#if defined(Q_OS_LINUX)
    const auto here = socketEnd(int(descriptor), false);
    const auto peer = socketEnd(int(descriptor), true);
    if (!here || !peer)
        return PeerOwner::unknown; // already gone: nothing tells whose it was
    const bool loopback = plain(peer->first).isLoopback();
    // The peer's own socket has the peer's end as its local end. A socket still held by its process is asked of
    // the system at once; anything else (no answer, a closed socket) is for the table to decide, which also
    // shows a held socket beside a closed one for the same two ends.
    if (const auto asked = askTheSystem(*peer, *here); asked && asked->inode != 0 && asked->state != timeWaitState)
        return ownerOf(asked, loopback, ::geteuid());
    std::optional<SocketTableEntry> entry;
    for (const char *path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Read as it comes: the system tells no size, and a buffer as large as the limit costs more than the
        // table itself.
        QByteArray table;
        while (table.size() < largestSocketTable) {
            const QByteArray part = file.read(std::min<qint64>(256 * 1024, largestSocketTable - table.size()));
            if (part.isEmpty())
                break;
            table += part;
        }
        const std::optional<SocketTableEntry> found =
            findSocketEntry(table, peer->first, peer->second, here->first, here->second);
        if (found && (!entry || entry->inode == 0))
            entry = found;
    }
    return ownerOf(entry, loopback, ::geteuid());
#else
    // Elsewhere the owner of a connection is not looked up: the desk's host rule alone decides.
    Q_UNUSED(descriptor);
    return PeerOwner::remote;
#endif
}
