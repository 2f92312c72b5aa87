/*
 * Decides which simulated devices hear a datagram, collects their replies and holds these until
 * they are due. A server hands each datagram to take(), which checks it, finds the targets,
 * applies the faults and queues the answers. The server then waits until nextDue() and calls
 * popDue() until that returns nothing. Times come in as arguments, so the queue itself never
 * waits. The free functions at the end turn outcomes and drop counts into text.
 */
#include "responder.h"

#include <algorithm>

#include "commands.h"
#include "conversions.h"
#include "frame.h"

namespace accesscfg::sim {

Responder::Responder(const SimOptions& options, std::vector<std::uint32_t> broadcasts, std::size_t queueLimit)
    : broadcasts_(std::move(broadcasts)), faults_(options.faults), queueLimit_(queueLimit) {
    // The index k sets a device's address and reply time and later names it in the answers, so
    // devices_ must keep this order.
    for (unsigned k = 0; k < options.devices; ++k) {
        devices_.push_back({SimDevice(startSettings(options, k), options.strictAddress),
                            hostOrder(sim::deviceAddress(options, k)), replyTimeOf(options, k)});
    }
    // Kept out of devices_, the second device is not counted there and does not stop wildcard()
    // from holding for a single device.
    if (options.secondDevice) second_.emplace(secondDeviceSettings(options), options.strictAddress);
    sharedIp_ = options.sharedIp;
}

// The device on the wildcard takes everything; otherwise a device its own address, and every
// device a broadcast.
std::vector<std::size_t> Responder::targets(std::uint32_t destination) const {
    std::vector<std::size_t> out;
    for (std::size_t k = 0; k < devices_.size(); ++k) {
        if (wildcard() || devices_[k].address == destination) out.push_back(k);
    }
    if (out.empty() && std::find(broadcasts_.begin(), broadcasts_.end(), destination) != broadcasts_.end()) {
        for (std::size_t k = 0; k < devices_.size(); ++k) out.push_back(k);
    }
    return out;
}

Taken Responder::take(std::span<const std::uint8_t> datagram, const Ipv4Endpoint& peer,
                      std::uint32_t destination, std::uint32_t local, Clock::time_point now) {
    Taken taken;
    if (!isValidRequest(datagram)) return taken;
    const std::vector<std::size_t> to = targets(destination);
    if (to.empty()) {
        taken.kind = Taken::Kind::NoDevice;
        return taken;
    }
    // Looked up again because targets() does not tell a broadcast from a direct hit, nor from the
    // wildcard device taking everything.
    const bool broadcast =
        std::find(broadcasts_.begin(), broadcasts_.end(), destination) != broadcasts_.end();
    // dropRequest() is asked last, so invalid, unaddressed and already refused datagrams never
    // reach it.
    if ((faults_.broadcastOnly() && !broadcast) || faults_.dropRequest()) {
        taken.kind = Taken::Kind::FaultDropped;
        return taken;
    }
    taken.kind = Taken::Kind::Answered;
    for (std::size_t k : to) {
        const std::uint32_t from = wildcard() ? local : devices_[k].address;
        taken.answers.push_back(
            answer(devices_[k].sim, k, datagram, peer, from, now + devices_[k].replyTime));
    }
    // The second device answers from device 0's address, so the peer sees two replies from one IP.
    // Its index follows the last device, and it gets no reply time of its own, only the fault
    // delay.
    if (second_ &&
        (sharedIp_ || datagram[frame::kCommand] == static_cast<std::uint8_t>(Command::ReadNetworkSetting))) {
        const std::uint32_t from = wildcard() ? local : devices_[0].address;
        taken.answers.push_back(answer(*second_, devices_.size(), datagram, peer, from, now));
    }
    return taken;
}

Taken::Answer Responder::answer(SimDevice& device, std::size_t index, std::span<const std::uint8_t> request,
                                const Ipv4Endpoint& peer, std::uint32_t from, Clock::time_point due) {
    Taken::Answer result{index, std::nullopt, false};
    auto reply = device.handle(request);
    if (!reply) return result;
    result.reply = faults_.shapeReply(std::move(*reply));
    // The device has already handled the request here, so a full queue loses the reply but not the
    // command's effect. The reply stays in the result with queued false, for the report. A reply
    // sent twice takes one place.
    if (pending_.size() >= queueLimit_) {
        ++queueDrops_;
        return result;
    }
    const auto at = due + faults_.delay();
    pending_.emplace(at, Pending{at, peer, from, result.reply->frame, result.reply->copies});
    result.queued = true;
    return result;
}

std::optional<Pending> Responder::popDue(Clock::time_point now) {
    if (pending_.empty() || pending_.begin()->first > now) return std::nullopt;
    Pending due = std::move(pending_.begin()->second);
    pending_.erase(pending_.begin());
    return due;
}

std::optional<Clock::time_point> Responder::nextDue() const {
    if (pending_.empty()) return std::nullopt;
    return pending_.begin()->first;
}

std::vector<std::string> reportLines(const Taken& taken, std::span<const std::uint8_t> request,
                                     const std::string& route, std::chrono::milliseconds delay) {
    const std::string head = route + " request " + hexBytes(request);
    switch (taken.kind) {
        case Taken::Kind::NoRequest:
            return {head + " ignored: no valid request"};
        case Taken::Kind::NoDevice:
            return {head + " ignored: no device there"};
        case Taken::Kind::FaultDropped:
            return {head + " dropped"};
        case Taken::Kind::Answered:
            break;
    }
    std::vector<std::string> lines;
    for (const Taken::Answer& a : taken.answers) {
        // Devices are numbered from 1 in the text, from 0 in the answers.
        std::string line =
            route + " device " + std::to_string(a.device + 1) + " request " + hexBytes(request);
        if (!a.reply) {
            lines.push_back(line + " ignored: addressed to another device");
            continue;
        }
        line += " reply " + hexBytes(a.reply->frame);
        if (delay.count() > 0) line += " (in " + std::to_string(delay.count()) + " ms)";
        if (a.reply->corrupted) line += " (bad checksum)";
        if (a.reply->copies > 1) line += " (twice)";
        if (!a.queued) line += " dropped: the queue of delayed replies is full";
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> closingLines(std::uint64_t queueDrops, std::uint64_t outputDrops) {
    std::vector<std::string> lines;
    if (queueDrops)
        lines.push_back("accesscfg-sim: " + std::to_string(queueDrops) + " replies dropped: " +
                        std::to_string(Responder::kQueueLimit) + " delayed replies were waiting already");
    if (outputDrops)
        lines.push_back("accesscfg-sim: " + std::to_string(outputDrops) +
                        " output lines dropped: nobody read them");
    return lines;
}

}  // namespace accesscfg::sim
