#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Cutting one fuzz input into the pieces a target feeds its code under test.
namespace accesscfg::fuzz {

// The first N bytes, zero-filled when the input is shorter; the rest stays in `input`.
template <std::size_t N>
std::array<std::uint8_t, N> takeBytes(std::span<const std::uint8_t>& input) {
    std::array<std::uint8_t, N> out{};
    const std::size_t n = std::min(N, input.size());
    std::copy_n(input.begin(), n, out.begin());
    input = input.subspan(n);
    return out;
}

// The rest of the input as `count` texts separated by '\n', so corpus files stay readable; missing
// texts are empty and anything after the last separator counts to the last text.
inline std::vector<std::string> takeTexts(std::span<const std::uint8_t> input, std::size_t count) {
    std::vector<std::string> texts(count);
    std::size_t i = 0;
    for (std::uint8_t b : input) {
        if (b == '\n' && i + 1 < count)
            ++i;
        else
            texts[i] += static_cast<char>(b);
    }
    return texts;
}

inline bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
inline bool isUpperHexText(std::string_view t) {
    return !t.empty() &&
           std::all_of(t.begin(), t.end(), [](char c) { return isHexDigit(c) && !(c >= 'a' && c <= 'f'); });
}

}  // namespace accesscfg::fuzz
