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
#include "raw_frames.h"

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
    // How many devices answered with its IP, itself included: a new building has hundreds on the
    // factory IP, and only sending by MAC tells them apart.
    std::size_t sharedIp = 1;
    // The Ethernet address its replies came from, where the card's frames could be watched: the
    // address a frame sent by MAC must carry to reach it. On a real device it is the MAC of its
    // record, but a record's MAC can be written.
    std::optional<MacAddress> wireMac;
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
    bool wireWatched = false;       // the Ethernet source of its replies was read
    bool pinned = false;            // its socket's traffic kept on the card (UdpSocket::pinToCard)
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
    // Reads the Ethernet source of every reply beside the sockets (DiscoveredDevice::wireMac),
    // where the capability to read raw frames allows.
    bool watchWire = false;
    // Past this many MACs from one source address, its new MACs are only counted: the bound on
    // memory against a peer that answers with a new MAC each time.
    std::size_t maxMacsPerSource = 65'536;
};

// A ReadNetworkSetting reply with an error status: the device is there but refused; it is not
// listed as a device. Its MAC is read from the record the reply carries, if it carries one.
struct RefusedReply {
    NetInterface interface;
    Ipv4Endpoint source;
    std::uint8_t status = 0;
    MacAddress mac{};
};

// A source address that kept answering with new MACs past DiscoveryOptions::maxMacsPerSource:
// the first that many are listed, the replies with further new MACs only counted. No building has
// that many devices behind one address, so it is forged or broken.
struct FloodingSource {
    NetInterface interface;  // the card that heard it first
    std::uint32_t address = 0;
    std::uint64_t replies = 0;  // its valid network replies in this discovery
    std::size_t macs = 0;       // the MACs listed from it
    std::uint64_t ignored = 0;  // replies with a MAC past those, not listed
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

// "192.168.14.3 on eth0 kept answering with new MACs (N replies): ..." for the operator.
std::string floodingText(const FloodingSource& source);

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

// Sets the duplicate-ip and other-subnet flags and the shared-IP counts.
void flagDevices(std::vector<DiscoveredDevice>& devices);

// Why a datagram from `source` is no answer to the broadcast ReadNetworkSetting `request` sent to
// `port`, or nothing when it is one: it must come from that port, be a valid frame, direction 80,
// code 1 and, with status 1, hold the whole record. `checked` gets the validated frame.
std::optional<std::string> networkReplyRejection(std::span<const std::uint8_t> request, std::uint16_t port,
                                                 Ipv4Endpoint source, std::span<const std::uint8_t> datagram,
                                                 CheckedReply& checked);

}  // namespace accesscfg
