#include "local_address.h"

#include "ipv4_address.h"
#include "udp_socket.h"

namespace accesscfg {

std::string localAddressFor(std::string_view hostName) {
    if (!hostName.empty() && hostName.front() >= '0' && hostName.front() <= '9')
        return parseDottedQuad(hostName) ? std::string(hostName) : std::string();
    const auto address = resolveIpv4(std::string(hostName));
    return address ? formatDottedQuad(*address) : std::string();
}

std::string localAddress() {
    const auto name = systemHostName();
    return name ? localAddressFor(*name) : "0.0.0.0";
}

}  // namespace accesscfg
