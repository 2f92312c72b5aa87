#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace accesscfg {

// SystemType: one byte, 0 for a 6-digit system and 1 for an 8-digit one; people name it by its
// digits, "6" or "8".
enum class SystemType : std::uint8_t { SixDigits = 0, EightDigits = 1 };

inline constexpr std::size_t kSystemTypeSize = 1;
using SystemTypeBytes = std::array<std::uint8_t, kSystemTypeSize>;

SystemTypeBytes encodeSystemType(SystemType type);
// Nothing for a byte other than 0 and 1, which no system type is; a missing byte reads as 0.
std::optional<SystemType> decodeSystemType(std::span<const std::uint8_t> bytes);

// 6 or 8.
int systemTypeDigits(SystemType type);
// "6" or "8".
std::string systemTypeText(SystemType type);
// The text "6" or "8" exactly as it stands (no blanks, no sign, no leading zero); nothing for any
// other text.
std::optional<SystemType> parseSystemType(std::string_view text);

}  // namespace accesscfg
