#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace accesscfg {

// NetworkRecord, 28 bytes, numbers high byte first:
// subnet(2) ip(4) port(2) mask(4) gateway(4) serverIp(4) serverPort(2) mac(6)
inline constexpr std::size_t kNetworkRecordSize = 28;

namespace network_record {
// Where each number starts in the 28 bytes.
inline constexpr std::size_t kSubnet = 0, kIp = 2, kPort = 6, kMask = 8, kGateway = 12, kServerIp = 16,
                             kServerPort = 20, kMac = 22;
}  // namespace network_record

using MacAddress = std::array<std::uint8_t, 6>;

// A device's network parameters. Addresses are numbers with the first octet in the high byte
// (192.168.14.3 is 0xC0A80E03), as the link's endpoints are.
struct NetworkRecord {
    std::uint16_t subnet = 0;
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
    std::uint32_t mask = 0;
    std::uint32_t gateway = 0;
    std::uint32_t serverIp = 0;
    std::uint16_t serverPort = 0;
    MacAddress mac{};
    friend bool operator==(const NetworkRecord&, const NetworkRecord&) = default;
};

using NetworkRecordBytes = std::array<std::uint8_t, kNetworkRecordSize>;

NetworkRecordBytes encodeNetworkRecord(const NetworkRecord& record);
// Missing bytes read as 0.
NetworkRecord decodeNetworkRecord(std::span<const std::uint8_t> bytes);

}  // namespace accesscfg
