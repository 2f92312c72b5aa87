#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ipv4_address.h"

namespace accesscfg {

// The Internet checksum: the ones' complement of the ones' complement sum of the 16-bit
// big-endian words (an odd last byte padded with a zero byte), starting from `sum`.
std::uint16_t internetChecksum(std::span<const std::uint8_t> bytes, std::uint32_t sum = 0);

// A UDP datagram in an IPv4 packet, as it goes on the wire after the Ethernet header:
//   45 00 len(2) id(2) 40 00 40 11 sum(2) from(4) to(4)   IPv4, 20 bytes, don't fragment, TTL 64
//   port(2) port(2) len(2) sum(2) payload...             UDP; a computed sum of 0 goes out as FF FF
// The UDP checksum covers the pseudo-header (both addresses, 00 11, the UDP length) too.
std::vector<std::uint8_t> ipv4UdpPacket(Ipv4Endpoint from, Ipv4Endpoint to,
                                        std::span<const std::uint8_t> payload, std::uint16_t id);

// The UDP datagram an IPv4 packet carries, as it came off the wire: a whole, unfragmented packet
// of protocol 17 whose lengths fit the bytes given. Checksums are the receiving card's business.
struct Ipv4UdpDatagram {
    Ipv4Endpoint source;
    Ipv4Endpoint destination;
    std::span<const std::uint8_t> payload;
};
std::optional<Ipv4UdpDatagram> parseIpv4Udp(std::span<const std::uint8_t> packet);

}  // namespace accesscfg
