#include "card_totals.h"

#include "payload.h"

namespace accesscfg {

CardTotalsBytes encodeCardTotals(const CardTotals& totals) {
    return {static_cast<std::uint8_t>(totals.registered >> 8), static_cast<std::uint8_t>(totals.registered),
            static_cast<std::uint8_t>(totals.total >> 8), static_cast<std::uint8_t>(totals.total)};
}

CardTotals decodeCardTotals(std::span<const std::uint8_t> bytes) {
    const CardTotalsBytes b = payloadPrefix<kCardTotalsSize>(bytes);
    return {static_cast<std::uint16_t>(b[0] << 8 | b[1]), static_cast<std::uint16_t>(b[2] << 8 | b[3])};
}

}  // namespace accesscfg
