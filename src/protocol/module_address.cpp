#include "module_address.h"

#include "conversions.h"
#include "payload.h"

namespace accesscfg {

ModuleAddress EncodeModuleAddress(std::string_view text) {
    const std::uint32_t v = hexToInt(text);
    const auto low = static_cast<std::uint8_t>(v & 0xFF);
    const auto high = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    // The text's length picks the layout, not its value: "012" becomes F0 12, "12" becomes FF 12.
    switch (text.size()) {
        case 1:
            return {0xFF, static_cast<std::uint8_t>(low | 0xF0)};
        case 2:
            return {0xFF, low};
        case 3:
            return {static_cast<std::uint8_t>(high | 0xF0), low};
        default:
            return {high, low};
    }
}

std::string DecodeModuleAddress(std::span<const std::uint8_t> payload) {
    const ModuleAddress bytes = payloadPrefix<kModuleAddressSize>(payload);
    const std::uint32_t value = bytes[0] * 256u + bytes[1];
    const auto nibble = [&](int i) { return (value >> (12 - 4 * i)) & 0xF; };
    // The digits stand right-aligned; the right-most fill nibble before the last one ends them.
    if (nibble(2) == 0xF) return hexText(value & 0xF, 1);
    if (nibble(1) == 0xF) return hexText(value & 0xFF, 2);
    if (nibble(0) == 0xF) return hexText(value & 0xFFF, 3);
    return hexText(value, 4);
}

}  // namespace accesscfg
