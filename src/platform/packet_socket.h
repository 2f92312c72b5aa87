#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace accesscfg {

// An Ethernet address, as a device's record and the wire carry it.
using EthernetAddress = std::array<std::uint8_t, 6>;

// IPv4 packets to and from Ethernet addresses on one card, the system adding and stripping the
// Ethernet header (an AF_PACKET datagram socket on Linux; Windows ships no way for a program to do
// this). The link builds and reads the IPv4 and UDP headers (raw_frames.h).
class PacketSocket {
  public:
    struct Frame {
        std::size_t size = 0;  // of the IPv4 packet in the buffer
        EthernetAddress from{};
    };

    // Takes over the system's socket `fd`, on the card numbered `card`.
    PacketSocket(long long fd, unsigned card) : fd_(fd), card_(card) {}
    ~PacketSocket();
    PacketSocket(const PacketSocket&) = delete;
    PacketSocket& operator=(const PacketSocket&) = delete;

    // One packet to the Ethernet address; throws SocketError, a short send too.
    void send(const EthernetAddress& to, std::span<const std::uint8_t> packet);
    // One packet that came in on the card (not one it sent), without waiting; nothing when none is
    // queued, or on an error, which the UDP sockets report for themselves.
    std::optional<Frame> receive(std::span<std::uint8_t> buffer);

  private:
    long long fd_;
    unsigned card_;
};

struct OpenedPacketSocket {
    enum class Failure { None, NoSuchCard, NotPermitted, NotSupported, Other };
    std::unique_ptr<PacketSocket> socket;
    Failure failure = Failure::None;
    int error = 0;  // the errno value with Failure::Other
};

// A packet socket on the named card: for sending only (nothing is queued to it), or for watching
// the IPv4 packets that come in, with a receive queue of `watchBuffer` bytes where allowed.
OpenedPacketSocket openPacketSender(const std::string& card);
OpenedPacketSocket openPacketWatch(const std::string& card, int watchBuffer);

}  // namespace accesscfg
