#include "desk/peer_owner.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>

#if defined(Q_OS_LINUX)
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

constexpr int timeWaitState = 6;
// A socket table of a busy computer is a few megabytes; anything longer is not read further.
constexpr qint64 largestSocketTable = 32LL * 1024 * 1024;

// The IPv4 form of an IPv4-mapped IPv6 address, so a dual-stack socket matches the table line of either family.
QHostAddress plain(const QHostAddress &address)
{
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        bool mapped = false;
        const quint32 v4 = address.toIPv4Address(&mapped);
        if (mapped)
            return QHostAddress(v4);
    }
    return address;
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
    QHostAddress address;
    if (hex.size() == 8) {
        quint32 networkOrder = 0;
        std::memcpy(&networkOrder, bytes, 4);
        address = QHostAddress(qFromBigEndian(networkOrder));
    } else {
        address = QHostAddress(bytes);
    }
    return std::pair{plain(address), quint16(port)};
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

std::optional<std::pair<QHostAddress, quint16>> socketEnd(int descriptor, bool peer)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    auto *raw = reinterpret_cast<sockaddr *>(&address);
    if ((peer ? ::getpeername(descriptor, raw, &length) : ::getsockname(descriptor, raw, &length)) != 0)
        return std::nullopt;
    const QHostAddress host(raw);
    if (host.isNull())
        return std::nullopt;
    const quint16 port = address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(raw)->sin6_port)
                                                       : ntohs(reinterpret_cast<sockaddr_in *>(raw)->sin_port);
    return std::pair{host, port};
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
        // The peer's own socket has the peer's end as its local end.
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
