// Sending by MAC and watching the wire, on the platform's packet socket: the IPv4 and UDP headers
// are built and read here.
#include "raw_frames.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "ipv4_udp.h"
#include "packet_socket.h"
#include "send_way.h"

namespace accesscfg {

namespace {

class PacketSender final : public RawSender {
  public:
    explicit PacketSender(std::unique_ptr<PacketSocket> socket) : socket_(std::move(socket)) {}

    void send(const EthernetAddress& to, Ipv4Endpoint from, Ipv4Endpoint toAddress,
              std::span<const std::uint8_t> payload) override {
        static std::atomic<std::uint16_t> nextId{1};
        socket_->send(to, ipv4UdpPacket(from, toAddress, payload, nextId.fetch_add(1)));
    }

  private:
    std::unique_ptr<PacketSocket> socket_;
};

class PacketWatch final : public WireWatch {
  public:
    explicit PacketWatch(std::unique_ptr<PacketSocket> socket) : socket_(std::move(socket)) {}

    void drain(const std::function<void(const WireDatagram&)>& take) override {
        while (const auto frame = socket_->receive(buffer_)) {
            const auto datagram = parseIpv4Udp(std::span(buffer_).first(frame->size));
            if (!datagram) continue;
            WireDatagram wire;
            wire.from = frame->from;
            wire.source = datagram->source;
            wire.toPort = datagram->destination.port;
            wire.payload = datagram->payload;
            take(wire);
        }
    }

  private:
    std::unique_ptr<PacketSocket> socket_;
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(2048);
};

// A thousand devices answering one broadcast arrive at once; the system's default queue of a
// packet socket holds a few hundred.
constexpr int kWatchBuffer = 4 * 1024 * 1024;

}  // namespace

const char* const kByMacHelp =
    thisSystem() == SystemKind::Windows
        ? "This needs raw Ethernet frames, which only the Linux version\n"
          "sends: here --mac with --interface is refused (not-attempted, exit 4). apply pins the PC's\n"
          "neighbour entry for a row's IP to the row's MAC when run as administrator, and otherwise\n"
          "sends by IP only to an IP no other device shares.\n"
        : "This needs the capability to send raw frames (CAP_NET_RAW):\n"
          "'sudo setcap cap_net_raw+ep $(command -v accesscfg-cli)' once, or sudo. Without it, apply\n"
          "pins the PC's neighbour entry for a row's IP to the row's MAC where it may change the table\n"
          "(CAP_NET_ADMIN: 'sudo setcap cap_net_admin+ep ...'; on Windows, run as administrator), and\n"
          "otherwise sends by IP only to an IP no other device shares.\n";

RawSenderOrWhy openRawSender(const std::string& interfaceName) {
    OpenedPacketSocket opened = openPacketSender(interfaceName);
    using Failure = OpenedPacketSocket::Failure;
    switch (opened.failure) {
        case Failure::None:
            return {std::make_unique<PacketSender>(std::move(opened.socket)), {}};
        case Failure::NoSuchCard:
            return {nullptr, "no interface '" + interfaceName + "' to send by MAC on"};
        case Failure::NotPermitted:
            return {nullptr, kGrantRawFrames};
        case Failure::NotSupported:
            // Windows sends raw frames only through a capture driver that it does not ship.
            return {nullptr,
                    "sending by MAC is not possible on this system: it needs raw Ethernet frames, which only the "
                    "Linux version sends; write by IP, connecting the devices that share an IP one at a time",
                    true};
        case Failure::Other:
            break;
    }
    return {nullptr, std::string("cannot send by MAC: ") + std::strerror(opened.error)};
}

std::unique_ptr<WireWatch> openWireWatch(const std::string& interfaceName) {
    OpenedPacketSocket opened = openPacketWatch(interfaceName, kWatchBuffer);
    if (!opened.socket) return nullptr;
    return std::make_unique<PacketWatch>(std::move(opened.socket));
}

}  // namespace accesscfg
