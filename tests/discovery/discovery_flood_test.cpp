// Discovery under a flood of forged replies, inside a network namespace of the test's own: lo
// carries the broadcasts, a forger on 127.0.0.2 answers them with a stream of fresh MACs.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "device_discovery.h"
#include "frame.h"
#include "hex.h"
#include "ipv4_address.h"
#include "net_interfaces.h"
#include "netns.h"
#include "test_peer.h"

namespace accesscfg {
namespace {

using accesscfg::testing::bytes;
using std::chrono::milliseconds;

// A ReadNetworkSetting reply: status 1 and a record whose MAC ends in the four bytes of `n`.
std::vector<std::uint8_t> networkReply(std::uint32_t n) {
    auto body =
        bytes("01 00 01 C0 A8 0E 03 21 9A FF FF FF 00 C0 A8 0E 01 C0 A8 0E 14 21 98 00 11 00 00 00 00");
    for (int i = 0; i < 4; ++i) body[25 + i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
    return buildFrame({0xFF, 0xFF, 0xFF}, frame::kDirectionReply, 1, body);
}

// A source that keeps answering with new MACs is listed up to its bound and reported past it,
// with the deadline kept: the small bound shows the counting, the default one that a flood of a
// second cannot push the end back nor list an unbounded number of devices.
struct FloodRow {
    const char* name;
    std::size_t bound;
    // How long past the deadline discover() may return: listing the devices the bound lets in
    // (sorting, flagging) takes time of its own, in proportion to the bound, not to the flood.
    milliseconds listing;
};

void PrintTo(const FloodRow& row, std::ostream* out) {
    *out << row.name;
}

class DiscoveryFlood : public ::testing::TestWithParam<FloodRow> {};

TEST_P(DiscoveryFlood, KeepsItsDeadlineListsUpToTheBoundAndReportsTheSource) {
    const FloodRow row = GetParam();
    testing::netns::runIsolated(testing::netns::deviceSegment(), [row] {
        // The tool takes replies only from the port it asked, so the forger sends from that port too;
        // each address has its own socket: the broadcast's, the genuine devices', the forger's.
        testing::LoopbackSocket listener("127.255.255.255", testing::netns::kDevicePort);
        testing::LoopbackSocket device("127.0.0.1", testing::netns::kDevicePort);
        testing::LoopbackSocket forger("127.0.0.2", testing::netns::kDevicePort);
        std::atomic<bool> stop{false};
        std::atomic<long> forged{0};
        std::thread flood([&] {
            pollfd request{listener.fd(), POLLIN, 0};
            if (::poll(&request, 1, 5000) != 1) return;
            std::array<std::uint8_t, 256> buffer;
            sockaddr_in tool{};
            socklen_t size = sizeof tool;
            ::recvfrom(listener.fd(), buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&tool),
                       &size);
            try {
                // Two genuine devices behind one address, as the simulator's --second-device.
                device.sendTo(tool, networkReply(0x33445500));
                device.sendTo(tool, networkReply(0x33445501));
                for (std::uint32_t mac = 1; !stop; ++mac) {
                    forger.sendTo(tool, networkReply(0x80000000 | mac));
                    ++forged;
                }
            } catch (const std::exception&) {
                // A send that fails ends the flood; the figures show how far it got.
            }
        });

        NetInterface lo;
        lo.name = "lo";
        lo.address = kIpv4Loopback;
        lo.netmask = 0xFF000000;
        lo.broadcast = 0x7FFFFFFF;
        lo.up = lo.canBroadcast = lo.loopback = true;
        DiscoveryOptions options;
        options.wait = milliseconds(1000);
        options.repeat = 1;
        options.maxMacsPerSource = row.bound;
        DiscoveryTrace quiet;
        const auto start = std::chrono::steady_clock::now();
        const DiscoveryResult result = discover({lo}, options, quiet);
        const auto took = std::chrono::steady_clock::now() - start;
        stop = true;
        flood.join();

        std::size_t fromForger = 0;
        for (const DiscoveredDevice& d : result.devices)
            fromForger += formatDottedQuad(d.source.address) == "127.0.0.2";
        const auto overshoot = std::chrono::duration_cast<std::chrono::microseconds>(took - options.wait);
        std::printf(
            "discovery, bound %zu: %ld forged replies sent, %zu listed from 127.0.0.2, ended %.1f ms past "
            "its deadline\n",
            row.bound, forged.load(), fromForger, overshoot.count() / 1000.0);
        EXPECT_GE(took, options.wait);
        EXPECT_LE(took, options.wait + row.listing);
        EXPECT_LE(fromForger, row.bound);
        EXPECT_EQ(result.devices.size() - fromForger, 2u) << "the two genuine devices";
        if (fromForger < row.bound) {
            // The flood did not reach the bound within the wait: nothing to report.
            EXPECT_TRUE(result.flooding.empty());
            return;
        }
        ASSERT_EQ(result.flooding.size(), 1u);
        EXPECT_EQ(formatDottedQuad(result.flooding[0].address), "127.0.0.2");
        EXPECT_EQ(result.flooding[0].macs, row.bound);
        EXPECT_GT(result.flooding[0].ignored, 0u);
        EXPECT_EQ(result.flooding[0].replies, row.bound + result.flooding[0].ignored);
    });
}

INSTANTIATE_TEST_SUITE_P(Bounds, DiscoveryFlood,
                         ::testing::Values(FloodRow{"small", 500, milliseconds(50)},
                                           FloodRow{"default", DiscoveryOptions{}.maxMacsPerSource,
                                                    milliseconds(500)}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace accesscfg
