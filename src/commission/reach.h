#pragma once

#include <map>
#include <string>
#include <vector>

#include "discovery.h"
#include "neighbour_pin.h"
#include "raw_frames.h"

namespace accesscfg::commission {

// The senders by MAC of the cards the devices were found on, or why a card has none.
using CardSenders = std::map<std::string, RawSenderOrWhy>;

// One sender (or its absence) for each card a device was found on, from `open`.
CardSenders openSenders(const DiscoveryResult& found,
                        const std::function<RawSenderOrWhy(const std::string& card)>& open);

// How a row's frames reach its device (chooseSendWay): by MAC in raw frames, or by IP with the
// card's neighbour entry for it pinned to the device's MAC, or by IP, or not at all. By MAC or
// pinned whenever the system allows: a device alone on its IP now may not be alone a moment later
// (one that boots onto the factory IP announces itself and takes the PC's neighbour entry for it).
struct Reach {
    enum class Kind { Refused, ByIp, ByMac, ByPin };
    Kind kind = Kind::Refused;
    std::string reason;      // Refused: why nothing may be sent
    EthernetAddress wire{};  // ByMac: where the frames go; ByPin: where the entry points
    RawSender* sender = nullptr;
    std::string via;  // for the row's reason: "by MAC on br0: "

    // Whether a later round of --watch could change a refusal: not where the capability is missing,
    // nor for a MAC conflict seen in two rounds.
    enum class Lasting { No, Always, SeenTwice };
    Lasting lasting = Lasting::No;

    static Reach refused(std::string why, Lasting lasting = Lasting::No) {
        return {Kind::Refused, std::move(why), {}, nullptr, {}, lasting};
    }
};

// The one send decision of a row whose device discovery found: by MAC with the capability to send
// raw frames, else pinned where the neighbour table may be changed (`pin`), else by IP where it is
// alone on its IP; refused on a shared IP without either, on a MAC conflict or outside the card's
// subnet.
Reach reachFor(const DiscoveredDevice& device, const DiscoveryResult& found, const CardSenders& senders,
               neighbours::Permission pin);

// The devices a unicast to `device`'s IP on its card could reach: itself, and every other that
// answered on that card with its IP or from its address.
std::vector<const DiscoveredDevice*> sharingIp(const DiscoveredDevice& device, const DiscoveryResult& found);

}  // namespace accesscfg::commission
