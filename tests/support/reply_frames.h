#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hex.h"

namespace accesscfg::testing {

// A device reply: AA 55 len addr(3) 80 code status payload... sum(2). The sum is worked out here,
// apart from the code under test (S = every byte before the sum, sent as S XOR 55AA, high byte
// first); frame_test pins this to the worked replies.
inline std::vector<std::uint8_t> reply(std::uint8_t code, const std::string& payload, std::uint8_t status = 1,
                                       const std::string& address = "00 01 FF",
                                       std::uint8_t direction = 0x80) {
    std::vector<std::uint8_t> out{0xAA, 0x55, 0};
    for (std::uint8_t b : bytes(address)) out.push_back(b);
    out.push_back(direction);
    out.push_back(code);
    out.push_back(status);
    for (std::uint8_t b : bytes(payload)) out.push_back(b);
    out[2] = static_cast<std::uint8_t>(out.size() + 2);
    unsigned sum = 0;
    for (std::uint8_t b : out) sum += b;
    sum ^= 0x55AA;
    out.push_back(static_cast<std::uint8_t>(sum >> 8));
    out.push_back(static_cast<std::uint8_t>(sum & 0xFF));
    return out;
}

}  // namespace accesscfg::testing
