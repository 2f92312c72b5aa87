/*
 * Holds one socket and the remote host's text, and turns a frame into one send and one wait for a
 * reply. open() has to succeed before exchangeFrame(), and the broadcast mode picks both the
 * destination and whose reply counts.
 */
#include "udp_link.h"

#include <cerrno>
#include <stdexcept>
#include <string>

#include "udp_exchange.h"

namespace accesscfg {

UdpLink::UdpLink(std::chrono::milliseconds receiveTimeout) : receiveTimeout_(receiveTimeout) {}

void UdpLink::open(const std::string& host, std::uint16_t remotePort, std::uint16_t localPort) {
    // The old socket goes first, so reopening on the same local port does not collide with it; if
    // a later step throws, the link stays closed.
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
    // The socket comes before the flag: if this throws, the flag still tells the socket's old
    // mode.
    if (active()) socket_.setBroadcast(enabled);
    broadcastEnabled_ = enabled;
}

Ipv4Endpoint UdpLink::destination() const {
    if (broadcastEnabled_) return {kIpv4Broadcast, remotePort_};
    const auto address = resolveIpv4(host_);
    if (!address) throw std::runtime_error("cannot resolve host '" + host_ + "'");
    return {*address, remotePort_};
}

std::vector<std::uint8_t> UdpLink::exchangeFrame(std::span<const std::uint8_t> frame) {
    if (!active()) throw std::logic_error("the link is not open");
    // Resolved before the deadline is set, so a slow lookup does not shorten the wait for the
    // reply.
    const Ipv4Endpoint to = destination();
    // Someone else's datagram is no reply to a unicast request: dropped, the deadline kept.
    const auto reply = exchange(socket_, to, frame, std::chrono::steady_clock::now() + receiveTimeout_,
                                broadcastEnabled_ ? fromAnyone() : fromAddress(to.address));
    if (!reply) return {};
    if (reply->bytes.size() > kReceiveBufferSize)
        throw SocketError(EMSGSIZE, "datagram longer than " + std::to_string(kReceiveBufferSize) + " bytes");
    return reply->bytes;
}

}  // namespace accesscfg
