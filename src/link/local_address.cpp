#include "local_address.h"

#include <unistd.h>

#include <array>

#include "ipv4_address.h"

namespace accesscfg {

std::string localAddressFor(std::string_view hostName) {
    if (!hostName.empty() && hostName.front() >= '0' && hostName.front() <= '9')
        return parseDottedQuad(hostName) ? std::string(hostName) : std::string();
    const auto address = resolveIpv4(std::string(hostName));
    return address ? formatDottedQuad(*address) : std::string();
}

std::string localAddress() {
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0) return "0.0.0.0";
    return localAddressFor(name.data());
}

}  // namespace accesscfg
