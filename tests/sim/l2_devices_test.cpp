// The layer-2 emulator behind a bridge, in network namespaces of the tests' own: devices that share
// 192.168.14.3 each answer ARP and broadcasts, a unicast reaches only the device whose MAC the frame
// carries, announcements move the PC's neighbour entry, a network write moves a device, and odd
// frames are dropped.

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "frame.h"
#include "ipv4_udp.h"
#include "l2_site.h"
#include "loopback_socket.h"
#include "netns.h"
#include "network_record.h"

namespace accesscfg::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A new network namespace starts with its loopback interface down, so it has to be brought up
// first.
const std::vector<netns::IpCommand> kPcSegment{{"link", "set", "lo", "up"}};
// Both addresses are in host byte order. put() writes them out high byte first, and parseArp() and
// waitFor() turn received ones back into this form, so they compare directly.
constexpr std::uint32_t kSharedIp = 0xC0A80E03;  // 192.168.14.3
constexpr std::uint32_t kPcIp = 0xC0A80E64;      // 192.168.14.100, br0's
constexpr std::uint16_t kPort = 8602;
constexpr MacAddress kBroadcastMac{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Builds a complete request datagram. The image starts zeroed, so bytes the payload does not cover
// stay 0, and it is framed last, once header and payload are in place. The payload must fit behind
// kRequestPayload, as the copy has no bound of its own.
Bytes request(Command code, std::vector<std::uint8_t> payload = {}) {
    RequestImage image{};
    writeRequestHeader(image, code);
    std::copy(payload.begin(), payload.end(), image.begin() + frame::kRequestPayload);
    return frameRequest(image);
}

std::string macText(const MacAddress& mac) {
    // Six pairs of digits, five colons and the terminating NUL make 12 + 5 + 1 = 18.
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return text;
}

// The inverse of macText. Text that does not yield six hex numbers throws, so a mistyped address
// stops the test instead of comparing as some other MAC.
MacAddress macOf(const std::string& text) {
    unsigned b[6];
    if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6)
        throw std::invalid_argument(text);
    MacAddress mac;
    for (int i = 0; i < 6; ++i) mac[i] = static_cast<std::uint8_t>(b[i]);
    return mac;
}

// The network record a ReadNetworkSetting reply carries after its status byte.
NetworkRecord recordOf(const Datagram& reply) {
    // A reply too short for a record gives a default one, so the caller's comparison of the MAC or
    // IP fails instead of the decoder reading past the end.
    if (reply.bytes.size() < frame::kReplyPayload + kNetworkRecordSize) return {};
    return decodeNetworkRecord(
        std::span(reply.bytes).subspan(frame::kReplyPayload).first<kNetworkRecordSize>());
}

// The UDP socket of the PC on br0: broadcasts allowed, room for a thousand replies.
struct PcSocket : LoopbackSocket {
    PcSocket() : LoopbackSocket("192.168.14.100") {
        allowAnyDestination();
        // 8 << 20 is 8 MiB. SO_RCVBUFFORCE may go beyond the system's limit for receive buffers
        // but needs CAP_NET_ADMIN. Binding to the device keeps broadcasts on the bridge; sizeof
        // "br0" counts the terminating NUL too.
        const int bytes = 8 << 20;
        ::setsockopt(fd(), SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes);
        ::setsockopt(fd(), SOL_SOCKET, SO_BINDTODEVICE, L2Site::kCard, sizeof "br0");
    }

    // Datagrams until `count` came or `within` passed; then `surplus` longer for any more.
    std::vector<Datagram> replies(std::size_t count, milliseconds within = milliseconds(3000),
                                  milliseconds surplus = milliseconds(200)) const {
        // The result can hold more than `count` datagrams. That is what lets a caller's check of
        // the size catch a second answer: replies(1) waits up to 3000 ms for the first datagram,
        // then 200 ms more for any that should not be there.
        std::vector<Datagram> out;
        auto deadline = Clock::now() + within;
        // `counted` makes the switch to the surplus deadline happen once. Without it each extra
        // datagram would push the deadline back again. A `count` of 0 switches at once and waits
        // only for the surplus.
        for (bool counted = false;;) {
            if (!counted && out.size() >= count) {
                counted = true;
                deadline = Clock::now() + surplus;
            }
            // Rounding up keeps a rest of 0.4 ms as a 1 ms wait instead of ending early. With a
            // surplus of 0 nothing is left here, so the call returns as soon as `count` is
            // reached.
            const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return out;
            auto datagram = receive(left);
            if (!datagram) return out;
            out.push_back(std::move(*datagram));
        }
    }
};

