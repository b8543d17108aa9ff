/*
 * Turns IP addresses between text, socket structures and one 16-byte value with a family and a
 * scope. Parsing and reading a socket structure both end in fromIPv4() or fromIPv6(); the former
 * leaves the twelve unused bytes zero, so the member-wise comparison holds. The bridge between the
 * families is the mapped form: ipv6Bytes() goes into it and plain() comes back from it.
 */
#include "base/net_address.h"

#include <QHashFunctions>

#include <cstring>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

constexpr NetAddress::Bytes loopbackIPv6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

bool isMapped(const NetAddress::Bytes &bytes)
{
    static constexpr quint8 prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(bytes.data(), prefix, sizeof prefix) == 0;
}

quint32 lastFour(const NetAddress::Bytes &bytes)
{
    // Each byte is widened before its shift, as a promoted int could not hold a first byte of 128
    // or more. The bytes c0 00 02 14 give 0xC0000214, which is 192.0.2.20.
    return quint32(bytes[12]) << 24 | quint32(bytes[13]) << 16 | quint32(bytes[14]) << 8 | quint32(bytes[15]);
}

void appendIPv4(QString &out, quint32 ipv4)
{
    out += QString::number(ipv4 >> 24) + u'.' + QString::number((ipv4 >> 16) & 0xff) + u'.'
        + QString::number((ipv4 >> 8) & 0xff) + u'.' + QString::number(ipv4 & 0xff);
}

// Groups in lower-case hexadecimal without leading zeros; the longest run of two or more zero groups (the first
// of equal runs) as "::"; the last four bytes in dotted form behind "::ffff:", and behind "::" unless they are
// 0.0.0.x.
void appendIPv6(QString &out, const NetAddress::Bytes &bytes)
{
    static constexpr quint8 zeros[10] = {};
    bool embeddedIPv4 = false;
    if (std::memcmp(bytes.data(), zeros, sizeof zeros) == 0) {
        if (bytes[10] == 0xff && bytes[11] == 0xff) {
            embeddedIPv4 = true;
        } else if (bytes[10] == 0 && bytes[11] == 0) {
            if (bytes[12] != 0 || bytes[13] != 0 || bytes[14] != 0) {
                embeddedIPv4 = true;
            } else if (bytes[15] == 0) {
                out += QStringLiteral("::");
                return;
            }
        }
    }
    const auto group = [&bytes](int at) { return quint16(bytes[size_t(at)] << 8 | bytes[size_t(at) + 1]); };
    int runLength = 0; // in bytes
    int runStart = -1;
    for (int at = 0; at < 16; at += 2) {
        if (group(at) != 0)
            continue;
        int end = at;
        while (end < 16 && group(end) == 0)
            end += 2;
        if (end - at > runLength) {
            runLength = end - at;
            runStart = at;
        }
        // The group at end is not zero (or end is 16), so the loop's own step may pass over it.
        at = end;
    }
    // A run of two bytes is a single zero group and is written as 0. A run at the very start has
    // no group before it to supply the first colon of the pair, so that colon is added here.
    if (runLength < 4)
        runStart = -1;
    else if (runStart == 0)
        out += u':';
    for (int at = 0; at < 16; at += 2) {
        if (at == runStart) {
            out += u':';
            // For fe80::1 the run starts at 2 and is 12 bytes long: "fe80:" is already out, the
            // colon above completes the pair, and at becomes 12, which the loop's step raises to
            // 14 for the last group.
            at += runLength - 2;
            continue;
        }
        if (at == 12 && embeddedIPv4) {
            appendIPv4(out, lastFour(bytes));
            return;
        }
        out += QString::number(group(at), 16);
        if (at != 14)
            out += u':';
    }
}

std::optional<quint32> scopeFromText(QStringView text)
{
    // A "%" with nothing behind it counts as no scope.
    if (text.isEmpty())
        return 0;
    bool numbered = false;
    // The number is tried first and taken without asking whether such an interface exists.
    const uint number = text.toUInt(&numbered);
    if (numbered)
        return quint32(number);
    const unsigned index = ::if_nametoindex(text.toLocal8Bit().constData());
    if (index == 0)
        return std::nullopt;
    return quint32(index);
}

} // namespace

NetAddress NetAddress::fromIPv4(quint32 hostOrder)
{
    NetAddress address;
    address.m_family = Family::ipv4;
    address.m_bytes[0] = quint8(hostOrder >> 24);
    address.m_bytes[1] = quint8(hostOrder >> 16);
    address.m_bytes[2] = quint8(hostOrder >> 8);
    address.m_bytes[3] = quint8(hostOrder);
    return address;
}

NetAddress NetAddress::fromIPv6(const Bytes &bytes, quint32 scopeId)
{
    NetAddress address;
    address.m_family = Family::ipv6;
    address.m_bytes = bytes;
    address.m_scopeId = scopeId;
    return address;
}

NetAddress NetAddress::localHostIPv6()
{
    return fromIPv6(loopbackIPv6);
}

