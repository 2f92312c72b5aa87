// Any sequence of requests to the simulator's device. Every reply it gives must pass the tool's own
// checkReply, echo the request's address and code, and be logged by ReceiveDeal; a frame that is
// no valid request gets no reply.
//
// Input: records of [flags][size][size bytes]. With bit 0 of flags set, the target writes the
// length byte and the checksum itself, so the fuzzer reaches the commands without forging sums.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "device.h"
#include "fake_link.h"
#include "fake_window.h"
#include "form_logic.h"
#include "frame.h"
#include "fuzz_check.h"

using namespace accesscfg;

namespace {

void sealFrame(std::vector<std::uint8_t>& d) {
    if (d.size() < 5) return;
    d[2] = static_cast<std::uint8_t>(d.size());
    unsigned sum = 0;
    for (std::size_t i = 0; i + 2 < d.size(); ++i) sum += d[i];
    const unsigned c = (sum & 0xFFFF) ^ 0x55AA;
    d[d.size() - 2] = static_cast<std::uint8_t>(c >> 8);
    d[d.size() - 1] = static_cast<std::uint8_t>(c & 0xFF);
}

// 10 to 200 bytes, AA 55, length byte equal to the size, matching checksum, direction 00.
bool takesRequest(const std::vector<std::uint8_t>& d) {
    if (d.size() < 10 || d.size() > 200 || d[0] != 0xAA || d[1] != 0x55 || d[2] != d.size() || d[6] != 0x00)
        return false;
    unsigned sum = 0;
    for (std::size_t i = 0; i + 2 < d.size(); ++i) sum += d[i];
    const unsigned c = (sum & 0xFFFF) ^ 0x55AA;
    return d[d.size() - 2] == (c >> 8) && d[d.size() - 1] == (c & 0xFF);
}

void checkReplyTo(const std::vector<std::uint8_t>& request, const std::vector<std::uint8_t>& reply) {
    // A reply the tool would drop, or read with a capped length byte, is no reply at all.
    FUZZ_CHECK(reply.size() >= 10 && reply.size() <= frame::kMaxReplyLength);
    FUZZ_CHECK(reply[2] == reply.size());
    const CheckedReply checked = checkReply(reply);
    FUZZ_CHECK(checked.verdict != ReplyVerdict::Dropped);
    FUZZ_CHECK(reply[6] == 0x80 && reply[7] == request[7]);
    FUZZ_CHECK(std::equal(request.begin() + 3, request.begin() + 6, reply.begin() + 3));

    // A read request as the tool sends it is answered with a reply the tool decodes.
    const auto code = commandFromCode(request[7]);
    if (code && request.size() == commandInfo(*code).length && commandInfo(*code).replyPayload > 0) {
        const auto address = requestAddress(*code);
        if (std::equal(address.begin(), address.end(), request.begin() + 3)) {
            FUZZ_CHECK(checked.verdict == ReplyVerdict::Ok);
            FUZZ_CHECK(routeReply(checked.frame) == code);
        }
    }

    testing::FakeWindow window;
    testing::FakeLink link;
    FormLogic logic(window, link);
    logic.ReceiveDeal(reply);
    FUZZ_CHECK(window.log.size() == 1);
    FUZZ_CHECK(window.messages.empty() && window.errors.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sim::SimDevice device;
    std::span<const std::uint8_t> input(data, size);
    while (input.size() >= 2) {
        const std::uint8_t flags = input[0];
        const std::size_t length = std::min<std::size_t>(input[1], input.size() - 2);
        std::vector<std::uint8_t> request(input.begin() + 2,
                                          input.begin() + 2 + static_cast<std::ptrdiff_t>(length));
        input = input.subspan(2 + length);
        if (flags & 1) sealFrame(request);

        const std::optional<std::vector<std::uint8_t>> reply = device.handle(request);
        FUZZ_CHECK(reply.has_value() == takesRequest(request));
        if (reply) checkReplyTo(request, *reply);
    }
    return 0;
}
