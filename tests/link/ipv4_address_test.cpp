#include "ipv4_address.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "local_address.h"

namespace accesscfg {
namespace {

// Only texts are converted here; nothing is sent. Documentation addresses (192.0.2.0/24) stand for
// any address.

// A name the resolver refuses on its own: an empty label cannot go into a DNS query.
const std::string kUnresolvableHost = "no-such-host..invalid";

// One text and the number it must give, first octet in the highest byte; nullopt means the text
// must be refused.
struct QuadRow {
    const char* name;
    const char* text;
    std::optional<std::uint32_t> address;
};

TEST(Ipv4AddressTest, DottedQuadTable) {
    const std::vector<QuadRow> rows = {
        {"an ordinary address", "192.0.2.3", 0xC0000203},
        {"the lowest address", "0.0.0.0", 0x00000000},
        {"the highest address", "255.255.255.255", 0xFFFFFFFF},
        {"leading zeros read as decimal", "010.001.000.009", 0x0A010009},
        {"an octet above 255", "256.1.1.1", std::nullopt},
        {"three numbers", "10.1.1", std::nullopt},
        {"five numbers", "10.1.1.1.1", std::nullopt},
        {"an empty octet", "10..1.1", std::nullopt},
        {"a trailing dot", "10.1.1.1.", std::nullopt},
        {"a sign", "+10.1.1.1", std::nullopt},
        {"a blank", "10.1.1.1 ", std::nullopt},
        {"hexadecimal", "0x7f.0.0.1", std::nullopt},
        {"the empty text", "", std::nullopt},
        {"a host name", "localhost", std::nullopt},
    };
    for (const QuadRow& row : rows) EXPECT_EQ(parseDottedQuad(row.text), row.address) << row.name;
}

TEST(Ipv4AddressTest, FormatHasNoLeadingZeros) {
    EXPECT_EQ(formatDottedQuad(0xC0000203), "192.0.2.3");
    EXPECT_EQ(formatDottedQuad(0x0A000009), "10.0.0.9");
    EXPECT_EQ(formatDottedQuad(0xFFFFFFFF), "255.255.255.255");
}

TEST(Ipv4AddressTest, AnEndpointIsTheAddressAColonAndThePort) {
    EXPECT_EQ(formatEndpoint({0xC0A80E03, 8602}), "192.168.14.3:8602");
    EXPECT_EQ(formatEndpoint({kIpv4Any, 0}), "0.0.0.0:0");
    EXPECT_EQ(formatEndpoint({kIpv4Broadcast, 65535}), "255.255.255.255:65535");
}

TEST(Ipv4AddressTest, ResolveTakesQuadsAsTheyAreAndAsksTheResolverForNames) {
    EXPECT_EQ(resolveIpv4("192.0.2.3"), 0xC0000203u);
    EXPECT_EQ(resolveIpv4("localhost"), kIpv4Loopback);
    EXPECT_EQ(resolveIpv4(kUnresolvableHost), std::nullopt);
}

// The host name put in and the text expected for it, where empty stands for no address to show.
struct LocalAddressRow {
    const char* name;
    std::string hostName;
    std::string shown;
};

TEST(LocalAddressTest, HostNameTable) {
    const std::vector<LocalAddressRow> rows = {
        {"a numeric name is shown as it is", "127.0.0.1", "127.0.0.1"},
        {"leading zeros stay in a numeric name", "010.0.0.1", "010.0.0.1"},
        {"a name beginning with a digit that is no address is empty", "1abc", ""},
        {"a numeric name with an octet above 255 is empty", "300.1.1.1", ""},
        {"a resolvable name shows its first address", "localhost", "127.0.0.1"},
        {"an unresolvable name is empty", kUnresolvableHost, ""},
        {"an empty name is empty", "", ""},
    };
    for (const LocalAddressRow& row : rows) EXPECT_EQ(localAddressFor(row.hostName), row.shown) << row.name;
}

// Debian maps the host name to 127.0.1.1, which tells the operator nothing about the PC.
TEST(LocalAddressTest, ALoopbackAddressGivesWayToTheFirstInterfaceOutsideLoopback) {
    struct Row {
        const char* name;
        std::string byHostName;
        std::vector<std::uint32_t> interfaces;
        std::string shown;
    };
    const std::vector<Row> rows = {
        {"Debian's 127.0.1.1 shows the first address outside loopback",
         "127.0.1.1",
         {kIpv4Loopback, 0xC0A80A05, 0x0A000001},
         "192.168.10.5"},
        {"127.0.0.1 likewise", "127.0.0.1", {0x0A000001}, "10.0.0.1"},
        {"every loopback interface is passed over",
         "127.0.1.1",
         {kIpv4Loopback, 0x7F000002, 0xAC100001},
         "172.16.0.1"},
        {"a PC with loopback only keeps it", "127.0.1.1", {kIpv4Loopback}, "127.0.1.1"},
        {"an address outside loopback stays", "192.168.1.7", {0x0A000001}, "192.168.1.7"},
        {"an empty result stays empty", "", {0x0A000001}, ""},
        {"0.0.0.0 stays", "0.0.0.0", {0x0A000001}, "0.0.0.0"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(shownLocalAddress(row.byHostName, row.interfaces), row.shown) << row.name;
}

TEST(LocalAddressTest, TheInterfacesIncludeLoopback) {
    const std::vector<std::uint32_t> addresses = interfaceAddresses();
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), kIpv4Loopback), addresses.end());
}

}  // namespace
}  // namespace accesscfg
