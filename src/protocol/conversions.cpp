#include "conversions.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace accesscfg {

namespace {
// Appended piece by piece: "'" + std::string(...) draws a false -Wrestrict from GCC 12 at -O3.
std::string conversionReport(std::string_view convertedText) {
    std::string out = "'";
    out.append(convertedText);
    out.append("' is not a valid integer value.");
    return out;
}
}  // namespace

ConversionError::ConversionError(std::string_view convertedText)
    : std::runtime_error(conversionReport(convertedText)) {}

namespace {
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::uint32_t hexToInt(std::string_view text) {
    std::string_view significant = text;
    while (significant.size() > 1 && significant.front() == '0') significant.remove_prefix(1);
    // Only digits after the leading zeros count, so "0000000012" is accepted and gives 0x12.
    if (text.empty() || significant.size() > 8) throw ConversionError("$" + std::string(text));
    std::uint32_t value = 0;
    for (char c : text) {
        std::uint32_t nibble;
        if (isDigit(c))
            nibble = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F')
            nibble = static_cast<std::uint32_t>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            nibble = static_cast<std::uint32_t>(c - 'a' + 10);
        else
            throw ConversionError("$" + std::string(text));
        // Runs over the leading zeros too, which leave the value at 0; with at most 8 digits after
        // them no bit is shifted out.
        value = (value << 4) | nibble;
    }
    return value;
}

std::string hexText(std::uint32_t value, int minDigits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // Runs at least once, so 0 gives "0". minDigits only pads: 10 with 2 digits gives "0A", and
    // 0x1A3 stays "1A3".
    do {
        out.insert(out.begin(), kDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    while (static_cast<int>(out.size()) < minDigits) out.insert(out.begin(), '0');
    return out;
}

std::string hexBytes(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ' ';
        out += hexText(bytes[i], 2);
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> parseHexBytes(std::string_view text) {
    std::vector<std::uint8_t> out;
    for (;;) {
        const auto start = text.find_first_not_of(' ');
        // Empty or all-blank text ends here with an empty list, which is a valid result and not a
        // failure.
        if (start == std::string_view::npos) return out;
        text.remove_prefix(start);
        const std::string_view token = text.substr(0, text.find(' '));
        text.remove_prefix(token.size());
        unsigned value = 0;
        const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value, 16);
        // from_chars stops at the first character it can't use, so the end is compared to refuse
        // "1G". The length limit refuses "0AA" and keeps the value within one byte.
        if (token.size() > 2 || error != std::errc{} || end != token.data() + token.size())
            return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(value));
    }
}

std::string csvField(std::string_view text) {
    // Text such as a"b,c becomes "a""b,c"; blanks alone cause no quoting.
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string csvRow(std::span<const std::string> fields) {
    std::string out;
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "," + field.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // The comma depends on the position and not on the content, so empty fields keep their
        // columns.
        if (i) out += ',';
        out += csvField(fields[i]);
    }
    out += '\n';
    return out;
}

}  // namespace accesscfg
