#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "ipv4_address.h"
#include "packet_socket.h"

namespace accesscfg {

// Sends a UDP datagram to one device's Ethernet address on one card, whatever IP it shares with
// others and whatever the PC's neighbour table says of that IP: the IPv4 and UDP headers are built
// here, with the source of the caller's own UDP socket, so the reply comes back to that socket as
// any other. Needs the capability to send raw frames.
class RawSender {
  public:
    virtual ~RawSender() = default;
    virtual void send(const EthernetAddress& to, Ipv4Endpoint from, Ipv4Endpoint toAddress,
                      std::span<const std::uint8_t> payload) = 0;
};

struct RawSenderOrWhy {
    std::unique_ptr<RawSender> sender;
    std::string why;  // when there is none: what to do about it
    // No capability or card would help: this system cannot send by MAC at all.
    bool unsupported = false;
};

// A sender on the named card, or why there is none (no capability, no such card, no support on
// this system).
RawSenderOrWhy openRawSender(const std::string& interfaceName);

// One UDP datagram as it came in on a card, with the Ethernet address it came from: the sender's
// own, which a unicast by MAC reaches, whatever the payload says of itself.
struct WireDatagram {
    EthernetAddress from{};
    Ipv4Endpoint source;
    std::uint16_t toPort = 0;
    std::span<const std::uint8_t> payload;
};

// Watches the UDP datagrams that come in on one card, beside the sockets that receive them. Its
// queue is read without waiting: a datagram the socket got is on the card's queue too.
class WireWatch {
  public:
    virtual ~WireWatch() = default;
    // Hands every datagram queued so far to `take`.
    virtual void drain(const std::function<void(const WireDatagram&)>& take) = 0;
};

// A watch on the named card, or nothing without the capability to read raw frames.
std::unique_ptr<WireWatch> openWireWatch(const std::string& interfaceName);

// What the help says of sending by MAC on this system: what it needs, and what apply does without it.
extern const char* const kByMacHelp;

// What to do when raw frames may not be sent.
inline constexpr const char* kGrantRawFrames =
    "sending by MAC needs the capability to send raw frames: run 'sudo setcap cap_net_raw+ep "
    "$(command -v accesscfg-cli)' once, or run it with sudo";

}  // namespace accesscfg
