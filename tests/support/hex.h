#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "conversions.h"

namespace accesscfg::testing {

// "AA 55 0A" <-> bytes, so expected frames read as they are written down.
inline std::vector<std::uint8_t> bytes(const std::string& hex) {
    auto out = parseHexBytes(hex);
    if (!out) throw std::invalid_argument("not hexadecimal bytes: " + hex);
    return *out;
}

inline std::string hex(const std::vector<std::uint8_t>& data) {
    return hexBytes(data);
}

// A codec's fixed-size bytes as hex.
template <std::size_t N>
std::string hex(const std::array<std::uint8_t, N>& data) {
    return hexBytes(data);
}

}  // namespace accesscfg::testing
