// accesscfg-l2dev: many devices behind one switch port, played at layer 2 on one interface, for the
// tests of finding and writing devices that share one IP. A UDP simulator cannot show what a switch
// does: that a unicast frame reaches only the device with its Ethernet address, and that the PC's
// ARP entry decides which device a unicast to the shared IP reaches. Every answer to a request
// comes from sim::SimDevice; this file only carries frames.
//
// stdin, one command a line: "announce MAC", "appear MAC", "dump" (state lines, then "end").
// stdout: "ready N devices" once the socket is up. The log (--log): a line per write a device
// took, the state lines at the end.

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "commands.h"
#include "device.h"
#include "frame.h"
#include "ipv4_address.h"
#include "network_record.h"
#include "options.h"

namespace accesscfg::l2dev {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using Bytes = std::vector<std::uint8_t>;

// Bounds --devices, and with it the reply queue: 2 * 4096 = 8192 waiting replies at most.
constexpr unsigned kMaxDevices = 4096;
// One broadcast answered by every device fits, with room for a second one.
constexpr std::size_t kQueueLimit = 2 * kMaxDevices;
constexpr MacAddress kBroadcastMac{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::uint16_t kTypeIpv4 = 0x0800, kTypeArp = 0x0806;
constexpr std::uint16_t kArpRequest = 1, kArpReply = 2;
constexpr std::uint8_t kUdp = 17;
constexpr std::size_t kEthernetHeader = 14, kArpSize = 28, kIpHeader = 20, kUdpHeader = 8;

struct Options {
    std::string interface;
    unsigned devices = 1;
    std::uint32_t ip = 0xC0A80E03;
    std::uint32_t mask = 0xFFFFFF00;
    std::uint16_t port = 8602;
    MacAddress firstMac{0x02, 0x00, 0x00, 0x00, 0x10, 0x00};
    milliseconds replyTime{0};
    std::string log;
    std::vector<MacAddress> late;
    unsigned appearAfterReads = 0;  // 0: late devices appear only when told
    milliseconds announceMin{0}, announceMax{0};
    std::vector<MacAddress> announcers;
    bool answerFromNewAddress = false;  // a network write is answered from where it moved the device
    unsigned missReads = 0;             // each device leaves its first unicast network reads unanswered
};

// Big-endian reads that check the bounds first: odd frames are dropped, never read past.
struct Reader {
    std::span<const std::uint8_t> bytes;
    // Written with a subtraction because at + n could wrap for a huge n. With 14 bytes, has(12, 2)
    // holds as 2 <= 14 - 12, while has(13, 2) does not. The readers below index unchecked, so a
    // caller must have passed has() for the range it reads.
    bool has(std::size_t at, std::size_t n) const { return at <= bytes.size() && n <= bytes.size() - at; }
    std::uint16_t u16(std::size_t at) const {
        return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
    }
    // The upper half is widened before the shift; as a promoted int, a value such as 0xC0A8
    // shifted by 16 would not fit.
    std::uint32_t u32(std::size_t at) const { return std::uint32_t{u16(at)} << 16 | u16(at + 2); }
    MacAddress mac(std::size_t at) const {
        MacAddress out;
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), out.size(), out.begin());
        return out;
    }
};

// Keeps the low 16 bits of the value and drops the rest. put32() relies on that for its second
// half: 0xC0A80E03 goes out as C0 A8, then 0E 03.
void put16(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}
void put32(Bytes& out, std::uint32_t value) {
    put16(out, value >> 16);
    put16(out, value);
}
void putMac(Bytes& out, const MacAddress& mac) {
    out.insert(out.end(), mac.begin(), mac.end());
}

// The Internet checksum: ones' complement of the ones' complement sum of the 16-bit big-endian
// words, an odd last byte padded with zero, starting from `sum`. Over a header that carries its
// own correct checksum it gives 0. The emulator builds and checks its packets without the CLI's
// code, so a fault there cannot hide on both sides.
std::uint16_t internetChecksum(std::span<const std::uint8_t> bytes, std::uint32_t sum = 0) {
    // The carries pile up in 64 bits and are folded back at the end. One fold may carry again,
    // hence the loop: 0x1FFFE gives 0xFFFF + 1 = 0x10000, which folds once more to 1.
    std::uint64_t total = sum;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        total += std::uint32_t{bytes[i]} << 8 | bytes[i + 1];
    if (bytes.size() % 2) total += std::uint32_t{bytes.back()} << 8;
    while (total >> 16) total = (total & 0xFFFF) + (total >> 16);
    return static_cast<std::uint16_t>(~total);
}

