// Winsock has a receive buffer size but no count of the datagrams it dropped: discovery on Windows
// asks for the larger buffer and reports that it cannot say what was lost.
// clang-format off
#include <winsock2.h>
// clang-format on

#include <cerrno>
#include <chrono>

#include "receive_queue.h"

namespace accesscfg {

namespace {

SOCKET native(const UdpSocket& socket) {
    return static_cast<SOCKET>(socket.fd());
}

std::size_t receiveBufferOf(const UdpSocket& socket) {
    int value = 0;
    int size = sizeof value;
    if (::getsockopt(native(socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&value), &size) != 0 ||
        value < 0)
        return 0;
    return static_cast<std::size_t>(value);
}

}  // namespace

ReceiveQueue prepareReceiveQueue(UdpSocket& socket, std::size_t bytes) {
    ReceiveQueue queue;
    queue.asked = bytes;
    const int wanted = static_cast<int>(bytes);
    ::setsockopt(native(socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&wanted),
                 sizeof wanted);
    queue.granted = receiveBufferOf(socket);
    return queue;
}

std::optional<CountedDatagram> receiveCounted(UdpSocket& socket, std::span<std::uint8_t> buffer) {
    if (!socket.waitReadable(std::chrono::steady_clock::now())) return std::nullopt;
    try {
        const UdpSocket::Received received = socket.receiveFrom(buffer);
        return CountedDatagram{received.size, received.source, std::nullopt, false};
    } catch (const SocketError& e) {
        if (e.code().value() != EMSGSIZE) throw;
        return CountedDatagram{buffer.size(), {}, std::nullopt, true};
    }
}

std::optional<std::uint32_t> droppedSoFar(const UdpSocket&) {
    return std::nullopt;
}

}  // namespace accesscfg
