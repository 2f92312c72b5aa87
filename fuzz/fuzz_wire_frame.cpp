// A frame off the card's wire, as the discovery's frame watch reads it: any bytes after the
// Ethernet header. Invariants:
//  - a datagram is read only out of a whole, unfragmented IPv4 UDP packet, and its payload lies
//    inside the bytes given, within the packet's own lengths;
//  - what is read is what was sent: the same endpoints and payload packed again read back alike.
#include <cstdint>
#include <span>

#include "fuzz_check.h"
#include "ipv4_udp.h"

using namespace accesscfg;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> packet(data, size);
    const auto datagram = parseIpv4Udp(packet);
    if (!datagram) return 0;
    FUZZ_CHECK(size >= 28 && data[0] >> 4 == 4 && data[9] == 17);
    FUZZ_CHECK((data[6] & 0x3F) == 0 && data[7] == 0);
    const std::size_t header = std::size_t{data[0] & 0x0Fu} * 4;
    const std::size_t total = std::size_t{data[2]} << 8 | data[3];
    const auto* first = datagram->payload.data();
    FUZZ_CHECK(first == data + header + 8);
    FUZZ_CHECK(header + 8 + datagram->payload.size() <= total && total <= size);
    const auto again = ipv4UdpPacket(datagram->source, datagram->destination, datagram->payload, 1);
    const auto reread = parseIpv4Udp(again);
    FUZZ_CHECK(reread && reread->source == datagram->source && reread->destination == datagram->destination);
    FUZZ_CHECK(std::equal(reread->payload.begin(), reread->payload.end(), datagram->payload.begin(),
                          datagram->payload.end()));
    return 0;
}
