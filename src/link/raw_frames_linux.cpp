#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "ipv4_udp.h"
#include "raw_frames.h"
#include "udp_socket.h"

namespace accesscfg {

namespace {

// An AF_PACKET datagram socket of IPv4 frames on one card: the kernel adds or strips the Ethernet
// header and tells the peer's address in sockaddr_ll.
class PacketSocket {
  public:
    PacketSocket(int fd, unsigned index) : fd_(fd), index_(index) {}
    ~PacketSocket() { ::close(fd_); }
    PacketSocket(const PacketSocket&) = delete;
    PacketSocket& operator=(const PacketSocket&) = delete;

  protected:
    int fd_;
    unsigned index_;
};

// Sends only: protocol 0 queues nothing to it.
class PacketSender final : public RawSender, PacketSocket {
  public:
    using PacketSocket::PacketSocket;

    void send(const EthernetAddress& to, Ipv4Endpoint from, Ipv4Endpoint toAddress,
              std::span<const std::uint8_t> payload) override {
        static std::atomic<std::uint16_t> nextId{1};
        const auto packet = ipv4UdpPacket(from, toAddress, payload, nextId.fetch_add(1));
        sockaddr_ll link{};
        link.sll_family = AF_PACKET;
        link.sll_protocol = htons(ETH_P_IP);
        link.sll_ifindex = static_cast<int>(index_);
        link.sll_halen = ETH_ALEN;
        std::memcpy(link.sll_addr, to.data(), to.size());
        const ssize_t sent =
            ::sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&link), sizeof link);
        if (sent != static_cast<ssize_t>(packet.size()))
            throw SocketError(sent < 0 ? errno : EMSGSIZE, "send by MAC");
    }
};

// Receives the IPv4 frames that come in on the card (not those it sends).
class PacketWatch final : public WireWatch, PacketSocket {
  public:
    using PacketSocket::PacketSocket;

    void drain(const std::function<void(const WireDatagram&)>& take) override {
        for (;;) {
            sockaddr_ll link{};
            socklen_t size = sizeof link;
            const ssize_t n = ::recvfrom(fd_, buffer_.data(), buffer_.size(), MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr*>(&link), &size);
            if (n < 0) {
                if (errno == EINTR) continue;
                return;  // nothing queued, or an error that the UDP sockets report for themselves
            }
            if (link.sll_pkttype == PACKET_OUTGOING || link.sll_halen != ETH_ALEN) continue;
            const auto datagram = parseIpv4Udp(std::span(buffer_).first(static_cast<std::size_t>(n)));
            if (!datagram) continue;
            WireDatagram wire;
            std::memcpy(wire.from.data(), link.sll_addr, wire.from.size());
            wire.source = datagram->source;
            wire.toPort = datagram->destination.port;
            wire.payload = datagram->payload;
            take(wire);
        }
    }

  private:
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(2048);
};

// A thousand devices answering one broadcast arrive at once; the system's default queue of a
// packet socket holds a few hundred.
constexpr int kWatchBuffer = 4 * 1024 * 1024;

}  // namespace

const char* const kByMacHelp =
    "This needs the capability to send raw frames (CAP_NET_RAW):\n"
    "'sudo setcap cap_net_raw+ep $(command -v accesscfg-cli)' once, or sudo. Without it, apply\n"
    "sends by IP only to an IP no other device shares.\n";

RawSenderOrWhy openRawSender(const std::string& interfaceName) {
    const unsigned index = ::if_nametoindex(interfaceName.c_str());
    if (index == 0) return {nullptr, "no interface '" + interfaceName + "' to send by MAC on"};
    const int fd = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (errno == EPERM || errno == EACCES) return {nullptr, kGrantRawFrames};
        return {nullptr, std::string("cannot send by MAC: ") + std::strerror(errno)};
    }
    return {std::make_unique<PacketSender>(fd, index), {}};
}

std::unique_ptr<WireWatch> openWireWatch(const std::string& interfaceName) {
    const unsigned index = ::if_nametoindex(interfaceName.c_str());
    if (index == 0) return nullptr;
    const int fd = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
    if (fd < 0) return nullptr;
    auto watch = std::make_unique<PacketWatch>(fd, index);
    // Root may go past the system's limit on buffers; anyone else gets what it allows.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &kWatchBuffer, sizeof kWatchBuffer) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kWatchBuffer, sizeof kWatchBuffer);
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_IP);
    link.sll_ifindex = static_cast<int>(index);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&link), sizeof link) != 0) return nullptr;
    return watch;
}

}  // namespace accesscfg
