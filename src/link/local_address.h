#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace accesscfg {

// The PC's own IPv4 address as the connection panel shows it, from a host name: a name that begins
// with a digit is itself when it is a dotted quad and "" otherwise; any other name gives the first
// IPv4 address it resolves to as "%d.%d.%d.%d", or "" when it resolves to none.
std::string localAddressFor(std::string_view hostName);

// What the operator sees instead of a loopback address (Debian maps the host name to 127.0.1.1):
// the first address of `interfaces` outside 127.0.0.0/8. Any other text, or a loopback address on
// a PC without another address, is kept.
std::string shownLocalAddress(const std::string& byHostName, std::span<const std::uint32_t> interfaces);

// The IPv4 addresses of the PC's interfaces that are up, in the system's order.
std::vector<std::uint32_t> interfaceAddresses();

// localAddressFor() of this PC's host name (at most 255 characters), passed through
// shownLocalAddress(); "0.0.0.0" when the system gives no host name.
std::string localAddress();

}  // namespace accesscfg
