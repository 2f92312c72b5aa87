#include "text.h"

#include <algorithm>
#include <vector>

#include "conversions.h"

namespace accesscfg {

namespace {

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::string formatMac(std::span<const std::uint8_t, 6> mac) {
    std::string out;
    for (std::size_t i = 0; i < mac.size(); ++i) {
        if (i) out += ':';
        out += hexText(mac[i], 2);
    }
    return out;
}

std::optional<MacAddress> parseMac(std::string_view text) {
    std::vector<std::string_view> parts;
    if (text.find(':') != std::string_view::npos)
        parts = splitList(text, ':');
    else if (text.find('-') != std::string_view::npos)
        parts = splitList(text, '-');
    else if (text.size() == 12)
        for (std::size_t i = 0; i < 12; i += 2) parts.push_back(text.substr(i, 2));
    MacAddress mac{};
    if (parts.size() != mac.size()) return std::nullopt;
    for (std::size_t i = 0; i < mac.size(); ++i) {
        const std::string_view part = parts[i];
        if (part.empty() || part.size() > 2 || !std::all_of(part.begin(), part.end(), isHexDigit))
            return std::nullopt;
        mac[i] = static_cast<std::uint8_t>(hexToInt(part));
    }
    return mac;
}

std::string joinList(std::span<const std::string> parts, std::string_view separator) {
    std::string out;
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on separator + part.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

std::vector<std::string_view> splitList(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

}  // namespace accesscfg
