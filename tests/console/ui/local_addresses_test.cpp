/*
 * Checks how the machine's own addresses are chosen, ordered and worded. A table of address and
 * interface name pairs goes through pickAddresses, and addressesText is tried with a pending, an
 * empty and a filled answer. currentAddresses then runs on a fake platform, to show that its
 * callback comes in a later turn of the event loop, and not at all once the context object is
 * gone.
 */
#include "console/ui/local_addresses.h"

#include "support/fake_platform.h"
#include "support/named_rows.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

#include <QObject>

#include <memory>

namespace {

struct PickCase {
    const char *name;
    // The address comes first and the interface name second; the expected list holds the addresses
    // alone.
    AddressPairs pairs;
    QStringList expected;
};

class PickAddresses : public testing::TestWithParam<PickCase> {};

TEST_P(PickAddresses, picksInOrder)
{
    EXPECT_EQ(pickAddresses(GetParam().pairs), GetParam().expected);
}

const QString eth2 = QStringLiteral("Ethernet 2");
const QString vEth = QStringLiteral("vEthernet (WSL)");
const QString wifi = QStringLiteral("Wi-Fi");

INSTANTIATE_TEST_SUITE_P(
    Table, PickAddresses,
    testing::Values(
        PickCase{"wiredAndWirelessBeforeVirtual",
                 {{"192.168.1.20", eth2}, {"172.20.0.1", vEth}, {"192.168.1.21", wifi}, {"169.254.3.4", "Ethernet 3"}},
                 {"192.168.1.20", "192.168.1.21", "172.20.0.1"}},
        PickCase{"loopbackAndLinkLocalDropped",
                 {{"127.0.0.1", "lo"}, {"169.254.10.1", "en0"}, {"127.5.0.1", "Ethernet"}},
                 {}},
        PickCase{"preferredSortedByNameOthersAsListed",
                 {{"10.0.0.9", "tun1"}, {"10.0.0.3", "en1"}, {"10.0.0.8", "docker0"}, {"10.0.0.2", "en0"}},
                 {"10.0.0.2", "10.0.0.3", "10.0.0.9", "10.0.0.8"}},
        // The prefixes are matched as written: "wi-fi" and "EN0" are not preferred.
        PickCase{"letterCaseCounts",
                 {{"10.0.0.1", "wi-fi"}, {"10.0.0.2", "EN0"}, {"10.0.0.3", "eth0"}},
                 {"10.0.0.1", "10.0.0.2", "10.0.0.3"}},
        PickCase{"eachAddressOnceAtItsFirstPlace",
                 {{"10.0.0.5", "br0"}, {"10.0.0.5", "en0"}, {"10.0.0.6", "br0"}, {"10.0.0.6", "br1"}},
                 {"10.0.0.5", "10.0.0.6"}},
        PickCase{"twoAddressesOfOneInterfaceKeepTheirOrder",
                 {{"10.0.0.9", "en0"}, {"10.0.0.1", "en0"}},
                 {"10.0.0.9", "10.0.0.1"}}),
    [](const testing::TestParamInfo<PickCase> &info) { return info.param.name; });

TEST(AddressesText, readsAsTheCardShowsIt)
{
    // No value means that the look-up has not answered yet; an empty list is an answer without an
    // address.
    EXPECT_EQ(addressesText(std::nullopt), QStringLiteral("…"));
    EXPECT_EQ(addressesText(QStringList{}), QStringLiteral("Not on a network"));
    EXPECT_EQ(addressesText(QStringList{"192.168.1.20", "172.20.0.1"}), QStringLiteral("192.168.1.20  ·  172.20.0.1"));
}

TEST(CurrentAddresses, takesTheIPv4AddressesOfInterfacesThatAreUpAndAnswersLater)
{
    FakePlatform platform;
    // The loopback, the IPv6 address and the Wi-Fi that is down fall out. Ethernet then comes
    // before vEthernet although it is listed after it.
    platform.interfaces = {
        {QStringLiteral("lo"), ip("127.0.0.1"), true, true},
        {QStringLiteral("vEthernet"), ip("172.20.0.1"), true, false},
        {QStringLiteral("Ethernet"), ip("fe80::1"), true, false},
        {QStringLiteral("Ethernet"), ip("192.168.1.20"), true, false},
        {QStringLiteral("Wi-Fi"), ip("192.168.7.7"), false, false},
    };
    QObject context;
    std::optional<QStringList> answer;
    currentAddresses(platform, &context, [&](QStringList addresses) { answer = addresses; });
    // The callback must not run inside the call itself, even when the platform has its answer
    // ready.
    EXPECT_FALSE(answer.has_value());
    pumpOnce();
    EXPECT_EQ(answer, (QStringList{"192.168.1.20", "172.20.0.1"}));
}

TEST(CurrentAddresses, anAnswerAfterItsContextIsGoneIsDropped)
{
    FakePlatform platform;
    auto context = std::make_unique<QObject>();
    bool answered = false;
    currentAddresses(platform, context.get(), [&](QStringList) { answered = true; });
    // The context goes between the request and the turn that would deliver the answer. One turn
    // then runs, so that an answer still queued would show.
    context.reset();
    pumpOnce();
    EXPECT_FALSE(answered);
}

} // namespace
