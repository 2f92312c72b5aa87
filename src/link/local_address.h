#pragma once

#include <string>
#include <string_view>

namespace accesscfg {

// The PC's own IPv4 address as the connection panel shows it, from a host name: a name that begins
// with a digit is itself when it is a dotted quad and "" otherwise; any other name gives the first
// IPv4 address it resolves to as "%d.%d.%d.%d", or "" when it resolves to none.
std::string localAddressFor(std::string_view hostName);

// localAddressFor() of this PC's host name (at most 255 characters); "0.0.0.0" when the system
// gives no host name.
std::string localAddress();

}  // namespace accesscfg
