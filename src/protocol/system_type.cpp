#include "system_type.h"

#include "payload.h"

namespace accesscfg {

SystemTypeBytes encodeSystemType(SystemType type) {
    return {static_cast<std::uint8_t>(type)};
}

std::optional<SystemType> decodeSystemType(std::span<const std::uint8_t> bytes) {
    const std::uint8_t byte = payloadPrefix<kSystemTypeSize>(bytes)[0];
    if (byte == static_cast<std::uint8_t>(SystemType::SixDigits)) return SystemType::SixDigits;
    if (byte == static_cast<std::uint8_t>(SystemType::EightDigits)) return SystemType::EightDigits;
    return std::nullopt;
}

int systemTypeDigits(SystemType type) {
    return type == SystemType::SixDigits ? 6 : 8;
}

std::string systemTypeText(SystemType type) {
    return std::to_string(systemTypeDigits(type));
}

std::optional<SystemType> parseSystemType(std::string_view text) {
    for (const SystemType type : {SystemType::SixDigits, SystemType::EightDigits})
        if (text == systemTypeText(type)) return type;
    return std::nullopt;
}

}  // namespace accesscfg
