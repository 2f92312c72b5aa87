#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace accesscfg::sim {

// The ways the simulator misbehaves on purpose; all off by default.
struct FaultOptions {
    std::chrono::milliseconds delay{0};  // every reply this much late
    unsigned dropEvery = 0;              // every Nth valid request goes unanswered (0: none)
    unsigned corruptEvery = 0;           // every Nth reply goes out with a wrong checksum (0: none)
    std::optional<std::uint8_t> status;  // every reply carries this status byte
    bool duplicate = false;              // every reply goes out twice
    bool shortReply = false;             // a status-1 reply loses its payload: status, then the sum
    bool wrongAddress = false;           // replies carry the address bytes 12 34 56
    std::uint16_t replyPort = 0;         // replies go out from this port instead (0: the listening one)
    bool broadcastOnly = false;          // only requests sent to a broadcast address are answered:
                                         // found by discovery, silent to the unicast that follows
};

// A reply as it leaves the simulator.
struct ShapedReply {
    std::vector<std::uint8_t> frame;
    bool corrupted = false;
    int copies = 1;
};

// Counts requests and replies over the whole run, across all devices, and applies the faults.
class FaultPlan {
  public:
    explicit FaultPlan(const FaultOptions& options) : options_(options) {}

    // Called once per valid request: true when this one is to be dropped unanswered.
    bool dropRequest();

    // Called once per reply the devices give: status, checksum and copies as the faults say.
    ShapedReply shapeReply(std::vector<std::uint8_t> reply);

    std::chrono::milliseconds delay() const { return options_.delay; }
    bool broadcastOnly() const { return options_.broadcastOnly; }

  private:
    FaultOptions options_;
    unsigned requests_ = 0;
    unsigned replies_ = 0;
};

// The same reply with another status byte (offset 8) and its checksum made to match.
std::vector<std::uint8_t> withStatus(std::span<const std::uint8_t> reply, std::uint8_t status);

// The reply with other address bytes, or cut behind its status byte; checksum made to match.
std::vector<std::uint8_t> withAddress(std::span<const std::uint8_t> reply,
                                      std::array<std::uint8_t, 3> address);
std::vector<std::uint8_t> withoutPayload(std::span<const std::uint8_t> reply);

// The same frame with its low checksum byte inverted, so that no check passes it.
std::vector<std::uint8_t> withBadChecksum(std::span<const std::uint8_t> frame);

}  // namespace accesscfg::sim