std::uint32_t pseudoHeaderSum(std::uint32_t from, std::uint32_t to, std::size_t udpLength) {
    return (from >> 16) + (from & 0xFFFF) + (to >> 16) + (to & 0xFFFF) + kUdp +
           static_cast<std::uint32_t>(udpLength);
}

Bytes ethernetHeader(const MacAddress& to, const MacAddress& from, std::uint16_t type) {
    Bytes out;
    putMac(out, to);
    putMac(out, from);
    put16(out, type);
    return out;
}

// ARP for IPv4 on Ethernet: 00 01 08 00 06 04 op(2) senderMac(6) senderIp(4) targetMac(6) targetIp(4)
Bytes arpFrame(const MacAddress& to, std::uint16_t op, const MacAddress& senderMac, std::uint32_t senderIp,
               const MacAddress& targetMac, std::uint32_t targetIp) {
    // The Ethernet source and the ARP sender are the same MAC, so a switch and the PC's ARP table
    // learn the same owner.
    Bytes out = ethernetHeader(to, senderMac, kTypeArp);
    for (std::uint16_t word : {std::uint16_t{1}, kTypeIpv4, std::uint16_t{0x0604}, op}) put16(out, word);
    putMac(out, senderMac);
    put32(out, senderIp);
    putMac(out, targetMac);
    put32(out, targetIp);
    return out;
}

// 45 00 len(2) id(2) 40 00 40 11 sum(2) from(4) to(4), then port(2) port(2) len(2) sum(2) payload
Bytes udpFrame(const MacAddress& toMac, const MacAddress& fromMac, Ipv4Endpoint from, Ipv4Endpoint to,
               std::span<const std::uint8_t> payload, std::uint16_t id) {
    // Both checksum fields are first written as 0 and patched once the bytes they cover are in
    // place, since each sum is defined over a zero in its own field.
    Bytes out = ethernetHeader(toMac, fromMac, kTypeIpv4);
    // The IPv4 length counts its header as well: a 10-byte payload gives a UDP length of 18 and a
    // total of 38. Both go through put16(), so the payload must leave the total within 65535.
    const std::size_t udpLength = kUdpHeader + payload.size();
    for (std::uint32_t word : {0x4500u, static_cast<std::uint32_t>(kIpHeader + udpLength), std::uint32_t{id},
                               0x4000u, 0x4000u | kUdp, 0u})
        put16(out, word);
    put32(out, from.address);
    put32(out, to.address);
    // Covers the 20 header bytes alone, so it can be worked out before the UDP part is appended.
    // The field sits 10 bytes into the header.
    const std::uint16_t ipSum = internetChecksum(std::span(out).subspan(kEthernetHeader, kIpHeader));
    out[kEthernetHeader + 10] = static_cast<std::uint8_t>(ipSum >> 8);
    out[kEthernetHeader + 11] = static_cast<std::uint8_t>(ipSum);
    for (std::uint32_t word :
         {std::uint32_t{from.port}, std::uint32_t{to.port}, static_cast<std::uint32_t>(udpLength), 0u})
        put16(out, word);
    out.insert(out.end(), payload.begin(), payload.end());
    const std::size_t udpAt = kEthernetHeader + kIpHeader;
    // Sums everything from the UDP header to the end of the frame, so nothing, padding included,
    // may be appended before this point.
    std::uint16_t sum =
        internetChecksum(std::span(out).subspan(udpAt), pseudoHeaderSum(from.address, to.address, udpLength));
    if (sum == 0) sum = 0xFFFF;  // 0 would say "no checksum"
    out[udpAt + 6] = static_cast<std::uint8_t>(sum >> 8);
    out[udpAt + 7] = static_cast<std::uint8_t>(sum);
    return out;
}

std::string macText(const MacAddress& mac) {
    // Six pairs of digits and five colons make 17 characters, plus the terminating zero.
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return text;
}

// Packs the MAC into a number, first byte highest, so 02:00:00:00:10:00 becomes 0x020000001000. It
// serves as the hash key, and because numeric order follows MAC order, parseOptions() can test a
// range by subtracting two keys.
std::uint64_t macKey(const MacAddress& mac) {
    std::uint64_t key = 0;
    for (std::uint8_t byte : mac) key = key << 8 | byte;
    return key;
}

// One emulated device: the protocol state lives in sim, while the rest is what the segment sees of
// it. An absent device keeps its settings but neither hears nor sends.
struct Device {
    sim::SimDevice sim;
    MacAddress mac;  // the card's own: a write of the record's MAC bytes does not change it
    milliseconds replyTime{0};
    bool present = true;
    bool announcer = false;
    Clock::time_point nextAnnounce{};
    unsigned readsMissed = 0;

