#include "field_conversions.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace accesscfg {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::optional<std::int64_t> parseDecimal(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    // Leading zeros add nothing, however many there are (a spin field has no length limit).
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    if (digits.empty() || digits.size() > 10) return std::nullopt;
    std::int64_t value = 0;
    for (char c : digits) {
        if (!isDigit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (negative) value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return value;
}

}  // namespace

std::int64_t decimalToInt(std::string_view text) {
    if (auto value = parseDecimal(text)) return *value;
    throw ConversionError(text);
}

// A run of digits too long for 32 bits is still a number: it stands at the 32-bit bound of its
// sign, so the field pulls it to its own nearer bound like any other number outside its range.
std::int64_t spinTextValue(std::string_view text, std::int64_t minimum) {
    if (const auto value = parseDecimal(text)) return *value;
    std::string_view digits = text;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '+' || negative)) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isDigit)) return minimum;
    return negative ? std::numeric_limits<std::int32_t>::min() : std::numeric_limits<std::int32_t>::max();
}

}  // namespace accesscfg
