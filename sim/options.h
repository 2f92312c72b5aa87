#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "device.h"
#include "faults.h"

namespace accesscfg::sim {

using Ipv4 = std::array<std::uint8_t, 4>;  // first octet first
inline constexpr Ipv4 kWildcard{0, 0, 0, 0};

struct SimOptions {
    enum class Action { Run, Help, Version };
    Action action = Action::Run;
    Ipv4 bind = kWildcard;
    std::uint16_t port = 8602;  // 0: the system picks one
    bool verbose = false;
    std::string versionText = "SIM-V1.00";
    std::uint16_t registeredCards = 0;
    std::uint16_t totalCards = 1000;
    FaultOptions faults;
    bool secondDevice = false;
    unsigned devices = 1;  // on consecutive addresses from `bind`
};

struct ParsedOptions {
    std::optional<SimOptions> options;
    std::string error;  // set when options is empty
};

// The command line without the program's name.
ParsedOptions parseOptions(std::span<const std::string_view> args);

extern const std::string_view kUsage;

// A dotted quad as the shared IPv4 parser takes it, octets first first.
std::optional<Ipv4> parseIpv4(std::string_view text);

// Device k's address: the bound address plus k.
Ipv4 deviceAddress(const SimOptions& options, unsigned index);

// Device k starts with the MAC's last byte plus k and, when bound to an address, that address
// as its IP; version text and card totals come from the options.
DeviceSettings startSettings(const SimOptions& options, unsigned index);

// The device that --second-device adds: MAC 00-11-22-33-44-66, IP 192.168.14.4.
DeviceSettings secondDeviceSettings(const SimOptions& options);

}  // namespace accesscfg::sim
