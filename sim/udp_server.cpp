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
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <system_error>

#include "commands.h"
#include "conversions.h"
#include "frame.h"

namespace accesscfg::sim {

namespace {

std::system_error socketError(const std::string& what) {
    return std::system_error(errno, std::generic_category(), what);
}

in_addr toInAddr(const Ipv4& a) {
    in_addr out{};
    std::memcpy(&out.s_addr, a.data(), 4);  // both in network order
    return out;
}

std::string text(in_addr address) {
    char buffer[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, buffer, sizeof buffer);
    return buffer;
}

std::string text(const sockaddr_in& endpoint) {
    return text(endpoint.sin_addr) + ':' + std::to_string(ntohs(endpoint.sin_port));
}

// The directed broadcast addresses of the interfaces, beside 255.255.255.255.
std::vector<in_addr_t> broadcastAddresses() {
    std::vector<in_addr_t> out{htonl(INADDR_BROADCAST)};
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && (i->ifa_flags & IFF_BROADCAST) &&
            i->ifa_broadaddr) {
            out.push_back(reinterpret_cast<const sockaddr_in*>(i->ifa_broadaddr)->sin_addr.s_addr);
        }
    }
    freeifaddrs(list);
    return out;
}

}  // namespace

UdpServer::UdpServer(const SimOptions& options, std::ostream& out)
    : faults_(options.faults), verbose_(options.verbose), out_(out) {
    for (unsigned k = 0; k < options.devices; ++k) {
        devices_.push_back({SimDevice(startSettings(options, k)), toInAddr(deviceAddress(options, k))});
    }
    if (options.secondDevice) second_.emplace(secondDeviceSettings(options));
    broadcasts_ = broadcastAddresses();

    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw socketError("socket");
    const int on = 1;
    if (::setsockopt(fd_, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0) {
        const auto error = socketError("IP_PKTINFO");
        ::close(fd_);
        throw error;
    }

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(options.port);
    local.sin_addr = devices_.size() == 1 ? devices_[0].address : in_addr{htonl(INADDR_ANY)};
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        const auto error = socketError("cannot bind " + text(local));
        ::close(fd_);
        throw error;
    }
    socklen_t length = sizeof local;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
    bound_ = local.sin_addr;
    for (const Device& device : devices_) {
        out_ << "listening on " << text(device.address) << ':' << ntohs(local.sin_port) << std::endl;
    }
}

UdpServer::~UdpServer() {
    ::close(fd_);
}

void UdpServer::run(const sigset_t& waitMask, const volatile std::sig_atomic_t& stop) {
    while (!stop) {
        timespec timeout{};
        timespec* wait = nullptr;
        if (!pending_.empty()) {
            const auto left = std::max(pending_.front().due - std::chrono::steady_clock::now(),
                                       std::chrono::steady_clock::duration::zero());
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timeout = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
            wait = &timeout;
        }
        pollfd socket{fd_, POLLIN, 0};
        const int ready = ::ppoll(&socket, 1, wait, &waitMask);
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw socketError("poll");
        }
        sendDue();
        // Requests queued together are taken without a wait between them; the batch is bounded so
        // that a stop request is not held up for long.
        if (ready > 0 && (socket.revents & POLLIN)) {
            for (int taken = 0; taken < kReceiveBatch && receiveOne(); ++taken) {
            }
        }
    }
}

