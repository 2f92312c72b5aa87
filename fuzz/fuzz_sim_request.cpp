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
#include "reference_frame.h"

using namespace accesscfg;

namespace {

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

    // One window for the process: the strict fake window reads the whole layout table, which cost
    // more than the request. Its log and boxes are emptied for each reply.
    static testing::FakeWindow window;
    static testing::FakeLink link;
    static FormLogic logic(window, link);
    window.log.clear();
    window.messages.clear();
    window.errors.clear();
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
        if (flags & 1) fuzz::sealFrame(request);

        const std::optional<std::vector<std::uint8_t>> reply = device.handle(request);
        FUZZ_CHECK(reply.has_value() == fuzz::takesRequest(request));
        if (reply) checkReplyTo(request, *reply);
    }
    return 0;
}