    // Decoded afresh from the simulator's settings on each call, so a network write takes effect
    // for the next frame, ARP answer or announcement without any cache to update.
    NetworkRecord record() const { return decodeNetworkRecord(sim.settings().network); }
};

// Plays all the devices from a single thread. onFrame() picks the devices that hear a frame; ARP
// questions are answered at once, while UDP replies go into a queue ordered by due time, which
// runDue() empties. The caller must therefore call runDue() again by the time it returned. The
// socket and the log stay the caller's, and the options must outlive the object.
class Emulator {
  public:
    Emulator(const Options& options, int socket, int ifindex, std::FILE* log)
        : options_(options), socket_(socket), ifindex_(ifindex), log_(log) {
        sim::SimOptions spread;
        spread.replyTime = options.replyTime;
        // The last three bytes are treated as one 24-bit number so that adding k carries between
        // them: with a tail of 00:10:00, device 256 gets 00:11:00. parseOptions() has refused
        // ranges that would run past FF:FF:FF.
        const std::uint32_t firstTail = std::uint32_t{options.firstMac[3]} << 16 |
                                        std::uint32_t{options.firstMac[4]} << 8 | options.firstMac[5];
        for (unsigned k = 0; k < options.devices; ++k) {
            MacAddress mac = options.firstMac;
            const std::uint32_t tail = firstTail + k;
            mac[3] = static_cast<std::uint8_t>(tail >> 16);
            mac[4] = static_cast<std::uint8_t>(tail >> 8);
            mac[5] = static_cast<std::uint8_t>(tail);
            sim::DeviceSettings settings;
            // Starts from the simulator's default record, so the fields not set here keep their
            // default values.
            NetworkRecord record = decodeNetworkRecord(settings.network);
            record.ip = options.ip;
            record.mask = options.mask;
            record.port = options.port;
            record.mac = mac;
            settings.network = encodeNetworkRecord(record);
            devices_.push_back(Device{sim::SimDevice(settings), mac, sim::replyTimeOf(spread, k)});
            // An index is stored, not a pointer, because push_back may move the devices while the
            // table grows. After the constructor the vector no longer changes size, so pointers
            // from find() stay valid.
            byMac_[macKey(mac)] = k;
        }
        // find() is dereferenced unchecked here and below: parseOptions() accepts a --late or
        // --announcer MAC only if it belongs to one of the devices built above.
        for (const MacAddress& mac : options.late) find(mac)->present = false;
        for (const MacAddress& mac : options.announcers) find(mac)->announcer = true;
        // The first announcement comes one interval after the start, not immediately.
        const auto now = Clock::now();
        for (Device& device : devices_)
            if (device.announcer) device.nextAnnounce = now + announceInterval();
    }

    // Returns null for a MAC that is none of the devices'. Absent devices are found too, so
    // callers have to look at present themselves.
    Device* find(const MacAddress& mac) {
        const auto at = byMac_.find(macKey(mac));
        return at == byMac_.end() ? nullptr : &devices_[at->second];
    }

    // Entry point for each received frame. udpSumReady is false when the kernel reports that the
    // UDP checksum has not been filled in yet; onIpv4() then skips that check.
    void onFrame(std::span<const std::uint8_t> bytes, bool udpSumReady, Clock::time_point now) {
        const Reader frame{bytes};
        if (!frame.has(0, kEthernetHeader)) return;
        const MacAddress to = frame.mac(0), from = frame.mac(6);
        if (byMac_.contains(macKey(from))) return;  // our own frames, echoed
        std::vector<Device*> hearers;               // behind a switch: the addressee, or all on a broadcast
        if (to == kBroadcastMac) {
            for (Device& device : devices_)
                if (device.present) hearers.push_back(&device);
        } else if (Device* device = find(to); device && device->present) {
            hearers.push_back(device);
        }
        // A unicast to a foreign MAC, or to a device that is absent, ends here as it would at a
        // switch port with nobody behind it.
        if (hearers.empty()) return;
        const auto payload = bytes.subspan(kEthernetHeader);
        if (frame.u16(12) == kTypeArp) onArp(Reader{payload}, from, hearers);
        if (frame.u16(12) == kTypeIpv4) onIpv4(Reader{payload}, from, to, hearers, udpSumReady, now);
    }

    // Every device present announces itself when told; one that is absent says nothing.
    void announce(Device& device) {
        if (!device.present) return;
        // Sender and target IP are equal, which makes this a gratuitous ARP: listeners may update
        // their entry for the IP, and nobody is asked to answer. The IP is the device's current
        // one, so a moved device announces its new address.
        const std::uint32_t ip = device.record().ip;
        send(arpFrame(kBroadcastMac, kArpRequest, device.mac, ip, MacAddress{}, ip));
    }

