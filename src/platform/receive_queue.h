#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "udp_socket.h"

namespace accesscfg {

// A thousand devices answer one broadcast within a few milliseconds. Each reply is 39 bytes on the
// wire but costs the kernel about a kilobyte of receive buffer, so the default (about 200 KiB)
// holds some two hundred and drops the rest.
inline constexpr std::size_t kDiscoveryReceiveBuffer = 4 * 1024 * 1024;

struct ReceiveQueue {
    std::size_t asked = 0;
    // What the system reports it granted (Linux reports twice the bytes it counts against the
    // asked size, its own bookkeeping included); 0 when it cannot say.
    std::size_t granted = 0;
    bool countsDrops = false;  // the system reports the datagrams it dropped for a full buffer
};

// Asks for a receive buffer of `bytes` on the socket; where the system caps what an unprivileged
// program gets and this one is privileged, asks past the cap. Turns on the drop count where there
// is one. Never fails: a smaller buffer is still a buffer. (UdpSocket's members, here and below,
// are receive_queue_posix.cpp's and receive_queue_win32.cpp's.)
inline ReceiveQueue prepareReceiveQueue(UdpSocket& socket, std::size_t bytes) {
    return socket.prepareReceiveQueue(bytes);
}

struct CountedDatagram {
    std::size_t size = 0;
    Ipv4Endpoint source;
    std::optional<std::uint32_t> dropped;  // the socket's drops so far, when the datagram carries it
    bool truncated = false;                // longer than the buffer: a stranger's, its bytes lost
};

// One queued datagram, without waiting; nothing when none is queued. A socket error (an ICMP error
// of an earlier send) throws SocketError.
inline std::optional<CountedDatagram> receiveCounted(UdpSocket& socket, std::span<std::uint8_t> buffer) {
    return socket.receiveCounted(buffer);
}

// The datagrams the system dropped on the socket since it was made, when it can say.
inline std::optional<std::uint32_t> droppedSoFar(const UdpSocket& socket) {
    return socket.droppedSoFar();
}

}  // namespace accesscfg
