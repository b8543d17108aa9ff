#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <array>
#include <cstddef>
#include <optional>

struct sockaddr;
struct sockaddr_storage;

// An IP address of either family, as the system's sockets take and give it. IPv4 is kept in its own family; an
// IPv6 address keeps its scope (the interface a link-local address belongs to) as the system's interface number.
class NetAddress {
public:
    enum class Family : quint8 { none, ipv4, ipv6 };
    using Bytes = std::array<quint8, 16>;

    // The null address: no family.
    constexpr NetAddress() = default;
    [[nodiscard]] static NetAddress fromIPv4(quint32 hostOrder);
    [[nodiscard]] static NetAddress fromIPv6(const Bytes &bytes, quint32 scopeId = 0);

    [[nodiscard]] static NetAddress anyIPv4() { return fromIPv4(0); }
    [[nodiscard]] static NetAddress anyIPv6() { return fromIPv6({}); }
    [[nodiscard]] static NetAddress localHost() { return fromIPv4(0x7F000001); }
    [[nodiscard]] static NetAddress localHostIPv6();

    // Surrounding white space is ignored. IPv4 is read as the system reads it in a host name (1 to 4 parts, each
    // decimal, octal with a leading 0 or hexadecimal with 0x), so "127.1" is 127.0.0.1; IPv6 in any form the
    // system takes, with an optional "%scope" (an interface name or number). None when the text is no address.
    [[nodiscard]] static std::optional<NetAddress> parse(QStringView text);
    // The address of a socket address of either family, and its port; none for any other family or a short length.
    [[nodiscard]] static std::optional<NetAddress> fromSockaddr(const sockaddr *address, std::size_t length,
                                                                quint16 *port = nullptr);
    // The socket address for this address and port in the given family: an IPv4 address written for an IPv6
    // socket becomes its mapped form. Answers the length written, 0 when the address has no form in that family.
    [[nodiscard]] std::size_t toSockaddr(sockaddr_storage &out, quint16 port, Family socketFamily) const;

    [[nodiscard]] Family family() const { return m_family; }
    [[nodiscard]] bool isNull() const { return m_family == Family::none; }
    [[nodiscard]] bool isIPv4() const { return m_family == Family::ipv4; }
    [[nodiscard]] bool isIPv6() const { return m_family == Family::ipv6; }
    // 127.0.0.0/8, ::1, and 127.x behind "::ffff:".
    [[nodiscard]] bool isLoopback() const;
    // The IPv4 number (host order) of an IPv4 address, an IPv4-mapped IPv6 address, or :: (0.0.0.0); none else.
    [[nodiscard]] std::optional<quint32> toIPv4() const;
    // The address in its IPv4 form where it has one ("::ffff:10.0.0.5" is 10.0.0.5), else itself.
    [[nodiscard]] NetAddress plain() const;
    // The 16 bytes of an IPv6 address in network order; an IPv4 address in its mapped form.
    [[nodiscard]] Bytes ipv6Bytes() const;
    [[nodiscard]] quint32 scopeId() const { return m_scopeId; }

    // Dotted decimal for IPv4; IPv6 in lower case with its longest run of zero groups shortened to "::" and an
    // embedded IPv4 address in dotted form ("::ffff:192.0.2.20"), then "%" and the scope's interface name (its
    // number where the system has no such interface). Empty for the null address.
    [[nodiscard]] QString toString() const;

    friend bool operator==(const NetAddress &, const NetAddress &) = default;

private:
    Bytes m_bytes{}; // IPv4 in the first four, network order
    quint32 m_scopeId = 0;
    Family m_family = Family::none;
};

[[nodiscard]] size_t qHash(const NetAddress &address, size_t seed = 0) noexcept;
