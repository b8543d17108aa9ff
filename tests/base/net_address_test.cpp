/*
 * Exercises NetAddress in both directions: text is parsed and printed back, and addresses are
 * written to a sockaddr and read from one. The parameterised table covers spelling, and the later
 * tests cover scopes, the IPv4 view of IPv6 addresses, equality with hashing, and socket
 * structures. An IPv4 address and its mapped IPv6 form stay distinct values throughout, so tests
 * that cross between them compare through plain().
 */
#include "base/net_address.h"

#include "support/named_rows.h"
#include "support/test_helpers.h"

#include <QSet>

#include <gtest/gtest.h>

#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// A text as the operator or the system writes it, and the address it is read as, printed back as the screens and
// the log show it (none: not an address).
struct ParseCase {
    const char *name;
    const char *text;
    std::optional<const char *> printed;
    // Rows that expect a refusal leave this at none, since the test returns before comparing it.
    NetAddress::Family family = NetAddress::Family::none;
};

constexpr auto v4 = NetAddress::Family::ipv4;
constexpr auto v6 = NetAddress::Family::ipv6;

class NetAddressText : public ::testing::TestWithParam<ParseCase> {};

TEST_P(NetAddressText, readsAndPrintsAsTheScreensShowIt)
{
    const ParseCase &row = GetParam();
    const std::optional<NetAddress> address = NetAddress::parse(QString::fromUtf8(row.text));
    // This must be an ASSERT: it ends the test on a mismatch, so the dereference of row.printed
    // below is reached only when both optionals hold a value.
    ASSERT_EQ(address.has_value(), row.printed.has_value());
    if (!address)
        return;
    EXPECT_EQ(address->toString(), QString::fromLatin1(*row.printed));
    EXPECT_EQ(address->family(), row.family);
    // What it prints reads back as the same address.
    EXPECT_EQ(NetAddress::parse(address->toString()), address);
}

INSTANTIATE_TEST_SUITE_P(
    Table, NetAddressText,
    ::testing::Values(
        ParseCase{"ipv4", "192.168.1.20", "192.168.1.20", v4},
        ParseCase{"ipv4AroundWhiteSpace", " 10.0.0.1\n", "10.0.0.1", v4},
        // The system reads these as other addresses than they seem; the sender refuses a host written so.
        ParseCase{"ipv4LeadingZerosAreOctal", "192.168.001.020", "192.168.1.16", v4},
        ParseCase{"ipv4ShortForm", "127.1", "127.0.0.1", v4}, ParseCase{"ipv4Hex", "0x7f.1", "127.0.0.1", v4},
        ParseCase{"ipv4OneNumber", "4294967295", "255.255.255.255", v4},
        ParseCase{"ipv4PartTooLarge", "256.1.1.1", std::nullopt}, ParseCase{"ipv4FiveParts", "1.2.3.4.5", std::nullopt},
        ParseCase{"ipv4TrailingDot", "1.2.3.4.", std::nullopt}, ParseCase{"ipv4ThenText", "10.0.0.1 x", std::nullopt},
        ParseCase{"ipv4Empty", "", std::nullopt}, ParseCase{"hostName", "desk.local", std::nullopt},
        ParseCase{"hexWord", "abc", std::nullopt}, ParseCase{"notAscii", "１.２.３.４", std::nullopt},
        ParseCase{"ipv6Loopback", "::1", "::1", v6}, ParseCase{"ipv6Any", "::", "::", v6},
        ParseCase{"ipv6Shortened", "2001:DB8:0:0:1:0:0:1", "2001:db8::1:0:0:1", v6},
        ParseCase{"ipv6FirstOfEqualRuns", "1:0:0:1:0:0:0:1", "1:0:0:1::1", v6},
        ParseCase{"ipv6SingleZeroGroupKept", "2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1", v6},
        ParseCase{"ipv6TrailingRun", "1::", "1::", v6},
        ParseCase{"mapped", "::ffff:192.0.2.20", "::ffff:192.0.2.20", v6},
        ParseCase{"mappedInHex", "::ffff:c000:0214", "::ffff:192.0.2.20", v6},
        ParseCase{"compatible", "::2:3", "::0.2.0.3", v6}, ParseCase{"compatibleSmall", "::0.0.0.5", "::5", v6},
        ParseCase{"scopeByNumberWithoutSuchInterface", "fe80::1%4000000", "fe80::1%4000000", v6},
        ParseCase{"emptyScope", "::1%", "::1", v6},
        ParseCase{"scopeNamingNoInterface", "fe80::1%nonexistent0", std::nullopt},
        ParseCase{"brackets", "[::1]", std::nullopt}, ParseCase{"nineGroups", "1:2:3:4:5:6:7:8:9", std::nullopt},
        ParseCase{"mappedShortIpv4", "::ffff:1.2.3", std::nullopt}),
    [](const ::testing::TestParamInfo<ParseCase> &info) { return std::string(info.param.name); });

