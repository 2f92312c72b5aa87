#include "udp_link.h"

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
    const bool anySender = broadcastEnabled_;

    const auto deadline = std::chrono::steady_clock::now() + receiveTimeout_;
    for (;;) {
        try {
            if (!socket_.waitReadable(deadline)) return {};
        } catch (const SocketError&) {
            return {};  // a failed wait counts as a time-out, not as a communication error
        }
        const UdpSocket::Received datagram = socket_.receiveFrom(buffer_);
        // Someone else's datagram is no reply to a unicast request: drop it, keep the deadline.
        if (!anySender && datagram.source.address != destination.address) continue;
        if (datagram.size > kReceiveBufferSize)
            throw SocketError(EMSGSIZE,
                              "datagram longer than " + std::to_string(kReceiveBufferSize) + " bytes");
        return {buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(datagram.size)};
    }
}

}  // namespace accesscfg
