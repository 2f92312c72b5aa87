#include "udp_server.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "conversions.h"
#include "frame.h"

namespace accesscfg::sim {

namespace {

std::system_error socketError(const std::string& what) {
    return std::system_error(errno, std::generic_category(), what);
}

sockaddr_in socketAddress(std::uint32_t address, std::uint16_t port) {
    sockaddr_in out{};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    out.sin_addr.s_addr = htonl(address);
    return out;
}

std::string text(const sockaddr_in& endpoint) {
    return formatEndpoint({ntohl(endpoint.sin_addr.s_addr), ntohs(endpoint.sin_port)});
}

// A UDP socket with IP_PKTINFO, bound to `local`; throws with "cannot bind ADDR:PORT".
int openSocket(const sockaddr_in& local, bool reuseAddress) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw socketError("socket");
    const int on = 1;
    if (::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0 ||
        (reuseAddress && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)) {
        const auto error = socketError("socket options");
        ::close(fd);
        throw error;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        const auto error = socketError("cannot bind " + text(local));
        ::close(fd);
        throw error;
    }
    return fd;
}

// The directed broadcast addresses of the interfaces, beside 255.255.255.255; host order.
std::vector<std::uint32_t> broadcastAddresses() {
    std::vector<std::uint32_t> out{kIpv4Broadcast};
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && (i->ifa_flags & IFF_BROADCAST) &&
            i->ifa_broadaddr) {
            out.push_back(ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_broadaddr)->sin_addr.s_addr));
        }
    }
    ::freeifaddrs(list);
    return out;
}

// The interface that holds `address`, or whose subnet does (127.0.0.2 on lo); 0 when none does.
unsigned interfaceOf(std::uint32_t address) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return 0;
    unsigned exact = 0, subnet = 0;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_netmask) continue;
        const std::uint32_t own = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        const std::uint32_t mask =
            ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
        if (own == address && !exact) exact = ::if_nametoindex(i->ifa_name);
        if (((own ^ address) & mask) == 0 && !subnet) subnet = ::if_nametoindex(i->ifa_name);
    }
    ::freeifaddrs(list);
    return exact ? exact : subnet;
}

}  // namespace

// What one receive took: the datagram and where it came from and went to.
struct UdpServer::Received {
    std::array<std::uint8_t, 8192> buffer;  // larger than any frame: an oversized one is refused
    std::size_t size = 0;
    sockaddr_in peer{};
    std::uint32_t destination = 0, local = 0;  // host order
    unsigned interface = 0;
};

UdpServer::UdpServer(const SimOptions& options, LineOutput& out, LineOutput& err)
    : verbose_(options.verbose), out_(out), err_(err) {
    const std::uint32_t bindAddress = options.devices == 1 ? hostOrder(options.bind) : kIpv4Any;
    sockaddr_in local = socketAddress(bindAddress, options.port);
    fd_ = openSocket(local, false);
    socklen_t length = sizeof local;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
    bound_ = ntohl(local.sin_addr.s_addr);
    const std::uint16_t port = ntohs(local.sin_port);
    if (bound_ != kIpv4Any && bound_ != kIpv4Broadcast) openBroadcastSocket(port, bound_);
    if (options.faults.replyPort != 0) openReplySocket(options.faults.replyPort);

    SimOptions actual = options;
    actual.port = port;  // the records carry the port the devices listen on
    responder_.emplace(actual, broadcastAddresses());
    for (std::size_t k = 0; k < responder_->deviceCount(); ++k)
        out_.line("listening on " + formatEndpoint({responder_->deviceAddress(k), port}));
    if (options.bind == kWildcard)
        err_.line(
            "accesscfg-sim: bound to 0.0.0.0: anyone who reaches this PC's networks can read and change "
            "the device");
}

UdpServer::~UdpServer() {
    ::close(fd_);
    if (broadcastFd_ >= 0) ::close(broadcastFd_);
    if (replyFd_ >= 0) ::close(replyFd_);
}

// --reply-port: replies leave from another port of the same address.
void UdpServer::openReplySocket(std::uint16_t port) {
    try {
        replyFd_ = openSocket(socketAddress(bound_, port), false);
    } catch (...) {
        ::close(fd_);
        if (broadcastFd_ >= 0) ::close(broadcastFd_);
        throw;
    }
}

