#include "net_interfaces.h"

namespace accesscfg {

bool canDiscoverOn(const NetInterface& card) {
    return card.up && card.canBroadcast && !card.loopback;
}

std::vector<NetInterface> discoveryInterfaces(const std::vector<NetInterface>& all) {
    std::vector<NetInterface> out;
    for (const NetInterface& card : all)
        if (canDiscoverOn(card)) out.push_back(card);
    return out;
}

bool sameSubnet(std::uint32_t a, std::uint32_t b, std::uint32_t netmask) {
    return ((a ^ b) & netmask) == 0;
}

}  // namespace accesscfg
