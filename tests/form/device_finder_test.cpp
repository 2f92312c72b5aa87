// The device list's behaviour without a network: how rows sort, and what the line under the table
// says when a search ends.

#include "device_finder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "udp_socket.h"

namespace accesscfg {
namespace {

// Text and number of each sortable field come from one argument, so a row's shown value and its
// sort key cannot disagree. The MAC is taken as given, so shortened ones will do.
DeviceRow row(const char* mac, std::uint32_t ip, std::uint16_t port, std::uint16_t subnet) {
    DeviceRow r;
    r.mac = mac;
    r.ip = formatDottedQuad(ip);
    r.ipValue = ip;
    r.port = std::to_string(port);
    r.portValue = port;
    r.subnet = std::to_string(subnet);
    r.subnetValue = subnet;
    return r;
}

struct OrderRow {
    const char* name;
    DeviceRow first, second;
    DeviceColumn column;
};

TEST(DeviceRows, NumbersSortByValueNotByText) {
    const std::vector<OrderRow> rows{
        {"10.0.0.9 before 10.0.0.10", row("02:..:02", 0x0A000009, 8602, 1),
         row("02:..:01", 0x0A00000A, 8602, 1), DeviceColumn::Ip},
        {"port 900 before port 8602", row("02:..:02", 1, 900, 1), row("02:..:01", 1, 8602, 1),
         DeviceColumn::Port},
        {"subnet 9 before subnet 10", row("02:..:02", 1, 1, 9), row("02:..:01", 1, 1, 10),
         DeviceColumn::Subnet},
        {"one IP: the MAC decides", row("02:..:01", 5, 1, 1), row("02:..:02", 5, 1, 1), DeviceColumn::Ip},
    };
    for (const OrderRow& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(rowBefore(r.first, r.second, r.column));
        // The reverse must be false too: an order that holds both ways breaks the strict weak
        // ordering a sort needs.
        EXPECT_FALSE(rowBefore(r.second, r.first, r.column));
    }
}

Probe probe(const char* card, std::uint32_t address, std::uint32_t broadcast) {
    Probe p;
    p.interface.name = card;
    p.interface.address = address;
    p.targets = {broadcast, kIpv4Broadcast};
    return p;
}

struct OutcomeRow {
    const char* name;
    DiscoveryResult result;
    bool cancelled;
    std::string expected;  // the text starts with it
};

TEST(DeviceListOutcome, SaysWhatWasFoundOrWhatWasTried) {
    DiscoveryOptions options;
    options.wait = std::chrono::milliseconds(800);
    // With anySocket set and a probe recorded this reads as sent but unanswered, while the default
    // result in the first row reads as no card. Used again with cancelled set, it must give the
    // cancel text instead.
    DiscoveryResult silent;
    silent.anySocket = true;
    silent.probes = {probe("eth9", 0x0A090002, 0x0A09FFFF)};
    DiscoveryResult lossy;
    lossy.devices.resize(2);
    lossy.devices[1].flags = {"duplicate-ip"};
    lossy.dropped = 3;
    lossy.probes = {probe("eth9", 0x0A090002, 0x0A09FFFF)};
    // 4 << 20 is 4194304 bytes, shown as 4096 KiB, and 425984 / 1024 gives the 416 KiB granted.
    lossy.probes[0].bufferAsked = 4 << 20;
    lossy.probes[0].bufferGranted = 425984;
    const std::vector<OutcomeRow> rows{
        {"no card", {}, false, "No network card is up and can broadcast; nothing was sent."},
        {"nothing answered", silent, false,
         "No device answered on port 8602 within 800 ms. Tried eth9 (10.9.0.2) to 10.9.255.255 and "
         "255.255.255.255. Usual causes: "},
        {"cancelled before any answer", silent, true, "Cancelled: 0 devices found."},
        {"replies dropped", lossy, false,
         "2 devices found. 1 device is flagged; see Flags. 3 replies were dropped by this PC: they came "
         "faster "
         "than they were read and its receive buffer (416 KiB granted of 4096 KiB asked) was full"},
    };
    for (const OutcomeRow& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string text = outcomeText(r.result, options, r.cancelled);
        EXPECT_EQ(text.substr(0, r.expected.size()), r.expected) << text;
    }
}

TEST(DeviceFinder, ACardListingThatFailsEndsTheSearchWithItsReason) {
    // The card listing and the search are both passed in, so no real card is needed. The listing
    // throws, and the search callback fails the test if it is reached.
    DeviceFinder finder(
        {}, []() -> std::vector<NetInterface> { throw SocketError(EMFILE, "getifaddrs"); },
        [](const std::vector<NetInterface>&, const DiscoveryOptions&) -> DiscoveryResult {
            ADD_FAILURE() << "searched without cards";
            return {};
        });
    finder.start();
    ASSERT_TRUE(finder.waitFinished(std::chrono::steady_clock::now() + std::chrono::seconds(5)));
    EXPECT_EQ(finder.progressText().rfind("The search failed: getifaddrs", 0), 0u) << finder.progressText();
    EXPECT_TRUE(finder.rows().empty());
}

}  // namespace
}  // namespace accesscfg
