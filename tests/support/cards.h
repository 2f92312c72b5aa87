#pragma once
// A network card as the system would list it, for tests that choose cards without a system.

#include "ipv4_address.h"
#include "net_interfaces.h"

namespace accesscfg::testing {

inline NetInterface card(const char* name, const char* address, const char* mask, bool up = true,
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

}  // namespace accesscfg::testing
