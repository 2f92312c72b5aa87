#include "udp_link.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>

namespace accesscfg {

UdpLink::UdpLink(std::chrono::milliseconds receiveTimeout)
    : receiveTimeout_(receiveTimeout), buffer_(kLargestDatagram) {}

void UdpLink::open(const std::string& host, std::uint16_t remotePort, std::uint16_t localPort) {
    deactivate();
    host_ = host;
    remotePort_ = remotePort;
    // Built aside, so that a failed bind leaves no socket behind.
    UdpSocket socket = UdpSocket::create();
    socket.setBroadcast(broadcastEnabled_);
    socket.bindAny(localPort);
    boundPort_ = socket.localEndpoint().port;
    socket_ = std::move(socket);
}

void UdpLink::deactivate() {
    socket_.close();
}

void UdpLink::setBroadcastEnabled(bool enabled) {
    if (enabled == broadcastEnabled_) return;
    if (active()) socket_.setBroadcast(enabled);
    broadcastEnabled_ = enabled;
}

Ipv4Endpoint UdpLink::sendRequest(std::span<const std::uint8_t> frame, std::uint16_t broadcastPort) {
    if (!broadcastEnabled_) {
        const auto address = resolveIpv4(host_);
        if (!address) throw std::runtime_error("cannot resolve host '" + host_ + "'");
        const Ipv4Endpoint destination{*address, remotePort_};
        socket_.sendTo(frame, destination);
        return destination;
    }
    // Broadcast permission is on for the send whatever it was, and back to broadcast mode after it.
    const Ipv4Endpoint destination{kIpv4Broadcast, broadcastPort};
    socket_.setBroadcast(true);
    try {
        socket_.sendTo(frame, destination);
    } catch (...) {
        socket_.setBroadcast(broadcastEnabled_);
        throw;
    }
    socket_.setBroadcast(broadcastEnabled_);
    return destination;
}

std::vector<std::uint8_t> UdpLink::exchangeFrame(std::span<const std::uint8_t> frame,
                                                 std::uint16_t broadcastPort) {
    if (!active()) throw std::logic_error("the link is not open");
    const Ipv4Endpoint destination = sendRequest(frame, broadcastPort);
    if (watcher_) watcher_->sent(frame, destination);
    const bool anySender = broadcastEnabled_;

    const auto deadline = std::chrono::steady_clock::now() + receiveTimeout_;
    for (;;) {
        try {
            if (!waitReadable(deadline)) {
                if (watcher_) watcher_->timedOut();
                return {};
            }
        } catch (const SocketError&) {
            if (watcher_) watcher_->timedOut();
            return {};  // a failed wait counts as a time-out, not as a communication error
        }
        const UdpSocket::Received datagram = socket_.receiveFrom(buffer_);
        const std::span<const std::uint8_t> bytes(buffer_.data(), datagram.size);
        // Someone else's datagram is no reply to a unicast request: drop it, keep the deadline.
        const bool taken = anySender || datagram.source.address == destination.address ||
                           (alsoFrom_ && datagram.source.address == *alsoFrom_);
        if (watcher_)
            watcher_->received(bytes.first(std::min(bytes.size(), kReceiveBufferSize)), datagram.source,
                               taken);
        if (!taken) continue;
        if (datagram.size > kReceiveBufferSize)
            throw SocketError(EMSGSIZE,
                              "datagram longer than " + std::to_string(kReceiveBufferSize) + " bytes");
        return {bytes.begin(), bytes.end()};
    }
}

// Without a watcher one wait to the deadline; with one, slices that tell it the time left.
bool UdpLink::waitReadable(std::chrono::steady_clock::time_point deadline) {
    if (!watcher_) return socket_.waitReadable(deadline);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return socket_.waitReadable(deadline);
        watcher_->waiting(std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
        const auto slice =
            std::min(deadline, std::chrono::steady_clock::now() + ExchangeWatcher::kWatchInterval);
        if (socket_.waitReadable(slice)) return true;
    }
}

}  // namespace accesscfg
