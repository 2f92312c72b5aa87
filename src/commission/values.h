#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "device_address.h"
#include "network_record.h"
#include "text.h"

namespace accesscfg::commission {

// A command line (or plan cell) that cannot be run: nothing has been sent. The text names the
// argument and, where there is one, the accepted range.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Every parser names `argument` in its error: "<argument>: <problem>; accepted: <range>".
[[noreturn]] void refuse(std::string_view argument, std::string_view problem, std::string_view accepted);

// Decimal digits only, no sign, within [minimum, maximum].
std::int64_t parseInteger(std::string_view argument, std::string_view text, std::int64_t minimum,
                          std::int64_t maximum);

// Four dot-separated decimal numbers 0 to 255; the address in host byte order.
std::uint32_t parseIpv4(std::string_view argument, std::string_view text);
// A dotted quad whose ones all stand in front of its zeros (255.255.255.0).
std::uint32_t parseNetmask(std::string_view argument, std::string_view text);
// Six hexadecimal bytes separated by ':' or '-', or twelve hexadecimal digits.
MacAddress parseMac(std::string_view argument, std::string_view text);
// 1 to 4 hexadecimal digits, returned as given (its length counts on the wire).
std::string parseModuleAddressText(std::string_view argument, std::string_view text);

// "outdoor B-U-S", "wall W" or "door T-B-U-L-R": decimal digits, with the lengths and serial
// ranges the device takes (outdoor serial 1 to 9, door serial 1 to 9).
DeviceAddressTexts parseDeviceAddress(std::string_view argument, std::string_view text);
// The same forms back, from texts in the codec's order.
std::string formatDeviceAddress(const DeviceAddressTexts& address);

// "A, B, C, D and 996 more": a building's worth of MACs names the first few.
std::string macList(const std::vector<MacAddress>& macs);
// Number of leading one bits of a netmask (24 for 255.255.255.0).
int prefixLength(std::uint32_t netmask);

}  // namespace accesscfg::commission
