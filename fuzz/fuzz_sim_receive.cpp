// The simulator's receive path with its faults on: any datagrams, to any of its addresses or the
// broadcast, at any pace, into the devices with delay, drop, corrupt, status, duplicate and
// strict address, and a reply queue small enough to fill. Checked against a model kept here:
// which datagram is a request, which devices it reaches, which requests the drop fault takes,
// what each reply looks like to the tool, and that the queue never passes its limit and sends
// every reply it took once it is due, in order.
//
// Input: six option bytes, then records of [flags][destination][advance x 10 ms][size][bytes].
// With bit 0 of flags set, the target writes the length byte and the checksum itself.
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "frame.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "reference_frame.h"
#include "responder.h"

using namespace accesscfg;
using namespace accesscfg::sim;

namespace {

constexpr std::uint32_t kFirst = 0x7F000001;  // 127.0.0.1

struct Setup {
    SimOptions options;
    std::size_t queueLimit;
    bool wildcard;
};

Setup setupFrom(std::span<const std::uint8_t>& input) {
    const auto b = fuzz::takeBytes<6>(input);
    SimOptions o;
    o.devices = (b[0] >> 3 & 3) == 3 ? 1 : (b[0] >> 3 & 3) + 1u;
    const bool wildcard = o.devices == 1 && (b[0] & 0x20);
    o.bind = wildcard ? kWildcard : kLoopback;
    o.faults.duplicate = b[0] & 1;
    o.strictAddress = b[0] & 2;
    o.secondDevice = (b[0] & 4) && o.devices == 1;
    o.faults.delay = std::chrono::milliseconds(b[1] * 10);
    o.faults.dropEvery = b[2];
    o.faults.corruptEvery = b[3];
    if (b[4]) o.faults.status = static_cast<std::uint8_t>(b[4] - 1);
    return {o, b[5] % 16u + 1, wildcard};
}

// What the model expects of the queue.
struct Model {
    std::deque<std::pair<Clock::time_point, std::vector<std::uint8_t>>> queue;
    std::uint64_t drops = 0;
    unsigned routed = 0;  // valid requests that reached a device, for the drop fault
    std::vector<std::array<std::uint8_t, 2>> subnets;  // each device's, before the datagram
};

void checkAnswer(const Setup& s, const Model& model, const std::vector<std::uint8_t>& request,
                 const Taken::Answer& answer) {
    if (answer.device < model.subnets.size() && s.options.strictAddress) {
        const auto& subnet = model.subnets[answer.device];
        const bool own = request[3] == subnet[0] && request[4] == subnet[1] && request[5] == 0xFF;
        const bool all = request[3] == 0xFF && request[4] == 0xFF && request[5] == 0xFF;
        FUZZ_CHECK(answer.reply.has_value() == (own || all));
    }
    if (!answer.reply) return;
    const std::vector<std::uint8_t>& reply = answer.reply->frame;
    FUZZ_CHECK(reply.size() >= 10 && reply[6] == 0x80 && reply[7] == request[7]);
    FUZZ_CHECK(std::equal(request.begin() + 3, request.begin() + 6, reply.begin() + 3));
    FUZZ_CHECK(answer.reply->copies == (s.options.faults.duplicate ? 2 : 1));
    const ReplyVerdict verdict = checkReply(reply).verdict;
    if (answer.reply->corrupted)
        FUZZ_CHECK(verdict == ReplyVerdict::Dropped);
    else if (s.options.faults.status)
        FUZZ_CHECK(verdict == (*s.options.faults.status == 1 ? ReplyVerdict::Ok : ReplyVerdict::ErrorStatus));
    else
        FUZZ_CHECK(verdict != ReplyVerdict::Dropped);
}

void checkTaken(const Setup& s, const Responder& responder, Model& model,
                const std::vector<std::uint8_t>& request, std::uint32_t destination, const Taken& taken,
                Clock::time_point now) {
    FUZZ_CHECK((taken.kind == Taken::Kind::NoRequest) == !fuzz::takesRequest(request));
    if (taken.kind == Taken::Kind::NoRequest) return;
    const std::size_t devices = responder.deviceCount();
    std::size_t reached = 0;
    if (s.wildcard || destination == kIpv4Broadcast)
        reached = devices;
    else if (destination >= kFirst && destination < kFirst + devices)
        reached = 1;
    FUZZ_CHECK((taken.kind == Taken::Kind::NoDevice) == (reached == 0));
    if (reached == 0) return;
    ++model.routed;
    const unsigned every = s.options.faults.dropEvery;
    FUZZ_CHECK((taken.kind == Taken::Kind::FaultDropped) == (every != 0 && model.routed % every == 0));
    if (taken.kind == Taken::Kind::FaultDropped) return;
    const bool second = s.options.secondDevice && request[7] == 1;
    FUZZ_CHECK(taken.answers.size() == reached + (second ? 1 : 0));
    for (const Taken::Answer& answer : taken.answers) {
        checkAnswer(s, model, request, answer);
        if (!answer.reply) continue;
        const bool room = model.queue.size() < s.queueLimit;
        FUZZ_CHECK(answer.queued == room);
        if (room)
            model.queue.emplace_back(now + s.options.faults.delay, answer.reply->frame);
        else
            ++model.drops;
    }
}

// Everything due leaves, oldest first, and nothing else.
void checkSent(Responder& responder, Model& model, Clock::time_point now) {
    while (const auto sent = responder.popDue(now)) {
        FUZZ_CHECK(!model.queue.empty() && model.queue.front().first <= now);
        FUZZ_CHECK(sent->due == model.queue.front().first && sent->frame == model.queue.front().second);
        model.queue.pop_front();
    }
    FUZZ_CHECK(model.queue.empty() || model.queue.front().first > now);
    FUZZ_CHECK(responder.queued() == model.queue.size() && responder.queueDrops() == model.drops);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> input(data, size);
    const Setup s = setupFrom(input);
    Responder responder(s.options, {kIpv4Broadcast}, s.queueLimit);
    Model model;
    const Ipv4Endpoint peer{0x7F000063, 50000};
    auto now = Clock::time_point{} + std::chrono::hours(1);
    while (input.size() >= 4) {
        const std::uint8_t flags = input[0], target = input[1];
        now += std::chrono::milliseconds(input[2] * 10);
        const std::size_t length = std::min<std::size_t>(input[3], input.size() - 4);
        std::vector<std::uint8_t> request(input.begin() + 4,
                                          input.begin() + 4 + static_cast<std::ptrdiff_t>(length));
        input = input.subspan(4 + length);
        if (flags & 1) fuzz::sealFrame(request);
        const std::uint32_t destination = target >= 254   ? kIpv4Broadcast
                                          : target == 253 ? 0x0A000001
                                                          : kFirst + target % 4;

        checkSent(responder, model, now);
        model.subnets.clear();
        for (std::size_t k = 0; k < responder.deviceCount(); ++k) {
            const auto& record = responder.device(k).settings().network;
            model.subnets.push_back({record[0], record[1]});
        }
        const Taken taken = responder.take(request, peer, destination, kFirst, now);
        checkTaken(s, responder, model, request, destination, taken, now);
        checkSent(responder, model, now);
        FUZZ_CHECK(responder.queued() <= s.queueLimit);
    }
    return 0;
}
