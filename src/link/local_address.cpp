#include "local_address.h"

#include <algorithm>

#include "ipv4_address.h"
#include "net_interfaces.h"
#include "udp_socket.h"

namespace accesscfg {

namespace {
bool isLoopback(std::uint32_t address) {
    return (address >> 24) == 127;
}
}  // namespace

std::string localAddressFor(std::string_view hostName) {
    // The first character alone decides: a name like "7pc" gives an empty string and is never
    // looked up.
    if (!hostName.empty() && hostName.front() >= '0' && hostName.front() <= '9')
        return parseDottedQuad(hostName) ? std::string(hostName) : std::string();
    const auto address = resolveIpv4(std::string(hostName));
    return address ? formatDottedQuad(*address) : std::string();
}

std::string shownLocalAddress(const std::string& byHostName, std::span<const std::uint32_t> interfaces) {
    const auto address = parseDottedQuad(byHostName);
    // Empty text from a failed lookup does not parse either, so it is returned unchanged.
    if (!address || !isLoopback(*address)) return byHostName;
    const auto outside = std::find_if_not(interfaces.begin(), interfaces.end(), isLoopback);
    return outside == interfaces.end() ? byHostName : formatDottedQuad(*outside);
}

std::vector<std::uint32_t> interfaceAddresses() {
    std::vector<std::uint32_t> addresses;
    try {
        for (const NetInterface& card : systemInterfaces())
            if (card.enabled) addresses.push_back(card.address);
    } catch (const SocketError&) {
        // No listing: the host name's address stands as it is.
    }
    return addresses;
}

std::string localAddress() {
    const auto name = systemHostName();
    return name ? shownLocalAddress(localAddressFor(*name), interfaceAddresses()) : "0.0.0.0";
}

}  // namespace accesscfg
