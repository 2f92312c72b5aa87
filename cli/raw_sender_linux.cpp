/*
 * Opens a packet socket on one named card and sends ready-built IPv4/UDP packets through it to a
 * chosen MAC. openRawSender resolves the card and opens the socket; on failure it returns a null
 * sender with a text for the operator. Once a sender exists, a failed send is thrown as
 * SocketError instead.
 */
#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "ipv4_udp.h"
#include "raw_sender.h"
#include "udp_socket.h"

namespace accesscfg::cli {

namespace {

// An AF_PACKET datagram socket: the kernel adds the Ethernet header (the card's own MAC as the
// source), the CLI everything inside it. Protocol 0: it sends only, nothing is queued to it.
class PacketSender final : public RawSender {
  public:
    PacketSender(int fd, unsigned index) : fd_(fd), index_(index) {}
    ~PacketSender() override { ::close(fd_); }
    // The sender owns fd_ and closes it in its destructor, so a copy would close it twice.
    PacketSender(const PacketSender&) = delete;
    PacketSender& operator=(const PacketSender&) = delete;

    void send(const MacAddress& mac, Ipv4Endpoint from, Ipv4Endpoint to,
              std::span<const std::uint8_t> payload) override {
        // One counter for every sender in the process, atomic so that concurrent sends draw
        // different numbers; it wraps from 65535 to 0.
        static std::atomic<std::uint16_t> nextId{1};
        const auto packet = ipv4UdpPacket(from, to, payload, nextId.fetch_add(1));
        sockaddr_ll link{};
        link.sll_family = AF_PACKET;
        link.sll_protocol = htons(ETH_P_IP);
        link.sll_ifindex = static_cast<int>(index_);
        link.sll_halen = ETH_ALEN;
        std::memcpy(link.sll_addr, mac.data(), mac.size());
        const ssize_t sent =
            ::sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&link), sizeof link);
        // A count that is short but not negative leaves errno unset, so EMSGSIZE stands in for it.
        if (sent != static_cast<ssize_t>(packet.size()))
            throw SocketError(sent < 0 ? errno : EMSGSIZE, "send by MAC");
    }

  private:
    int fd_;
    unsigned index_;
};

}  // namespace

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

}  // namespace accesscfg::cli
