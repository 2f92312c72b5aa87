#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace accesscfg {

// CardTotals: registered(2) total(2), high byte first.
inline constexpr std::size_t kCardTotalsSize = 4;
using CardTotalsBytes = std::array<std::uint8_t, kCardTotalsSize>;

struct CardTotals {
    std::uint16_t registered = 0;
    std::uint16_t total = 0;
    friend bool operator==(const CardTotals&, const CardTotals&) = default;
};

CardTotalsBytes encodeCardTotals(const CardTotals& totals);
// Missing bytes read as 0.
CardTotals decodeCardTotals(std::span<const std::uint8_t> bytes);

}  // namespace accesscfg
