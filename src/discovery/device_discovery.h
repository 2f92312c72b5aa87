#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame.h"
#include "ipv4_address.h"
#include "net_interfaces.h"
#include "network_record.h"

namespace accesscfg {

struct DiscoveredDevice {
    NetworkRecordBytes record{};
    MacAddress mac{};
    std::uint32_t ip = 0;    // from the record
    NetInterface interface;  // the card whose broadcast it answered first
    Ipv4Endpoint source;     // where its reply came from
    std::vector<std::string> alsoAnsweredOn;
    // The other records this MAC answered with, or the same record from other addresses.
    struct Sighting {
        NetworkRecordBytes record{};
        Ipv4Endpoint source;
        std::string interfaceName;
    };
    std::vector<Sighting> conflicts;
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
    std::size_t bufferAsked = 0;
    std::size_t bufferGranted = 0;  // as the system reports it; 0 when it cannot say
    std::uint64_t dropped = 0;      // replies the system dropped for a full receive buffer
    bool countsDrops = false;       // false: the system cannot say what it dropped
};

struct DiscoveryOptions {
    std::uint16_t port = 8602;
    std::uint16_t localPort = 0;
    std::chrono::milliseconds wait{4000};
    int repeat = 3;
    // Bytes of receive buffer asked per card (see receive_queue.h); 0 keeps the system's default.
    std::size_t receiveBuffer = 4 * 1024 * 1024;
    // Ends the wait early once it says the devices found are all that is needed.
    std::function<bool(const std::vector<DiscoveredDevice>&)> enough;
    // Ends the wait at once (an interruption).
    std::function<bool()> stop;
    // Told after each round sent and each new device: rounds sent so far, and the devices found.
    std::function<void(int rounds, std::size_t devices)> progress;
};

// A ReadNetworkSetting reply with an error status: the device is there but refused; it is not
// listed as a device. Its MAC is read from the record the reply carries, if it carries one.
struct RefusedReply {
    NetInterface interface;
    Ipv4Endpoint source;
    std::uint8_t status = 0;
    MacAddress mac{};
};

// A source answers with more distinct MACs than this in one discovery is flagged instead of
// listed: a device has one MAC, and two devices behind one address (the simulator's
// --second-device) send two.
inline constexpr std::size_t kMaxMacsPerSource = 4;

// A source address that answered with more than kMaxMacsPerSource distinct MACs: forged or
// broken, none of its replies is listed.
struct FloodingSource {
    NetInterface interface;  // the card that heard it first
    std::uint32_t address = 0;
    std::uint64_t replies = 0;  // its valid network replies in this discovery
};

struct DiscoveryResult {
    std::vector<DiscoveredDevice> devices;
    std::vector<RefusedReply> refused;
    std::vector<FloodingSource> flooding;
    std::vector<Probe> probes;
    bool anySocket = false;     // false when no card could open its socket
    std::uint64_t dropped = 0;  // every card's dropped replies
};

// "N replies were dropped by this PC: ..." with what to do about it; empty when none were.
std::string droppedRepliesText(const DiscoveryResult& result);

// What discovery sends and receives, for a trace; quiet unless overridden.
class DiscoveryTrace {
  public:
    virtual ~DiscoveryTrace() = default;
    virtual void sent(std::string_view, Ipv4Endpoint, std::span<const std::uint8_t>) {}
    // `note` says what became of the datagram.
    virtual void received(std::string_view, Ipv4Endpoint, std::span<const std::uint8_t>, std::string_view) {}
    virtual void note(std::string_view) {}
};

// Broadcasts ReadNetworkSetting on each card, to its subnet's broadcast address and to
// 255.255.255.255, `repeat` times spread over the wait, and collects every valid code-1 reply
// until the wait ends: a fixed end time, whatever arrives meanwhile. Each card has its own socket
// bound to the card's address: Linux sends a limited broadcast out of the card that owns the bound
// source address, and replies come back to that address, so the socket tells the card without
// SO_BINDTODEVICE and without root. The devices come sorted by MAC, IP and card.
DiscoveryResult discover(const std::vector<NetInterface>& interfaces, const DiscoveryOptions& options,
                         DiscoveryTrace& trace);

// Sets the duplicate-ip and other-subnet flags.
void flagDevices(std::vector<DiscoveredDevice>& devices);

// Why a datagram from `source` is no answer to the broadcast ReadNetworkSetting `request` sent to
// `port`, or nothing when it is one: it must come from that port, be a valid frame, direction 80,
// code 1 and, with status 1, hold the whole record. `checked` gets the validated frame.
std::optional<std::string> networkReplyRejection(std::span<const std::uint8_t> request, std::uint16_t port,
                                                 Ipv4Endpoint source, std::span<const std::uint8_t> datagram,
                                                 CheckedReply& checked);

}  // namespace accesscfg
