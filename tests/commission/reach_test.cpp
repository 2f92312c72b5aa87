// The one send decision of a plan row: by MAC, by IP, or nothing, from what discovery saw of the
// device, the others answering on its IP, whether its card can send raw frames and whether the
// neighbour table may be changed.

#include "reach.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ipv4_address.h"
#include "send_way.h"

namespace accesscfg::commission {
namespace {

class NoSender : public RawSender {
  public:
    void send(const EthernetAddress&, Ipv4Endpoint, Ipv4Endpoint, std::span<const std::uint8_t>) override {}
};

constexpr std::uint32_t kFactoryIp = 0xC0A80E03;  // 192.168.14.3

NetInterface card() {
    NetInterface c;
    c.name = "eth0";
    c.address = 0xC0A80E01;
    c.netmask = 0xFFFFFF00;
    c.broadcast = 0xC0A80EFF;
    c.up = c.canBroadcast = true;
    return c;
}

DiscoveredDevice device(std::uint8_t last, std::uint32_t ip = kFactoryIp) {
    DiscoveredDevice d;
    d.mac = {0x02, 0, 0, 0, 0, last};
    d.ip = ip;
    d.interface = card();
    d.source = {ip, 8602};
    d.wireMac = d.mac;
    return d;
}

struct ReachRow {
    std::string name;
    std::vector<DiscoveredDevice> found;  // the first is the row's device
    bool capability;
    Reach::Kind kind;
    Reach::Lasting lasting;
    std::string reasonHas;  // Refused: part of its reason; ByMac, ByPin: part of `via`
    neighbours::Permission pin = neighbours::Permission::Denied;  // may the neighbour table change
};

TEST(ReachFor, ByMacWithTheCapabilityPinnedWithTheTableByIpOnlyAloneOnItsIpOtherwiseNothing) {
    const auto conflicting = [] {
        DiscoveredDevice d = device(1, 0xC0A80E05);
        d.conflicts.push_back({d.record, {0xC0A80E06, 8602}, "eth0"});
        return d;
    };
    const auto fromWire = [](std::uint8_t last, std::uint8_t wire) {
        DiscoveredDevice d = device(last);
        d.wireMac = MacAddress{0x02, 0xEE, 0, 0, 0, wire};
        return d;
    };
    const std::vector<ReachRow> rows{
        {"alone on its IP with the capability goes by MAC",
         {device(1)},
         true,
         Reach::Kind::ByMac,
         Reach::Lasting::No,
         "by MAC on eth0: "},
        {"alone on its IP without the capability goes by IP",
         {device(1)},
         false,
         Reach::Kind::ByIp,
         Reach::Lasting::No,
         ""},
        {"two on the factory IP with the capability each go by MAC",
         {device(1), device(2)},
         true,
         Reach::Kind::ByMac,
         Reach::Lasting::No,
         "by MAC on eth0: "},
        {"two on the factory IP without the capability: nothing, for good, saying how to grant it",
         {device(1), device(2)},
         false,
         Reach::Kind::Refused,
         Reach::Lasting::Always,
         "shared IP: 2 devices answer on 192.168.14.3"},
        {"replies from another Ethernet address go there",
         {fromWire(1, 9)},
         true,
         Reach::Kind::ByMac,
         Reach::Lasting::No,
         "(to 02:EE:00:00:00:09, where its replies come from)"},
        {"two on one IP from one Ethernet address cannot be told apart",
         {fromWire(1, 9), fromWire(2, 9)},
         true,
         Reach::Kind::Refused,
         Reach::Lasting::No,
         "from one Ethernet address (02:EE:00:00:00:09)"},
        {"a MAC that answered with two records waits for a second round",
         {conflicting()},
         true,
         Reach::Kind::Refused,
         Reach::Lasting::SeenTwice,
         "MAC conflict: 02:00:00:00:00:01 answered with 2"},
        {"an IP outside the card's subnet is not written",
         {device(1, 0x0A000005)},
         true,
         Reach::Kind::Refused,
         Reach::Lasting::No,
         "other subnet: its IP 10.0.0.5 is outside eth0's subnet 192.168.14.0/24"},
        {"two on the factory IP without raw frames but with the neighbour table go pinned",
         {device(1), device(2)},
         false,
         Reach::Kind::ByPin,
         Reach::Lasting::No,
         "by MAC on eth0 (neighbour entry pinned): ",
         neighbours::Permission::Granted},
        {"alone on its IP with the neighbour table goes pinned too, against a device booting onto it",
         {device(1)},
         false,
         Reach::Kind::ByPin,
         Reach::Lasting::No,
         "(neighbour entry pinned): ",
         neighbours::Permission::Granted},
        {"raw frames come first where both are there",
         {device(1), device(2)},
         true,
         Reach::Kind::ByMac,
         Reach::Lasting::No,
         "by MAC on eth0: ",
         neighbours::Permission::Granted},
        {"shared and outside the subnet: one at a time",
         {device(1, 0x0A000005), device(2, 0x0A000005)},
         true,
         Reach::Kind::Refused,
         Reach::Lasting::No,
         "; connect one at a time"},
    };
    for (const ReachRow& row : rows) {
        DiscoveryResult found;
        found.devices = row.found;
        CardSenders senders;
        RawSenderOrWhy raw;
        if (row.capability)
            raw.sender = std::make_unique<NoSender>();
        else
            raw.why = kGrantRawFrames;
        senders.emplace("eth0", std::move(raw));
        const Reach reach = reachFor(found.devices.front(), found, senders, row.pin);
        EXPECT_EQ(reach.kind, row.kind) << row.name << ": " << reach.reason;
        EXPECT_EQ(reach.lasting, row.lasting) << row.name;
        const std::string& text = reach.kind == Reach::Kind::Refused ? reach.reason : reach.via;
        EXPECT_NE(text.find(row.reasonHas), std::string::npos) << row.name << ": " << text;
        if (row.kind == Reach::Kind::Refused) {
            EXPECT_EQ(reach.sender, nullptr) << row.name;
        }
        if (row.kind == Reach::Kind::ByMac) {
            EXPECT_NE(reach.sender, nullptr) << row.name;
            EXPECT_EQ(reach.wire, found.devices.front().wireMac) << row.name;
        }
        if (row.kind == Reach::Kind::ByPin) {
            EXPECT_EQ(reach.sender, nullptr) << row.name;
            EXPECT_EQ(reach.wire, found.devices.front().wireMac) << row.name;
        }
        // What to grant is the system's own: a capability on Linux, administrator rights on Windows.
        if (!row.capability && row.kind == Reach::Kind::Refused) {
            const std::string grant =
                thisSystem() == SystemKind::Windows ? "'Run as administrator'" : kGrantRawFrames;
            EXPECT_NE(reach.reason.find(grant), std::string::npos) << row.name << ": " << reach.reason;
        }
    }
}

}  // namespace
}  // namespace accesscfg::commission
