#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace accesscfg {

inline constexpr std::size_t kSoftwareVersionSize = 23;

// The version text of a reply: the bytes up to the first zero, read in code page 936 (GBK) and
// given as UTF-8. Bytes that are no GBK character become U+FFFD.
std::string decodeSoftwareVersion(std::span<const std::uint8_t, kSoftwareVersionSize> bytes);

}  // namespace accesscfg