// Whole Ethernet frames on br0, as the CLI sends by MAC and as a sniffer sees them.
class PacketSocket {
  public:
    // `protocol` is an EtherType in host order, such as ETH_P_ARP. It filters what receive() sees
    // but not what send() may send, so a socket opened for ARP can still send IPv4 frames.
    explicit PacketSocket(std::uint16_t protocol) {
        fd_ = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(protocol));
        ifindex_ = static_cast<int>(::if_nametoindex(L2Site::kCard));
        sockaddr_ll link{};
        link.sll_family = AF_PACKET;
        link.sll_protocol = htons(protocol);
        link.sll_ifindex = ifindex_;
        ifreq request{};
        std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", L2Site::kCard);
        // Until it is bound, a packet socket takes in frames from every interface, so the bind is
        // what limits it to br0. The ioctl then fetches the card's hardware address for mac().
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&link), sizeof link) != 0 ||
            ::ioctl(fd_, SIOCGIFHWADDR, &request) != 0)
            throw std::system_error(errno, std::generic_category(), "packet socket on br0");
        std::copy_n(reinterpret_cast<const std::uint8_t*>(request.ifr_hwaddr.sa_data), 6, mac_.begin());
    }
    ~PacketSocket() { ::close(fd_); }
    // The object owns the descriptor; a copy would close it a second time.
    PacketSocket(const PacketSocket&) = delete;
    PacketSocket& operator=(const PacketSocket&) = delete;

    const MacAddress& mac() const { return mac_; }  // br0's

    // With SOCK_RAW the frame already holds its Ethernet header, so the address only has to name
    // the interface. The kernel's routing and neighbour table play no part: the frame goes to the
    // MAC written in it.
    void send(const Bytes& frame) const {
        sockaddr_ll link{};
        link.sll_family = AF_PACKET;
        link.sll_ifindex = ifindex_;
        if (::sendto(fd_, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&link),
                     sizeof link) != static_cast<ssize_t>(frame.size()))
            throw std::system_error(errno, std::generic_category(), "send a frame on br0");
    }

    // The next frame that came in (not one this PC sent), or nothing by the deadline.
    std::optional<Bytes> receive(Clock::time_point deadline) const {
        // The time left is worked out afresh on each round, so skipped frames do not lengthen the
        // wait.
        for (;;) {
            const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
            pollfd entry{fd_, POLLIN, 0};
            // The check for time left comes before poll(), because a negative timeout would make
            // poll() wait without end.
            if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) != 1)
                return std::nullopt;
            // Room for a full 1514-byte Ethernet frame; recvfrom() cuts off anything past 2048
            // bytes.
            Bytes frame(2048);
            sockaddr_ll from{};
            socklen_t size = sizeof from;
            const ssize_t n =
                ::recvfrom(fd_, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&from), &size);
            // A failed read is tried again until the deadline, like a frame this host sent itself.
            if (n < 0 || from.sll_pkttype == PACKET_OUTGOING) continue;
            frame.resize(static_cast<std::size_t>(n));
            return frame;
        }
    }

  private:
    int fd_ = -1;
    int ifindex_ = 0;
    MacAddress mac_{};
};

