#include "udp_exchange.h"

#include <memory>

namespace accesscfg {

std::optional<Datagram> exchange(UdpSocket& socket, Ipv4Endpoint to, std::span<const std::uint8_t> request,
                                 std::chrono::steady_clock::time_point deadline,
                                 const AcceptDatagram& accept) {
    socket.sendTo(request, to);
    // Not zeroed: only the bytes a receive wrote are ever read.
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kLargestDatagram);
    const std::span<std::uint8_t> room(buffer.get(), kLargestDatagram);
    for (;;) {
        try {
            if (!socket.waitReadable(deadline)) return std::nullopt;
        } catch (const SocketError&) {
            return std::nullopt;
        }
        const UdpSocket::Received received = socket.receiveFrom(room);
        Datagram datagram{received.source,
                          {room.begin(), room.begin() + static_cast<std::ptrdiff_t>(received.size)}};
        if (accept(datagram)) return datagram;
    }
}

AcceptDatagram fromAddress(std::uint32_t address) {
    return [address](const Datagram& datagram) { return datagram.source.address == address; };
}

AcceptDatagram fromAnyone() {
    return [](const Datagram&) { return true; };
}

}  // namespace accesscfg
