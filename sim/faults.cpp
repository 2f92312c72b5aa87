/*
 * Decides which requests go unanswered and rewrites finished reply frames to carry the chosen
 * faults. FaultPlan keeps one counter for requests and one for replies, and its methods must be
 * called once per event, or the "every Nth" faults shift. The free functions each take a whole
 * reply and return a new one; apart from withBadChecksum they rebuild it through buildFrame.
 */
#include "faults.h"

#include <array>

#include "frame.h"

namespace accesscfg::sim {

bool FaultPlan::dropRequest() {
    // Counted before the test, so with dropEvery 3 the 3rd, 6th and 9th requests are dropped. The
    // test for 0 also keeps the remainder from dividing by zero.
    ++requests_;
    return options_.dropEvery != 0 && requests_ % options_.dropEvery == 0;
}

ShapedReply FaultPlan::shapeReply(std::vector<std::uint8_t> reply) {
    ++replies_;
    ShapedReply shaped{std::move(reply)};
    if (options_.status) shaped.frame = withStatus(shaped.frame, *options_.status);
    // Looks at the status after any replacement: with a forced status 0 the payload stays, with a
    // forced 1 it is cut.
    if (options_.shortReply && shaped.frame[frame::kStatus] == frame::kStatusOk)
        shaped.frame = withoutPayload(shaped.frame);
    if (options_.wrongAddress) shaped.frame = withAddress(shaped.frame, {0x12, 0x34, 0x56});
    // Has to come last, as the steps before it build a fresh checksum that would undo the damage.
    if (options_.corruptEvery != 0 && replies_ % options_.corruptEvery == 0) {
        shaped.frame = withBadChecksum(shaped.frame);
        shaped.corrupted = true;
    }
    shaped.copies = options_.duplicate ? 2 : 1;
    return shaped;
}

std::vector<std::uint8_t> withStatus(std::span<const std::uint8_t> reply, std::uint8_t status) {
    // body: status payload..., between the code byte and the checksum
    std::vector<std::uint8_t> body(reply.begin() + frame::kStatus, reply.end() - 2);
    body[0] = status;
    const std::array<std::uint8_t, 3> address{reply[frame::kAddress], reply[frame::kAddress + 1],
                                              reply[frame::kAddress + 2]};
    return buildFrame(address, reply[frame::kDirection], reply[frame::kCommand], body);
}

std::vector<std::uint8_t> withAddress(std::span<const std::uint8_t> reply,
                                      std::array<std::uint8_t, 3> address) {
    const std::vector<std::uint8_t> body(reply.begin() + frame::kStatus, reply.end() - 2);
    return buildFrame(address, reply[frame::kDirection], reply[frame::kCommand], body);
}

std::vector<std::uint8_t> withoutPayload(std::span<const std::uint8_t> reply) {
    const std::array<std::uint8_t, 1> status{reply[frame::kStatus]};
    const std::array<std::uint8_t, 3> address{reply[frame::kAddress], reply[frame::kAddress + 1],
                                              reply[frame::kAddress + 2]};
    return buildFrame(address, reply[frame::kDirection], reply[frame::kCommand], status);
}

std::vector<std::uint8_t> withBadChecksum(std::span<const std::uint8_t> frame) {
    std::vector<std::uint8_t> out(frame.begin(), frame.end());
    // XOR with FF flips all eight bits, so the byte is sure to differ; the frame must not be
    // empty.
    out.back() ^= 0xFF;
    return out;
}

}  // namespace accesscfg::sim