// Appends the low `bytes` bytes of `value` in network order: put(out, 0x0806, 2) adds 08 06. The
// value is 64 bits wide so that the six-byte zero MAC in arpRequest can shift by 40 without
// leaving the type's width.
void put(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Destination MAC at 0, source MAC at 6, type at 12 and payload from 14 on. No padding is added,
// so a frame can be shorter than Ethernet's usual minimum.
Bytes ethernet(const MacAddress& to, const MacAddress& from, std::uint16_t type, const Bytes& payload) {
    Bytes out(to.begin(), to.end());
    out.insert(out.end(), from.begin(), from.end());
    put(out, type, 2);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// ARP request from the PC: 00 01 08 00 06 04 00 01 mac ip 000000000000 target
Bytes arpRequest(const MacAddress& pc, std::uint32_t target) {
    Bytes arp{0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x01};
    arp.insert(arp.end(), pc.begin(), pc.end());
    put(arp, kPcIp, 4);
    // The MAC being asked for is not known yet, so a request leaves it zero.
    put(arp, 0, 6);
    put(arp, target, 4);
    return ethernet(kBroadcastMac, pc, ETH_P_ARP, arp);
}

// The Ethernet addresses are kept apart from those in the ARP body because a frame can disagree
// with itself, and arpAnswers checks that the two senders match. IPs are in host byte order.
struct Arp {
    MacAddress to, from;  // Ethernet
    int op = 0;
    MacAddress senderMac, targetMac;
    std::uint32_t senderIp = 0, targetIp = 0;
};

std::optional<Arp> parseArp(const Bytes& frame) {
    // 42 bytes are the 14 of the Ethernet header plus the 28 of an ARP body for IPv4, so the fixed
    // offsets below stay inside the frame. Longer frames pass, since short ones may arrive padded.
    if (frame.size() < 42 || frame[12] != 0x08 || frame[13] != 0x06) return std::nullopt;
    const auto number = [&](std::size_t at, int bytes) {
        std::uint32_t value = 0;
        // The shift binds tighter than the or, so bytes 00 02 give 0 << 8 | 2 = 2.
        for (int i = 0; i < bytes; ++i) value = value << 8 | frame[at + i];
        return value;
    };
    const auto mac = [&](std::size_t at) {
        MacAddress out;
        std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(at), 6, out.begin());
        return out;
    };
    // The values must follow the order of Arp's fields. Offsets count from the start of the frame:
    // the ARP body begins at 14, so its operation at 6 is read at 20 and its target IP at 24 is
    // read at 38.
    return Arp{mac(0),        mac(6),       static_cast<int>(number(20, 2)), mac(22), mac(32),
               number(28, 4), number(38, 4)};
}

// The ARP frames that come in until the deadline.
std::vector<Arp> arpUntil(const PacketSocket& socket, Clock::time_point deadline) {
    // This uses up the whole time even when frames came early, because the number of answers is
    // not known beforehand. Only then can a missing or an extra one be told.
    std::vector<Arp> out;
    while (auto frame = socket.receive(deadline))
        if (auto arp = parseArp(*frame)) out.push_back(*arp);
    return out;
}

// True once `mac` announced itself on the shared IP (a gratuitous ARP request), within a second.
bool announced(const PacketSocket& socket, const std::string& mac) {
    // Frames that do not match are read and lost, so announcements by other devices cannot be
    // looked for afterwards on the same socket. The socket must be open before the announcement is
    // triggered.
    const auto deadline = Clock::now() + milliseconds(1000);
    while (auto frame = socket.receive(deadline)) {
        const auto arp = parseArp(*frame);
        if (arp && arp->op == 1 && arp->to == kBroadcastMac && macText(arp->senderMac) == mac &&
            arp->senderIp == kSharedIp && arp->targetIp == kSharedIp)
            return true;
    }
    return false;
}

// The MACs that answer "who has `target`?", each reply checked to be the answer to the PC.
std::multiset<std::string> arpAnswers(const PacketSocket& socket, std::uint32_t target) {
    // The socket must have been opened for ETH_P_ARP, or no answer gets through its filter. A
    // multiset keeps a device that answers twice visible as two entries.
    socket.send(arpRequest(socket.mac(), target));
    std::multiset<std::string> out;
    for (const Arp& arp : arpUntil(socket, Clock::now() + milliseconds(300))) {
        // Operation 2 is a reply. Announcements are requests (1) and may arrive in the same 300
        // ms, so they are passed over.
        if (arp.op != 2) continue;
        // A reply swaps the roles of the request: the address asked for becomes the sender, and
        // the PC becomes the target.
        EXPECT_EQ(arp.to, socket.mac());
        EXPECT_EQ(arp.from, arp.senderMac);
        EXPECT_EQ(arp.senderIp, target);
        EXPECT_EQ(arp.targetMac, socket.mac());
        EXPECT_EQ(arp.targetIp, kPcIp);
        out.insert(macText(arp.senderMac));
    }
    return out;
}

// The UDP request `payload` from the PC's port `from`, by MAC to `to`: the frame the CLI sends.
Bytes byMac(const MacAddress& to, const MacAddress& pc, std::uint16_t from, const Bytes& payload,
            std::uint32_t ip = kSharedIp) {
    // `from` should be the port of an open PcSocket: the request leaves through a packet socket,
    // but the device's answer comes back through the kernel to that UDP port.
    return ethernet(to, pc, ETH_P_IP, ipv4UdpPacket({kPcIp, from}, {ip, kPort}, payload, 7));
}

// The PC kernel's changes to its neighbour table (rtnetlink), to wait for one without polling.
class NeighbourEvents {
  public:
    // The kernel sends table changes only to sockets that have already joined the group, so the
    // object has to exist before the change it is to catch.
    NeighbourEvents() {
        fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        local.nl_groups = RTMGRP_NEIGH;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
            throw std::system_error(errno, std::generic_category(), "rtnetlink");
    }
    ~NeighbourEvents() { ::close(fd_); }
    NeighbourEvents(const NeighbourEvents&) = delete;
    NeighbourEvents& operator=(const NeighbourEvents&) = delete;

    // True once the entry for `ip` names `mac`, false when the deadline passes first.
    bool waitFor(std::uint32_t ip, const MacAddress& mac, Clock::time_point deadline) const {
        for (;;) {
            const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
            pollfd entry{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) != 1) return false;
            // The buffer is read through an nlmsghdr pointer, hence the alignment.
            alignas(nlmsghdr) char buffer[8192];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            int length = static_cast<int>(n);
            // One read can carry several messages. NLMSG_NEXT lowers `length` as it steps, and
            // NLMSG_OK ends the loop when no whole message is left.
            for (auto* message = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(message, length);
                 message = NLMSG_NEXT(message, length)) {
                // RTM_NEWNEIGH reports both new and changed entries, so a moved MAC arrives this
                // way too; deletions are skipped.
                if (message->nlmsg_type != RTM_NEWNEIGH) continue;
                auto* neighbour = static_cast<ndmsg*>(NLMSG_DATA(message));
                // Declared for each message, so the IP of one entry is never paired with the MAC
                // of another. An attribute that is missing leaves its optional empty, which equals
                // no address.
                std::optional<std::uint32_t> dst;
                std::optional<MacAddress> lladdr;
                // ndmsg, then its attributes
                int remaining = static_cast<int>(NLMSG_PAYLOAD(message, sizeof(ndmsg)));
                auto* first = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(neighbour) +
                                                        NLMSG_ALIGN(sizeof(ndmsg)));
                for (auto* a = first; RTA_OK(a, remaining); a = RTA_NEXT(a, remaining)) {
                    // A length of 4 picks IPv4 entries; an IPv6 destination has 16 bytes and
                    // leaves `dst` empty.
                    if (a->rta_type == NDA_DST && RTA_PAYLOAD(a) == 4)
                        dst = ntohl(*static_cast<std::uint32_t*>(RTA_DATA(a)));
                    if (a->rta_type == NDA_LLADDR && RTA_PAYLOAD(a) == 6) {
                        MacAddress value;
                        std::copy_n(static_cast<const std::uint8_t*>(RTA_DATA(a)), 6, value.begin());
                        lladdr = value;
                    }
                }
                // Both must match in the same message. Returning here drops whatever else the
                // buffer held.
                if (dst == ip && lladdr == mac) return true;
            }
        }
    }

  private:
    int fd_ = -1;
};

