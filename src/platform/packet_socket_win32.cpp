// Windows gives a program no packet socket of its own (raw frames need a driver it does not ship):
// every opening says so, and a socket is never made.
#include "packet_socket.h"

namespace accesscfg {

PacketSocket::~PacketSocket() = default;

void PacketSocket::send(const EthernetAddress&, std::span<const std::uint8_t>) {}

std::optional<PacketSocket::Frame> PacketSocket::receive(std::span<std::uint8_t>) {
    return std::nullopt;
}

OpenedPacketSocket openPacketSender(const std::string&) {
    return {nullptr, OpenedPacketSocket::Failure::NotSupported, 0};
}

OpenedPacketSocket openPacketWatch(const std::string&, int) {
    return {nullptr, OpenedPacketSocket::Failure::NotSupported, 0};
}

}  // namespace accesscfg
