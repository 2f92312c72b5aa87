#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace accesscfg {

// The first N bytes of a payload; the ones it lacks read as 0, as the bytes a short reply lacks do
// in the zeroed frame it is copied into. Decoders read through this, never past what they got.
template <std::size_t N>
std::array<std::uint8_t, N> payloadPrefix(std::span<const std::uint8_t> payload) {
    std::array<std::uint8_t, N> out{};
    std::copy_n(payload.begin(), std::min(N, payload.size()), out.begin());
    return out;
}

}  // namespace accesscfg
