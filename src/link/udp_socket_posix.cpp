/*
 * Owns one IPv4 UDP descriptor and gives it options, sending and timed receiving, next to free
 * functions for host lookup and interface listing. Addresses and ports are in host byte order,
 * except inside a sockaddr_in. A caller creates the socket, sets options, binds, then alternates
 * sendTo, waitReadable and receiveFrom; the last blocks when no datagram is queued, so the wait
 * with its deadline comes first. A failed send, bind or receive throws SocketError with the errno
 * value, while the lookups report failure as an empty result.
 */
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <utility>

#include "local_address.h"
#include "udp_socket.h"

namespace accesscfg {

namespace {

// Reads errno at once, so it must directly follow the failed call: anything run in between could
// overwrite the value.
[[noreturn]] void throwErrno(const char* operation) {
    throw SocketError(errno, operation);
}

sockaddr_in toSockaddr(Ipv4Endpoint endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.port);
    address.sin_addr.s_addr = htonl(endpoint.address);
    return address;
}

Ipv4Endpoint fromSockaddr(const sockaddr_in& address) {
    return {ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

// The kernel may end a poll up to 0.1 % of its time-out late (0.5 % when niced): 4 ms on a 4000 ms
// wait. So a long wait asks for 1 % less, and the short one that finishes it has only the
// microseconds of the default timer slack. Nanoseconds, not poll()'s rounded-up milliseconds.
timespec pollTimeout(std::chrono::steady_clock::duration remaining) {
    using namespace std::chrono;
    // A passed deadline becomes a zero wait, which still sees a datagram that has already arrived;
    // ppoll rejects a negative time with EINVAL.
    if (remaining <= steady_clock::duration::zero()) return {0, 0};
    // With 4000 ms left this asks for 3960 ms; waitReadable then comes back with about 40 ms left,
    // which is under the limit and is asked for in full.
    if (remaining > milliseconds(50)) remaining -= remaining / 100;
    const auto ns = duration_cast<nanoseconds>(remaining).count();
    // Split because tv_nsec must stay below one second: 3,960,000,000 ns becomes 3 s and
    // 960,000,000 ns.
    return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

}  // namespace

UdpSocket UdpSocket::create() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throwErrno("socket");
    return UdpSocket(fd);
}

UdpSocket::~UdpSocket() {
    close();
}

// -1 marks an object without a descriptor, so the destructor of the moved-from one closes nothing.
UdpSocket::UdpSocket(UdpSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
    // Without this test a self-move would close the descriptor and leave the object empty. The old
    // descriptor is closed before the new one is taken over, or it would leak.
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void UdpSocket::close() noexcept {
    // The descriptor is gone after close() even when it reports EINTR, so it is never retried.
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

// With IP_RECVERR Linux also reports ICMP errors on an unconnected socket and queues the details,
// which clearErrors drains.
void UdpSocket::reportUnreachable() {
    const int on = 1;
    if (::setsockopt(fd_, IPPROTO_IP, IP_RECVERR, &on, sizeof on) != 0) throwErrno("setsockopt(IP_RECVERR)");
}

// While an ICMP error is queued every poll reports the socket failed; each recvmsg takes one.
void UdpSocket::clearErrors() noexcept {
    std::uint8_t data[512];
    std::uint8_t control[512];
    // The first failure, normally EAGAIN on an empty queue, ends the loop; the bound keeps a
    // steady stream of errors from holding the caller here.
    for (int i = 0; i < 64; ++i) {
        iovec vector{data, sizeof data};
        // Built anew each round, because recvmsg overwrites the control length and the flags.
        msghdr message{};
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        if (::recvmsg(fd_, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) return;
    }
}

void UdpSocket::setBroadcast(bool enabled) {
    const int value = enabled ? 1 : 0;
    if (::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &value, sizeof value) != 0)
        throwErrno("setsockopt(SO_BROADCAST)");
}

bool UdpSocket::pinToCard(const std::string& name) {
#ifdef SO_BINDTODEVICE
    // Failure, such as a missing privilege or an unknown card, is returned as false and not
    // thrown. An empty name has length 0, which on Linux lifts an existing binding.
    return ::setsockopt(fd_, SOL_SOCKET, SO_BINDTODEVICE, name.c_str(),
                        static_cast<socklen_t>(name.size())) == 0;
#else
    (void)name;
    return false;
#endif
}

bool UdpSocket::broadcast() const {
    int value = 0;
    socklen_t size = sizeof value;
    if (::getsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &value, &size) != 0)
        throwErrno("getsockopt(SO_BROADCAST)");
    return value != 0;
}

// Port 0 lets the kernel pick a free port, which localEndpoint then tells.
void UdpSocket::bind(Ipv4Endpoint local) {
    const sockaddr_in address = toSockaddr(local);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) throwErrno("bind");
}

Ipv4Endpoint UdpSocket::localEndpoint() const {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) throwErrno("getsockname");
    return fromSockaddr(address);
}

void UdpSocket::sendTo(std::span<const std::uint8_t> datagram, Ipv4Endpoint destination) {
    const sockaddr_in address = toSockaddr(destination);
    ssize_t sent;
    do {
        sent = ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                        sizeof address);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) throwErrno("sendto");
    if (static_cast<std::size_t>(sent) != datagram.size())
        throw SocketError(EMSGSIZE, "sendto: sent " + std::to_string(sent) + " of " +
                                        std::to_string(datagram.size()) + " bytes");
}

