#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace accesscfg {

// SoftwareVersion: 23 bytes of text in code page 936 (GBK), ended by the first zero if any.
inline constexpr std::size_t kSoftwareVersionSize = 23;
using SoftwareVersionBytes = std::array<std::uint8_t, kSoftwareVersionSize>;

// The text's bytes as they stand, zero-padded; a longer text is cut at 23 bytes.
SoftwareVersionBytes encodeSoftwareVersion(std::string_view text);

// The version text of a reply: the bytes up to the first zero (of at most 23; missing ones read as
// 0), read in code page 936 (GBK) and given as UTF-8. Bytes that are no GBK character become U+FFFD.
std::string decodeSoftwareVersion(std::span<const std::uint8_t> bytes);

}  // namespace accesscfg
