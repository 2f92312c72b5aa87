/*
 * Opens a UDP socket on the loopback interface and moves datagrams through it. The constructor
 * binds it and records the assigned port; a caller then pairs sendTo with waitReadable and
 * tryReceive, so waiting happens in poll and the receive itself doesn't block. Failed system calls
 * become exceptions that carry errno.
 */
#include "loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace accesscfg::bench {

namespace {

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Reads errno at the moment of the call, so nothing that can change errno may run between the
// failure and this.
std::system_error systemError(const char* what) {
    return std::system_error(errno, std::generic_category(), what);
}

}  // namespace

LoopbackSocket::LoopbackSocket() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw systemError("socket");
    sockaddr_in local = loopback(0);
    socklen_t size = sizeof local;
    // Binding to port 0 lets the kernel choose; getsockname then overwrites local with the port it
    // chose.
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
        // Captured before close, which may change errno. The destructor doesn't run when a
        // constructor throws, so the descriptor is closed here.
        const auto error = systemError("bind 127.0.0.1:0");
        ::close(fd_);
        throw error;
    }
    port_ = ntohs(local.sin_port);
}

LoopbackSocket::~LoopbackSocket() {
    ::close(fd_);
}

void LoopbackSocket::sendTo(std::uint16_t port, std::span<const std::uint8_t> datagram) {
    const sockaddr_in to = loopback(port);
    const ssize_t sent =
        ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (sent < 0) throw systemError("sendto 127.0.0.1");
    if (static_cast<std::size_t>(sent) != datagram.size()) throw std::runtime_error("partial send");
}

bool LoopbackSocket::waitReadable(std::chrono::milliseconds timeout) {
    pollfd entry{fd_, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
    // An interrupted poll returns false, just like a timeout.
    if (ready < 0 && errno != EINTR) throw systemError("poll");
    return ready > 0;
}

std::optional<std::size_t> LoopbackSocket::tryReceive(std::span<std::uint8_t> buffer) {
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return std::nullopt;
        throw systemError("recv");
    }
    // An empty datagram gives 0, which differs from nullopt for an empty queue.
    return static_cast<std::size_t>(n);
}

}  // namespace accesscfg::bench
