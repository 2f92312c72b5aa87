#include "network_record.h"

#include <algorithm>

#include "payload.h"

namespace accesscfg {

namespace {

using Bytes = const NetworkRecordBytes&;

std::uint16_t word(Bytes bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

// Each byte is widened to unsigned 32 bits first; a plain uint8_t is promoted to signed int, where
// a shift by 24 can reach the sign bit.
std::uint32_t address(Bytes bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// 8080 is 0x1F90 and is stored as 1F 90.
void putWord(NetworkRecordBytes& out, std::size_t at, std::uint16_t value) {
    out[at] = static_cast<std::uint8_t>(value >> 8);
    out[at + 1] = static_cast<std::uint8_t>(value);
}

void putAddress(NetworkRecordBytes& out, std::size_t at, std::uint32_t value) {
    // The shifts are 24, 16, 8 and 0, so the first octet comes first.
    for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

}  // namespace

NetworkRecordBytes encodeNetworkRecord(const NetworkRecord& record) {
    using namespace network_record;
    NetworkRecordBytes out{};
    putWord(out, kSubnet, record.subnet);
    putAddress(out, kIp, record.ip);
    putWord(out, kPort, record.port);
    putAddress(out, kMask, record.mask);
    putAddress(out, kGateway, record.gateway);
    putAddress(out, kServerIp, record.serverIp);
    putWord(out, kServerPort, record.serverPort);
    // The MAC is already a byte sequence, so it is copied in order into bytes 22 to 27.
    std::copy(record.mac.begin(), record.mac.end(), out.begin() + kMac);
    return out;
}

NetworkRecord decodeNetworkRecord(std::span<const std::uint8_t> payload) {
    using namespace network_record;
    const NetworkRecordBytes bytes = payloadPrefix<kNetworkRecordSize>(payload);
    NetworkRecord record;
    record.subnet = word(bytes, kSubnet);
    record.ip = address(bytes, kIp);
    record.port = word(bytes, kPort);
    record.mask = address(bytes, kMask);
    record.gateway = address(bytes, kGateway);
    record.serverIp = address(bytes, kServerIp);
    record.serverPort = word(bytes, kServerPort);
    std::copy_n(bytes.begin() + kMac, record.mac.size(), record.mac.begin());
    return record;
}

}  // namespace accesscfg
