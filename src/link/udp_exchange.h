#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "exchange_watcher.h"
#include "udp_socket.h"

namespace accesscfg {

// Room for any UDP datagram over IPv4, so that every datagram is read whole.
inline constexpr std::size_t kLargestDatagram = 65536;

// One received datagram: who sent it, and all its bytes.
struct Datagram {
    Ipv4Endpoint source;
    std::vector<std::uint8_t> bytes;
};

using AcceptDatagram = std::function<bool(const Datagram&)>;

// What a failed wait (a socket error reported while waiting, such as an ICMP port unreachable the
// socket was asked to report) does: end the wait like the deadline, or throw its SocketError.
enum class FailedWait { EndsTheWait, Throws };

// Receives until a datagram passes `accept` or `deadline` passes, and returns that datagram
// (nothing at the deadline). A refused datagram is dropped and the wait goes on to the same
// deadline, so strangers cannot stretch it. Receive failures throw SocketError, and so may
// `accept`. A deadline already past takes what is queued and nothing more.
std::optional<Datagram> awaitDatagram(UdpSocket& socket, std::chrono::steady_clock::time_point deadline,
                                      const AcceptDatagram& accept, FailedWait failedWait,
                                      ExchangeWatcher* watcher = nullptr);

// The one request/reply exchange of the tools. Sends `request` to `to`, then receives until a
// datagram passes `accept` or `deadline` passes, and returns that datagram (nothing at the
// deadline). A datagram that `accept` refuses is dropped and the wait goes on to the same
// deadline, so strangers cannot stretch it; `accept` is also where a caller traces what it drops.
// Send and receive failures throw SocketError, and so may `accept`; a failed wait ends the
// exchange like the deadline unless `failedWait` says it throws. A watcher, if given, hears of each
// step (exchange_watcher.h).
std::optional<Datagram> exchange(UdpSocket& socket, Ipv4Endpoint to, std::span<const std::uint8_t> request,
                                 std::chrono::steady_clock::time_point deadline, const AcceptDatagram& accept,
                                 ExchangeWatcher* watcher = nullptr,
                                 FailedWait failedWait = FailedWait::EndsTheWait);

// The source filter of a unicast exchange: only what comes from this address.
AcceptDatagram fromAddress(std::uint32_t address);
// Any sender, as for a broadcast.
AcceptDatagram fromAnyone();

}  // namespace accesscfg
