#include "device_discovery.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <tuple>

#include "commands.h"
#include "receive_queue.h"
#include "udp_socket.h"

namespace accesscfg {

namespace {

using Clock = std::chrono::steady_clock;

void addFlag(DiscoveredDevice& device, const std::string& flag) {
    if (std::find(device.flags.begin(), device.flags.end(), flag) == device.flags.end())
        device.flags.push_back(flag);
}

std::vector<std::uint8_t> networkRequest() {
    RequestImage request{};
    writeRequestHeader(request, Command::ReadNetworkSetting);
    return frameRequest(request);
}

}  // namespace

std::optional<std::string> networkReplyRejection(std::span<const std::uint8_t> request, std::uint16_t port,
                                                 Ipv4Endpoint source, std::span<const std::uint8_t> datagram,
                                                 CheckedReply& checked) {
    if (source.port != port) return "not from port " + std::to_string(port);
    return replyMismatch(request, datagram, false, checked);
}

void flagDevices(std::vector<DiscoveredDevice>& devices) {
    std::map<std::uint32_t, std::size_t> byIp;
    for (const DiscoveredDevice& device : devices) ++byIp[device.ip];
    for (DiscoveredDevice& device : devices) {
        device.sharedIp = byIp[device.ip];
        if (device.sharedIp > 1) addFlag(device, "duplicate-ip");
        if (!sameSubnet(device.ip, device.interface.address, device.interface.netmask))
            addFlag(device, "other-subnet");
    }
}

namespace {

// Turns the replies of one discovery into devices, refusals and flooding sources. Each datagram
// costs a few map look-ups, so that a flood cannot push the end of the wait back.
class Collector {
  public:
    Collector(DiscoveryResult& result, DiscoveryTrace& trace, std::span<const std::uint8_t> request,
              const DiscoveryOptions& options)
        : result_(result), trace_(trace), request_(request), options_(options) {}

    void take(const NetInterface& card, const Ipv4Endpoint& source, std::span<const std::uint8_t> datagram);
    // A reply as the card's frames showed it: the Ethernet address it came from.
    void takeWire(const WireDatagram& wire);
    // Gives each device the Ethernet address its replies came from, where it was seen.
    void setWireMacs();
    // Puts the devices in MAC order (a MAC is listed once): replies arrive in any order, and the
    // list should read the same on every run. The last step: the index by MAC is spent.
    void sortByMac();

  private:
    struct Source {
        std::size_t listed = 0;  // the devices first heard from it, up to maxMacsPerSource
        std::uint64_t replies = 0;
        std::optional<std::size_t> flooding;  // its entry in result_.flooding
    };

    void refuse(const NetInterface& card, const Ipv4Endpoint& source, const CheckedReply& checked);
    void addDevice(const DiscoveredDevice& device);
    // False when the reply is not to be listed: a new MAC from a source past its bound.
    bool admit(Source& source, const NetInterface& card, std::uint32_t address, const MacAddress& mac);

