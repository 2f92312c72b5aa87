#pragma once

// A second reading of the request frame, written from the frame rules apart from the codec, so
// that the simulator's targets can tell which datagrams a device must take.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace accesscfg::fuzz {

// Writes the length byte and the checksum of a frame of 5 bytes or more, so that a fuzzer reaches
// the commands without forging sums: sum of every byte before the checksum, low 16 bits, XOR 55AA,
// high byte first.
inline void sealFrame(std::vector<std::uint8_t>& d) {
    if (d.size() < 5) return;
    d[2] = static_cast<std::uint8_t>(d.size());
    unsigned sum = 0;
    for (std::size_t i = 0; i + 2 < d.size(); ++i) sum += d[i];
    const unsigned c = (sum & 0xFFFF) ^ 0x55AA;
    d[d.size() - 2] = static_cast<std::uint8_t>(c >> 8);
    d[d.size() - 1] = static_cast<std::uint8_t>(c & 0xFF);
}

// A request a device takes: 10 to 200 bytes, AA 55, length byte equal to the size, matching
// checksum, direction 00.
inline bool takesRequest(const std::vector<std::uint8_t>& d) {
    if (d.size() < 10 || d.size() > 200 || d[0] != 0xAA || d[1] != 0x55 || d[2] != d.size() || d[6] != 0x00)
        return false;
    std::vector<std::uint8_t> sealed = d;
    sealFrame(sealed);
    return sealed == d;
}

}  // namespace accesscfg::fuzz
