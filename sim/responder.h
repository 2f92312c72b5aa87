#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "device.h"
#include "faults.h"
#include "ipv4_address.h"
#include "options.h"

namespace accesscfg::sim {

using Clock = std::chrono::steady_clock;

// A reply waiting to go out: to `peer`, from the local address `from`, `copies` times.
struct Pending {
    Clock::time_point due;
    Ipv4Endpoint peer;
    std::uint32_t from = 0;
    std::vector<std::uint8_t> frame;
    int copies = 1;
};

// What became of one datagram, for the verbose line.
struct Taken {
    enum class Kind { NoRequest, NoDevice, FaultDropped, Answered };
    struct Answer {
        std::size_t device = 0;            // 0-based; the second device comes after the others
        std::optional<ShapedReply> reply;  // none: the request was meant for another device
        bool queued = false;               // false with a reply: the queue was full
    };
    Kind kind = Kind::NoRequest;
    std::vector<Answer> answers;
};

// The devices behind one port, without sockets: which device a datagram reaches, their answers
// shaped by the faults, and the replies waiting for their time. The queue is bounded, so that a
// flood of requests under a long delay costs a fixed amount of memory; a reply that finds it
// full is dropped and counted.
class Responder {
  public:
    // A request answered after a delay waits here; 4096 replies of up to 200 bytes stay well under
    // a megabyte.
    static constexpr std::size_t kQueueLimit = 4096;

    // The devices of `options` (their records carrying options.port), hearing the broadcasts to
    // the addresses of `broadcasts` (host order).
    Responder(const SimOptions& options, std::vector<std::uint32_t> broadcasts,
              std::size_t queueLimit = kQueueLimit);

    // One datagram from `peer` to `destination`; `local` is the address of the interface it came
    // in on, from which the one device on the wildcard answers.
    Taken take(std::span<const std::uint8_t> datagram, const Ipv4Endpoint& peer, std::uint32_t destination,
               std::uint32_t local, Clock::time_point now);

    // The reply due first once it is due, taken off the queue.
    std::optional<Pending> popDue(Clock::time_point now);
    std::optional<Clock::time_point> nextDue() const;

    std::size_t queued() const { return pending_.size(); }
    std::chrono::milliseconds delay() const { return faults_.delay(); }
    std::uint64_t queueDrops() const { return queueDrops_; }
    std::size_t deviceCount() const { return devices_.size(); }
    // The address device k listens on; 0 for the one device on the wildcard.
    std::uint32_t deviceAddress(std::size_t k) const { return devices_[k].address; }
    const SimDevice& device(std::size_t k) const { return devices_[k].sim; }

  private:
    struct Device {
        SimDevice sim;
        std::uint32_t address;
        std::chrono::milliseconds replyTime{0};
    };

    std::vector<std::size_t> targets(std::uint32_t destination) const;
    Taken::Answer answer(SimDevice& device, std::size_t index, std::span<const std::uint8_t> request,
                         const Ipv4Endpoint& peer, std::uint32_t from, Clock::time_point due);
    bool wildcard() const { return devices_.size() == 1 && devices_[0].address == kIpv4Any; }

    std::vector<Device> devices_;
    std::optional<SimDevice> second_;  // answers the network read beside device 0
    bool sharedIp_ = false;            // the second device answers every command
    std::vector<std::uint32_t> broadcasts_;
    FaultPlan faults_;
    std::size_t queueLimit_;
    std::uint64_t queueDrops_ = 0;
    // By due time; replies due at the same time keep their order.
    std::multimap<Clock::time_point, Pending> pending_;
};

}  // namespace accesscfg::sim
