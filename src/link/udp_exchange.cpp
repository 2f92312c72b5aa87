/*
 * Runs a request/reply exchange over a UDP socket: one send, then a receive loop that ends with an
 * accepted datagram, the deadline or an error. The deadline is a fixed point in time, so refused
 * datagrams and time spent in watcher calls use up the same wait.
 */
#include "udp_exchange.h"

#include <algorithm>
#include <memory>

namespace accesscfg {

namespace {

// Without a watcher one wait to the deadline; with one, slices that tell it the time left.
bool waitReadable(UdpSocket& socket, std::chrono::steady_clock::time_point deadline,
                  ExchangeWatcher* watcher) {
    if (!watcher) return socket.waitReadable(deadline);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        // Even with the time used up the socket is asked once more, so a datagram already queued
        // is still taken.
        if (now >= deadline) return socket.waitReadable(deadline);
        // Rounded up, so that 0.4 ms left is told as 1 ms and not as 0.
        watcher->waiting(std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
        // The clock is read again because the watcher call may have taken time. With 250 ms left,
        // the slices are about 100, 100 and 50 ms.
        const auto slice =
            std::min(deadline, std::chrono::steady_clock::now() + ExchangeWatcher::kWatchInterval);
        if (socket.waitReadable(slice)) return true;
    }
}

}  // namespace

std::optional<Datagram> awaitDatagram(UdpSocket& socket, std::chrono::steady_clock::time_point deadline,
                                      const AcceptDatagram& accept, FailedWait failedWait,
                                      ExchangeWatcher* watcher) {
    // Not zeroed: only the bytes a receive wrote are ever read.
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(kLargestDatagram);
    const std::span<std::uint8_t> room(buffer.get(), kLargestDatagram);
    for (;;) {
        bool readable = false;
        try {
            readable = waitReadable(socket, deadline, watcher);
        } catch (const SocketError&) {
            // Otherwise readable stays false and the failure ends like the deadline, timedOut()
            // included.
            if (failedWait == FailedWait::Throws) throw;
        }
        if (!readable) {
            if (watcher) watcher->timedOut();
            return std::nullopt;
        }
        const UdpSocket::Received received = socket.receiveFrom(room);
        // Copies just the received bytes, since the buffer is reused in the next round and freed
        // on return.
        Datagram datagram{received.source,
                          {room.begin(), room.begin() + static_cast<std::ptrdiff_t>(received.size)}};
        // Runs before the watcher is told, which needs the verdict; if accept throws, the watcher
        // does not hear of this datagram.
        const bool taken = accept(datagram);
        if (watcher) watcher->received(datagram.bytes, datagram.source, taken);
        if (taken) return datagram;
    }
}

std::optional<Datagram> exchange(UdpSocket& socket, Ipv4Endpoint to, std::span<const std::uint8_t> request,
                                 std::chrono::steady_clock::time_point deadline, const AcceptDatagram& accept,
                                 ExchangeWatcher* watcher, FailedWait failedWait) {
    socket.sendTo(request, to);
    if (watcher) watcher->sent(request, to);
    return awaitDatagram(socket, deadline, accept, failedWait, watcher);
}

AcceptDatagram fromAddress(std::uint32_t address) {
    // The source port is not compared, so a reply from another port of that address passes.
    return [address](const Datagram& datagram) { return datagram.source.address == address; };
}

AcceptDatagram fromAnyone() {
    return [](const Datagram&) { return true; };
}

}  // namespace accesscfg
