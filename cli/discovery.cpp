#include "discovery.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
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
    std::vector<std::uint8_t> buffer(8192);
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + options.wait;
    const int rounds = std::max(1, options.repeat);
    int sentRounds = 0;
    const auto roundTime = [&](int round) { return start + options.wait * round / rounds; };

    while (!cards.empty()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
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
            const auto datagram = std::span(buffer).first(received->size);
            const CheckedReply checked = checkReply(datagram);
            const bool networkReply = routeReply(checked.frame) == Command::ReadNetworkSetting;
            if (checked.verdict == ReplyVerdict::ErrorStatus && networkReply) {
                const std::uint8_t status = checked.frame[frame::kStatus];
                tracer.received(name, received->source, datagram,
                                "status " + std::to_string(status) + " (error)");
                const auto record =
                    std::span(checked.frame).subspan<frame::kReplyPayload, kNetworkRecordSize>();
                const RefusedReply refused{card.probe.interface, received->source, status, recordMac(record)};
                if (std::none_of(result.refused.begin(), result.refused.end(), [&](const RefusedReply& r) {
                        return r.source == refused.source && r.mac == refused.mac;
                    }))
                    result.refused.push_back(refused);
                continue;
            }
            if (checked.verdict != ReplyVerdict::Ok || !networkReply) {
                tracer.received(name, received->source, datagram,
                                "ignored: no valid ReadNetworkSetting reply");
                continue;
            }
            tracer.received(name, received->source, datagram, "status 1");
            DiscoveredDevice device;
            std::copy_n(checked.frame.begin() + frame::kReplyPayload, kNetworkRecordSize,
                        device.record.begin());
            device.mac = recordMac(device.record);
            device.ip = recordIp(device.record);
            device.interface = card.probe.interface;
            device.source = received->source;
            const auto known = std::find_if(result.devices.begin(), result.devices.end(),
                                            [&](const DiscoveredDevice& d) { return d.mac == device.mac; });
            if (known == result.devices.end()) {
                result.devices.push_back(device);
                continue;
            }
            if (known->record != device.record || known->source.address != device.source.address)
                addFlag(*known, "mac-conflict");
            if (known->interface.name != name &&
                std::find(known->alsoAnsweredOn.begin(), known->alsoAnsweredOn.end(), name) ==
                    known->alsoAnsweredOn.end())
                known->alsoAnsweredOn.push_back(name);
        }
    }
    for (Card& card : cards) result.probes.push_back(card.probe);
    // Replies arrive in any order; the list should read the same on every run.
    std::sort(result.devices.begin(), result.devices.end(),
              [](const DiscoveredDevice& a, const DiscoveredDevice& b) {
                  return std::tie(a.interface.name, a.ip, a.mac) < std::tie(b.interface.name, b.ip, b.mac);
              });
    flagDevices(result.devices);
    return result;
}

}  // namespace accesscfg::cli
