#include "discovery.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "commands.h"
#include "exchange.h"
#include "frame.h"
#include "settings.h"
#include "udp_socket.h"

namespace accesscfg::cli {

namespace {

void addFlag(DiscoveredDevice& device, const std::string& flag) {
    if (std::find(device.flags.begin(), device.flags.end(), flag) == device.flags.end())
        device.flags.push_back(flag);
}

struct Card {
    Probe probe;
    UdpSocket socket;
};

}  // namespace

std::vector<NetInterface> selectInterfaces(const std::vector<NetInterface>& all, const std::string& name) {
    std::vector<NetInterface> chosen;
    std::string usable;
    for (const NetInterface& card : all) {
        const bool fit = card.up && card.canBroadcast && !card.loopback;
        if (fit) usable += (usable.empty() ? "" : ", ") + card.name;
        if (fit && (name.empty() || card.name == name)) chosen.push_back(card);
    }
    if (!name.empty() && chosen.empty()) {
        const bool exists =
            std::any_of(all.begin(), all.end(), [&](const NetInterface& c) { return c.name == name; });
        refuse("--interface",
               exists ? "'" + name + "' is not up or cannot broadcast"
                      : "no IPv4 interface named '" + name + "'",
               usable.empty() ? "none is up and can broadcast here" : usable);
    }
    return chosen;
}

bool sameSubnet(std::uint32_t a, std::uint32_t b, std::uint32_t netmask) {
    return ((a ^ b) & netmask) == 0;
}

void flagDevices(std::vector<DiscoveredDevice>& devices) {
    std::map<std::uint32_t, int> byIp;
    for (const DiscoveredDevice& device : devices) ++byIp[device.ip];
    for (DiscoveredDevice& device : devices) {
        if (byIp[device.ip] > 1) addFlag(device, "duplicate-ip");
        if (!sameSubnet(device.ip, device.interface.address, device.interface.netmask))
            addFlag(device, "other-subnet");
    }
}

namespace {

// Turns the replies of one discovery into devices, refusals and flooding sources. Each datagram
// costs a few map look-ups, so that a flood cannot push the end of the wait back.
class Collector {
  public:
    Collector(DiscoveryResult& result, Tracer& tracer, std::span<const std::uint8_t> request,
              std::uint16_t port)
        : result_(result), tracer_(tracer), request_(request), port_(port) {}

    void take(const NetInterface& card, const Ipv4Endpoint& source, std::span<const std::uint8_t> datagram);

  private:
    struct Source {
        std::set<MacAddress> macs;  // up to one more than kMaxMacsPerSource
        std::uint64_t replies = 0;
        std::optional<std::size_t> flooding;  // its entry in result_.flooding
    };

    void refuse(const NetInterface& card, const Ipv4Endpoint& source, const CheckedReply& checked);
    void addDevice(const DiscoveredDevice& device);
    void flag(Source& source, const NetInterface& card, std::uint32_t address);

