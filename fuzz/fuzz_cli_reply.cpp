// The CLI's reply acceptance, as one scripted exchange. Input: a command code and the address
// bytes of a request (4 bytes), then datagrams, each as: a source selector byte (bit 0: another
// address, bit 1: another port), a size byte, and that many bytes.
//  - The first datagram taken is the answer, as the exchange takes it; the ones before it are not.
//  - A datagram is taken only when a second reading of the rules says it answers the request:
//    the request's address and port, a valid frame, direction 80, the request's code and address
//    bytes, and a length byte and size that hold the payload of a status-1 reply.
#include <algorithm>
#include <cstdint>
#include <span>

#include "exchange.h"
#include "frame.h"
#include "fuzz_check.h"
#include "fuzz_input.h"

using namespace accesscfg;
using namespace accesscfg::commission;

namespace {

bool answers(std::span<const std::uint8_t> request, Ipv4Endpoint to, Ipv4Endpoint from,
             std::span<const std::uint8_t> datagram) {
    if (from != to || datagram.size() < 11 || datagram.size() > 200) return false;
    if (datagram[0] != 0xAA || datagram[1] != 0x55 || datagram[6] != 0x80 || datagram[7] != request[7])
        return false;
    if (!std::equal(request.begin() + 3, request.begin() + 6, datagram.begin() + 3)) return false;
    const std::size_t length = std::min<std::size_t>(datagram[2], 78);
    if (length < 11 || datagram.size() < length) return false;
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < length - 2; ++i) sum += datagram[i];
    const std::uint16_t expected = static_cast<std::uint16_t>((sum & 0xFFFF) ^ 0x55AA);
    if (datagram[length - 2] != (expected >> 8) || datagram[length - 1] != (expected & 0xFF)) return false;
    const std::size_t payload =
        datagram[8] == 1 ? commandInfo(static_cast<Command>(request[7])).replyPayload : 0;
    return length >= 11 + payload;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> input(data, size);
    const auto head = fuzz::takeBytes<4>(input);
    const auto code = commandFromCode(static_cast<std::uint8_t>(head[0] % 22 + 1));
    const std::uint16_t subnet = static_cast<std::uint16_t>(head[1] << 8 | head[2]);
    const std::vector<std::uint8_t> request = requestFrame(*code, {}, subnet);
    const Ipv4Endpoint device{0x7F000001, 8602};
    while (!input.empty()) {
        const auto [selector, length] = fuzz::takeBytes<2>(input);
        const std::size_t n = std::min<std::size_t>(length, input.size());
        const auto datagram = input.first(n);
        input = input.subspan(n);
        const Ipv4Endpoint from{device.address + (selector & 1u),
                                static_cast<std::uint16_t>(device.port + ((selector >> 1) & 1u))};
        CheckedReply checked;
        const bool taken = !rejection(request, device, false, from, datagram, checked).has_value();
        FUZZ_CHECK(taken == answers(request, device, from, datagram));
        if (taken) {
            // The value the command reads lies inside what the device sent.
            const std::size_t payload =
                checked.verdict == ReplyVerdict::Ok ? commandInfo(*code).replyPayload : 0;
            FUZZ_CHECK(frame::kReplyPayload + payload + 2 <= datagram.size());
            break;
        }
    }
    return 0;
}