TEST(L2Devices, EveryPresentDeviceOnTheIpAnswersArpAndNoneForAnotherIp) {
    netns::runIsolated(kPcSegment, [] {
        // Five devices of which the fifth starts absent, so the first query must be answered by
        // four.
        L2Site site(L2Options{.devices = 5, .late = {"02:00:00:00:10:04"}});
        const PacketSocket arp(ETH_P_ARP);
        struct Row {
            const char* name;
            std::uint32_t target;
            std::multiset<std::string> answers;
        };
        const std::vector<Row> rows{
            {"the shared IP: each present device once, the late one not",
             kSharedIp,
             {site.mac(0), site.mac(1), site.mac(2), site.mac(3)}},
            {"an IP no device has", kSharedIp + 1, {}},
        };
        for (const Row& row : rows) EXPECT_EQ(arpAnswers(arp, row.target), row.answers) << row.name;
        // Waiting for the announcement before asking again makes sure that the device is on the
        // segment by then; otherwise the query could overtake its appearance.
        site.appear(site.mac(4));
        ASSERT_TRUE(announced(arp, site.mac(4)));
        EXPECT_EQ(arpAnswers(arp, kSharedIp).count(site.mac(4)), 1u) << "the late device, once it appeared";
    });
}

TEST(L2Devices, ALateDeviceAppearsRightAfterTheIdentityReadAndAnnouncesItself) {
    netns::runIsolated(kPcSegment, [] {
        // The third device is due after one identity read, so the test first sends a read that
        // must not count and then one that must.
        L2Site site(L2Options{.devices = 3, .late = {"02:00:00:00:10:02"}, .appearAfterReads = 1});
        const PacketSocket raw(ETH_P_ARP);
        const PcSocket pc;
        pc.sendTo("192.168.14.255", kPort, request(Command::ReadNetworkSetting));
        // Asking for two replies still leaves 200 ms in which a third, from the late device, would
        // show up and break the count.
        EXPECT_EQ(pc.replies(2).size(), 2u) << "a broadcast read is no identity read";
        EXPECT_FALSE(site.state().at(site.mac(2)).present);

        // Sent to one device's MAC, this is the read that counts and brings the late device in.
        raw.send(byMac(macOf(site.mac(0)), raw.mac(), pc.port(), request(Command::ReadNetworkSetting)));
        const auto reply = pc.replies(1);
        ASSERT_EQ(reply.size(), 1u);
        EXPECT_EQ(recordOf(reply[0]).mac, macOf(site.mac(0)));
        std::vector<std::string> announcements;
        // The announcement may already have come while the reply was awaited. It is not lost, as
        // the packet socket has been open since before the read and queues it.
        for (const Arp& arp : arpUntil(raw, Clock::now() + milliseconds(300)))
            if (arp.op == 1 && arp.to == kBroadcastMac && arp.senderIp == kSharedIp &&
                arp.targetIp == kSharedIp)
                announcements.push_back(macText(arp.senderMac));
        // Comparing the whole list also fails if the device announced itself twice or if another
        // one spoke up.
        EXPECT_EQ(announcements, std::vector<std::string>{site.mac(2)});
        EXPECT_TRUE(site.state().at(site.mac(2)).present);
        EXPECT_EQ(arpAnswers(raw, kSharedIp).size(), 3u);
    });
}

