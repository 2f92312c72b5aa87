// Which cards the command line uses, and how it refuses a card it cannot use.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cards.h"
#include "discovery.h"
#include "values.h"

namespace accesscfg::commission {
namespace {

using testing::card;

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

    const std::vector<std::pair<std::string, std::string>> refused{
        {"eth1", "'eth1' is not up or cannot broadcast; accepted: eth0, eth2"},
        {"tun0", "'tun0' is not up or cannot broadcast"},
        {"wlan9", "no IPv4 interface named 'wlan9'"},
    };
    for (const auto& [name, message] : refused) {
        try {
            selectInterfaces(all, name);
            ADD_FAILURE() << name << " was taken";
        } catch (const UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace accesscfg::commission
