#pragma once

#include <memory>
#include <span>
#include <string>

#include "ipv4_address.h"
#include "network_record.h"

namespace accesscfg::cli {

// Sends a UDP datagram to one device's MAC on one card, whatever IP it shares with others:
// the CLI builds the IPv4 and UDP headers, with the source of its own UDP socket, so the reply
// comes back to that socket as any other. Needs the capability to send raw frames.
class RawSender {
  public:
    virtual ~RawSender() = default;
    virtual void send(const MacAddress& mac, Ipv4Endpoint from, Ipv4Endpoint to,
                      std::span<const std::uint8_t> payload) = 0;
};

struct RawSenderOrWhy {
    std::unique_ptr<RawSender> sender;
    std::string why;  // when there is none: what to do about it
};

// A sender on the named card, or why there is none (no capability, no such card, no support
// on this system).
RawSenderOrWhy openRawSender(const std::string& interfaceName);

// What to do when raw frames may not be sent.
inline constexpr const char* kGrantRawFrames =
    "sending by MAC needs the capability to send raw frames: run 'sudo setcap cap_net_raw+ep "
    "$(command -v accesscfg-cli)' once, or run it with sudo";

}  // namespace accesscfg::cli