TEST(L2Devices, ABroadcastReadGetsOneReplyFromEachDeviceCarryingItsMac) {
    netns::runIsolated(kPcSegment, [] {
        L2Site site(L2Options{.devices = 4, .replyMs = 10});
        const PcSocket pc;
        const std::set<MacAddress> expected{macOf(site.mac(0)), macOf(site.mac(1)), macOf(site.mac(2)),
                                            macOf(site.mac(3))};
        // The first address is the subnet's broadcast, the second the limited broadcast; devices
        // must take both.
        for (const char* to : {"192.168.14.255", "255.255.255.255"}) {
            pc.sendTo(to, kPort, request(Command::ReadNetworkSetting));
            const auto replies = pc.replies(4);
            // The set folds repeated MACs together, so it is checked along with the number of
            // replies: four replies and four distinct MACs mean one from each device.
            std::set<MacAddress> macs;
            for (const Datagram& reply : replies) {
                EXPECT_EQ(checkReply(reply.bytes).verdict, ReplyVerdict::Ok) << to;
                EXPECT_EQ(reply.from, "192.168.14.3:8602") << to;
                EXPECT_EQ(recordOf(reply).ip, kSharedIp) << to;
                macs.insert(recordOf(reply).mac);
            }
            EXPECT_EQ(replies.size(), 4u) << to;
            EXPECT_EQ(macs, expected) << to;
        }
        EXPECT_TRUE(site.writes().empty()) << "reads are not logged";
    });
}

TEST(L2Devices, AUnicastFromThePcReachesOnlyTheDeviceItsNeighbourEntryNames) {
    netns::runIsolated(kPcSegment, [] {
        L2Site site(L2Options{.devices = 3});
        const PcSocket pc;
        // An ordinary send through the kernel, which resolves the shared IP by ARP. Several
        // devices answer that, so which one gets the write is not known beforehand.
        pc.sendTo("192.168.14.3", kPort, request(Command::SetUnlockingTime, {9}));
        const auto replies = pc.replies(1);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(checkReply(replies[0].bytes).verdict, ReplyVerdict::Ok);
        // Read after the exchange, when the kernel has settled on a MAC. The test then expects the
        // write at that device, whichever it is.
        const auto entry = site.neighbour("192.168.14.3");
        ASSERT_TRUE(entry) << "the PC resolved 192.168.14.3";
        const std::vector<L2Write> expected{{*entry, "SetUnlockingTime", *entry, "192.168.14.3", 1}};
        EXPECT_EQ(site.writes(), expected);
        // The named device has taken 9 while the others keep the initial 3.
        for (const auto& [mac, state] : site.state()) EXPECT_EQ(state.unlock, mac == *entry ? 9 : 3) << mac;
    });
}

TEST(L2Devices, AFrameToOneDevicesMacReachesOnlyThatDevice) {
    netns::runIsolated(kPcSegment, [] {
        L2Site site(L2Options{.devices = 4});
        const PacketSocket raw(ETH_P_IP);
        const PcSocket pc;
        struct Row {
            const char* name;
            int device;
            Bytes request;
        };
        const std::vector<Row> rows{
            {"a read, which is not logged", 2, request(Command::ReadUnlockingTime)},
            {"unlock time to device 2", 2, request(Command::SetUnlockingTime, {7})},
            {"delay time to device 0", 0, request(Command::SetDelayUnlockingTime, {5})},
            {"system type to device 3", 3, request(Command::SetSystemType, {1})},
        };
        // Grows with the rows and is compared with the whole log each time, so a write that
        // reached a second device, or was logged twice, fails at the row that caused it.
        std::vector<L2Write> expected;
        for (const Row& row : rows) {
            raw.send(byMac(macOf(site.mac(row.device)), raw.mac(), pc.port(), row.request));
            const auto replies = pc.replies(1);
            ASSERT_EQ(replies.size(), 1u) << row.name;
            EXPECT_EQ(replies[0].from, "192.168.14.3:8602") << row.name;
            EXPECT_EQ(checkReply(replies[0].bytes).verdict, ReplyVerdict::Ok) << row.name;
            const Command code = *commandFromCode(row.request[frame::kCommand]);
            // A command whose reply carries no payload counts as a write here and must be logged.
            // The read in the first row returns a value, so it adds nothing to the expected log.
            if (commandInfo(code).replyPayload == 0)
                expected.push_back(L2Write{site.mac(row.device), std::string(commandInfo(code).name),
                                           site.mac(row.device), "192.168.14.3", 1});
            EXPECT_EQ(site.writes(), expected) << row.name;
        }
        const auto state = site.state();
        // Each setting was written to one device: 7 to device 2, 5 to device 0 and 1 to device 3.
        // The others must still have the initial 3, 0 and 0.
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(state.at(site.mac(k)).unlock, k == 2 ? 7 : 3) << k;
            EXPECT_EQ(state.at(site.mac(k)).delay, k == 0 ? 5 : 0) << k;
            EXPECT_EQ(state.at(site.mac(k)).systype, k == 3 ? 1 : 0) << k;
        }
        // finish() ends the emulator, so it comes last and is compared with the state fetched
        // while it still ran.
        EXPECT_EQ(site.finish(), state) << "the state lines it logs when its stdin ends";
    });
}

