// What discovery makes of its replies without any socket: the flags of each device.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cards.h"
#include "device_discovery.h"
#include "ipv4_address.h"

namespace accesscfg {
namespace {

using testing::card;

DiscoveredDevice device(std::uint8_t macTail, const char* ip, const NetInterface& on) {
    DiscoveredDevice d;
    d.mac = {0x02, 0, 0, 0, 0, macTail};
    d.ip = *parseDottedQuad(ip);
    d.interface = on;
    return d;
}

struct FlagRow {
    const char* name;
    std::vector<DiscoveredDevice> devices;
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
    for (FlagRow row : rows) {
        flagDevices(row.devices);
        for (std::size_t i = 0; i < row.devices.size(); ++i)
            EXPECT_EQ(row.devices[i].flags, row.flags[i]) << row.name << ", device " << i;
    }
}

}  // namespace
}  // namespace accesscfg
