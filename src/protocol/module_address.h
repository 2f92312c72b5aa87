#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace accesscfg {

// ModuleAddress: 2 bytes, 4 nibbles; the text's digits right-aligned, 0xF in front of them.
inline constexpr std::size_t kModuleAddressSize = 2;
using ModuleAddress = std::array<std::uint8_t, kModuleAddressSize>;

// A text of 1 to 4 hexadecimal digits, its length kept; ConversionError names "$" + text.
ModuleAddress EncodeModuleAddress(std::string_view text);

// 1 to 4 upper-case digits: everything behind the right-most fill nibble in front of the last one.
// Missing bytes read as 0.
std::string DecodeModuleAddress(std::span<const std::uint8_t> bytes);

}  // namespace accesscfg
