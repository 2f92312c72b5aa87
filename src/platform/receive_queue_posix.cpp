// Linux counts the datagrams a full receive buffer dropped (SO_RXQ_OVFL on each datagram,
// SO_MEMINFO on demand), and lets a privileged program ask past the system's cap.
#include <arpa/inet.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "receive_queue.h"
#include "socket_system.h"

namespace accesscfg {

ReceiveQueue UdpSocket::prepareReceiveQueue(std::size_t bytes) {
    ReceiveQueue queue;
    queue.asked = bytes;
    const int fd = static_cast<int>(fd_);
    const int wanted = static_cast<int>(bytes);
    askReceiveBuffer(fd_, bytes);
    // net.core.rmem_max caps SO_RCVBUF (212992 bytes out of the box). A privileged program may go
    // past it; a few megabytes for the seconds discovery lasts cost the machine nothing.
    // Linux reports twice what it counts against the asked size.
    if (receiveBufferOf(fd_) < 2 * bytes)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &wanted, sizeof wanted);
    queue.granted = receiveBufferOf(fd_);
    const int on = 1;
    queue.countsDrops = ::setsockopt(fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on) == 0;
    return queue;
}

std::optional<CountedDatagram> UdpSocket::receiveCounted(std::span<std::uint8_t> buffer) {
    sockaddr_in from{};
    iovec vector{buffer.data(), buffer.size()};
    alignas(cmsghdr) std::array<std::uint8_t, CMSG_SPACE(sizeof(std::uint32_t))> control{};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    ssize_t size;
    do {
        size = ::recvmsg(static_cast<int>(fd_), &message, MSG_DONTWAIT);
    } while (size < 0 && errno == EINTR);
    if (size < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::nullopt;
    if (size < 0) throw SocketError(errno, "recvmsg");
    CountedDatagram out{static_cast<std::size_t>(size), fromSockaddr(from), std::nullopt,
                        (message.msg_flags & MSG_TRUNC) != 0};
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
            std::uint32_t count = 0;
            std::memcpy(&count, CMSG_DATA(c), sizeof count);
            out.dropped = count;
        }
    return out;
}

std::optional<std::uint32_t> UdpSocket::droppedSoFar() const {
    std::array<std::uint32_t, SK_MEMINFO_VARS> info{};
    socklen_t size = sizeof info;
    if (::getsockopt(static_cast<int>(fd_), SOL_SOCKET, SO_MEMINFO, info.data(), &size) != 0 ||
        size < sizeof(std::uint32_t) * (SK_MEMINFO_DROPS + 1))
        return std::nullopt;
    return info[SK_MEMINFO_DROPS];
}

}  // namespace accesscfg