    DiscoveryResult& result_;
    Tracer& tracer_;
    std::span<const std::uint8_t> request_;
    std::uint16_t port_;
    std::map<MacAddress, std::size_t> byMac_;  // index into result_.devices
    std::map<std::uint32_t, Source> sources_;
};

void Collector::take(const NetInterface& card, const Ipv4Endpoint& from,
                     std::span<const std::uint8_t> datagram) {
    CheckedReply checked;
    // Any source answers a broadcast, but only from the port asked, with the whole record.
    const auto why = rejection(request_, {kIpv4Broadcast, port_}, true, from, datagram, checked);
    const bool networkReply = !why && routeReply(checked.frame) == Command::ReadNetworkSetting;
    if (checked.verdict == ReplyVerdict::ErrorStatus && networkReply) {
        tracer_.received(card.name, from, datagram,
                         "status " + std::to_string(checked.frame[frame::kStatus]) + " (error)");
        return refuse(card, from, checked);
    }
    if (checked.verdict != ReplyVerdict::Ok || !networkReply) {
        tracer_.received(card.name, from, datagram,
                         "ignored: " + why.value_or("no valid ReadNetworkSetting reply"));
        return;
    }
    DiscoveredDevice device;
    std::copy_n(checked.frame.begin() + frame::kReplyPayload, kNetworkRecordSize, device.record.begin());
    device.mac = recordMac(device.record);
    device.ip = recordIp(device.record);
    device.interface = card;
    device.source = from;
    Source& source = sources_[from.address];
    ++source.replies;
    if (!source.flooding && source.macs.insert(device.mac).second && source.macs.size() > kMaxMacsPerSource)
        flag(source, card, from.address);
    if (source.flooding) {
        result_.flooding[*source.flooding].replies = source.replies;
        tracer_.received(card.name, from, datagram, "ignored: this source answers with many MACs");
        return;
    }
    tracer_.received(card.name, from, datagram, "status 1");
    addDevice(device);
}

void Collector::refuse(const NetInterface& card, const Ipv4Endpoint& source, const CheckedReply& checked) {
    const auto record = std::span(checked.frame).subspan<frame::kReplyPayload, kNetworkRecordSize>();
    const RefusedReply refused{card, source, checked.frame[frame::kStatus], recordMac(record)};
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

// The source's devices leave the list; from now on its replies are only counted.
void Collector::flag(Source& source, const NetInterface& card, std::uint32_t address) {
    std::erase_if(result_.devices, [&](const DiscoveredDevice& d) { return d.source.address == address; });
    byMac_.clear();
    for (std::size_t i = 0; i < result_.devices.size(); ++i) byMac_[result_.devices[i].mac] = i;
    source.flooding = result_.flooding.size();
    result_.flooding.push_back({card, address, source.replies});
    source.macs.clear();
}

}  // namespace

DiscoveryResult discover(const std::vector<NetInterface>& interfaces, const DiscoveryOptions& options,
                         Tracer& tracer) {
    DiscoveryResult result;
    std::vector<Card> cards;
    for (const NetInterface& card : interfaces) {
        Probe probe{card, {card.address, options.localPort}, {card.broadcast}, {}};
        if (card.broadcast != kIpv4Broadcast) probe.targets.push_back(kIpv4Broadcast);
        try {
            UdpSocket socket = UdpSocket::create();
            socket.setBroadcast(true);
            socket.bind(probe.local);
            probe.local = socket.localEndpoint();
            cards.push_back({probe, std::move(socket)});
        } catch (const SocketError& e) {
            probe.error = std::string(e.what());
            result.probes.push_back(probe);
        }
    }
    result.anySocket = !cards.empty();

    const std::vector<std::uint8_t> request = requestFrame(Command::ReadNetworkSetting);
    Collector collector(result, tracer, request, options.port);
    std::vector<std::uint8_t> buffer(8192);
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + options.wait;
    const int rounds = std::max(1, options.repeat);
    int sentRounds = 0;
    const auto roundTime = [&](int round) { return start + options.wait * round / rounds; };

    while (!cards.empty()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline || (options.stop && options.stop())) break;
        if (sentRounds < rounds && now >= roundTime(sentRounds)) {
            for (Card& card : cards)
                for (std::uint32_t target : card.probe.targets) {
                    const Ipv4Endpoint to{target, options.port};
                    tracer.sent(card.probe.interface.name, to, request);
                    try {
                        card.socket.sendTo(request, to);
                    } catch (const SocketError& e) {
                        card.probe.error = std::string(e.what()) + " (to " + formatEndpoint(to) + ")";
                        tracer.note(card.probe.interface.name + ": " + card.probe.error);
                    }
                }
            ++sentRounds;
            continue;
        }
        if (options.enough && !result.devices.empty() && options.enough(result.devices)) break;

        const auto until = sentRounds < rounds ? std::min(roundTime(sentRounds), deadline) : deadline;
        std::vector<UdpSocket*> sockets;
        for (Card& card : cards) sockets.push_back(&card.socket);
        const std::vector<bool> readable = waitAnyReadable(sockets, until);
        for (std::size_t i = 0; i < readable.size(); ++i) {
            if (!readable[i]) continue;
            Card& card = cards[i];
            const std::string& name = card.probe.interface.name;
            std::optional<UdpSocket::Received> received;
            try {
                received = receiveOne(card.socket, buffer);
            } catch (const SocketError& e) {
                // An ICMP error from an earlier send surfaces here; the card stays in use.
                tracer.note(name + ": " + e.what());
                continue;
            }
            if (!received) continue;
            collector.take(card.probe.interface, received->source, std::span(buffer).first(received->size));
        }
    }
    for (Card& card : cards) result.probes.push_back(card.probe);
    // Replies arrive in any order; the list should read the same on every run.
    std::sort(result.devices.begin(), result.devices.end(),
              [](const DiscoveredDevice& a, const DiscoveredDevice& b) {
                  return std::tie(a.mac, a.ip, a.interface.name) < std::tie(b.mac, b.ip, b.interface.name);
              });
    for (DiscoveredDevice& device : result.devices)
        std::sort(device.conflicts.begin(), device.conflicts.end(), [](const auto& a, const auto& b) {
            return std::tie(a.source.address, a.source.port, a.record, a.interfaceName) <
                   std::tie(b.source.address, b.source.port, b.record, b.interfaceName);
        });
    flagDevices(result.devices);
    return result;
}

}  // namespace accesscfg::cli
