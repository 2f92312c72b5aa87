/*
 * Builds and reads IPv4 packets that carry UDP, with all header fields in big-endian order.
 * Building fills a zeroed buffer and computes each checksum once the bytes it covers are in place.
 * Parsing checks each length before it relies on it, and the payload it returns is a view into the
 * caller's packet, valid only as long as those bytes are.
 */
#include "ipv4_udp.h"

namespace accesscfg {

namespace {

constexpr std::size_t kIpHeader = 20, kUdpHeader = 8;
constexpr std::uint8_t kUdp = 17;

void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    out[at] = static_cast<std::uint8_t>(value >> 8);
    out[at + 1] = static_cast<std::uint8_t>(value);
}

void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    put16(out, at, value >> 16);
    put16(out, at + 2, value);
}

std::uint32_t get16(std::span<const std::uint8_t> in, std::size_t at) {
    return std::uint32_t{in[at]} << 8 | in[at + 1];
}

std::uint32_t get32(std::span<const std::uint8_t> in, std::size_t at) {
    return get16(in, at) << 16 | get16(in, at + 2);
}

}  // namespace

std::uint16_t internetChecksum(std::span<const std::uint8_t> bytes, std::uint32_t sum) {
    // Carries pile up above bit 15 and are folded back in at the end: 0x1FFFE becomes 0xFFFE + 1 =
    // 0xFFFF, whose complement is 0.
    std::uint64_t total = sum;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        total += std::uint32_t{bytes[i]} << 8 | bytes[i + 1];
    if (bytes.size() % 2) total += std::uint32_t{bytes.back()} << 8;
    while (total >> 16) total = (total & 0xFFFF) + (total >> 16);
    return static_cast<std::uint16_t>(~total);
}

std::vector<std::uint8_t> ipv4UdpPacket(Ipv4Endpoint from, Ipv4Endpoint to,
                                        std::span<const std::uint8_t> payload, std::uint16_t id) {
    const std::size_t udpLength = kUdpHeader + payload.size();
    std::vector<std::uint8_t> out(kIpHeader + udpLength);
    out[0] = 0x45;
    put16(out, 2, static_cast<std::uint32_t>(out.size()));
    put16(out, 4, id);
    out[6] = 0x40;
    out[8] = 64;
    out[9] = kUdp;
    put32(out, 12, from.address);
    put32(out, 16, to.address);
    // The checksum field is still zero here, as the sum requires; a header byte changed after this
    // line would make it wrong.
    put16(out, 10, internetChecksum(std::span(out).first(kIpHeader)));

    put16(out, kIpHeader, from.port);
    put16(out, kIpHeader + 2, to.port);
    put16(out, kIpHeader + 4, static_cast<std::uint32_t>(udpLength));
    std::copy(payload.begin(), payload.end(), out.begin() + kIpHeader + kUdpHeader);
    // The addresses go in as 16-bit halves, so this partial sum can seed the word-by-word sum over
    // the UDP part.
    const std::uint32_t pseudo = (from.address >> 16) + (from.address & 0xFFFF) + (to.address >> 16) +
                                 (to.address & 0xFFFF) + kUdp + static_cast<std::uint32_t>(udpLength);
    const std::uint16_t sum = internetChecksum(std::span(out).subspan(kIpHeader), pseudo);
    // In UDP over IPv4 a zero field means that no checksum was computed, so a computed 0 is sent
    // as its ones' complement equal, 0xFFFF.
    put16(out, kIpHeader + 6, sum == 0 ? 0xFFFF : sum);
    return out;
}

std::optional<Ipv4UdpDatagram> parseIpv4Udp(std::span<const std::uint8_t> packet) {
    // The size test comes first: it makes the fixed offsets read below, up to byte 19, valid.
    if (packet.size() < kIpHeader || packet[0] >> 4 != 4 || packet[9] != kUdp) return std::nullopt;
    // The low four bits count 32-bit words: 5 gives 20 bytes, 6 gives 24 with options, and the UDP
    // header starts after them.
    const std::size_t header = std::size_t{packet[0] & 0x0Fu} * 4;
    const std::size_t total = get16(packet, 2);
    // More fragments, or a fragment's offset: not a whole datagram.
    if ((get16(packet, 6) & 0x3FFF) != 0) return std::nullopt;
    // A total below the packet size is accepted, and the bytes beyond it, such as Ethernet
    // padding, stay out of the payload.
    if (header < kIpHeader || total > packet.size() || total < header + kUdpHeader) return std::nullopt;
    const std::size_t udpLength = get16(packet, header + 4);
    // The lower bound keeps the payload length below from wrapping; a UDP length of exactly 8
    // gives an empty payload.
    if (udpLength < kUdpHeader || header + udpLength > total) return std::nullopt;
    return Ipv4UdpDatagram{{get32(packet, 12), static_cast<std::uint16_t>(get16(packet, header))},
                           {get32(packet, 16), static_cast<std::uint16_t>(get16(packet, header + 2))},
                           packet.subspan(header + kUdpHeader, udpLength - kUdpHeader)};
}

}  // namespace accesscfg