std::optional<NetAddress> NetAddress::parse(QStringView text)
{
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (text.contains(u':')) {
        const qsizetype percent = text.indexOf(u'%');
        const QStringView bare = percent < 0 ? text : text.first(percent);
        const std::optional<quint32> scope = percent < 0 ? 0 : scopeFromText(text.sliced(percent + 1));
        if (!scope)
            return std::nullopt;
        // Checked before toLatin1(), which would put some other character in place of one it
        // cannot hold.
        for (const QChar c : bare) {
            if (c.unicode() > 0x7f)
                return std::nullopt;
        }
        Bytes bytes{};
        if (::inet_pton(AF_INET6, bare.toLatin1().constData(), bytes.data()) != 1)
            return std::nullopt;
        return fromIPv6(bytes, *scope);
    }
    // The system's reader stops at white space and takes what follows for a comment; only the address may be here.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')
            || u == u'x' || u == u'X' || u == u'.';
        if (!allowed)
            return std::nullopt;
    }
    in_addr ipv4{};
    if (::inet_aton(text.toLatin1().constData(), &ipv4) == 0)
        return std::nullopt;
    return fromIPv4(ntohl(ipv4.s_addr));
}

std::optional<NetAddress> NetAddress::fromSockaddr(const sockaddr *address, std::size_t length, quint16 *port)
{
    if (!address || length < sizeof(sa_family_t))
        return std::nullopt;
    if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
        // Copied into a structure of the right type, because the caller's memory need not be
        // aligned for one.
        sockaddr_in ipv4{};
        std::memcpy(&ipv4, address, sizeof ipv4);
        if (port)
            *port = ntohs(ipv4.sin_port);
        return fromIPv4(ntohl(ipv4.sin_addr.s_addr));
    }
    if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        sockaddr_in6 ipv6{};
        std::memcpy(&ipv6, address, sizeof ipv6);
        if (port)
            *port = ntohs(ipv6.sin6_port);
        Bytes bytes{};
        std::memcpy(bytes.data(), &ipv6.sin6_addr, bytes.size());
        return fromIPv6(bytes, ipv6.sin6_scope_id);
    }
    return std::nullopt;
}

std::size_t NetAddress::toSockaddr(sockaddr_storage &out, quint16 port, Family socketFamily) const
{
    // Family::none asks for the address's own family. A null address stays at none and falls
    // through to the 0 at the end.
    if (socketFamily == Family::none)
        socketFamily = m_family;
    std::memset(&out, 0, sizeof out);
    if (socketFamily == Family::ipv4) {
        const NetAddress own = plain();
        if (!own.isIPv4())
            return 0;
        sockaddr_in ipv4{};
        ipv4.sin_family = AF_INET;
        ipv4.sin_port = htons(port);
        // Both sides are in network order, so the bytes are copied without a swap; only the port
        // needs one.
        std::memcpy(&ipv4.sin_addr, own.m_bytes.data(), 4);
        std::memcpy(&out, &ipv4, sizeof ipv4);
        return sizeof ipv4;
    }
    if (socketFamily == Family::ipv6 && !isNull()) {
        sockaddr_in6 ipv6{};
        ipv6.sin6_family = AF_INET6;
        ipv6.sin6_port = htons(port);
        const Bytes bytes = ipv6Bytes();
        std::memcpy(&ipv6.sin6_addr, bytes.data(), bytes.size());
        ipv6.sin6_scope_id = m_scopeId;
        std::memcpy(&out, &ipv6, sizeof ipv6);
        return sizeof ipv6;
    }
    return 0;
}

bool NetAddress::isLoopback() const
{
    if (m_family == Family::ipv6 && m_bytes == loopbackIPv6)
        return true;
    const NetAddress own = plain();
    return own.isIPv4() && own.m_bytes[0] == 127;
}

std::optional<quint32> NetAddress::toIPv4() const
{
    if (m_family == Family::ipv4)
        return quint32(m_bytes[0]) << 24 | quint32(m_bytes[1]) << 16 | quint32(m_bytes[2]) << 8 | quint32(m_bytes[3]);
    if (m_family == Family::ipv6 && (isMapped(m_bytes) || m_bytes == Bytes{}))
        return lastFour(m_bytes);
    return std::nullopt;
}

NetAddress NetAddress::plain() const
{
    // The IPv4 form carries no scope, so a scope on the mapped address is lost here.
    if (m_family == Family::ipv6 && isMapped(m_bytes))
        return fromIPv4(lastFour(m_bytes));
    return *this;
}

NetAddress::Bytes NetAddress::ipv6Bytes() const
{
    // The null address passes here too and gives sixteen zero bytes, the same as ::, so a caller
    // that must tell them apart has to look at the family.
    if (m_family != Family::ipv4)
        return m_bytes;
    Bytes mapped{};
    mapped[10] = 0xff;
    mapped[11] = 0xff;
    std::memcpy(&mapped[12], m_bytes.data(), 4);
    return mapped;
}

QString NetAddress::toString() const
{
    QString out;
    if (m_family == Family::ipv4) {
        appendIPv4(out, *toIPv4());
    } else if (m_family == Family::ipv6) {
        appendIPv6(out, m_bytes);
        if (m_scopeId != 0) {
            char name[IF_NAMESIZE] = {};
            out += u'%';
            out += ::if_indextoname(m_scopeId, name) ? QString::fromLocal8Bit(name) : QString::number(m_scopeId);
        }
    }
    return out;
}

size_t qHash(const NetAddress &address, size_t seed) noexcept
{
    const NetAddress::Bytes bytes = address.ipv6Bytes();
    return qHashMulti(seed, qHashBits(bytes.data(), bytes.size()), quint8(address.family()), address.scopeId());
}