void UdpServer::openBroadcastSocket(std::uint16_t port, std::uint32_t deviceAddress) {
    try {
        broadcastFd_ = openSocket(socketAddress(kIpv4Broadcast, port), true);
    } catch (...) {
        ::close(fd_);
        throw;
    }
    broadcastInterface_ = interfaceOf(deviceAddress);
}

void UdpServer::run(const sigset_t& waitMask, const volatile std::sig_atomic_t& stop) {
    while (!stop) {
        timespec timeout{};
        timespec* wait = nullptr;
        if (const auto due = responder_->nextDue()) {
            const auto left = std::max(*due - Clock::now(), Clock::duration::zero());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timeout = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
            wait = &timeout;
        }
        std::array<pollfd, 2> sockets{pollfd{fd_, POLLIN, 0}, pollfd{broadcastFd_, POLLIN, 0}};
        const int ready = ::ppoll(sockets.data(), broadcastFd_ >= 0 ? 2 : 1, wait, &waitMask);
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw socketError("poll");
        }
        sendDue();
        // Requests queued together are taken without a wait between them; the batch is bounded so
        // that a stop request is not held up for long.
        for (const pollfd& socket : sockets) {
            if (socket.fd < 0 || !(socket.revents & POLLIN)) continue;
            for (int taken = 0; taken < kReceiveBatch && receiveOne(socket.fd); ++taken) {
            }
        }
    }
    for (const std::string& line : closingLines(responder_->queueDrops(), out_.dropped())) err_.line(line);
}

bool UdpServer::receiveOne(int fd) {
    Received r;
    iovec data{r.buffer.data(), r.buffer.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr message{};
    message.msg_name = &r.peer;
    message.msg_namelen = sizeof r.peer;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t size = ::recvmsg(fd, &message, MSG_DONTWAIT);
    if (size < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            err_.line(std::string("accesscfg-sim: receive: ") + std::strerror(errno));
        return false;
    }
    r.size = static_cast<std::size_t>(size);
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            r.destination = ntohl(info.ipi_addr.s_addr);
            r.local = ntohl(info.ipi_spec_dst.s_addr);
            r.interface = static_cast<unsigned>(info.ipi_ifindex);
        }
    }
    const std::span<const std::uint8_t> request(r.buffer.data(), r.size);
    // Only the verbose lines name the route; formatting it for every datagram costs the flood.
    const std::string route =
        verbose_ ? text(r.peer) + " -> " + formatDottedQuad(r.destination) : std::string();
    if (fd == broadcastFd_ && broadcastInterface_ != 0 && r.interface != broadcastInterface_) {
        if (verbose_)
            out_.line(route + " request " + hexBytes(request) + " ignored: a broadcast on another network");
        return true;
    }
    const Ipv4Endpoint peer{ntohl(r.peer.sin_addr.s_addr), ntohs(r.peer.sin_port)};
    const Taken taken = responder_->take(request, peer, r.destination, r.local, Clock::now());
    if (verbose_) report(taken, request, route);
    sendDue();
    return true;
}

void UdpServer::report(const Taken& taken, std::span<const std::uint8_t> request, const std::string& route) {
    for (const std::string& line : reportLines(taken, request, route, responder_->delay())) out_.line(line);
}

void UdpServer::sendDue() {
    const auto now = Clock::now();
    while (const auto reply = responder_->popDue(now)) send(*reply);
}

void UdpServer::send(const Pending& reply) {
    iovec data{const_cast<std::uint8_t*>(reply.frame.data()), reply.frame.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    sockaddr_in peer = socketAddress(reply.peer.address, reply.peer.port);
    msghdr message{};
    message.msg_name = &peer;
    message.msg_namelen = sizeof peer;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    // A socket bound to the device's address sends from it already; only a reply from another
    // address than the bound one needs IP_PKTINFO, which costs the kernel an address lookup.
    if (reply.from != bound_) {
        // The source address of the reply; interface 0 lets the route to the peer choose it.
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_spec_dst.s_addr = htonl(reply.from);
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
    }
    for (int copy = 0; copy < reply.copies; ++copy) {
        if (::sendmsg(replyFd_ >= 0 ? replyFd_ : fd_, &message, 0) < 0) {
            err_.line("accesscfg-sim: send to " + text(peer) + ": " + std::strerror(errno));
            return;
        }
    }
}

}  // namespace accesscfg::sim
