#include "desk/peer_owner.h"

#include <QFile>
#include <QTcpSocket>
#include <QtEndian>

#include <cstring>

#if defined(Q_OS_LINUX)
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

} // namespace

std::optional<SocketTableEntry> findSocketEntry(const QByteArray &table, const QHostAddress &local, quint16 localPort,
                                                const QHostAddress &remote, quint16 remotePort)
{
    const QHostAddress wantedLocal = plain(local);
    const QHostAddress wantedRemote = plain(remote);
    for (const QByteArray &line : table.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // sl, local, remote, state, queues, timer, retransmits, uid, …
        if (fields.size() < 8 || !fields[0].endsWith(':'))
            continue;
        const auto from = endpoint(fields[1]);
        const auto to = endpoint(fields[2]);
        if (!from || !to || from->second != localPort || to->second != remotePort || from->first != wantedLocal
            || to->first != wantedRemote) {
            continue;
        }
        bool stateOk = false;
        bool uidOk = false;
        const int state = fields[3].toInt(&stateOk, 16);
        const unsigned uid = fields[7].toUInt(&uidOk);
        if (!stateOk || !uidOk)
            return std::nullopt;
        return SocketTableEntry{uid, state};
    }
    return std::nullopt;
}

PeerOwner peerOwner(const QTcpSocket &socket)
{
#if defined(Q_OS_LINUX)
    // The peer's own socket has the peer's end as its local end.
    const QHostAddress peer = socket.peerAddress();
    for (const char *path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const std::optional<SocketTableEntry> entry = findSocketEntry(
            file.read(largestSocketTable), peer, socket.peerPort(), socket.localAddress(), socket.localPort());
        if (entry)
            return entry->state != timeWaitState && entry->uid == ::geteuid() ? PeerOwner::thisUser
                                                                              : PeerOwner::otherUser;
    }
    // Every loopback connection has its other end in the table; one that cannot be found is not trusted.
    return plain(peer).isLoopback() ? PeerOwner::otherUser : PeerOwner::remote;
#else
    // Elsewhere the owner of a connection is not looked up: the desk's host rule alone decides.
    Q_UNUSED(socket);
    return PeerOwner::remote;
#endif
}
