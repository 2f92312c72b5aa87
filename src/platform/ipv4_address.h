#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace accesscfg {

// An IPv4 address and a UDP port, both in host byte order (192.168.14.3 is 0xC0A80E03).
struct Ipv4Endpoint {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    friend bool operator==(const Ipv4Endpoint&, const Ipv4Endpoint&) = default;
};

inline constexpr std::uint32_t kIpv4Any = 0x00000000;        // 0.0.0.0
inline constexpr std::uint32_t kIpv4Loopback = 0x7F000001;   // 127.0.0.1
inline constexpr std::uint32_t kIpv4Broadcast = 0xFFFFFFFF;  // the limited broadcast address

// Four dot-separated decimal numbers, each 0 to 255 ("192.168.014.3" too); nothing else.
std::optional<std::uint32_t> parseDottedQuad(std::string_view text);

// "%d.%d.%d.%d": no leading zeros.
std::string formatDottedQuad(std::uint32_t address);

// "192.168.14.3:8602": the address as above, a colon, the port in decimal.
std::string formatEndpoint(Ipv4Endpoint endpoint);

// The first IPv4 address the system's resolver gives for the name; nothing when it gives none.
// A dotted quad is taken as it stands, without asking the resolver.
std::optional<std::uint32_t> resolveIpv4(const std::string& host);

}  // namespace accesscfg