    void appear(Device& device) {
        // Makes repeated calls harmless: onIpv4() calls this for every device, and those already
        // present must not announce themselves again.
        if (device.present) return;
        device.present = true;
        // The time set at construction may have passed long ago, which would make runDue()
        // announce a second time right after the announcement below.
        device.nextAnnounce = Clock::now() + announceInterval();
        announce(device);
    }

    // Sends the replies and the announcements that are due; the time of the next one.
    std::optional<Clock::time_point> runDue(Clock::time_point now) {
        // The map is sorted by due time, so the loop can stop at the first reply that is not due
        // yet.
        while (!queue_.empty() && queue_.begin()->first <= now) {
            send(queue_.begin()->second);
            queue_.erase(queue_.begin());
        }
        std::optional<Clock::time_point> next;
        if (!queue_.empty()) next = queue_.begin()->first;
        for (Device& device : devices_) {
            if (!device.announcer || !device.present) continue;
            if (device.nextAnnounce <= now) {
                announce(device);
                // Counted from now rather than from the missed time, so a delayed loop sends one
                // announcement instead of a burst to catch up.
                device.nextAnnounce = now + announceInterval();
            }
            next = std::min(next.value_or(device.nextAnnounce), device.nextAnnounce);
        }
        // Empty when no reply waits and no present device announces; the caller may then sleep
        // until something arrives.
        return next;
    }

