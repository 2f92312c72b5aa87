#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "network_record.h"
#include "trace.h"
#include "values.h"

namespace accesscfg::cli {

// One IPv4 address of a network interface, as getifaddrs gives it.
struct NetInterface {
    std::string name;
    std::uint32_t address = 0;
    std::uint32_t netmask = 0;
    std::uint32_t broadcast = 0;  // the subnet's broadcast address
    bool up = false;
    bool canBroadcast = false;
    bool loopback = false;
};

std::vector<NetInterface> systemInterfaces();

// The interfaces discovery uses: every one that is up and can broadcast, or only the one named.
// A named interface that does not exist or cannot broadcast is a usage error.
std::vector<NetInterface> selectInterfaces(const std::vector<NetInterface>& all, const std::string& name);

bool sameSubnet(std::uint32_t a, std::uint32_t b, std::uint32_t netmask);

struct DiscoveredDevice {
    NetworkRecordBytes record{};
    MacAddress mac{};
    std::uint32_t ip = 0;    // from the record
    NetInterface interface;  // the card whose broadcast it answered first
    Ipv4Endpoint source;     // where its reply came from
    std::vector<std::string> alsoAnsweredOn;
    // "duplicate-ip": another MAC has the same IP; "other-subnet": its IP is outside the card's
    // subnet; "mac-conflict": one MAC answered with different records or from different addresses.
    std::vector<std::string> flags;
};

// What discovery tried on one interface, for the report when nothing answers.
struct Probe {
    NetInterface interface;
    Ipv4Endpoint local;
    std::vector<std::uint32_t> targets;
    std::string error;  // why the card could not be used, or a send that failed
};

struct DiscoveryOptions {
    std::uint16_t port = 8602;
    std::uint16_t localPort = 0;
    std::chrono::milliseconds wait{4000};
    int repeat = 3;
    // Ends the wait early once it says the devices found are all that is needed.
    std::function<bool(const std::vector<DiscoveredDevice>&)> enough;
};

// A ReadNetworkSetting reply with an error status: the device is there but refused; it is not
// listed as a device. Its MAC is read from the record the reply carries, if it carries one.
struct RefusedReply {
    NetInterface interface;
    Ipv4Endpoint source;
    std::uint8_t status = 0;
    MacAddress mac{};
};

struct DiscoveryResult {
    std::vector<DiscoveredDevice> devices;
    std::vector<RefusedReply> refused;
    std::vector<Probe> probes;
    bool anySocket = false;  // false when no card could open its socket
};

// Broadcasts ReadNetworkSetting on each card, to its subnet's broadcast address and to
// 255.255.255.255, `repeat` times spread over the wait, and collects every valid code-1 reply
// until the wait ends. Each card has its own socket bound to the card's address: Linux sends a
// limited broadcast out of the card that owns the bound source address, and replies come back
// to that address, so the socket tells the card without SO_BINDTODEVICE and without root.
// The devices come sorted by card, IP and MAC.
DiscoveryResult discover(const std::vector<NetInterface>& interfaces, const DiscoveryOptions& options,
                         Tracer& tracer);

// Sets the duplicate-ip and other-subnet flags.
void flagDevices(std::vector<DiscoveredDevice>& devices);

}  // namespace accesscfg::cli
