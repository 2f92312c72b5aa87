#include "local_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <array>

#include "ipv4_address.h"

namespace accesscfg {

namespace {
bool isLoopback(std::uint32_t address) {
    return (address >> 24) == 127;
}
}  // namespace

std::string localAddressFor(std::string_view hostName) {
    if (!hostName.empty() && hostName.front() >= '0' && hostName.front() <= '9')
        return parseDottedQuad(hostName) ? std::string(hostName) : std::string();
    const auto address = resolveIpv4(std::string(hostName));
    return address ? formatDottedQuad(*address) : std::string();
}

std::string shownLocalAddress(const std::string& byHostName, std::span<const std::uint32_t> interfaces) {
    const auto address = parseDottedQuad(byHostName);
    if (!address || !isLoopback(*address)) return byHostName;
    const auto outside = std::find_if_not(interfaces.begin(), interfaces.end(), isLoopback);
    return outside == interfaces.end() ? byHostName : formatDottedQuad(*outside);
}

std::vector<std::uint32_t> interfaceAddresses() {
    std::vector<std::uint32_t> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return addresses;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP))
            continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        addresses.push_back(ntohl(address->sin_addr.s_addr));
    }
    ::freeifaddrs(list);
    return addresses;
}

std::string localAddress() {
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0) return "0.0.0.0";
    return shownLocalAddress(localAddressFor(name.data()), interfaceAddresses());
}

}  // namespace accesscfg
