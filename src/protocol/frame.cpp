#include "frame.h"

#include <algorithm>

namespace accesscfg {

std::uint16_t checksum(std::span<const std::uint8_t> summedBytes) {
    std::uint32_t sum = 0;
    for (std::uint8_t b : summedBytes) sum += b;
    return static_cast<std::uint16_t>((sum & 0xFFFF) ^ 0x55AA);
}

namespace {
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
    out[frame::kLength] = static_cast<std::uint8_t>(length);
    std::copy(request.begin() + frame::kAddress, request.begin() + static_cast<std::ptrdiff_t>(length - 2),
              out.begin() + frame::kAddress);
    writeChecksum(out);
    return out;
}

void writeRequestHeader(RequestImage& request, Command code, std::uint16_t subnet) {
    const auto address = requestAddress(code, subnet);
    request[frame::kLength] = commandInfo(code).length;
    std::copy(address.begin(), address.end(), request.begin() + frame::kAddress);
    request[frame::kDirection] = frame::kDirectionRequest;
    request[frame::kCommand] = static_cast<std::uint8_t>(code);
}

CheckedReply checkReply(std::span<const std::uint8_t> datagram) {
    CheckedReply result;
    if (datagram.size() > frame::kMaxFrame) return result;
    std::copy(datagram.begin(), datagram.end(), result.frame.begin());
    WorkFrame& f = result.frame;
    if (f[frame::kHeader0] != frame::kHeaderFirst || f[frame::kHeader1] != frame::kHeaderSecond)
        return result;
    if (f[frame::kLength] > frame::kMaxReplyLength) f[frame::kLength] = frame::kMaxReplyLength;
    const std::size_t length = f[frame::kLength];
    if (length < 5) return result;  // no room for a checksum behind the length byte
    const std::uint16_t expected = checksum(std::span(f).first(length - 2));
    if (f[length - 2] != (expected >> 8) || f[length - 1] != (expected & 0xFF)) return result;
    result.verdict = f[frame::kStatus] == frame::kStatusOk ? ReplyVerdict::Ok : ReplyVerdict::ErrorStatus;
    return result;
}

std::optional<Command> routeReply(const WorkFrame& reply) {
    if (reply[frame::kDirection] != frame::kDirectionReply) return std::nullopt;
    const auto code = commandFromCode(reply[frame::kCommand]);
    if (!code || commandInfo(*code).replyPayload == 0) return std::nullopt;
    const auto expected = requestAddress(*code);
    if (!std::equal(expected.begin(), expected.end(), reply.begin() + frame::kAddress)) return std::nullopt;
    return code;
}

std::vector<std::uint8_t> buildFrame(std::array<std::uint8_t, 3> address, std::uint8_t direction,
                                     std::uint8_t code, std::span<const std::uint8_t> body) {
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

}  // namespace accesscfg
