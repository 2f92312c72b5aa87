// The socket's system calls on POSIX systems; socket_calls.h adds those Winsock spells alike.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "signal_wait.h"
#include "socket_calls.h"
#include "socket_system.h"

namespace accesscfg {

namespace {

[[noreturn]] void throwErrno(const char* operation) {
    throw SocketError(errno, operation);
}

// The kernel may end a poll up to 0.1 % of its time-out late (0.5 % when niced): 4 ms on a 4000 ms
// wait. So a long wait asks for 1 % less, and the short one that finishes it has only the
// microseconds of the default timer slack. Nanoseconds, not poll()'s rounded-up milliseconds.
timespec pollTimeout(std::chrono::steady_clock::duration remaining) {
    using namespace std::chrono;
    if (remaining <= steady_clock::duration::zero()) return {0, 0};
    if (remaining > milliseconds(50)) remaining -= remaining / 100;
    const auto ns = duration_cast<nanoseconds>(remaining).count();
    return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

// A message of one buffer to or from `peer`, with room for one IP_PKTINFO.
struct Message {
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    iovec data;
    msghdr header{};

    Message(sockaddr_in& peer, void* bytes, std::size_t size) : data{bytes, size} {
        header.msg_name = &peer;
        header.msg_namelen = sizeof peer;
        header.msg_iov = &data;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
    }
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
};

}  // namespace

void startSockets() {}

void throwSocketError(const char* operation) {
    throwErrno(operation);
}

bool interruptedCall() {
    return errno == EINTR;
}

bool boundSocketHearsBroadcasts() {
    return false;
}

UdpSocket UdpSocket::create() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throwErrno("socket");
    return UdpSocket(fd);
}

void UdpSocket::close() noexcept {
    // The descriptor is gone after close() even when it reports EINTR, so it is never retried.
    if (fd_ >= 0) ::close(native(std::exchange(fd_, -1)));
}

void UdpSocket::reportUnreachable() {
    const int on = 1;
    if (::setsockopt(native(fd_), IPPROTO_IP, IP_RECVERR, &on, sizeof on) != 0)
        throwErrno("setsockopt(IP_RECVERR)");
}

// While an ICMP error is queued every poll reports the socket failed; each recvmsg takes one.
void UdpSocket::clearErrors() noexcept {
    std::uint8_t data[512];
    std::uint8_t control[512];
    for (int i = 0; i < 64; ++i) {
        iovec vector{data, sizeof data};
        msghdr message{};
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (::recvmsg(native(fd_), &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) return;
    }
}

bool UdpSocket::pinToCard(const std::string& name) {
#ifdef SO_BINDTODEVICE
    return ::setsockopt(native(fd_), SOL_SOCKET, SO_BINDTODEVICE, name.c_str(),
                        static_cast<socklen_t>(name.size())) == 0;
#else
    (void)name;
    return false;
#endif
}

void UdpSocket::sendFrom(std::span<const std::uint8_t> datagram, Ipv4Endpoint destination,
                         std::uint32_t source) {
    sockaddr_in address = toSockaddr(destination);
    Message message(address, const_cast<std::uint8_t*>(datagram.data()), datagram.size());
    // The source address of the datagram; interface 0 lets the route to the peer choose the card.
    in_pktinfo info{};
    info.ipi_spec_dst.s_addr = htonl(source);
    cmsghdr* c = CMSG_FIRSTHDR(&message.header);
    *c = {CMSG_LEN(sizeof info), IPPROTO_IP, IP_PKTINFO};
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
    ssize_t sent;
    do {
        sent = ::sendmsg(native(fd_), &message.header, 0);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) throwErrno("sendmsg");
    checkWhole("sendmsg", sent, datagram.size());
}

bool UdpSocket::waitReadable(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        const timespec timeout = pollTimeout(deadline - now);
        pollfd entry{native(fd_), POLLIN, 0};
        const int ready = ::ppoll(&entry, 1, &timeout, nullptr);
        if (ready < 0) {
            if (errno == EINTR) continue;
            throwErrno("poll");
        }
        if (ready == 0) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            continue;
        }
        if (entry.revents & POLLIN) return true;
        if (entry.revents & POLLNVAL) throw SocketError(EBADF, "poll: socket is not open");
        // POLLERR with nothing to read: a pending socket error, reported and cleared by getsockopt.
        int error = 0;
        socklen_t size = sizeof error;
        ::getsockopt(native(fd_), SOL_SOCKET, SO_ERROR, &error, &size);
        throw SocketError(error != 0 ? error : EIO, "poll");
    }
}

UdpSocket::Received UdpSocket::receiveFrom(std::span<std::uint8_t> buffer) {
    sockaddr_in source{};
    iovec vector{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_name = &source;
    message.msg_namelen = sizeof source;
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    ssize_t received;
    do {
        received = ::recvmsg(native(fd_), &message, 0);
    } while (received < 0 && errno == EINTR);
    if (received < 0) throwErrno("recvmsg");
    if (message.msg_flags & MSG_TRUNC)
        throw SocketError(EMSGSIZE,
                          "recvmsg: datagram longer than " + std::to_string(buffer.size()) + " bytes");
    return {static_cast<std::size_t>(received), fromSockaddr(source)};
}

std::optional<UdpSocket::Addressed> UdpSocket::receiveAddressed(std::span<std::uint8_t> buffer) {
    sockaddr_in source{};
    Message received(source, buffer.data(), buffer.size());
    msghdr& message = received.header;
    ssize_t size;
    do {
        size = ::recvmsg(native(fd_), &message, MSG_DONTWAIT);
    } while (size < 0 && errno == EINTR);
    if (size < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
        throwErrno("recvmsg");
    }
    Addressed out;
    out.size = static_cast<std::size_t>(size);
    out.source = fromSockaddr(source);
    out.truncated = (message.msg_flags & MSG_TRUNC) != 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
        in_pktinfo info;
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        out.destination = ntohl(info.ipi_addr.s_addr);
        out.local = ntohl(info.ipi_spec_dst.s_addr);
        out.card = static_cast<unsigned>(info.ipi_ifindex);
    }
    return out;
}

std::vector<bool> waitAnyReadable(std::span<UdpSocket* const> sockets,
                                  std::chrono::steady_clock::time_point deadline) {
    std::vector<pollfd> entries;
    for (const UdpSocket* socket : sockets) entries.push_back({native(socket->fd()), POLLIN, 0});
    // To the nanosecond: a reply due in a quarter of a millisecond is not held for a whole one.
    const auto left =
        std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration{});
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec timeout{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    const int ready = ::ppoll(entries.data(), entries.size(), &timeout, stopSignalWaitMask());
    std::vector<bool> readable(sockets.size(), false);
    if (ready < 0) {
        if (errno == EINTR) return readable;
        throwErrno("poll");
    }
    for (std::size_t i = 0; i < entries.size(); ++i)
        readable[i] = (entries[i].revents & (POLLIN | POLLERR)) != 0;
    return readable;
}

}  // namespace accesscfg