TEST(L2Devices, AnAnnouncementMovesThePcsNeighbourEntry) {
    netns::runIsolated(kPcSegment, [] {
        L2Site site(L2Options{.devices = 4, .late = {"02:00:00:00:10:03"}});
        const PcSocket pc;
        // This exchange gives the PC a neighbour entry to begin with. By default Linux lets a
        // gratuitous ARP update an existing entry but does not create one from it.
        pc.sendTo("192.168.14.3", kPort, request(Command::ReadUnlockingTime));
        ASSERT_EQ(pc.replies(1).size(), 1u);
        ASSERT_TRUE(site.neighbour("192.168.14.3"));
        // Opened after the first resolution and before the first announcement, so the changes it
        // reports include those the rows cause.
        const NeighbourEvents events;
        struct Row {
            const char* name;
            bool appear;  // else announce
            int device;
        };
        const std::vector<Row> rows{
            {"announce device 2", false, 2},
            {"announce device 1", false, 1},
            {"the late device 3 appears", true, 3},
        };
        for (const Row& row : rows) {
            const std::string mac = site.mac(row.device);
            if (row.appear)
                site.appear(mac);
            else
                site.announce(mac);
            // The unicast below must not leave before the kernel has changed the entry, or it
            // would go to the previous device.
            EXPECT_TRUE(events.waitFor(kSharedIp, macOf(mac), Clock::now() + milliseconds(2000))) << row.name;
            EXPECT_EQ(site.neighbour("192.168.14.3"), mac) << row.name;
            // Each row writes its own value: 6 for device 2, 5 for device 1 and 7 for device 3.
            pc.sendTo("192.168.14.3", kPort,
                      request(Command::SetUnlockingTime, {static_cast<std::uint8_t>(4 + row.device)}));
            EXPECT_EQ(pc.replies(1).size(), 1u) << row.name;
            const auto writes = site.writes();
            ASSERT_FALSE(writes.empty()) << row.name;
            EXPECT_EQ(writes.back().device, mac) << row.name << ": the unicast follows the entry";
        }
        // One write for each row in total, so no unicast was taken by two devices.
        EXPECT_EQ(site.writes().size(), rows.size());
    });
}

TEST(L2Devices, AnAnnouncerAnnouncesItselfAtIntervalsInItsRange) {
    netns::runIsolated(kPcSegment, [] {
        L2Site site(L2Options{.devices = 3, .announcers = {"02:00:00:00:10:01"}, .announceEvery = "40-80"});
        const PacketSocket raw(ETH_P_ARP);
        std::vector<Clock::time_point> at;
        // One deadline covers all eight announcements. Even at the longest interval they take
        // about 8 × 80 = 640 ms, well within 3000.
        const auto deadline = Clock::now() + milliseconds(3000);
        while (at.size() < 8) {
            const auto frame = raw.receive(deadline);
            ASSERT_TRUE(frame) << "announcements by the deadline: " << at.size();
            // The PC sends no IP traffic in this test and so asks no ARP questions. Every frame
            // seen must therefore be an announcement by device 1, and anything else fails.
            const auto arp = parseArp(*frame);
            ASSERT_TRUE(arp);
            EXPECT_EQ(arp->op, 1);
            EXPECT_EQ(arp->to, kBroadcastMac);
            EXPECT_EQ(macText(arp->senderMac), site.mac(1));
            EXPECT_EQ(arp->senderIp, kSharedIp);
            EXPECT_EQ(arp->targetIp, kSharedIp);
            at.push_back(Clock::now());
        }
        // Received times stray from the sent ones by the scheduling of two processes.
        for (std::size_t i = 1; i < at.size(); ++i) {
            // The bounds widen the range of 40 to 80 ms by 15 below and 50 above. Eight arrivals
            // give seven gaps to check.
            const auto gap = std::chrono::duration_cast<milliseconds>(at[i] - at[i - 1]).count();
            EXPECT_GE(gap, 25) << i;
            EXPECT_LE(gap, 130) << i;
        }
    });
}