TEST(NetAddress, aScopeNamesItsInterface)
{
    // Zero is what if_nametoindex returns for an unknown name, so the test is skipped where the
    // loopback interface is called something else.
    const unsigned loopback = ::if_nametoindex("lo");
    if (loopback == 0)
        GTEST_SKIP() << "no interface named lo here";
    const std::optional<NetAddress> byName = NetAddress::parse(u"fe80::1%lo");
    // The first percent sign is kept as the scope separator and %1 takes the index: with index 1
    // the text is "fe80::1%1".
    const std::optional<NetAddress> byNumber = NetAddress::parse(QStringLiteral("fe80::1%%1").arg(loopback));
    ASSERT_TRUE(byName && byNumber);
    EXPECT_EQ(byName->scopeId(), loopback);
    EXPECT_EQ(byName, byNumber);
    EXPECT_EQ(byNumber->toString(), QStringLiteral("fe80::1%lo"));
    EXPECT_NE(byName, ip("fe80::1")) << "the scope tells two link-local addresses apart";
}

TEST(NetAddress, knowsItsIPv4FormAndLoopback)
{
    struct Row {
        const char *text;
        std::optional<quint32> ipv4;
        const char *plain;
        bool loopback;
    };
    for (const Row &row :
         {Row{"10.0.0.5", 0x0A000005, "10.0.0.5", false}, Row{"::ffff:10.0.0.5", 0x0A000005, "10.0.0.5", false},
          Row{"::ffff:127.0.0.1", 0x7F000001, "127.0.0.1", true}, Row{"127.0.0.9", 0x7F000009, "127.0.0.9", true},
          Row{"::1", std::nullopt, "::1", true}, Row{"::", 0, "::", false},
          Row{"2001:db8::7", std::nullopt, "2001:db8::7", false}, Row{"::0.2.0.3", std::nullopt, "::0.2.0.3", false}}) {
        const NetAddress address = ip(row.text);
        EXPECT_EQ(address.toIPv4(), row.ipv4) << row.text;
        EXPECT_EQ(address.plain().toString(), QString::fromLatin1(row.plain)) << row.text;
        EXPECT_EQ(address.isLoopback(), row.loopback) << row.text;
    }
    EXPECT_EQ(NetAddress::localHost().toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(NetAddress::localHostIPv6().toString(), QStringLiteral("::1"));
    EXPECT_EQ(NetAddress::anyIPv4().toString(), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(NetAddress::anyIPv6().toString(), QStringLiteral("::"));
    EXPECT_TRUE(NetAddress().isNull());
    EXPECT_EQ(NetAddress().toString(), QString());
    EXPECT_EQ(NetAddress().toIPv4(), std::nullopt);
}

TEST(NetAddress, anIPv4AddressAndItsMappedFormAreTwoAddressesWithOneHashEach)
{
    const NetAddress plain = ip("192.0.2.20");
    const NetAddress mapped = ip("::ffff:192.0.2.20");
    EXPECT_NE(plain, mapped);
    EXPECT_EQ(mapped.plain(), plain);
    // The sixteen bytes are the same for both forms, so equality can't rest on them alone.
    EXPECT_EQ(plain.ipv6Bytes(), mapped.ipv6Bytes());
    const QSet<NetAddress> set{plain, mapped, ip("192.0.2.20"), NetAddress()};
    EXPECT_EQ(set.size(), 3);
    // Equal addresses must hash alike however they were spelled, or QSet lookups would miss them.
    EXPECT_EQ(qHash(ip("2001:db8::7")), qHash(ip("2001:DB8:0::7")));
}

// The system's form of an address: what a socket is given to send or bind to, and what it answers.
TEST(NetAddress, goesToAndComesFromTheSystemsForm)
{
    struct Row {
        const char *text;
        // The family of the socket the address is meant for, which may differ from its own. With
        // none, the IPv6 row still gets an IPv6 structure.
        NetAddress::Family socket;
        std::optional<int> family; // none: no form for that socket
    };
    for (const Row &row :
         {Row{"192.0.2.20", NetAddress::Family::ipv4, AF_INET}, Row{"192.0.2.20", NetAddress::Family::ipv6, AF_INET6},
          Row{"::ffff:192.0.2.20", NetAddress::Family::ipv4, AF_INET},
          Row{"2001:db8::7", NetAddress::Family::ipv6, AF_INET6},
          Row{"2001:db8::7", NetAddress::Family::ipv4, std::nullopt},
          Row{"2001:db8::7", NetAddress::Family::none, AF_INET6}}) {
        SCOPED_TRACE(row.text);
        const NetAddress address = ip(row.text);
        sockaddr_storage system{};
        // A length of zero reports that the address has no form for that socket, as when a true
        // IPv6 address is asked for as IPv4.
        const std::size_t length = address.toSockaddr(system, 9000, row.socket);
        ASSERT_EQ(length != 0, row.family.has_value());
        if (!row.family)
            continue;
        EXPECT_EQ(system.ss_family, *row.family);
        quint16 port = 0;
        const std::optional<NetAddress> back =
            NetAddress::fromSockaddr(reinterpret_cast<const sockaddr *>(&system), length, &port);
        ASSERT_TRUE(back);
        EXPECT_EQ(port, 9000);
        EXPECT_EQ(back->plain(), address.plain());
    }
    // Built by hand as fe80::1 with a scope number, so reading is checked without relying on
    // toSockaddr.
    sockaddr_in6 scoped{};
    scoped.sin6_family = AF_INET6;
    scoped.sin6_scope_id = 4000000;
    scoped.sin6_addr.s6_addr[0] = 0xfe;
    scoped.sin6_addr.s6_addr[1] = 0x80;
    scoped.sin6_addr.s6_addr[15] = 1;
    const std::optional<NetAddress> fromSystem =
        NetAddress::fromSockaddr(reinterpret_cast<const sockaddr *>(&scoped), sizeof scoped);
    ASSERT_TRUE(fromSystem);
    // The scope survives as a number when no interface has that index to give it a name.
    EXPECT_EQ(fromSystem->toString(), QStringLiteral("fe80::1%4000000"));
    EXPECT_EQ(NetAddress::fromSockaddr(reinterpret_cast<const sockaddr *>(&scoped), sizeof scoped - 1), std::nullopt)
        << "a short length is no address";
    // The length is ample here, so it is the family that gets this structure refused.
    sockaddr_storage other{};
    other.ss_family = AF_UNIX;
    EXPECT_EQ(NetAddress::fromSockaddr(reinterpret_cast<const sockaddr *>(&other), sizeof other), std::nullopt);
    // A null address has nothing to write, even when a family is named.
    EXPECT_EQ(NetAddress().toSockaddr(other, 1, NetAddress::Family::ipv6), 0u);
}

} // namespace
