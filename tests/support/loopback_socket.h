#pragma once

// The one raw UDP socket of the tests and benchmarks: plain POSIX, written without the link library
// so that the link is tested against something it did not build. It sends to 127.0.0.0/8 only,
// unless a test in a network namespace of its own lifts that with allowAnyDestination().

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace accesscfg::testing {

// One datagram received, and who sent it as "ADDR:PORT".
struct Datagram {
    std::vector<std::uint8_t> bytes;
    std::string from;
};

class LoopbackSocket {
  public:
    // Binds to address:port (port 0 = the system's choice), e.g. "127.0.0.1" or "127.0.0.2"; the
    // wildcard "0.0.0.0" only inside a test's own network namespace.
    explicit LoopbackSocket(const char* address = "127.0.0.1", std::uint16_t port = 0) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) fail("socket");
        sockaddr_in local = endpoint(address, port);
        socklen_t size = sizeof local;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
            const int error = errno;
            ::close(fd_);
            throw std::system_error(error, std::generic_category(), std::string("bind ") + address);
        }
        port_ = ntohs(local.sin_port);
    }
    ~LoopbackSocket() { ::close(fd_); }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    int fd() const { return fd_; }
    std::uint16_t port() const { return port_; }

    // Any destination and the broadcast: only in a network namespace the test made itself.
    void allowAnyDestination() {
        anyDestination_ = true;
        const int on = 1;
        if (::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
            fail("setsockopt(SO_BROADCAST)");
    }

    // One datagram to 127.0.0.1:port.
    void sendTo(std::uint16_t port, const std::vector<std::uint8_t>& datagram) const {
        sendTo(endpoint("127.0.0.1", port), datagram);
    }
    // One datagram to address:port.
    void sendTo(const char* address, std::uint16_t port, const std::vector<std::uint8_t>& datagram) const {
        sendTo(endpoint(address, port), datagram);
    }
    void sendTo(const sockaddr_in& to, const std::vector<std::uint8_t>& datagram) const {
        if (!anyDestination_ && (ntohl(to.sin_addr.s_addr) >> 24) != 127)
            throw std::logic_error("refusing to send outside 127.0.0.0/8 from the test socket");
        const ssize_t sent = ::sendto(fd_, datagram.data(), datagram.size(), 0,
                                      reinterpret_cast<const sockaddr*>(&to), sizeof to);
        if (sent < 0) fail("sendto");
        if (static_cast<std::size_t>(sent) != datagram.size()) throw std::runtime_error("partial send");
    }

    // Waits for a datagram; false when the time runs out first.
    bool waitReadable(std::chrono::milliseconds timeout) const {
        pollfd entry{fd_, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
        if (ready < 0 && errno != EINTR) fail("poll");
        return ready > 0;
    }
    // One datagram without waiting; nothing when none is queued.
    std::optional<std::size_t> tryReceive(std::span<std::uint8_t> buffer) const {
        const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return std::nullopt;
            fail("recv");
        }
        return static_cast<std::size_t>(n);
    }
    // One datagram and its sender, or nothing when the time runs out first.
    std::optional<Datagram> receive(
        std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const {
        if (!waitReadable(timeout)) return std::nullopt;
        std::vector<std::uint8_t> buffer(65536);
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n =
            ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0) return std::nullopt;
        buffer.resize(static_cast<std::size_t>(n));
        char address[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
        return Datagram{buffer, std::string(address) + ':' + std::to_string(ntohs(from.sin_port))};
    }

    static sockaddr_in endpoint(const char* address, std::uint16_t port) {
        sockaddr_in out{};
        out.sin_family = AF_INET;
        out.sin_port = htons(port);
        if (::inet_pton(AF_INET, address, &out.sin_addr) != 1) throw std::invalid_argument(address);
        return out;
    }

  private:
    [[noreturn]] static void fail(const char* what) {
        throw std::system_error(errno, std::generic_category(), what);
    }

    int fd_ = -1;
    std::uint16_t port_ = 0;
    bool anyDestination_ = false;
};

}  // namespace accesscfg::testing
