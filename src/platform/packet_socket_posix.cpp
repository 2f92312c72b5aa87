// Packet sockets on Linux: AF_PACKET datagram sockets of IPv4 frames on one card, the kernel adding
// or stripping the Ethernet header and telling the peer's address in sockaddr_ll.
#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "packet_socket.h"
#include "udp_socket.h"

namespace accesscfg {

namespace {

using Failure = OpenedPacketSocket::Failure;

// A packet socket of `protocol` on the card, set up by `prepare(fd, index)` (false: failed, errno
// says why).
template <typename Prepare>
OpenedPacketSocket open(const std::string& card, int protocol, Prepare prepare) {
    const unsigned index = ::if_nametoindex(card.c_str());
    if (index == 0) return {nullptr, Failure::NoSuchCard, ENODEV};
    const int fd = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, protocol);
    if (fd < 0)
        return {nullptr, errno == EPERM || errno == EACCES ? Failure::NotPermitted : Failure::Other, errno};
    auto socket = std::make_unique<PacketSocket>(fd, index);
    if (!prepare(fd, index)) return {nullptr, Failure::Other, errno};
    return {std::move(socket), Failure::None, 0};
}

}  // namespace

PacketSocket::~PacketSocket() {
    ::close(static_cast<int>(fd_));
}

void PacketSocket::send(const EthernetAddress& to, std::span<const std::uint8_t> packet) {
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_IP);
    link.sll_ifindex = static_cast<int>(card_);
    link.sll_halen = ETH_ALEN;
    std::memcpy(link.sll_addr, to.data(), to.size());
    const ssize_t sent = ::sendto(static_cast<int>(fd_), packet.data(), packet.size(), 0,
                                  reinterpret_cast<sockaddr*>(&link), sizeof link);
    if (sent != static_cast<ssize_t>(packet.size()))
        throw SocketError(sent < 0 ? errno : EMSGSIZE, "send by MAC");
}

std::optional<PacketSocket::Frame> PacketSocket::receive(std::span<std::uint8_t> buffer) {
    for (;;) {
        sockaddr_ll link{};
        socklen_t size = sizeof link;
        const ssize_t n = ::recvfrom(static_cast<int>(fd_), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&link), &size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (link.sll_pkttype == PACKET_OUTGOING || link.sll_halen != ETH_ALEN) continue;
        Frame frame;
        frame.size = static_cast<std::size_t>(n);
        std::memcpy(frame.from.data(), link.sll_addr, frame.from.size());
        return frame;
    }
}

// Protocol 0 queues nothing to a sender.
OpenedPacketSocket openPacketSender(const std::string& card) {
    return open(card, 0, [](int, unsigned) { return true; });
}

OpenedPacketSocket openPacketWatch(const std::string& card, int watchBuffer) {
    return open(card, htons(ETH_P_IP), [watchBuffer](int fd, unsigned index) {
        // Root may go past the system's limit on buffers; anyone else gets what it allows.
        if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &watchBuffer, sizeof watchBuffer) != 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &watchBuffer, sizeof watchBuffer);
        sockaddr_ll link{};
        link.sll_family = AF_PACKET;
        link.sll_protocol = htons(ETH_P_IP);
        link.sll_ifindex = static_cast<int>(index);
        return ::bind(fd, reinterpret_cast<sockaddr*>(&link), sizeof link) == 0;
    });
}

}  // namespace accesscfg
