#include "exchange.h"

#include <algorithm>
#include <cerrno>

namespace accesscfg::commission {

namespace {

// How often a wait looks whether it is to be abandoned.
constexpr std::chrono::milliseconds kAbandonCheck{50};

bool isUnreachable(const SocketError& e) {
    return e.code().value() == ECONNREFUSED;
}

}  // namespace

std::vector<std::uint8_t> requestFrame(Command code, std::span<const std::uint8_t> payload,
                                       std::uint16_t subnet) {
    RequestImage request{};
    writeRequestHeader(request, code, subnet);
    std::copy(payload.begin(), payload.end(), request.begin() + frame::kRequestPayload);
    return frameRequest(request);
}

std::optional<std::string> rejection(std::span<const std::uint8_t> request, Ipv4Endpoint to, bool broadcast,
                                     Ipv4Endpoint source, std::span<const std::uint8_t> datagram,
                                     CheckedReply& checked) {
    if (source.port != to.port || (!broadcast && source.address != to.address))
        return "not from " + (broadcast ? "port " + std::to_string(to.port) : formatEndpoint(to));
    return replyMismatch(request, datagram, !broadcast, checked);
}

void reportUnreachable(UdpSocket& socket) {
    socket.reportUnreachable();
}

Channel::Channel(UdpSocket& socket, std::string interfaceName, std::chrono::milliseconds wait, int retries,
                 Tracer& tracer)
    : socket_(socket),
      interfaceName_(std::move(interfaceName)),
      wait_(wait),
      retries_(std::max(0, retries)),
      tracer_(tracer) {}

void Channel::drain() {
    const AcceptDatagram drop = [this](const Datagram& datagram) {
        tracer_.received(interfaceName_, datagram.source, datagram.bytes,
                         "dropped: queued before the request");
        return false;
    };
    for (;;) {
        try {
            awaitDatagram(socket_, std::chrono::steady_clock::now(), drop, FailedWait::Throws);
            return;
        } catch (const SocketError& e) {
            if (!isUnreachable(e)) throw;
            socket_.clearErrors();
        }
    }
}

std::optional<Reply> Channel::awaitReply(Ipv4Endpoint device, std::span<const std::uint8_t> frame,
                                         std::chrono::steady_clock::time_point deadline,
                                         std::optional<Ipv4Endpoint> alsoFrom) {
    CheckedReply checked;
    const AcceptDatagram answers = [&](const Datagram& datagram) {
        auto why = rejection(frame, device, false, datagram.source, datagram.bytes, checked);
        if (why && alsoFrom &&
            rejection(frame, *alsoFrom, false, datagram.source, datagram.bytes, checked) == std::nullopt)
            why.reset();
        if (why) tracer_.received(interfaceName_, datagram.source, datagram.bytes, "ignored: " + *why);
        return !why;
    };
    std::optional<Datagram> reply;
    for (;;) {
        const auto until =
            abandon_ ? std::min(deadline, std::chrono::steady_clock::now() + kAbandonCheck) : deadline;
        reply = awaitDatagram(socket_, until, answers, FailedWait::Throws);
        if (reply || until >= deadline) break;
        if (abandon_()) {
            abandoned_ = true;
            break;
        }
    }
    if (!reply) return std::nullopt;
    const bool ok = checked.verdict == ReplyVerdict::Ok;
    const std::uint8_t status = checked.frame[frame::kStatus];
    tracer_.received(interfaceName_, reply->source, reply->bytes,
                     ok ? "status 1" : "status " + std::to_string(status) + " (error)");
    return Reply{ok ? Reply::Kind::Ok : Reply::Kind::ErrorStatus, checked.frame, attempts_};
}

std::vector<WorkFrame> Channel::moreReplies(Ipv4Endpoint device, std::span<const std::uint8_t> frame,
                                            std::chrono::milliseconds grace) {
    std::vector<WorkFrame> out;
    const auto deadline = std::chrono::steady_clock::now() + grace;
    abandoned_ = false;
    try {
        while (const auto reply = awaitReply(device, frame, deadline))
            if (reply->kind == Reply::Kind::Ok) out.push_back(reply->frame);
    } catch (const SocketError& e) {
        if (!isUnreachable(e)) throw;
        socket_.clearErrors();
    }
    return out;
}

Reply Channel::exchange(Ipv4Endpoint device, Command code, std::span<const std::uint8_t> frame,
                        std::optional<Ipv4Endpoint> alsoFrom) {
    attempts_ = 0;
    abandoned_ = abandon_ && abandon_();
    if (abandoned_) return Reply{Reply::Kind::NoAnswer, {}, 0, true};
    drain();
    const std::string name(commandInfo(code).name);
    for (int attempt = 0; attempt <= retries_; ++attempt) {
        tracer_.sent(interfaceName_, device, frame);
        if (send_)
            send_(frame, device);
        else
            socket_.sendTo(frame, device);
        ++attempts_;
        try {
            if (auto reply = awaitReply(device, frame, std::chrono::steady_clock::now() + wait_, alsoFrom))
                return *reply;
        } catch (const SocketError& e) {
            if (!isUnreachable(e)) throw;
            socket_.clearErrors();
            tracer_.note(formatEndpoint(device) + ": port unreachable (ICMP) for " + name);
            // Refused now, but an earlier request went unanswered: it may have been carried out.
            return Reply{attempts_ > 1 ? Reply::Kind::NoAnswer : Reply::Kind::Unreachable, {}, attempts_};
        }
        if (abandoned_) {
            tracer_.note("no answer to " + name + " from " + formatEndpoint(device) +
                         ": abandoned at a second interruption");
            return Reply{Reply::Kind::NoAnswer, {}, attempts_, true};
        }
        const bool again = attempt < retries_ && !(stop_ && stop_());
        tracer_.note("no answer to " + name + " from " + formatEndpoint(device) + " within " +
                     std::to_string(wait_.count()) + " ms" + (again ? "; sending it again" : "; giving up"));
        if (!again) break;
    }
    return Reply{Reply::Kind::NoAnswer, {}, attempts_};
}

}  // namespace accesscfg::commission