    // One line per device in the order of their MACs, absent ones included with present=0. The MAC
    // shown is the card's own, while the addresses come from the current network record. Used for
    // both "dump" and the end of the log.
    std::vector<std::string> stateLines() const {
        std::vector<std::string> lines;
        for (const Device& device : devices_) {
            const sim::DeviceSettings& s = device.sim.settings();
            const NetworkRecord record = device.record();
            std::string address;
            for (std::uint8_t byte : s.address) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02X", byte);
                address += hex;
            }
            lines.push_back("state " + macText(device.mac) + " ip=" + formatDottedQuad(record.ip) + " port=" +
                            std::to_string(record.port) + " mask=" + formatDottedQuad(record.mask) +
                            " unlock=" + std::to_string(s.unlockingTime) +
                            " delay=" + std::to_string(s.delayUnlockingTime) +
                            " systype=" + std::to_string(s.systemType) + " address=" + address +
                            " present=" + (device.present ? "1" : "0"));
        }
        return lines;
    }

  private:
    void onArp(const Reader& arp, const MacAddress& from, const std::vector<Device*>& hearers) {
        // Accepts only requests for IPv4 over Ethernet. The length test comes first, as the reads
        // after it are unchecked; ARP replies are ignored.
        if (!arp.has(0, kArpSize) || arp.u16(0) != 1 || arp.u16(2) != kTypeIpv4 || arp.u16(4) != 0x0604 ||
            arp.u16(6) != kArpRequest)
            return;
        // The answer is addressed to the frame's Ethernet source, but its target fields repeat the
        // sender named in the ARP body. It is sent at once: replyTime delays UDP replies only.
        const MacAddress senderMac = arp.mac(8);
        const std::uint32_t senderIp = arp.u32(14), targetIp = arp.u32(24);
        if (senderIp == targetIp) return;  // someone's announcement, not a question
        // Devices sharing an IP all answer; the PC keeps one of them.
        for (Device* device : hearers)
            if (device->record().ip == targetIp)
                send(arpFrame(from, kArpReply, device->mac, targetIp, senderMac, senderIp));
    }

    void onIpv4(const Reader& ip, const MacAddress& fromMac, const MacAddress& toMac,
                const std::vector<Device*>& hearers, bool udpSumReady, Clock::time_point now) {
        if (!ip.has(0, kIpHeader) || ip.bytes[0] >> 4 != 4) return;
        // The low half of the first byte counts 32-bit words: 0x45 means 5 * 4 = 20 bytes, and
        // more if there are options.
        const std::size_t headerLength = (ip.bytes[0] & 0x0F) * 4u, total = ip.u16(2);
        // Ethernet pads short frames, so the IPv4 length, not the frame's, ends the packet.
        if (headerLength < kIpHeader || total < headerLength + kUdpHeader || !ip.has(0, total)) return;
        // The mask covers the more-fragments bit and the fragment offset but leaves out
        // don't-fragment, so a plain 0x4000 passes.
        if ((ip.u16(6) & 0x3FFF) != 0 || ip.bytes[9] != kUdp) return;  // a fragment, or not UDP
        if (internetChecksum(ip.bytes.first(headerLength)) != 0) return;
        // The test above left at least 8 bytes after the header, so the UDP header fields can be
        // read without another check.
        const Reader udp{ip.bytes.subspan(headerLength, total - headerLength)};
        const std::size_t udpLength = udp.u16(4);
        if (udpLength < kUdpHeader || !udp.has(0, udpLength)) return;
        const Ipv4Endpoint from{ip.u32(12), udp.u16(0)};
        const std::uint32_t to = ip.u32(16);
        const std::uint16_t toPort = udp.u16(2);
        // A sum the sender's card fills in (offload) is not there yet; 0 means none was sent.
        if (udpSumReady && udp.u16(6) != 0 &&
            internetChecksum(udp.bytes.first(udpLength), pseudoHeaderSum(from.address, to, udpLength)) != 0)
            return;
        const auto payload = udp.bytes.subspan(kUdpHeader, udpLength - kUdpHeader);

        // Set when a device has answered a network read that came to its own MAC. Missed and
        // broadcast reads do not count towards --appear-after-reads.
        bool identityRead = false;
        for (Device* device : hearers) {
            const NetworkRecord before = device->record();  // the reply comes from where it was asked
            const bool mine = to == before.ip || to == kIpv4Broadcast || to == (before.ip | ~before.mask);
            if (!mine || toPort != before.port) continue;
            // A reply to a sender outside the device's subnet would go to its gateway, which this
            // segment does not have: the device cannot answer it.
            if ((from.address & before.mask) != (before.ip & before.mask)) continue;
            // "Unicast" is judged by the Ethernet address, so a read sent to the device's MAC but
            // to a broadcast IP counts too. The size test guards the index after it.
            const bool unicastRead =
                toMac != kBroadcastMac && payload.size() > frame::kCommand &&
                payload[frame::kCommand] == static_cast<std::uint8_t>(Command::ReadNetworkSetting);
            // With --miss-reads 2, a device ignores its first two such reads and answers the
            // third. The count is kept per device, and a missed read does not reach the simulator.
            if (unicastRead && device->readsMissed < options_.missReads) {
                ++device->readsMissed;
                logLine("missed " + macText(device->mac) + " ReadNetworkSetting");
                continue;
            }
            const auto reply = device->sim.handle(payload);
            if (!reply) continue;
            // The index relies on handle() answering only payloads long enough to hold the command
            // byte.
            const auto command = commandFromCode(payload[frame::kCommand]);
            // A command whose reply carries no payload is taken as a write. It is logged whatever
            // status the reply has; the status is part of the line.
            if (command && commandInfo(*command).replyPayload == 0)
                logWrite(*device, *command, toMac, to, *reply);
            identityRead |= command == Command::ReadNetworkSetting && toMac != kBroadcastMac;
            const NetworkRecord after = device->record();
            const NetworkRecord& answering =
                options_.answerFromNewAddress && command == Command::SetNetworkSetting ? after : before;
            // The Ethernet source stays the card's own MAC even if the write changed the record's.
            // The packet id simply wraps after 65535.
            queueReply(now + device->replyTime,
                       udpFrame(fromMac, device->mac, Ipv4Endpoint{answering.ip, answering.port}, from,
                                *reply, nextId_++));
        }
        // The counter is raised before the comparison, so it is at least 1 and the default of 0
        // does not trigger it; a positive K matches at the K-th read. The appearing devices
        // announce themselves immediately, ahead of the reply to this read, which waits in the
        // queue for runDue().
        if (identityRead && ++identityReads_ == options_.appearAfterReads)
            for (Device& device : devices_) appear(device);
    }

    void logLine(const std::string& line) {
        if (!log_) return;
        std::fprintf(log_, "%s\n", line.c_str());
        // Flushed line by line so that a test can follow the log while the emulator still runs.
        std::fflush(log_);
    }

    void logWrite(const Device& device, Command command, const MacAddress& toMac, std::uint32_t to,
                  const Bytes& reply) {
        if (!log_) return;
        // Records both destinations, because one can be a broadcast while the other is not: dst is
        // the Ethernet address and ip the IPv4 address the write was sent to.
        std::fprintf(log_, "write %s %s dst=%s ip=%s status=%u\n", macText(device.mac).c_str(),
                     std::string(commandInfo(command).name).c_str(), macText(toMac).c_str(),
                     formatDottedQuad(to).c_str(), unsigned{reply[frame::kStatus]});
        std::fflush(log_);
    }

    void queueReply(Clock::time_point due, Bytes frame) {
        // When full, the new reply is the one dropped; those already queued keep their times.
        if (queue_.size() >= kQueueLimit) {
            std::fprintf(stderr, "accesscfg-l2dev: reply queue full, a reply dropped\n");
            return;
        }
        queue_.emplace(due, std::move(frame));
    }

    void send(const Bytes& frame) {
        // The frame already carries its Ethernet header, so a raw packet socket needs just the
        // interface here. A failed send is reported and the frame is lost, but the run goes on.
        sockaddr_ll link{};
        link.sll_family = AF_PACKET;
        link.sll_ifindex = ifindex_;
        if (::sendto(socket_, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&link),
                     sizeof link) < 0)
            std::fprintf(stderr, "accesscfg-l2dev: send: %s\n", std::strerror(errno));
    }

    milliseconds announceInterval() {
        // Both ends are included, so equal bounds give a fixed interval.
        std::uniform_int_distribution<long> pick(options_.announceMin.count(), options_.announceMax.count());
        return milliseconds(pick(random_));
    }

    const Options& options_;
    int socket_;
    int ifindex_;
    std::FILE* log_;
    std::vector<Device> devices_;
    // From macKey() to the index in devices_.
    std::unordered_map<std::uint64_t, std::size_t> byMac_;
    std::multimap<Clock::time_point, Bytes> queue_;  // replies due at one time keep their order
    unsigned identityReads_ = 0;
    std::uint16_t nextId_ = 1;
    std::mt19937 random_{8602};  // a fixed seed: a run's announcements come again the same way
};

