#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace accesscfg {

// ModuleAddress: 2 bytes, 4 nibbles; the text's digits right-aligned, 0xF in front of them.
using ModuleAddress = std::array<std::uint8_t, 2>;

// A text of 1 to 4 hexadecimal digits, its length kept; ConversionError names "$" + text.
ModuleAddress EncodeModuleAddress(std::string_view text);

// 1 to 4 upper-case digits: everything behind the right-most fill nibble in front of the last one.
std::string DecodeModuleAddress(std::span<const std::uint8_t, 2> bytes);

}  // namespace accesscfg
