#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace accesscfg {

// A field whose text is no integer. what() is the window's conversion report:
// "'<text>' is not a valid integer value." with the text as converted ("$" in front for hex).
class ConversionError : public std::runtime_error {
  public:
    explicit ConversionError(std::string_view convertedText);
};

// Hexadecimal integer read as "$" + text: digits 0-9, A-F, a-f, at most 8 of them after leading
// zeros; nothing else, no sign.
std::uint32_t hexToInt(std::string_view text);

// Upper-case hexadecimal with at least minDigits digits (leading zeros).
std::string hexText(std::uint32_t value, int minDigits);

// Bytes as two upper-case hexadecimal digits each, blank-separated: "AA 55 0A".
std::string hexBytes(std::span<const std::uint8_t> bytes);
// The reverse: blank-separated bytes of one or two hexadecimal digits; nothing when one is no byte.
std::optional<std::vector<std::uint8_t>> parseHexBytes(std::string_view text);

// One CSV field as RFC 4180 has it: quoted when it holds a comma, a quote or a line break, its
// quotes doubled; any other text as it stands.
std::string csvField(std::string_view text);
// Fields as one CSV line, comma-separated, ended by a line feed.
std::string csvRow(std::span<const std::string> fields);

}  // namespace accesscfg