// The deadline is a point in time, so a signal or an early wake-up only leads to another round
// with what is left and never lengthens the wait.
bool UdpSocket::waitReadable(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        const timespec timeout = pollTimeout(deadline - now);
        pollfd entry{static_cast<int>(fd_), POLLIN, 0};
        const int ready = ::ppoll(&entry, 1, &timeout, nullptr);
        if (ready < 0) {
            if (errno == EINTR) continue;
            throwErrno("poll");
        }
        if (ready == 0) {
            // A time-out alone proves nothing, as pollTimeout asks for less than the full time on
            // long waits; the clock decides.
            if (std::chrono::steady_clock::now() >= deadline) return false;
            continue;
        }
        // Tested before the error flags, so a datagram that is already there is delivered even
        // while an error is pending.
        if (entry.revents & POLLIN) return true;
        if (entry.revents & POLLNVAL) throw SocketError(EBADF, "poll: socket is not open");
        // POLLERR with nothing to read: a pending socket error, reported and cleared by getsockopt.
        int error = 0;
        socklen_t size = sizeof error;
        ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size);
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
        received = ::recvmsg(fd_, &message, 0);
    } while (received < 0 && errno == EINTR);
    if (received < 0) throwErrno("recvmsg");
    // The rest of a datagram that is too long is discarded by the kernel and the datagram itself
    // is consumed, so a second call with a larger buffer gets the next one.
    if (message.msg_flags & MSG_TRUNC)
        throw SocketError(EMSGSIZE,
                          "recvmsg: datagram longer than " + std::to_string(buffer.size()) + " bytes");
    return {static_cast<std::size_t>(received), fromSockaddr(source)};
}

// Waits once and returns one flag per socket, in the order given. All flags are false after a
// time-out and also after a signal, so the caller has to check its deadline itself.
std::vector<bool> waitAnyReadable(std::span<UdpSocket* const> sockets,
                                  std::chrono::steady_clock::time_point deadline) {
    std::vector<pollfd> entries;
    for (const UdpSocket* socket : sockets) entries.push_back({static_cast<int>(socket->fd()), POLLIN, 0});
    // Rounded up: 0.3 ms left becomes 1 ms. Rounded down it would be 0, and a caller looping until
    // its deadline would spin.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // poll takes a negative time-out as "wait forever", so a passed deadline is raised to 0.
    const int ready =
        ::poll(entries.data(), entries.size(), static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    std::vector<bool> readable(sockets.size(), false);
    if (ready < 0) {
        if (errno == EINTR) return readable;
        throwErrno("poll");
    }
    // A socket with a pending error counts as readable, so that the receive that follows brings
    // the error out.
    for (std::size_t i = 0; i < entries.size(); ++i)
        readable[i] = (entries[i].revents & (POLLIN | POLLERR)) != 0;
    return readable;
}

std::optional<std::uint32_t> resolveIpv4(const std::string& host) {
    if (const auto numeric = parseDottedQuad(host)) return numeric;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing each address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return std::nullopt;
    // Frees the list on every return below.
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, &freeaddrinfo);
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || entry->ai_addr == nullptr) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        return ntohl(in->sin_addr.s_addr);
    }
    return std::nullopt;
}

std::optional<std::string> systemHostName() {
    std::array<char, 256> name{};
    // One byte less than the array, whose last zero then ends the text even if a long name is cut
    // without a terminator.
    if (::gethostname(name.data(), name.size() - 1) != 0) return std::nullopt;
    return std::string(name.data());
}

std::vector<std::uint32_t> interfaceAddresses() {
    std::vector<std::uint32_t> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return addresses;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // getifaddrs gives a null address for some interfaces, so that is tested before the
        // family. A card with two IPv4 addresses has two entries and yields both; loopback is
        // listed too.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP))
            continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        addresses.push_back(ntohl(address->sin_addr.s_addr));
    }
    ::freeifaddrs(list);
    return addresses;
}

}  // namespace accesscfg