bool UdpServer::receiveOne() {
    // Larger than any frame, so that an oversized datagram arrives oversized and is refused.
    std::array<std::uint8_t, 8192> buffer;
    iovec data{buffer.data(), buffer.size()};
    sockaddr_in peer{};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr message{};
    message.msg_name = &peer;
    message.msg_namelen = sizeof peer;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t size = ::recvmsg(fd_, &message, MSG_DONTWAIT);
    if (size < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            std::cerr << "accesscfg-sim: receive: " << std::strerror(errno) << std::endl;
        return false;
    }

    in_addr destination{htonl(INADDR_ANY)}, local{htonl(INADDR_ANY)};
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            destination = info.ipi_addr;
            local = info.ipi_spec_dst;
        }
    }
    const std::span<const std::uint8_t> request(buffer.data(), static_cast<std::size_t>(size));
    // Only the verbose lines name the route; formatting it for every datagram costs the flood.
    const std::string route = verbose_ ? text(peer) + " -> " + text(destination) : std::string();

    if (!isValidRequest(request)) {
        if (verbose_)
            out_ << route << " request " << hexBytes(request) << " ignored: no valid request" << std::endl;
        return true;
    }

    // The device on the wildcard takes everything; otherwise a device its own address, and
    // every device a broadcast.
    std::vector<std::size_t> targets;
    const bool wildcard = devices_.size() == 1 && devices_[0].address.s_addr == htonl(INADDR_ANY);
    for (std::size_t k = 0; k < devices_.size(); ++k) {
        if (wildcard || devices_[k].address.s_addr == destination.s_addr) targets.push_back(k);
    }
    if (targets.empty() && isBroadcast(destination)) {
        for (std::size_t k = 0; k < devices_.size(); ++k) targets.push_back(k);
    }
    if (targets.empty()) {
        if (verbose_)
            out_ << route << " request " << hexBytes(request) << " ignored: no device there" << std::endl;
        return true;
    }

    if (faults_.dropRequest()) {
        if (verbose_) out_ << route << " request " << hexBytes(request) << " dropped" << std::endl;
        return true;
    }
    for (std::size_t k : targets) {
        answer(devices_[k].sim, k, request, peer, wildcard ? local : devices_[k].address, route);
    }
    if (second_ && request[frame::kCommand] == static_cast<std::uint8_t>(Command::ReadNetworkSetting)) {
        answer(*second_, devices_.size(), request, peer, wildcard ? local : devices_[0].address, route);
    }
    sendDue();
    return true;
}

void UdpServer::answer(SimDevice& device, std::size_t index, std::span<const std::uint8_t> request,
                       const sockaddr_in& peer, in_addr from, std::string_view route) {
    auto reply = device.handle(request);
    if (!reply) return;
    ShapedReply shaped = faults_.shapeReply(std::move(*reply));
    if (verbose_) {
        out_ << route << " device " << index + 1 << " request " << hexBytes(request) << " reply "
             << hexBytes(shaped.frame);
        if (faults_.delay().count() > 0) out_ << " (in " << faults_.delay().count() << " ms)";
        if (shaped.corrupted) out_ << " (bad checksum)";
        if (shaped.copies > 1) out_ << " (twice)";
        out_ << std::endl;
    }
    pending_.push_back({std::chrono::steady_clock::now() + faults_.delay(), peer, from,
                        std::move(shaped.frame), shaped.copies});
}

void UdpServer::sendDue() {
    const auto now = std::chrono::steady_clock::now();
    while (!pending_.empty() && pending_.front().due <= now) {
        send(pending_.front());
        pending_.pop_front();
    }
}

void UdpServer::send(const Pending& reply) {
    iovec data{const_cast<std::uint8_t*>(reply.frame.data()), reply.frame.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    sockaddr_in peer = reply.peer;
    msghdr message{};
    message.msg_name = &peer;
    message.msg_namelen = sizeof peer;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    // A socket bound to the device's address sends from it already; only a reply from another
    // address than the bound one needs IP_PKTINFO, which costs the kernel an address lookup.
    if (reply.from.s_addr != bound_.s_addr) {
        // The source address of the reply; interface 0 lets the route to the peer choose it.
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = IPPROTO_IP;
        c->cmsg_type = IP_PKTINFO;
        c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_spec_dst = reply.from;
        std::memcpy(CMSG_DATA(c), &info, sizeof info);
    }
    for (int copy = 0; copy < reply.copies; ++copy) {
        if (::sendmsg(fd_, &message, 0) < 0) {
            std::cerr << "accesscfg-sim: send to " << text(reply.peer) << ": " << std::strerror(errno)
                      << std::endl;
            return;
        }
    }
}

bool UdpServer::isBroadcast(in_addr destination) const {
    return std::find(broadcasts_.begin(), broadcasts_.end(), destination.s_addr) != broadcasts_.end();
}

}  // namespace accesscfg::sim