    DiscoveryResult& result_;
    DiscoveryTrace& trace_;
    std::span<const std::uint8_t> request_;
    const DiscoveryOptions& options_;
    std::map<MacAddress, std::size_t> byMac_;  // index into result_.devices
    std::map<std::uint32_t, Source> sources_;
    // (source address, record MAC) -> the Ethernet address the reply came from; bounded as the
    // sources are.
    std::map<std::pair<std::uint32_t, MacAddress>, MacAddress> wire_;
};

void Collector::take(const NetInterface& card, const Ipv4Endpoint& from,
                     std::span<const std::uint8_t> datagram) {
    CheckedReply checked;
    // Any source answers a broadcast, but only from the port asked, with the whole record.
    const auto why = networkReplyRejection(request_, options_.port, from, datagram, checked);
    const bool networkReply = !why && routeReply(checked.frame) == Command::ReadNetworkSetting;
    if (checked.verdict == ReplyVerdict::ErrorStatus && networkReply) {
        trace_.received(card.name, from, datagram,
                        "status " + std::to_string(checked.frame[frame::kStatus]) + " (error)");
        return refuse(card, from, checked);
    }
    if (checked.verdict != ReplyVerdict::Ok || !networkReply) {
        trace_.received(card.name, from, datagram,
                        "ignored: " + why.value_or("no valid ReadNetworkSetting reply"));
        return;
    }
    DiscoveredDevice device;
    std::copy_n(checked.frame.begin() + frame::kReplyPayload, kNetworkRecordSize, device.record.begin());
    const NetworkRecord decoded = decodeNetworkRecord(device.record);
    device.mac = decoded.mac;
    device.ip = decoded.ip;
    device.interface = card;
    device.source = from;
    Source& source = sources_[from.address];
    ++source.replies;
    if (source.flooding) result_.flooding[*source.flooding].replies = source.replies;
    if (!admit(source, card, from.address, device.mac)) {
        trace_.received(card.name, from, datagram, "ignored: this source answered with too many MACs");
        return;
    }
    trace_.received(card.name, from, datagram, "status 1");
    addDevice(device);
}

bool Collector::admit(Source& source, const NetInterface& card, std::uint32_t address,
                      const MacAddress& mac) {
    if (byMac_.count(mac)) return true;
    if (source.listed < options_.maxMacsPerSource) {
        ++source.listed;
        return true;
    }
    if (!source.flooding) {
        source.flooding = result_.flooding.size();
        result_.flooding.push_back({card, address, source.replies, source.listed, 0});
        trace_.note(formatDottedQuad(address) + " on " + card.name + " answered with more than " +
                    std::to_string(options_.maxMacsPerSource) + " MACs; further new MACs are only counted");
    }
    ++result_.flooding[*source.flooding].ignored;
    return false;
}

void Collector::takeWire(const WireDatagram& wire) {
    if (wire.source.port != options_.port) return;
    CheckedReply checked;
    if (networkReplyRejection(request_, options_.port, wire.source, wire.payload, checked) ||
        checked.verdict != ReplyVerdict::Ok || routeReply(checked.frame) != Command::ReadNetworkSetting)
        return;
    const auto record = std::span(checked.frame).subspan<frame::kReplyPayload, kNetworkRecordSize>();
    // No more than the sources may list: the map is no wider a door than the list.
    if (wire_.size() >= options_.maxMacsPerSource * std::max<std::size_t>(1, sources_.size())) return;
    wire_.try_emplace(std::pair(wire.source.address, decodeNetworkRecord(record).mac), wire.from);
}

void Collector::sortByMac() {
    std::vector<DiscoveredDevice> sorted;
    sorted.reserve(result_.devices.size());
    for (const auto& [mac, index] : byMac_) sorted.push_back(std::move(result_.devices[index]));
    result_.devices = std::move(sorted);
    byMac_.clear();
}

void Collector::setWireMacs() {
    for (DiscoveredDevice& device : result_.devices)
        if (const auto seen = wire_.find({device.source.address, device.mac}); seen != wire_.end())
            device.wireMac = seen->second;
}

void Collector::refuse(const NetInterface& card, const Ipv4Endpoint& source, const CheckedReply& checked) {
    const auto record = std::span(checked.frame).subspan<frame::kReplyPayload, kNetworkRecordSize>();
    const RefusedReply refused{card, source, checked.frame[frame::kStatus], decodeNetworkRecord(record).mac};
    if (std::none_of(result_.refused.begin(), result_.refused.end(), [&](const RefusedReply& r) {
            return r.source == refused.source && r.mac == refused.mac;
        }))
        result_.refused.push_back(refused);
}

void Collector::addDevice(const DiscoveredDevice& device) {
    const auto [at, isNew] = byMac_.try_emplace(device.mac, result_.devices.size());
    if (isNew) {
        result_.devices.push_back(device);
        return;
    }
    DiscoveredDevice& known = result_.devices[at->second];
    const std::string& name = device.interface.name;
    // A card with several addresses hears the device on each; it answers, and is written from, the
    // one in its own subnet.
    if (known.interface.name == name && known.record == device.record &&
        !sameSubnet(known.ip, known.interface.address, known.interface.netmask) &&
        sameSubnet(device.ip, device.interface.address, device.interface.netmask))
        known.interface = device.interface;
    const auto seen = [&](const DiscoveredDevice::Sighting& s) {
        return s.record == device.record && s.source.address == device.source.address;
    };
    if ((known.record != device.record || known.source.address != device.source.address) &&
        std::none_of(known.conflicts.begin(), known.conflicts.end(), seen)) {
        addFlag(known, "mac-conflict");
        known.conflicts.push_back({device.record, device.source, name});
    }
    if (known.interface.name != name && std::find(known.alsoAnsweredOn.begin(), known.alsoAnsweredOn.end(),
                                                  name) == known.alsoAnsweredOn.end())
        known.alsoAnsweredOn.push_back(name);
}

struct Card {
    Probe probe;
    UdpSocket socket;
    std::unique_ptr<WireWatch> wire;  // with DiscoveryOptions::watchWire, where allowed
};

// One socket per card, bound to the card's address; a card whose socket fails is only reported.
std::vector<Card> openCards(const std::vector<NetInterface>& interfaces, const DiscoveryOptions& options,
                            DiscoveryResult& result, DiscoveryTrace& trace) {
    std::vector<Card> cards;
    for (const NetInterface& card : interfaces) {
        Probe probe{card, {card.address, options.localPort}, {card.broadcast}, {}};
        if (card.broadcast != kIpv4Broadcast) probe.targets.push_back(kIpv4Broadcast);
        try {
            UdpSocket socket = UdpSocket::create();
            socket.setBroadcast(true);
            // Two cards on one subnet: each card's broadcast leaves by it, and only the replies that
            // came in on it count for it.
            probe.pinned = socket.pinToCard(card.name);
            socket.bind(probe.local);
            probe.local = socket.localEndpoint();
            if (options.receiveBuffer) {
                const ReceiveQueue queue = prepareReceiveQueue(socket, options.receiveBuffer);
                probe.bufferAsked = queue.asked;
                probe.bufferGranted = queue.granted;
                probe.countsDrops = queue.countsDrops;
                trace.note(card.name + ": receive buffer " + std::to_string(queue.granted) +
                           " bytes granted for " + std::to_string(queue.asked) + " asked");
            }
            std::unique_ptr<WireWatch> wire;
            if (options.watchWire) wire = openWireWatch(card.name);
            probe.wireWatched = wire != nullptr;
            cards.push_back({probe, std::move(socket), std::move(wire)});
        } catch (const SocketError& e) {
            probe.error = std::string(e.what());
            result.probes.push_back(probe);
        }
    }
    result.anySocket = !cards.empty();
    return cards;
}

void sendRound(std::vector<Card>& cards, std::span<const std::uint8_t> request, std::uint16_t port,
               DiscoveryTrace& trace) {
    for (Card& card : cards)
        for (std::uint32_t target : card.probe.targets) {
            const Ipv4Endpoint to{target, port};
            trace.sent(card.probe.interface.name, to, request);
            try {
                card.socket.sendTo(request, to);
            } catch (const SocketError& e) {
                card.probe.error = std::string(e.what()) + " (to " + formatEndpoint(to) + ")";
                trace.note(card.probe.interface.name + ": " + card.probe.error);
            }
        }
}

constexpr std::chrono::milliseconds kStopCheck{20};

// Datagrams read from one card before the others get their turn.
constexpr int kReadBatch = 256;

// The frames of what the card's socket has read are queued already: the card hands each frame to
// the packet watch before the socket.
void drainWire(Card& card, Collector& collector) {
    if (!card.wire) return;
    const std::uint16_t port = card.probe.local.port;
    card.wire->drain([&](const WireDatagram& wire) {
        if (wire.toPort == port) collector.takeWire(wire);
    });
}

// Reads what the card has queued, up to a batch; the number of datagrams read.
int drainCard(Card& card, Collector& collector, std::span<std::uint8_t> buffer, DiscoveryTrace& trace) {
    int read = 0;
    for (; read < kReadBatch; ++read) {
        std::optional<CountedDatagram> datagram;
        try {
            datagram = receiveCounted(card.socket, buffer);
        } catch (const SocketError& e) {
            // An ICMP error from an earlier send surfaces here; the card stays in use.
            trace.note(card.probe.interface.name + ": " + e.what());
            continue;
        }
        if (!datagram) break;
        if (datagram->truncated) continue;  // longer than any reply: a stranger's
        if (datagram->dropped)
            card.probe.dropped = std::max<std::uint64_t>(card.probe.dropped, *datagram->dropped);
        collector.take(card.probe.interface, datagram->source, buffer.first(datagram->size));
    }
    drainWire(card, collector);
    return read;
}

// Waits until `until` for the cards' sockets and hands every datagram that came to the collector;
// true when any came.
bool receiveReady(std::vector<Card>& cards, Clock::time_point until, Collector& collector,
                  std::span<std::uint8_t> buffer, DiscoveryTrace& trace) {
    std::vector<UdpSocket*> sockets;
    for (Card& card : cards) sockets.push_back(&card.socket);
    const std::vector<bool> ready = waitAnyReadable(sockets, until);
    bool any = false;
    for (std::size_t i = 0; i < cards.size(); ++i)
        if (ready[i]) any = drainCard(cards[i], collector, buffer, trace) > 0 || any;
    return any;
}

// The drops each card's socket counted, read once more at the end: the last datagram read carries
// the count as it stood when that datagram came, not the drops after it.
void countDrops(std::vector<Card>& cards, DiscoveryResult& result) {
    for (Card& card : cards) {
        if (const auto total = droppedSoFar(card.socket)) {
            card.probe.dropped = std::max<std::uint64_t>(card.probe.dropped, *total);
            card.probe.countsDrops = true;
        }
        result.dropped += card.probe.dropped;
        result.probes.push_back(card.probe);
    }
}

// The sightings of a MAC conflict, in an order that reads the same on every run.
void sortConflicts(DiscoveryResult& result) {
    for (DiscoveredDevice& device : result.devices)
        std::sort(device.conflicts.begin(), device.conflicts.end(), [](const auto& a, const auto& b) {
            return std::tie(a.source.address, a.source.port, a.record, a.interfaceName) <
                   std::tie(b.source.address, b.source.port, b.record, b.interfaceName);
        });
}

}  // namespace

namespace {

// When the rounds go out. A round is due at its share of the wait; while replies are still coming
// in it waits for a quiet gap (at most half a round's share), so that the replies of slow devices
// to one round are read before every device answers the next one on top of them.
class RoundClock {
  public:
    RoundClock(Clock::time_point start, std::chrono::milliseconds wait, int rounds)
        : start_(start), wait_(wait), rounds_(std::max(1, rounds)) {}

