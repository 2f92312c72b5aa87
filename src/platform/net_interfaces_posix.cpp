#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <memory>

#include "net_interfaces.h"
#include "udp_socket.h"

namespace accesscfg {

namespace {

std::uint32_t addressOf(const sockaddr* address) {
    if (!address || address->sa_family != AF_INET) return 0;
    return ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
}

}  // namespace

std::vector<NetInterface> systemInterfaces() {
    std::vector<NetInterface> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) throw SocketError(errno, "getifaddrs");
    const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(list, &::freeifaddrs);
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        NetInterface card;
        card.name = entry->ifa_name;
        card.address = addressOf(entry->ifa_addr);
        card.netmask = addressOf(entry->ifa_netmask);
        card.index = ::if_nametoindex(entry->ifa_name);
        card.enabled = entry->ifa_flags & IFF_UP;
        card.up = (entry->ifa_flags & IFF_UP) && (entry->ifa_flags & IFF_RUNNING);
        card.canBroadcast = entry->ifa_flags & IFF_BROADCAST;
        card.loopback = entry->ifa_flags & IFF_LOOPBACK;
        // An address added without "brd" reports its own address (or none) as broadcast: use the
        // subnet's all-ones address then.
        const std::uint32_t reported = card.canBroadcast ? addressOf(entry->ifa_broadaddr) : 0;
        card.reportedBroadcast = reported;
        const bool usable =
            reported != 0 && reported != card.address && sameSubnet(reported, card.address, card.netmask);
        card.broadcast = usable ? reported : (card.address | ~card.netmask);
        out.push_back(card);
    }
    return out;
}

}  // namespace accesscfg