TEST(L2Devices, ANetworkWriteMovesTheDeviceToItsNewIpAndPort) {
    netns::runIsolated(kPcSegment, [] {
        L2Site site(L2Options{.devices = 3});
        const PacketSocket raw(ETH_P_IP);
        const PcSocket pc;
        const NetworkRecord moved{1,          0xC0A80E32, 8700, 0xFFFFFF00,
                                  0xC0A80E01, 0xC0A80E14, 8600, macOf(site.mac(1))};
        const auto record = encodeNetworkRecord(moved);
        // Sent by MAC, as three devices share the IP and only device 1 is to move.
        raw.send(byMac(macOf(site.mac(1)), raw.mac(), pc.port(),
                       request(Command::SetNetworkSetting, Bytes(record.begin(), record.end()))));
        const auto written = pc.replies(1);
        ASSERT_EQ(written.size(), 1u);
        EXPECT_EQ(written[0].from, "192.168.14.3:8602") << "the reply comes from where it was asked";
        EXPECT_EQ(site.writes(),
                  (std::vector<L2Write>{{site.mac(1), "SetNetworkSetting", site.mac(1), "192.168.14.3", 1}}));

        struct Row {
            const char* name;
            const char* to;
            std::uint16_t port;
            std::set<std::string> from;  // the devices' MACs
            std::string source;
        };
        // The rows look from both sides: the moved device answers at its new place, and on the old
        // port only the two that stayed do. A device listening on both ports would turn up in the
        // last row.
        const std::vector<Row> rows{
            {"unicast to the new IP and port", "192.168.14.50", 8700, {site.mac(1)}, "192.168.14.50:8700"},
            {"broadcast on the new port", "192.168.14.255", 8700, {site.mac(1)}, "192.168.14.50:8700"},
            {"broadcast on the old port",
             "192.168.14.255",
             8602,
             {site.mac(0), site.mac(2)},
             "192.168.14.3:8602"},
        };
        for (const Row& row : rows) {
            pc.sendTo(row.to, row.port, request(Command::ReadNetworkSetting));
            std::set<std::string> from;
            // Waits for as many replies as devices are expected, then a little longer, so a device
            // that should have kept silent still lands in the set.
            for (const Datagram& reply : pc.replies(row.from.size())) {
                EXPECT_EQ(reply.from, row.source) << row.name;
                from.insert(macText(recordOf(reply).mac));
            }
            EXPECT_EQ(from, row.from) << row.name;
        }
        const auto state = site.state().at(site.mac(1));
        EXPECT_EQ(state.ip, "192.168.14.50");
        EXPECT_EQ(state.port, 8700);
    });
}

TEST(L2Devices, AThousandDevicesOnOneIpAllAnswerOneBroadcast) {
    netns::runIsolated(kPcSegment, [] {
        // The replies arrive close together, which is what the 8 MiB receive buffer of PcSocket is
        // for: datagrams that find the buffer full are dropped and would be missing from the
        // count.
        L2Site site(L2Options{.devices = 1000, .replyMs = 20});
        const PcSocket pc;
        const auto start = Clock::now();
        pc.sendTo("255.255.255.255", kPort, request(Command::ReadNetworkSetting));
        const auto replies = pc.replies(1000, milliseconds(5000));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::set<MacAddress> macs;
        for (const Datagram& reply : replies) macs.insert(recordOf(reply).mac);
        std::printf("%zu replies from %zu MACs in %.2f s (with 0.2 s waiting for more)\n", replies.size(),
                    macs.size(), seconds);
        // A thousand replies and a thousand distinct MACs together mean that no device was missed
        // and none answered twice.
        EXPECT_EQ(replies.size(), 1000u);
        EXPECT_EQ(macs.size(), 1000u);
        EXPECT_TRUE(macs.contains(macOf(site.mac(0))) && macs.contains(macOf(site.mac(999))));
    });
}

