#pragma once

#include <array>
#include <chrono>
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
inline constexpr Ipv4 kLoopback{127, 0, 0, 1};

// A building's worth, from one process.
inline constexpr unsigned kMaxDevices = 1000;

struct SimOptions {
    enum class Action { Run, Help, Version };
    Action action = Action::Run;
    Ipv4 bind = kLoopback;      // this machine only, unless asked
    std::uint16_t port = 8602;  // 0: the system picks one
    bool verbose = false;
    bool strictAddress = false;  // answer only the device's own address bytes and FF FF FF
    std::string versionText = "SIM-V1.00";
    std::uint16_t registeredCards = 0;
    std::uint16_t totalCards = 1000;
    FaultOptions faults;
    bool secondDevice = false;
    bool sharedIp = false;  // the second device sits on device 0's IP and answers every command
    bool cloneMac = false;  // every device carries device 0's MAC
    unsigned devices = 1;   // on consecutive addresses from `bind`
    std::chrono::milliseconds replyTime{0};  // a device's own time to answer, on average
    // Device 0's MAC; device k's has its last two bytes plus k.
    std::array<std::uint8_t, 6> mac{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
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
// "00:11:22:33:44:55" (or with dashes) as its six bytes.
std::optional<std::array<std::uint8_t, 6>> parseMac(std::string_view text);
// 192.168.14.3 as 0xC0A80E03.
std::uint32_t hostOrder(const Ipv4& address);

// Device k's address: the bound address plus k.
Ipv4 deviceAddress(const SimOptions& options, unsigned index);

// Device k starts with the MAC's last two bytes plus k, the port from the options and, when bound to
// an address, that address as its IP; version text and card totals come from the options.
DeviceSettings startSettings(const SimOptions& options, unsigned index);

// Device k's own time to answer: between half and one and a half times --reply-ms, spread over
// the devices by their index, as a building's devices are never all equally quick.
std::chrono::milliseconds replyTimeOf(const SimOptions& options, unsigned index);

// The device that --second-device adds: MAC 00-11-22-33-44-66, IP 192.168.14.4.
DeviceSettings secondDeviceSettings(const SimOptions& options);

}  // namespace accesscfg::sim
