#include "exchange.h"

#include <algorithm>
#include <cerrno>

namespace accesscfg::cli {

std::vector<std::uint8_t> requestFrame(Command code, std::span<const std::uint8_t> payload,
                                       std::uint16_t subnet) {
    // Starts zeroed, so bytes that neither the header nor the payload sets stay 0. The payload
    // must fit behind kRequestPayload, as the copy takes its length from the payload alone.
    RequestImage request{};
    writeRequestHeader(request, code, subnet);
    std::copy(payload.begin(), payload.end(), request.begin() + frame::kRequestPayload);
    return frameRequest(request);
}

std::optional<UdpSocket::Received> receiveOne(UdpSocket& socket, std::span<std::uint8_t> buffer) {
    try {
        return socket.receiveFrom(buffer);
    } catch (const SocketError& e) {
        if (e.code().value() == EMSGSIZE) return std::nullopt;
        throw;
    }
}

Reply Channel::exchange(Ipv4Endpoint device, Command code, std::span<const std::uint8_t> frame) {
    tracer_.sent(interfaceName_, device, frame);
    socket_.sendTo(frame, device);
    const auto deadline = std::chrono::steady_clock::now() + wait_;
    while (socket_.waitReadable(deadline)) {
        const auto received = receiveOne(socket_, buffer_);
        if (!received) {
            tracer_.note("dropped a datagram longer than " + std::to_string(buffer_.size()) + " bytes");
            continue;
        }
        const auto datagram = std::span(buffer_).first(received->size);
        if (received->source.address != device.address) {
            tracer_.received(interfaceName_, received->source, datagram,
                             "ignored: not from " + formatDottedQuad(device.address));
            continue;
        }
        const CheckedReply checked = checkReply(datagram);
        const WorkFrame& f = checked.frame;
        std::string ignored;
        if (checked.verdict == ReplyVerdict::Dropped)
            ignored = "ignored";
        else if (f[frame::kDirection] != frame::kDirectionReply ||
                 f[frame::kCommand] != static_cast<std::uint8_t>(code))
            ignored = "ignored: does not answer " + std::string(commandInfo(code).name);
        else if (checked.verdict == ReplyVerdict::Ok && commandInfo(code).replyPayload > 0 &&
                 routeReply(f) != code)
            ignored = "ignored: address bytes are not those of " + std::string(commandInfo(code).name);
        if (!ignored.empty()) {
            tracer_.received(interfaceName_, received->source, datagram, ignored);
            continue;
        }
        const bool ok = checked.verdict == ReplyVerdict::Ok;
        tracer_.received(interfaceName_, received->source, datagram,
                         ok ? "status 1" : "status " + std::to_string(f[frame::kStatus]) + " (error)");
        return {ok ? Reply::Kind::Ok : Reply::Kind::ErrorStatus, f};
    }
    return {};
}

}  // namespace accesscfg::cli