// Each odd frame carries a write; a device that took it would log it and answer.
TEST(L2Devices, OddFramesAreDroppedAndTheDevicesLiveOn) {
    netns::runIsolated(kPcSegment, [] {
        L2Site site(L2Options{.devices = 2});
        const PacketSocket raw(ETH_P_IP);
        const PcSocket pc;
        const MacAddress device = macOf(site.mac(0)), other = macOf(site.mac(1));
        const Bytes write = request(Command::SetUnlockingTime, {9});
        // The valid frame from which most rows below are made by changing one thing, so that a
        // drop can be put down to that change.
        const Bytes good = byMac(device, raw.mac(), pc.port(), write);
        // The IPv4 header follows the 14-byte Ethernet header, and the UDP header follows its 20
        // bytes: 14 + 20 = 34.
        constexpr std::size_t kIp = 14, kUdp = 34;
        // The IPv4 header's checksum made right again after a change.
        const auto resum = [&](Bytes frame) {
            // The checksum is computed with its own field at zero. Without this step a changed
            // header would also have a wrong checksum, and the row would not test the change it
            // names.
            frame[kIp + 10] = frame[kIp + 11] = 0;
            const std::uint16_t sum = internetChecksum(std::span(frame).subspan(kIp, 20));
            frame[kIp + 10] = static_cast<std::uint8_t>(sum >> 8);
            frame[kIp + 11] = static_cast<std::uint8_t>(sum);
            return frame;
        };
        // Changes one byte of a copy and leaves the checksums as they were, so a row wraps it in
        // resum or withoutUdpSum where only the field itself should be wrong.
        const auto with = [&](std::size_t at, std::uint8_t value) {
            Bytes frame = good;
            frame[at] = value;
            return frame;
        };
        // UDP checksum 0 says "none", so that only the length is wrong.
        const auto withoutUdpSum = [&](Bytes frame) {
            frame[kUdp + 6] = frame[kUdp + 7] = 0;
            return frame;
        };
        struct Row {
            const char* name;
            Bytes frame;
        };
        // 0x4F claims a header of 15 × 4 = 60 bytes and 0x44 one of 16. A 0x01 in the high byte of
        // a length makes it at least 256. At kIp + 6, 0x20 sets "more fragments"; at kIp + 7, 0x08
        // is an offset of 8 × 8 = 64 bytes. Protocol 6 is TCP, and 0x65 has version 6 in its upper
        // half.
        const std::vector<Row> rows{
            // A packet socket sends no frame shorter than an Ethernet header, nor does a card.
            {"an Ethernet header alone", Bytes(good.begin(), good.begin() + kIp)},
            {"an IPv4 header cut short", Bytes(good.begin(), good.begin() + kIp + 12)},
            {"an ARP request cut short",
             ethernet(kBroadcastMac, raw.mac(), ETH_P_ARP, {0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x01})},
            {"a header length past the packet", resum(with(kIp, 0x4F))},
            {"a header length under 20 bytes", resum(with(kIp, 0x44))},
            {"a total length past the frame", resum(with(kIp + 2, 0x01))},
            {"a UDP length past the packet", withoutUdpSum(with(kUdp + 4, 0x01))},
            {"a UDP length under its header", withoutUdpSum(with(kUdp + 5, 0x04))},
            {"a first fragment", resum(with(kIp + 6, 0x20))},
            {"a later fragment", resum(with(kIp + 7, 0x08))},
            {"not UDP", resum(with(kIp + 9, 6))},
            {"a wrong IPv4 header checksum", with(kIp + 10, good[kIp + 10] ^ 1)},
            {"a wrong UDP checksum", with(kUdp + 6, good[kUdp + 6] ^ 1)},
            {"IPv6", with(kIp, 0x65)},
            {"to a MAC no device has", with(5, 0x77)},
            {"from a device's own MAC",
             [&] {
                 Bytes frame = good;
                 // Bytes 6 to 11 are the Ethernet source; neither checksum covers them, so both
                 // stay right.
                 std::copy(other.begin(), other.end(), frame.begin() + 6);
                 return frame;
             }()},
            {"to another IP", byMac(device, raw.mac(), pc.port(), write, kSharedIp + 1)},
            {"to another port",
             [&] {
                 // Built anew for port 8603 instead of patched, so its checksums are right and
                 // only the port differs.
                 Bytes frame = ethernet(device, raw.mac(), ETH_P_IP,
                                        ipv4UdpPacket({kPcIp, pc.port()}, {kSharedIp, 8603}, write, 7));
                 return frame;
             }()},
        };
        const Bytes read = byMac(device, raw.mac(), pc.port(), request(Command::ReadUnlockingTime));
        for (const Row& row : rows) {
            raw.send(row.frame);
            raw.send(read);  // answered after the odd frame, as frames are taken in order
            // A surplus of 0 returns with the first reply. If the odd frame had been answered, its
            // reply would come first and carry the write's command code instead of the read's.
            const auto replies = pc.replies(1, milliseconds(2000), milliseconds(0));
            ASSERT_EQ(replies.size(), 1u) << row.name << ": the devices still answer";
            EXPECT_EQ(replies[0].bytes[frame::kCommand],
                      static_cast<std::uint8_t>(Command::ReadUnlockingTime))
                << row.name << " was answered";
            // Catches a device that carried out the write without answering it.
            EXPECT_TRUE(site.writes().empty()) << row.name << " was taken";
        }
        // Sent last, since it changes the state and fills the log that the rows need empty. It
        // shows that the drops came from the changes and not from a fault in the base frame.
        raw.send(good);
        EXPECT_EQ(pc.replies(1).size(), 1u) << "the frame the odd ones came from is taken";
        EXPECT_EQ(site.state().at(site.mac(0)).unlock, 9);
    });
}

}  // namespace
}  // namespace accesscfg::testing