    bool allSent() const { return sent_ >= rounds_; }
    int sent() const { return sent_; }
    void markSent() { ++sent_; }
    void heard(Clock::time_point when) { lastHeard_ = when; }

    // True when the next round goes out now; otherwise `until` is when to look again.
    bool due(Clock::time_point now, Clock::time_point& until) const {
        until = start_ + wait_;
        if (allSent()) return false;
        const auto at = start_ + wait_ * sent_ / rounds_;
        const auto latest = at + wait_ / (2 * rounds_);
        const auto quiet = lastHeard_ + kQuietGap;
        if (now < at) return until = std::min(until, at), false;
        if (sent_ == 0 || now >= quiet || now >= latest) return true;
        until = std::min({until, quiet, latest});
        return false;
    }

  private:
    static constexpr std::chrono::milliseconds kQuietGap{25};
    Clock::time_point start_;
    std::chrono::milliseconds wait_;
    int rounds_;
    int sent_ = 0;
    Clock::time_point lastHeard_{};
};

}  // namespace

DiscoveryResult discover(const std::vector<NetInterface>& interfaces, const DiscoveryOptions& options,
                         DiscoveryTrace& trace) {
    DiscoveryResult result;
    std::vector<Card> cards = openCards(interfaces, options, result, trace);
    const std::vector<std::uint8_t> request = networkRequest();
    Collector collector(result, trace, request, options);
    std::vector<std::uint8_t> buffer(8192);
    const auto start = Clock::now();
    RoundClock rounds(start, options.wait, options.repeat);
    std::size_t reported = 0;
    while (!cards.empty()) {
        const auto now = Clock::now();
        if (now >= start + options.wait || (options.stop && options.stop())) break;
        Clock::time_point until;
        if (rounds.due(now, until)) {
            sendRound(cards, request, options.port, trace);
            rounds.markSent();
            if (options.progress) options.progress(rounds.sent(), result.devices.size());
            continue;
        }
        if (options.enough && !result.devices.empty() && options.enough(result.devices)) break;
        // A stop is looked at between waits, so no wait may be long.
        if (options.stop) until = std::min(until, now + kStopCheck);
        if (receiveReady(cards, until, collector, buffer, trace)) rounds.heard(Clock::now());
        if (options.progress && result.devices.size() != reported)
            options.progress(rounds.sent(), reported = result.devices.size());
    }
    for (Card& card : cards) drainWire(card, collector);
    collector.setWireMacs();
    countDrops(cards, result);
    collector.sortByMac();
    sortConflicts(result);
    flagDevices(result.devices);
    return result;
}

std::string floodingText(const FloodingSource& source) {
    return formatDottedQuad(source.address) + " on " + source.interface.name +
           " kept answering with new MACs (" + std::to_string(source.replies) + " replies): the first " +
           std::to_string(source.macs) + " are listed, " + std::to_string(source.ignored) +
           " replies with further new MACs are not; forged or broken";
}

std::string droppedRepliesText(const DiscoveryResult& result) {
    if (result.dropped == 0) return {};
    std::size_t asked = 0, granted = 0;
    for (const Probe& probe : result.probes) {
        asked = std::max(asked, probe.bufferAsked);
        if (probe.bufferGranted)
            granted = granted ? std::min(granted, probe.bufferGranted) : probe.bufferGranted;
    }
    std::string text = std::to_string(result.dropped) +
                       (result.dropped == 1 ? " reply was" : " replies were") +
                       " dropped by this PC: they came faster than they were read and its receive buffer (" +
                       std::to_string(granted / 1024) + " KiB granted";
    if (asked) text += " of " + std::to_string(asked / 1024) + " KiB asked";
    return text +
           ") was full, so devices may be missing from the list. Run the discovery again; to keep every "
           "reply, allow a larger buffer (as root: sysctl -w net.core.rmem_max=8388608) or run it as root.";
}

}  // namespace accesscfg
