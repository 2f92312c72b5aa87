#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace accesscfg::bench {

// A UDP socket bound to 127.0.0.1 on a port the system picks. It sends to 127.0.0.1 only: the
// destination is a port, never an address, so no benchmark datagram can leave the machine.
class LoopbackSocket {
  public:
    LoopbackSocket();
    ~LoopbackSocket();
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    int fd() const { return fd_; }
    std::uint16_t port() const { return port_; }

    // One datagram to 127.0.0.1:port; throws on an error or a partial send.
    void sendTo(std::uint16_t port, std::span<const std::uint8_t> datagram);
    // Waits for a datagram; false when the time runs out first.
    bool waitReadable(std::chrono::milliseconds timeout);
    // One datagram without waiting; nothing when none is queued.
    std::optional<std::size_t> tryReceive(std::span<std::uint8_t> buffer);

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace accesscfg::bench
