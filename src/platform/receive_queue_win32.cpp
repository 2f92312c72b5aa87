// Winsock has a receive buffer size but no count of the datagrams it dropped: discovery on Windows
// asks for the larger buffer and reports that it cannot say what was lost.
// Winsock's own header first: the others build on it.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include <cerrno>
#include <chrono>

#include "receive_queue.h"
#include "socket_system.h"

namespace accesscfg {

ReceiveQueue UdpSocket::prepareReceiveQueue(std::size_t bytes) {
    ReceiveQueue queue;
    queue.asked = bytes;
    askReceiveBuffer(fd_, bytes);
    queue.granted = receiveBufferOf(fd_);
    return queue;
}

std::optional<CountedDatagram> UdpSocket::receiveCounted(std::span<std::uint8_t> buffer) {
    if (!waitReadable(std::chrono::steady_clock::now())) return std::nullopt;
    try {
        const UdpSocket::Received received = receiveFrom(buffer);
        return CountedDatagram{received.size, received.source, std::nullopt, false};
    } catch (const SocketError& e) {
        if (e.code().value() != EMSGSIZE) throw;
        return CountedDatagram{buffer.size(), {}, std::nullopt, true};
    }
}

std::optional<std::uint32_t> UdpSocket::droppedSoFar() const {
    return std::nullopt;
}

}  // namespace accesscfg