// Sets error only on failure, and returns empty in that case.
std::optional<MacAddress> macOption(const std::string& text, std::string& error) {
    auto mac = sim::parseMac(text);
    if (!mac) error = "'" + text + "' is no MAC";
    return mac;
}

// The options, or an error message.
std::optional<Options> parseOptions(int argc, char** argv, std::string& error, int& exitCode) {
    // On failure the result is empty and exitCode holds the status to exit with. error stays empty
    // if CLI11 has already printed its own message, so that main() does not print a second one.
    Options o;
    std::string ip = "192.168.14.3", mask = "255.255.255.0", firstMac = "02:00:00:00:10:00", every;
    std::vector<std::string> late, announcers;
    unsigned replyMs = 0;
    CLI::App app{"Plays access-control devices at layer 2, all on one interface."};
    app.add_option("--interface", o.interface, "the interface to hear and send on")->required();
    app.add_option("--devices", o.devices, "how many devices")->check(CLI::Range(1u, kMaxDevices));
    app.add_option("--ip", ip, "every device's IP at start (default 192.168.14.3)");
    app.add_option("--mask", mask, "their mask (default 255.255.255.0)");
    app.add_option("--port", o.port, "their UDP port (default 8602)");
    app.add_option("--first-mac", firstMac, "device 0's MAC; device k's has k added to its last 3 bytes");
    app.add_option("--reply-ms", replyMs, "device k answers after N/2 to 3N/2 ms, spread by k")
        ->check(CLI::Range(0u, 60'000u));
    app.add_option("--log", o.log, "a line per write a device took, the state lines at the end");
    // Each occurrence takes exactly one MAC; several devices need the option repeated.
    app.add_option("--late", late, "this device is absent until it appears (repeatable)")
        ->allow_extra_args(false);
    app.add_option("--appear-after-reads", o.appearAfterReads,
                   "the late devices appear after the K-th unicast network read a device heard");
    app.add_option("--announce-every", every, "MIN-MAX: an announcer's gratuitous ARP interval in ms");
    app.add_option("--announcer", announcers, "this device announces itself (repeatable)")
        ->allow_extra_args(false);
    app.add_option("--miss-reads", o.missReads,
                   "each device leaves its first K unicast network reads unanswered");
    app.add_flag("--answer-from-new-address", o.answerFromNewAddress,
                 "a network write is answered from the IP and port it gives the device, as some devices do");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        exitCode = app.exit(e) == 0 ? 0 : 2;  // --help, or bad options
        return std::nullopt;
    }
    // Every failure from here on is a bad option value. On success the 2 stays in exitCode, but
    // main() uses it only when no options come back.
    exitCode = 2;
    o.replyTime = milliseconds(replyMs);
    const auto address = parseDottedQuad(ip), netmask = parseDottedQuad(mask);
    if (!address || !netmask) {
        error = "--ip and --mask take dotted quads";
        return std::nullopt;
    }
    o.ip = *address;
    o.mask = *netmask;
    const auto first = macOption(firstMac, error);
    if (!first) return std::nullopt;
    o.firstMac = *first;
    // The sum is one past the last device's tail, so 0x1000000 itself is still allowed: with a
    // first MAC ending in FF:FF:FF, one device fits and two do not.
    if ((std::uint32_t{o.firstMac[3]} << 16 | std::uint32_t{o.firstMac[4]} << 8 | o.firstMac[5]) + o.devices >
        0x1000000) {
        error = "--devices " + std::to_string(o.devices) + " run past the last MAC after --first-mac";
        return std::nullopt;
    }
    // Both lists go through the same check, which is what lets the Emulator's constructor use
    // find() without testing for null.
    for (auto [texts, macs] : {std::pair{&late, &o.late}, std::pair{&announcers, &o.announcers}})
        for (const std::string& text : *texts) {
            const auto mac = macOption(text, error);
            if (!mac) return std::nullopt;
            const std::uint64_t first = macKey(o.firstMac), at = macKey(*mac);
            // The first comparison must come before the subtraction, which would wrap for a
            // smaller MAC. With four devices from ...:10:00, ...:10:03 is accepted at offset 3 and
            // ...:10:04 is refused.
            if (at < first || at - first >= o.devices) {
                error = text + " is none of the devices' MACs";
                return std::nullopt;
            }
            macs->push_back(*mac);
        }
    if (!every.empty()) {
        unsigned low = 0, high = 0;
        char end = 0;
        // The trailing %c catches leftovers: "100-200" fills two values and passes, "100-200ms"
        // fills three and is refused. A minimum of 0 is refused because an announcement could then
        // be due again at once.
        if (std::sscanf(every.c_str(), "%u-%u%c", &low, &high, &end) != 2 || low == 0 || low > high) {
            error = "--announce-every takes MIN-MAX in ms, 0 < MIN <= MAX, not '" + every + "'";
            return std::nullopt;
        }
        o.announceMin = milliseconds(low);
        o.announceMax = milliseconds(high);
    }
    // Without a range the interval would be 0 and the announcers would send on every pass of the
    // loop.
    if (!o.announcers.empty() && every.empty()) {
        error = "--announcer needs --announce-every";
        return std::nullopt;
    }
    return o;
}

// Returns 1 if the setup fails. Otherwise it loops until a stop signal, the end of stdin or a
// failing poll(), and returns 0.
int run(const Options& options) {
    const unsigned ifindex = ::if_nametoindex(options.interface.c_str());
    if (ifindex == 0) {
        std::fprintf(stderr, "accesscfg-l2dev: no interface '%s'\n", options.interface.c_str());
        return 1;
    }
    // Takes frames of every protocol, as both ARP and IPv4 are needed; the bind below narrows the
    // socket to the one interface.
    const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_ALL);
    link.sll_ifindex = static_cast<int>(ifindex);
    packet_mreq promiscuous{};
    promiscuous.mr_ifindex = static_cast<int>(ifindex);
    promiscuous.mr_type = PACKET_MR_PROMISC;  // every device's MAC, not only the card's
    const int on = 1;
    // The chain stops at the first failure, so errno still belongs to the call that failed.
    // PACKET_AUXDATA is what later tells whether a checksum has been filled in.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&link), sizeof link) != 0 ||
        ::setsockopt(fd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &promiscuous, sizeof promiscuous) != 0 ||
        ::setsockopt(fd, SOL_PACKET, PACKET_AUXDATA, &on, sizeof on) != 0) {
        std::fprintf(stderr, "accesscfg-l2dev: packet socket on %s: %s\n", options.interface.c_str(),
                     std::strerror(errno));
        return 1;
    }
    // Our own sends need not come back; where the kernel cannot skip them, their MACs drop them.
    ::setsockopt(fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &on, sizeof on);

    std::FILE* log = options.log.empty() ? nullptr : std::fopen(options.log.c_str(), "w");
    if (!options.log.empty() && !log) {
        std::fprintf(stderr, "accesscfg-l2dev: cannot write %s\n", options.log.c_str());
        return 1;
    }
    // The stop signals are blocked and read through a descriptor instead, so poll() wakes for them
    // and the loop ends normally. With their default action the process would die before writing
    // the final state lines.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &stops, nullptr);
    const int signals = ::signalfd(-1, &stops, SFD_CLOEXEC);
    ::signal(SIGPIPE, SIG_IGN);  // a reader that went away ends nothing

    Emulator emulator(options, fd, static_cast<int>(ifindex), log);
    std::printf("ready %u devices\n", options.devices);
    // Stdout is usually buffered when it is a pipe, so without the flush a test waiting for
    // "ready" would not see it.
    std::fflush(stdout);

    std::string input;
    std::vector<std::uint8_t> buffer(65536);
    for (bool running = true; running;) {
        // Sends what is due before sleeping, and its result sets how long poll() may wait; with
        // nothing scheduled, -1 waits without limit.
        const auto next = emulator.runDue(Clock::now());
        int timeout = -1;
        // Rounded up: a remaining 0.4 ms becomes 1 ms, where rounding down would give 0 and make
        // the loop spin until the time came. The lower bound of 0 covers a time that has already
        // passed, since a negative timeout would wait forever.
        if (next)
            timeout = static_cast<int>(
                std::max<long>(0, std::chrono::ceil<milliseconds>(*next - Clock::now()).count()));
        pollfd entries[]{{fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}, {signals, POLLIN, 0}};
        if (::poll(entries, 3, timeout) < 0 && errno != EINTR) break;
        // The current pass is still finished, so frames and commands that arrived together with
        // the signal are handled.
        if (entries[2].revents) running = false;
        // A bounded batch, so that a flood cannot hold back the replies that are due.
        for (int k = 0; k < 256 && (entries[0].revents & POLLIN); ++k) {
            sockaddr_ll from{};
            iovec part{buffer.data(), buffer.size()};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(tpacket_auxdata))];
            msghdr message{&from, sizeof from, &part, 1, control, sizeof control, 0};
            // poll() promises one frame at most, so the call must not block; a negative result
            // means the socket has been emptied.
            const ssize_t n = ::recvmsg(fd, &message, MSG_DONTWAIT);
            if (n < 0) break;
            // Without auxiliary data the checksum is taken as complete, and is therefore verified.
            bool sumReady = true;
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
                if (c->cmsg_level == SOL_PACKET && c->cmsg_type == PACKET_AUXDATA) {
                    tpacket_auxdata aux;
                    std::memcpy(&aux, CMSG_DATA(c), sizeof aux);
                    sumReady = !(aux.tp_status & TP_STATUS_CSUMNOTREADY);
                }
            // Outgoing frames include those that other programs on this host send through the
            // interface; the devices hear only what arrives. A frame cut off at the buffer's size
            // is dropped whole.
            if (from.sll_pkttype == PACKET_OUTGOING || (message.msg_flags & MSG_TRUNC)) continue;
            emulator.onFrame(std::span(buffer).first(static_cast<std::size_t>(n)), sumReady, Clock::now());
        }
        if (entries[1].revents) {
            char chunk[4096];
            const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            // The end of stdin stops the emulator, so it does not outlive the test that started it
            // through a pipe.
            if (n <= 0) running = false;
            if (n > 0) input.append(chunk, static_cast<std::size_t>(n));
            // A read may end in the middle of a line, so the unfinished rest stays in input for
            // the next one. A last line without a newline is not carried out.
            for (std::size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1)) {
                const std::string line = input.substr(0, end);
                const std::string word = line.substr(0, line.find(' '));
                // For a bare word such as "dump" the start would be 5 in a line of 4 characters,
                // which substr() answers with an exception; the minimum turns it into an empty
                // rest.
                const auto mac = sim::parseMac(line.substr(std::min(line.size(), word.size() + 1)));
                Device* device = mac ? emulator.find(*mac) : nullptr;
                if (word == "dump") {
                    for (const std::string& state : emulator.stateLines()) std::printf("%s\n", state.c_str());
                    std::printf("end\n");
                } else if (word == "announce" && device) {
                    emulator.announce(*device);
                } else if (word == "appear" && device) {
                    emulator.appear(*device);
                } else {
                    // Reached for an unknown word, and also for a known one whose MAC is malformed
                    // or belongs to none of the devices.
                    std::printf("error: no command '%s'\n", line.c_str());
                }
                std::fflush(stdout);
            }
        }
    }
    // Reached however the loop ended. Replies still waiting in the queue are not sent.
    if (log) {
        for (const std::string& state : emulator.stateLines()) std::fprintf(log, "%s\n", state.c_str());
        std::fclose(log);
    }
    return 0;
}

}  // namespace
}  // namespace accesscfg::l2dev

int main(int argc, char** argv) {
    using namespace accesscfg::l2dev;
    std::string error;
    int exitCode = 0;
    const auto options = parseOptions(argc, argv, error, exitCode);
    // options stays alive here until run() returns, which the Emulator's reference to it requires.
    if (!options) {
        if (!error.empty()) std::fprintf(stderr, "accesscfg-l2dev: %s\n", error.c_str());
        return exitCode;
    }
    return run(*options);
}
