#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace accesscfg {

// One IPv4 address of a network interface, as the system lists it.
struct NetInterface {
    std::string name;
    std::uint32_t address = 0;
    std::uint32_t netmask = 0;
    std::uint32_t broadcast = 0;  // the subnet's broadcast address
    // The broadcast address as the system reports it for a card that can broadcast; 0 for none.
    std::uint32_t reportedBroadcast = 0;
    unsigned index = 0;    // the system's number of the card (one per card, shared by its addresses)
    bool enabled = false;  // switched on, whether or not a cable is in
    bool up = false;
    bool canBroadcast = false;
    bool loopback = false;
};

// Every IPv4 address of every interface, in the system's order. Throws SocketError when the system
// cannot list them. The one listing of the cards: net_interfaces_posix.cpp and _win32.cpp.
std::vector<NetInterface> systemInterfaces();

// A card discovery broadcasts on: up, able to broadcast, not the loopback.
bool canDiscoverOn(const NetInterface& card);

// The cards of `all` discovery broadcasts on.
std::vector<NetInterface> discoveryInterfaces(const std::vector<NetInterface>& all);

bool sameSubnet(std::uint32_t a, std::uint32_t b, std::uint32_t netmask);

}  // namespace accesscfg
