#pragma once

// What a field's text converts to, read straight from the rule: decimal is an optional sign and
// digits, hexadecimal is digits 0-9, A-F, a-f only; either may have any number of leading zeros
// and must fit 32 bits (signed for decimal).

#include <cstdint>
#include <optional>
#include <string_view>

#include "fuzz_input.h"
#include "reference.h"

namespace accesscfg::fuzz {

inline std::optional<std::int64_t> referenceDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > 2147483648LL) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > 2147483647LL) return std::nullopt;
    return value;
}

// A spin field's reading: a decimal number as above; a longer text of digits (an optional sign,
// then digits) at the 32-bit bound of its sign; anything else the minimum.
inline std::int64_t referenceSpin(std::string_view text, std::int64_t minimum) {
    if (const auto value = referenceDecimal(text)) return *value;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '+' || negative)) text.remove_prefix(1);
    if (text.empty()) return minimum;
    for (char c : text)
        if (c < '0' || c > '9') return minimum;
    return negative ? -2147483648LL : 2147483647LL;
}

inline std::optional<std::uint32_t> referenceHex(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (!isHexDigit(c)) return std::nullopt;
        value = (value << 4) | static_cast<std::uint64_t>(nibbleOf(c));
        if (value > 0xFFFFFFFFULL) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// The conversion report as what() gives it: a C string, so a text with a zero byte reads up to it.
inline std::string conversionMessage(std::string_view convertedText) {
    const std::string full = "'" + std::string(convertedText) + "' is not a valid integer value.";
    return full.substr(0, full.find('\0'));
}

}  // namespace accesscfg::fuzz
