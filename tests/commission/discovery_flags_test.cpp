// What discovery makes of its replies without any socket: the flags, and which cards it uses.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery.h"
#include "ipv4_address.h"

namespace accesscfg::cli {
namespace {

// The defaults describe a card that discovery may use, so a row spells out only what disqualifies
// its card.
NetInterface card(const char* name, const char* address, const char* mask, bool up = true,
                  bool canBroadcast = true, bool loopback = false) {
    NetInterface c;
    c.name = name;
    c.address = *parseDottedQuad(address);
    c.netmask = *parseDottedQuad(mask);
    c.broadcast = c.address | ~c.netmask;
    c.up = up;
    c.canBroadcast = canBroadcast;
    c.loopback = loopback;
    return c;
}

DiscoveredDevice device(std::uint8_t macTail, const char* ip, const NetInterface& on) {
    DiscoveredDevice d;
    // Devices differ in the last byte only, so two with different tails are two MACs even when
    // they share an IP.
    d.mac = {0x02, 0, 0, 0, 0, macTail};
    d.ip = *parseDottedQuad(ip);
    d.interface = on;
    return d;
}

struct FlagRow {
    const char* name;
    std::vector<DiscoveredDevice> devices;
    // Needs one entry for each device, empty when no flag is expected, since the loop indexes both
    // by the same i. The order within an entry counts too: duplicate-ip comes before other-subnet.
    std::vector<std::vector<std::string>> flags;  // per device
};

TEST(DiscoveryFlags, MarkSharedAddressesAndForeignSubnets) {
    const NetInterface eth0 = card("eth0", "192.168.14.20", "255.255.255.0");
    const NetInterface eth1 = card("eth1", "10.1.0.1", "255.255.0.0");
    const std::vector<FlagRow> rows{
        {"devices on their card's subnet with their own addresses have no flag",
         {device(1, "192.168.14.3", eth0), device(2, "10.1.7.9", eth1)},
         {{}, {}}},
        {"two MACs with one IP are both flagged, the third is not",
         {device(1, "192.168.14.3", eth0), device(2, "192.168.14.4", eth0), device(3, "192.168.14.3", eth0)},
         {{"duplicate-ip"}, {}, {"duplicate-ip"}}},
        {"an IP outside the card's subnet is flagged", {device(1, "192.168.15.3", eth0)}, {{"other-subnet"}}},
        {"the same IP behind two cards is a duplicate, and foreign on the second",
         {device(1, "192.168.14.3", eth0), device(2, "192.168.14.3", eth1)},
         {{"duplicate-ip"}, {"duplicate-ip", "other-subnet"}}},
    };
    // Each row is copied because flagDevices writes the flags into the devices and the table is
    // const.
    for (FlagRow row : rows) {
        flagDevices(row.devices);
        for (std::size_t i = 0; i < row.devices.size(); ++i)
            EXPECT_EQ(row.devices[i].flags, row.flags[i]) << row.name << ", device " << i;
    }
}

// Each unusable card fails for its own reason: lo is loopback and cannot broadcast, eth1 is down,
// tun0 is up but cannot broadcast. With no name given, the rest come back in the order listed.
TEST(DiscoveryInterfaces, OnlyCardsThatAreUpAndBroadcastAreUsed) {
    const std::vector<NetInterface> all{
        card("lo", "127.0.0.1", "255.0.0.0", true, false, true),
        card("eth0", "192.168.14.20", "255.255.255.0"),
        card("eth1", "10.1.0.1", "255.255.0.0", false),
        card("tun0", "10.8.0.2", "255.255.255.255", true, false),
        card("eth2", "172.16.0.1", "255.255.0.0"),
    };
    std::vector<std::string> names;
    for (const NetInterface& c : selectInterfaces(all, "")) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"eth0", "eth2"}));

    ASSERT_EQ(selectInterfaces(all, "eth2").size(), 1u);
    EXPECT_EQ(selectInterfaces(all, "eth2")[0].name, "eth2");

    // Messages are matched as substrings. Only the eth1 row checks the list of accepted cards; a
    // card that exists but is unusable gets a different message from an unknown name.
    const std::vector<std::pair<std::string, std::string>> refused{
        {"eth1", "'eth1' is not up or cannot broadcast; accepted: eth0, eth2"},
        {"tun0", "'tun0' is not up or cannot broadcast"},
        {"wlan9", "no IPv4 interface named 'wlan9'"},
    };
    for (const auto& [name, message] : refused) {
        try {
            // Reaching the next line means that nothing was thrown, which is the failure here.
            selectInterfaces(all, name);
            ADD_FAILURE() << name << " was taken";
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace accesscfg::cli
