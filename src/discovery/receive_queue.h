#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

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
// is one. Never fails: a smaller buffer is still a buffer.
ReceiveQueue prepareReceiveQueue(UdpSocket& socket, std::size_t bytes);

struct CountedDatagram {
    std::size_t size = 0;
    Ipv4Endpoint source;
    std::optional<std::uint32_t> dropped;  // the socket's drops so far, when the datagram carries it
};

// One datagram; nothing for one longer than the buffer (a stranger's, dropped). Throws SocketError.
std::optional<CountedDatagram> receiveCounted(UdpSocket& socket, std::span<std::uint8_t> buffer);

// The datagrams the system dropped on the socket since it was made, when it can say.
std::optional<std::uint32_t> droppedSoFar(const UdpSocket& socket);

}  // namespace accesscfg
