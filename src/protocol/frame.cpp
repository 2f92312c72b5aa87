/*
 * Builds outgoing frames and validates incoming datagrams, both with the same header, length byte
 * and trailing checksum. On the way out, writeRequestHeader stamps the request image and
 * frameRequest cuts it to its length and seals it. On the way in, checkReply copies the datagram
 * into a zeroed frame and gives a verdict. replyMismatch runs that check itself and then compares
 * the reply with a request, while routeReply expects a frame that has already been checked. All
 * state travels in the arguments and results.
 */
#include "frame.h"

#include <algorithm>

namespace accesscfg {

// The two bytes AA 55 alone sum to 00FF, which gives the checksum 5555.
std::uint16_t checksum(std::span<const std::uint8_t> summedBytes) {
    std::uint32_t sum = 0;
    for (std::uint8_t b : summedBytes) sum += b;
    return static_cast<std::uint16_t>((sum & 0xFFFF) ^ 0x55AA);
}

namespace {
// Must run last, since it sums every byte before the final two. The frame needs at least two
// bytes, or length - 2 would wrap around.
void writeChecksum(std::span<std::uint8_t> frameBytes) {
    const std::size_t length = frameBytes.size();
    const std::uint16_t sum = checksum(frameBytes.first(length - 2));
    frameBytes[length - 2] = static_cast<std::uint8_t>(sum >> 8);
    frameBytes[length - 1] = static_cast<std::uint8_t>(sum & 0xFF);
}
}  // namespace

std::vector<std::uint8_t> frameRequest(const RequestImage& request) {
    // Handlers set lengths of 10 to 38; a smaller byte would leave no room for the header and sum.
    const std::size_t length =
        std::clamp<std::size_t>(request[frame::kLength], frame::kAddress + 2, frame::kMaxFrame);
    std::vector<std::uint8_t> out(length, 0);
    out[frame::kHeader0] = frame::kHeaderFirst;
    out[frame::kHeader1] = frame::kHeaderSecond;
    // The clamped length is written, not the image's own byte, so that the frame always states its
    // real size.
    out[frame::kLength] = static_cast<std::uint8_t>(length);
    // With a length of 10, bytes 3 to 7 are copied and the checksum takes 8 and 9. At the minimum
    // of 5 the range is empty.
    std::copy(request.begin() + frame::kAddress, request.begin() + static_cast<std::ptrdiff_t>(length - 2),
              out.begin() + frame::kAddress);
    writeChecksum(out);
    return out;
}

// Leaves the payload from offset 8 on untouched, and also bytes 0 and 1, which frameRequest
// supplies.
void writeRequestHeader(RequestImage& request, Command code, std::uint16_t subnet) {
    const auto address = requestAddress(code, subnet);
    request[frame::kLength] = commandInfo(code).length;
    std::copy(address.begin(), address.end(), request.begin() + frame::kAddress);
    request[frame::kDirection] = frame::kDirectionRequest;
    request[frame::kCommand] = static_cast<std::uint8_t>(code);
}

CheckedReply checkReply(std::span<const std::uint8_t> datagram) {
    CheckedReply result;
    // This has to precede the copy, which has no bound of its own and would write past the
    // 200-byte frame. An empty datagram passes here and fails at the header test.
    if (datagram.size() > frame::kMaxFrame) return result;
    std::copy(datagram.begin(), datagram.end(), result.frame.begin());
    WorkFrame& f = result.frame;
    if (f[frame::kHeader0] != frame::kHeaderFirst || f[frame::kHeader1] != frame::kHeaderSecond)
        return result;
    // The cap is stored in the frame, so later readers see 78 too, and the checksum is then
    // expected in bytes 76 and 77.
    if (f[frame::kLength] > frame::kMaxReplyLength) f[frame::kLength] = frame::kMaxReplyLength;
    const std::size_t length = f[frame::kLength];
    if (length < 5) return result;  // no room for a checksum behind the length byte
    // The sum follows the length byte, not the datagram's size. Bytes that did not arrive count as
    // 0 here; replyMismatch compares the two sizes.
    const std::uint16_t expected = checksum(std::span(f).first(length - 2));
    if (f[length - 2] != (expected >> 8) || f[length - 1] != (expected & 0xFF)) return result;
    result.verdict = f[frame::kStatus] == frame::kStatusOk ? ReplyVerdict::Ok : ReplyVerdict::ErrorStatus;
    return result;
}

// The verdict is not visible here, so the caller must have looked at it before passing the frame.
std::optional<Command> routeReply(const WorkFrame& reply) {
    if (reply[frame::kDirection] != frame::kDirectionReply) return std::nullopt;
    const auto code = commandFromCode(reply[frame::kCommand]);
    if (!code || commandInfo(*code).replyPayload == 0) return std::nullopt;
    // The address is worked out without a subnet, so a reply to a request sent with a different
    // address is not routed.
    const auto expected = requestAddress(*code);
    if (!std::equal(expected.begin(), expected.end(), reply.begin() + frame::kAddress)) return std::nullopt;
    return code;
}

std::vector<std::uint8_t> buildFrame(std::array<std::uint8_t, 3> address, std::uint8_t direction,
                                     std::uint8_t code, std::span<const std::uint8_t> body) {
    // The body gets at most 190 bytes, 200 less 8 in front and 2 behind; a longer one is cut
    // without notice. A body of 3 bytes makes a frame of 13.
    const std::size_t length = std::min(frame::kMaxFrame, frame::kRequestPayload + body.size() + 2);
    std::vector<std::uint8_t> out(length, 0);
    out[frame::kHeader0] = frame::kHeaderFirst;
    out[frame::kHeader1] = frame::kHeaderSecond;
    out[frame::kLength] = static_cast<std::uint8_t>(length);
    std::copy(address.begin(), address.end(), out.begin() + frame::kAddress);
    out[frame::kDirection] = direction;
    out[frame::kCommand] = code;
    std::copy_n(body.begin(), length - 2 - frame::kRequestPayload, out.begin() + frame::kRequestPayload);
    writeChecksum(out);
    return out;
}

// The request must hold at least 8 bytes, as its code is read at index 7 without a check.
// `checked` is set before the first test, so it is filled even when a mismatch is returned.
std::optional<std::string> replyMismatch(std::span<const std::uint8_t> request,
                                         std::span<const std::uint8_t> datagram, bool sameAddress,
                                         CheckedReply& checked) {
    // reply: AA 55 len addr(3) 80 code status payload... sum(2)
    constexpr std::size_t kReplyOverhead = frame::kReplyPayload + 2;
    checked = checkReply(datagram);
    if (checked.verdict == ReplyVerdict::Dropped) return "not a valid frame";
    const WorkFrame& f = checked.frame;
    const auto code = static_cast<Command>(request[frame::kCommand]);
    if (f[frame::kDirection] != frame::kDirectionReply || f[frame::kCommand] != request[frame::kCommand])
        return "does not answer " + std::string(commandInfo(code).name);
    if (sameAddress && !std::equal(request.begin() + frame::kAddress, request.begin() + frame::kDirection,
                                   f.begin() + frame::kAddress))
        return "address bytes are not those of the request";
    // Only a reply with status 1 must carry the payload. For a payload of 28 bytes that makes 11 +
    // 28 = 39, while an error reply needs just 11.
    const std::size_t needed =
        kReplyOverhead + (checked.verdict == ReplyVerdict::Ok ? commandInfo(code).replyPayload : 0);
    // Both sizes must reach `needed`, and the datagram must also cover its own length byte: 15
    // bytes that claim 20 are refused even when 11 would do.
    if (f[frame::kLength] < needed || datagram.size() < std::max<std::size_t>(needed, f[frame::kLength]))
        return std::to_string(datagram.size()) + " bytes (length " + std::to_string(f[frame::kLength]) +
               ") cannot hold the " + std::to_string(needed) + " of a reply to " +
               std::string(commandInfo(code).name);
    return std::nullopt;
}

}  // namespace accesscfg
