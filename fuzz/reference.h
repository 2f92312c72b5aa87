#pragma once

// Second, independent readings of the payload layouts, written nibble by nibble from the layout
// tables rather than with the shifts the codecs use, so that a fuzz target can compare the two.

#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device_address.h"

namespace accesscfg::fuzz {

inline constexpr int kFill = 0xF;

inline char hexChar(int nibble) {
    return "0123456789ABCDEF"[nibble & 0xF];
}
inline int nibbleOf(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
}

template <std::size_t N>
std::array<int, 2 * N> nibbles(std::span<const std::uint8_t, N> bytes) {
    std::array<int, 2 * N> n{};
    for (std::size_t i = 0; i < N; ++i) {
        n[2 * i] = bytes[i] >> 4;
        n[2 * i + 1] = bytes[i] & 0xF;
    }
    return n;
}

template <std::size_t N>
std::array<std::uint8_t, N / 2> packNibbles(const std::array<int, N>& n) {
    std::array<std::uint8_t, N / 2> out{};
    for (std::size_t i = 0; i < N / 2; ++i)
        out[i] = static_cast<std::uint8_t>((n[2 * i] << 4) | n[2 * i + 1]);
    return out;
}

// ---- DeviceAddress ------------------------------------------------------------------------------

inline std::optional<DeviceAddressTexts> referenceDecodeDeviceAddress(
    std::span<const std::uint8_t, 6> bytes) {
    const auto n = nibbles(bytes);
    const auto digits = [&](std::initializer_list<int> positions) {
        std::string s;
        for (int p : positions) s += hexChar(n[p]);
        return s;
    };
    if (n[5] == kFill) return DeviceAddressTexts{DeviceKind::WallStation, {digits({1, 2, 3, 4})}};
    if (n[9] == kFill) {
        if (n[7] == kFill)
            return DeviceAddressTexts{DeviceKind::OutdoorPanel,
                                      {digits({0}), digits({1, 2}), digits({5, 6})}};
        if (n[8] == kFill)
            return DeviceAddressTexts{DeviceKind::OutdoorPanel,
                                      {digits({0, 1}), digits({2, 3}), digits({6, 7})}};
        return DeviceAddressTexts{DeviceKind::OutdoorPanel,
                                  {digits({0, 1, 2}), digits({3, 4}), digits({7, 8})}};
    }
    if (n[10] == kFill && n[11] == kFill) {
        // The small door's building shows at least 2 digits: 3 only when its first one is not 0.
        const std::string building = n[1] != 0 ? digits({1, 2, 3}) : digits({2, 3});
        return DeviceAddressTexts{DeviceKind::SmallDoor,
                                  {building, digits({4, 5}), digits({6, 7}), digits({8, 9}), digits({0})}};
    }
    return std::nullopt;
}

// The field's longest text, in the order of DeviceAddressTexts::texts.
inline std::vector<std::size_t> deviceAddressMaxLengths(DeviceKind kind) {
    switch (kind) {
        case DeviceKind::OutdoorPanel:
            return {3, 2, 2};
        case DeviceKind::WallStation:
            return {4};
        case DeviceKind::SmallDoor:
            return {3, 2, 2, 2, 1};
    }
    return {};
}

// The layout table, for texts of hexadecimal digits no longer than their fields.
inline DeviceAddress referenceEncodeDeviceAddress(const DeviceAddressTexts& address) {
    // The digits of a text right-aligned in `width` nibbles, leading zeros in front.
    const auto place = [](const std::string& text, std::size_t width) {
        std::vector<int> out(width - text.size(), 0);
        for (char c : text) out.push_back(nibbleOf(c));
        return out;
    };
    std::vector<int> n;
    const auto append = [&](const std::vector<int>& part) { n.insert(n.end(), part.begin(), part.end()); };
    const auto& t = address.texts;
    switch (address.kind) {
        case DeviceKind::OutdoorPanel:
            append(place(t[0], t[0].size()));
            append(place(t[1], 2));
            append({9, 9});
            append(place(t[2], 2));
            break;
        case DeviceKind::WallStation:
            append({2});
            append(place(t[0], 4));
            break;
        case DeviceKind::SmallDoor:
            append(place(t[4], 1));
            append(place(t[0], 3));
            append(place(t[1], 2));
            append(place(t[2], 2));
            append(place(t[3], 2));
            break;
    }
    n.resize(12, kFill);
    std::array<int, 12> all{};
    std::copy(n.begin(), n.end(), all.begin());
    return packNibbles(all);
}

// ---- ModuleAddress ------------------------------------------------------------------------------

inline std::string referenceDecodeModuleAddress(std::span<const std::uint8_t, 2> bytes) {
    const auto m = nibbles(bytes);
    int first = 0;
    if (m[2] == kFill)
        first = 3;
    else if (m[1] == kFill)
        first = 2;
    else if (m[0] == kFill)
        first = 1;
    std::string s;
    for (int i = first; i < 4; ++i) s += hexChar(m[i]);
    return s;
}

// 1 to 4 hexadecimal digits, right-aligned behind fill nibbles.
inline std::array<std::uint8_t, 2> referenceEncodeModuleAddress(std::string_view text) {
    std::array<int, 4> m{kFill, kFill, kFill, kFill};
    for (std::size_t i = 0; i < text.size(); ++i) m[4 - text.size() + i] = nibbleOf(text[i]);
    return packNibbles(m);
}

// What a module address text reads back as: an F before the last character is taken for fill.
inline std::string moduleAddressReadBack(std::string_view text) {
    std::string upper;
    for (char c : text) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::size_t fill = upper.size() > 1 ? upper.find_last_of('F', upper.size() - 2) : std::string::npos;
    return fill == std::string::npos ? upper : upper.substr(fill + 1);
}

// ---- text checks ----------------------------------------------------------------------------------

// Well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
inline bool isValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t extra;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3, cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= s.size()) return false;  // the sequence runs past the end
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000)) return false;
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace accesscfg::fuzz
