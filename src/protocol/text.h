#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "network_record.h"

namespace accesscfg {

// "00:11:22:33:44:55": two upper-case hexadecimal digits a byte, colon-separated.
std::string formatMac(std::span<const std::uint8_t, 6> mac);

// Six bytes of one or two hexadecimal digits separated by ':' or all by '-' ("0:11:22:33:44:55",
// "00-11-22-33-44-55"), or twelve hexadecimal digits; nothing for any other text.
std::optional<MacAddress> parseMac(std::string_view text);

// The parts with `separator` between each two: {"a", "b"} and ", " give "a, b".
std::string joinList(std::span<const std::string> parts, std::string_view separator);
// The reverse: the parts between the separators, empty ones too; "" is one empty part.
std::vector<std::string_view> splitList(std::string_view text, char separator);

}  // namespace accesscfg
