// A building's worth of devices answering one broadcast at once, in a namespace of the test's own:
// the card pc0 (10.88.0.1/16) and, behind it, 1000 simulated devices from 10.88.1.1 on; the
// library alone, then accesscfg-cli discover.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "device_discovery.h"
#include "device_site.h"
#include "net_interfaces.h"
#include "netns.h"
#include "receive_queue.h"

namespace accesscfg {
namespace {

namespace netns = accesscfg::testing::netns;
using Clock = std::chrono::steady_clock;

constexpr int kDevices = 1000;
constexpr std::uint32_t kFirstDevice = 0x0A580101;  // 10.88.1.1

// The flag picks which set of checks a run has to pass; the buffer size is what the run asks for.
struct BufferRow {
    const char* name;
    std::size_t receiveBuffer;
    bool dropsExpected;
};

TEST(DiscoveryAtScale, AThousandDevicesKeepEveryReplyAndASmallBufferCountsWhatItLost) {
    netns::runIsolated({{"link", "set", "lo", "up"}}, [] {
        // Every device answers at once: the harshest burst a buffer has to hold.
        testing::DeviceSide side("pc0", "dev0", "10.88.0.1", 16, kFirstDevice, kDevices,
                                 {"--bind", "10.88.1.1", "--devices", std::to_string(kDevices)});
        const std::vector<NetInterface> cards = discoveryInterfaces(systemInterfaces());
        ASSERT_EQ(cards.size(), 1u);
        const std::vector<BufferRow> rows{
            {"the larger buffer keeps every reply", kDiscoveryReceiveBuffer, false},
            {"a buffer forced small loses replies and counts them", 4096, true},
        };
        for (const BufferRow& row : rows) {
            SCOPED_TRACE(row.name);
            DiscoveryOptions options;
            options.wait = std::chrono::milliseconds(1500);
            options.repeat = 3;
            options.receiveBuffer = row.receiveBuffer;
            DiscoveryTrace quiet;
            const auto start = Clock::now();
            const DiscoveryResult result = discover(cards, options, quiet);
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            ASSERT_EQ(result.probes.size(), 1u);
            const Probe& probe = result.probes[0];
            std::printf(
                "%s: %zu devices, %llu dropped, buffer %zu granted for %zu asked, %.2f s for a %.2f s wait\n",
                row.name, result.devices.size(), static_cast<unsigned long long>(result.dropped),
                probe.bufferGranted, probe.bufferAsked, seconds, options.wait.count() / 1000.0);
            EXPECT_TRUE(probe.countsDrops);

            const std::string text = droppedRepliesText(result);
            if (!row.dropsExpected) {
                EXPECT_EQ(result.dropped, 0u) << text;
                EXPECT_TRUE(text.empty()) << text;
                EXPECT_GE(probe.bufferGranted, probe.bufferAsked);
                ASSERT_EQ(result.devices.size(), static_cast<std::size_t>(kDevices));
                std::set<std::uint32_t> ips;
                for (const DiscoveredDevice& d : result.devices) ips.insert(d.ip);
                EXPECT_EQ(ips.size(), static_cast<std::size_t>(kDevices));
                EXPECT_EQ(*ips.begin(), kFirstDevice);
                EXPECT_EQ(*ips.rbegin(), kFirstDevice + kDevices - 1);
                EXPECT_LT(seconds, 1.1 * options.wait.count() / 1000.0);
            } else {
                EXPECT_GT(result.dropped, 0u);
                EXPECT_LT(probe.bufferGranted, std::size_t{65536});
                // One lost reply is "1 reply was dropped", which a loaded machine sometimes gives.
                const std::string said = result.dropped == 1 ? " reply was" : " replies were";
                EXPECT_EQ(text.rfind(std::to_string(result.dropped) + said + " dropped by this PC: ", 0), 0u)
                    << text;
            }
        }
        // The command line reports the same count and the buffer it was granted.
        std::ostringstream out, err;
        ASSERT_EQ(cli::runCli({"discover", "--json", "--wait-ms", "1000"}, out, err, {}), 0) << err.str();
        const auto doc = nlohmann::json::parse(out.str());
        EXPECT_EQ(doc["devices"].size(), static_cast<std::size_t>(kDevices));
        EXPECT_EQ(doc["dropped"], 0) << err.str();
        ASSERT_EQ(doc["receive_buffers"].size(), 1u);
        EXPECT_EQ(doc["receive_buffers"][0]["interface"], "pc0");
        EXPECT_GE(doc["receive_buffers"][0]["granted"].get<std::size_t>(), kDiscoveryReceiveBuffer);
        EXPECT_EQ(err.str().find("dropped by this PC"), std::string::npos) << err.str();
    });
}

}  // namespace
}  // namespace accesscfg
