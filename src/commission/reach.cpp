#include "reach.h"

#include <algorithm>

#include "send_way.h"
#include "values.h"

namespace accesscfg::commission {

namespace {

bool answeredOn(const DiscoveredDevice& device, const std::string& card) {
    return device.interface.name == card ||
           std::find(device.alsoAnsweredOn.begin(), device.alsoAnsweredOn.end(), card) !=
               device.alsoAnsweredOn.end();
}

std::string subnetProblem(const DiscoveredDevice& device) {
    const NetInterface& card = device.interface;
    const std::string subnet =
        formatDottedQuad(card.address & card.netmask) + "/" + std::to_string(prefixLength(card.netmask));
    if (!sameSubnet(device.ip, card.address, card.netmask))
        return "other subnet: its IP " + formatDottedQuad(device.ip) + " is outside " + card.name +
               "'s subnet " + subnet;
    if (!sameSubnet(device.source.address, card.address, card.netmask))
        return "other subnet: it answered from " + formatDottedQuad(device.source.address) + ", outside " +
               card.name + "'s subnet " + subnet;
    return {};
}

// "shared IP: 3 devices answer on 192.168.14.3 (A, B, C)".
std::string sharedIpText(const std::vector<const DiscoveredDevice*>& sharing) {
    std::vector<MacAddress> macs;
    for (const DiscoveredDevice* device : sharing) macs.push_back(device->mac);
    return "shared IP: " + std::to_string(sharing.size()) + " devices answer on " +
           formatDottedQuad(sharing.front()->ip) + " (" + macList(macs) + ")";
}

}  // namespace

std::vector<const DiscoveredDevice*> sharingIp(const DiscoveredDevice& device, const DiscoveryResult& found) {
    std::vector<const DiscoveredDevice*> out{&device};
    for (const DiscoveredDevice& other : found.devices)
        if (other.mac != device.mac && answeredOn(other, device.interface.name) &&
            (other.ip == device.ip || other.source.address == device.source.address))
            out.push_back(&other);
    return out;
}

CardSenders openSenders(const DiscoveryResult& found,
                        const std::function<RawSenderOrWhy(const std::string& card)>& open) {
    CardSenders out;
    for (const DiscoveredDevice& device : found.devices)
        if (!out.count(device.interface.name))
            out.emplace(device.interface.name, open(device.interface.name));
    return out;
}

Reach reachFor(const DiscoveredDevice& device, const DiscoveryResult& found, const CardSenders& senders,
               neighbours::Permission pin) {
    const std::vector<const DiscoveredDevice*> sharing = sharingIp(device, found);
    const bool shared = sharing.size() > 1;
    const std::string subnet = subnetProblem(device);
    const RawSenderOrWhy& raw = senders.at(device.interface.name);
    // A loopback card has no neighbour table to pin.
    if (device.interface.loopback) pin = neighbours::Permission::Unsupported;
    const SendChoice choice = chooseSendWay({raw.sender != nullptr, raw.why, pin, thisSystem()}, shared);
    if (choice.way == SendWay::Refused)
        return Reach::refused(sharedIpText(sharing) + "; " + choice.why, Reach::Lasting::Always);
    if (shared && (!device.conflicts.empty() || !subnet.empty()))
        return Reach::refused(sharedIpText(sharing) + "; connect one at a time");
    if (!device.conflicts.empty()) {
        std::string sources = formatEndpoint(device.source);
        for (const auto& other : device.conflicts) sources += ", " + formatEndpoint(other.source);
        return Reach::refused("MAC conflict: " + formatMac(device.mac) + " answered with " +
                                  std::to_string(device.conflicts.size() + 1) + " records (from " + sources +
                                  "); connect one at a time",
                              Reach::Lasting::SeenTwice);
    }
    if (!subnet.empty()) return Reach::refused(subnet);
    if (choice.way == SendWay::ByIp) return {Reach::Kind::ByIp, {}, {}, nullptr, {}, {}};
    // Trust the wire: a record's MAC can be written, and a test rig plays many devices behind one card.
    const auto wireOf = [](const DiscoveredDevice& d) { return d.wireMac.value_or(d.mac); };
    const EthernetAddress wire = wireOf(device);
    if (choice.way == SendWay::ByPin) {
        std::string via = "by MAC on " + device.interface.name + " (neighbour entry pinned";
        if (wire != device.mac) via += " to " + formatMac(wire) + ", where its replies come from";
        return {Reach::Kind::ByPin, {}, wire, nullptr, via + "): ", {}};
    }
    for (const DiscoveredDevice* other : sharing)
        if (other != &device && wireOf(*other) == wire)
            return Reach::refused(sharedIpText(sharing) + " from one Ethernet address (" + formatMac(wire) +
                                  "), which sending by MAC cannot tell apart; connect one at a time");
    std::string via = "by MAC on " + device.interface.name;
    if (wire != device.mac) via += " (to " + formatMac(wire) + ", where its replies come from)";
    return {Reach::Kind::ByMac, {}, wire, raw.sender.get(), via + ": ", {}};
}

}  // namespace accesscfg::commission
