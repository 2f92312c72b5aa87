// The factory IP without raw frames: each row of a shared IP reaches its own device through the
// PC's neighbour entry for the IP, pinned to the row's MAC for the row's exchanges and put back
// after it. The program runs with CAP_NET_ADMIN but without CAP_NET_RAW; the devices are played at
// layer 2 behind the bridge br0, so a datagram by IP reaches whichever MAC the entry names.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "cli_run.h"
#include "device_site.h"
#include "factory_plan.h"
#include "l2_site.h"
#include "neighbour_table.h"
#include "netns.h"
#include "options.h"

namespace accesscfg::cli {
namespace {

namespace netns = accesscfg::testing::netns;
using accesscfg::testing::L2Options;
using accesscfg::testing::L2Site;
using accesscfg::testing::L2Write;
using accesscfg::testing::neighbourTable;
using testing::factoryPlan;
using testing::firstDevices;
using testing::macsOf;
using testing::parsed;
using testing::plannedIp;
using testing::runWithoutRawFrames;
using testing::runWithPinningOnly;
using testing::strayWrites;
using testing::TempFile;
using ToolRun = testing::Run;

const std::vector<netns::IpCommand> kToolSegment{{"link", "set", "lo", "up"}};
constexpr const char* kPinned = "by MAC on br0 (neighbour entry pinned): ";

// Whether br0 holds a permanent entry now (/proc/net/arp's flag 0x4), read without a process.
bool anyEntryPinned() {
    std::ifstream table("/proc/net/arp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream words(line);
        std::string ip, type, flags, mac, mask, device;
        words >> ip >> type >> flags >> mac >> mask >> device;
        if (device == "br0" && (std::stoul(flags, nullptr, 16) & 0x4)) return true;
    }
    return false;
}

struct PinRow {
    const char* name;
    int devices;
    std::vector<std::string> before;  // an `ip neigh` command the table holds before the run, or none
};

void PrintTo(const PinRow& row, std::ostream* out) {
    *out << row.name;
}

class PinnedFactoryBuilding : public ::testing::TestWithParam<PinRow> {};

TEST_P(PinnedFactoryBuilding, EachDeviceIsWrittenThroughItsPinnedEntryAndTheTableIsAsBefore) {
    const PinRow row = GetParam();
    netns::runIsolated(
        kToolSegment,
        [row] {
            L2Site site(L2Options{.devices = row.devices, .replyMs = 2, .pcAddress = "192.168.14.100/16"});
            if (!row.before.empty()) accesscfg::testing::ip(row.before);
            const std::string before = neighbourTable("br0");
            const std::vector<int> rows = firstDevices(row.devices);
            const TempFile plan(factoryPlan(site, rows));
            const auto start = std::chrono::steady_clock::now();
            const ToolRun run = runWithPinningOnly(
                {"apply", plan.path, "--json", "--quiet", "--wait-ms", "500", "--jobs", "8"});
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            EXPECT_EQ(run.status, kExitDone) << run.out << run.err;
            const auto doc = parsed(run);
            ASSERT_TRUE(doc.contains("rows")) << run.out;
            ASSERT_EQ(doc["rows"].size(), rows.size());
            for (const auto& r : doc["rows"]) {
                EXPECT_EQ(r["outcome"], "done") << r.dump();
                EXPECT_EQ(r["reason"], std::string(kPinned) + "written and read back") << r.dump();
            }
            const auto state = site.state();
            for (const int k : rows) {
                EXPECT_EQ(state.at(site.mac(k)).ip, plannedIp(k)) << site.mac(k);
                EXPECT_EQ(state.at(site.mac(k)).unlock, k % 9 + 1) << site.mac(k);
            }
            const auto writes = site.writes();
            const std::size_t stray = strayWrites(writes, macsOf(site, rows));
            std::printf("pinned, %d devices on one IP: %zu writes, %zu stray, %.2f s\n", row.devices,
                        writes.size(), stray, seconds);
            EXPECT_EQ(writes.size(), 3 * rows.size());
            EXPECT_EQ(stray, 0u);
            EXPECT_EQ(neighbourTable("br0"), before);
        },
        std::chrono::seconds(120));
}

INSTANTIATE_TEST_SUITE_P(OnTheFactoryIp, PinnedFactoryBuilding,
                         ::testing::Values(PinRow{"five_devices_no_entry_before", 5, {}},
                                           PinRow{"twenty_devices_no_entry_before", 20, {}},
                                           PinRow{"two_hundred_devices_no_entry_before", 200, {}},
                                           PinRow{"five_devices_an_administrators_entry_before",
                                                  5,
                                                  {"neigh", "add", "192.168.14.3", "lladdr",
                                                   "02:aa:00:00:00:01", "nud", "permanent", "dev", "br0"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A device that announces itself on the factory IP every 50-200 ms while the rows are written: a
// gratuitous ARP cannot move a permanent entry, so not one write reaches it.
TEST(PinnedArpRace, NoWriteReachesTheDeviceThatAnnouncesItself) {
    netns::runIsolated(kToolSegment, [] {
        L2Site site(L2Options{.devices = 12,
                              .replyMs = 20,
                              .announcers = {"02:00:00:00:10:0b"},
                              .announceEvery = "50-200",
                              .pcAddress = "192.168.14.100/16"});
        const std::string before = neighbourTable("br0");
        const std::string intruder = site.mac(11);
        const std::vector<int> rows = firstDevices(11);
        const TempFile plan(factoryPlan(site, rows));
        const ToolRun run = runWithPinningOnly({"apply", plan.path, "--json", "--quiet", "--wait-ms", "500"});
        EXPECT_EQ(run.status, kExitDone) << run.out << run.err;
        const auto writes = site.writes();
        std::size_t toIntruder = 0;
        for (const L2Write& write : writes) toIntruder += write.device == intruder;
        std::printf("pinned ARP race: %zu writes, %zu to the intruder, %zu stray\n", writes.size(),
                    toIntruder, strayWrites(writes, macsOf(site, rows)));
        EXPECT_EQ(toIntruder, 0u);
        EXPECT_EQ(strayWrites(writes, macsOf(site, rows)), 0u);
        EXPECT_EQ(writes.size(), 3 * rows.size());
        const auto state = site.state();
        for (const int k : rows) EXPECT_EQ(state.at(site.mac(k)).ip, plannedIp(k)) << site.mac(k);
        EXPECT_EQ(state.at(intruder).ip, "192.168.14.3");
        EXPECT_EQ(neighbourTable("br0"), before);
    });
}

// Alone on the factory IP at discovery, and another device comes up right after the identity read:
// by IP the row ended in a mismatch (cli_factory_netns_test); through its pinned entry it is done,
// its one write on its own device.
TEST(PinnedLateDevice, ARowAloneOnItsIpIsPinnedTooAndItsDeviceGetsTheWrite) {
    netns::runIsolated(kToolSegment, [] {
        L2Site site(
            L2Options{.devices = 2, .replyMs = 5, .late = {"02:00:00:00:10:01"}, .appearAfterReads = 1});
        const TempFile plan("mac,unlock_time\n" + site.mac(0) + ",9\n");
        const ToolRun run = runWithPinningOnly({"apply", plan.path, "--quiet", "--wait-ms", "500"});
        EXPECT_EQ(run.status, kExitDone) << run.out << run.err;
        EXPECT_NE(run.out.find(std::string(kPinned) + "written and read back"), std::string::npos) << run.out;
        const auto writes = site.writes();
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].device, site.mac(0));
        EXPECT_EQ(site.state().at(site.mac(0)).unlock, 9);
        EXPECT_EQ(neighbourTable("br0"), "") << "the row's pin is gone";
    });
}

// A row that fails (its device never answers the identity read) and a run that is interrupted while
// an entry is pinned both leave the table as it was.
TEST(PinnedRowThatEndsEarly, FailedOrInterruptedTheEntryComesBack) {
    const std::vector<std::string> administrators{
        "neigh", "add", "192.168.14.3", "lladdr", "02:aa:00:00:00:01", "nud", "permanent", "dev", "br0"};
    netns::runIsolated(kToolSegment, [&] {
        L2Site site(L2Options{.devices = 3, .replyMs = 2, .missReads = 100});
        accesscfg::testing::ip(administrators);
        const std::string before = neighbourTable("br0");
        const TempFile plan(factoryPlan(site, firstDevices(3)));
        const ToolRun run =
            runWithPinningOnly({"apply", plan.path, "--quiet", "--retries", "0", "--wait-ms", "300"});
        EXPECT_EQ(run.status, kExitDeviceError) << run.out << run.err;
        EXPECT_NE(run.out.find(std::string("not-attempted  192.168.14.3:8602 on br0  ") + kPinned),
                  std::string::npos)
            << run.out;
        EXPECT_TRUE(site.writes().empty());
        EXPECT_EQ(neighbourTable("br0"), before);
    });
    netns::runIsolated(kToolSegment, [] {
        L2Site site(L2Options{.devices = 4, .replyMs = 20, .pcAddress = "192.168.14.100/16"});
        const std::string before = neighbourTable("br0");
        const TempFile plan(factoryPlan(site, firstDevices(4)));
        // The interruption comes while the first row's entry is pinned, and stays, as a signal's does.
        Platform platform;
        platform.interrupted = [seen = std::make_shared<std::atomic<bool>>(false)] {
            if (!*seen && anyEntryPinned()) *seen = true;
            return *seen ? SIGINT : 0;
        };
        const ToolRun run = runWithPinningOnly({"apply", plan.path, "--quiet", "--wait-ms", "500"}, platform);
        EXPECT_EQ(run.status, 128 + SIGINT) << run.out << run.err;
        EXPECT_NE(run.out.find("(interrupted)"), std::string::npos) << run.out;
        EXPECT_EQ(strayWrites(site.writes(), macsOf(site, firstDevices(4))), 0u);
        EXPECT_LT(site.writes().size(), 3u * 4) << "the rows after the interruption were not written";
        EXPECT_EQ(neighbourTable("br0"), before);
    });
}

// The MAC of br0's entry for `address` in /proc/net/arp, or nothing.
std::optional<std::string> entryMac(const std::string& address) {
    std::ifstream table("/proc/net/arp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream words(line);
        std::string ip, type, flags, mac, mask, device;
        words >> ip >> type >> flags >> mac >> mask >> device;
        if (ip == address && device == "br0") return mac;
    }
    return std::nullopt;
}

// The program itself, its CAP_NET_RAW dropped by setpriv, ended by SIGTERM while a row's entry is
// pinned: the signal handler lets the row end, and the administrator's entry comes back.
TEST(PinnedRowThatEndsEarly, ASignalToTheProgramPutsTheEntryBack) {
    const std::string setpriv = "/usr/bin/setpriv";
    if (::access(setpriv.c_str(), X_OK) != 0) GTEST_SKIP() << "no setpriv (util-linux)";
    netns::runIsolated(kToolSegment, [&setpriv] {
        L2Site site(L2Options{.devices = 4, .replyMs = 300, .pcAddress = "192.168.14.100/16"});
        accesscfg::testing::ip({"neigh", "add", "192.168.14.3", "lladdr", "02:aa:00:00:00:01", "nud",
                                "permanent", "dev", "br0"});
        const std::string before = neighbourTable("br0");
        const TempFile plan(factoryPlan(site, firstDevices(4)));
        accesscfg::testing::ChildProcess cli(
            setpriv, {"--inh-caps=-net_raw", "--bounding-set=-net_raw", ACCESSCFG_CLI, "apply", plan.path,
                      "--wait-ms", "500", "--quiet"});
        // The first row has ended; the second pins the entry at once and waits for its device.
        ASSERT_TRUE(cli.readLine(std::chrono::seconds(20))) << cli.stderrText();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (entryMac("192.168.14.3") == "02:aa:00:00:00:01" &&
               std::chrono::steady_clock::now() < deadline) {
        }
        EXPECT_EQ(entryMac("192.168.14.3"), site.mac(1)) << "the second row's entry was not pinned";
        cli.signal(SIGTERM);
        const auto exit = cli.waitExit(std::chrono::seconds(10));
        ASSERT_TRUE(exit) << "still running";
        EXPECT_TRUE(WIFEXITED(exit->status) && WEXITSTATUS(exit->status) == 128 + SIGTERM)
            << exit->status << "\n"
            << cli.stderrText();
        EXPECT_EQ(neighbourTable("br0"), before);
        EXPECT_EQ(strayWrites(site.writes(), macsOf(site, firstDevices(4))), 0u);
    });
}

// Neither raw frames nor the neighbour table: nothing is pinned or written, and each row says what
// would let it through.
TEST(FactoryIpWithNeitherCapability, EveryRowSaysBothWaysAndTheTableIsUntouched) {
    netns::runIsolated(kToolSegment, [] {
        L2Site site(L2Options{.devices = 3, .replyMs = 2});
        const TempFile plan(factoryPlan(site, firstDevices(3)));
        const ToolRun run =
            runWithoutRawFrames({"apply", plan.path, "--json", "--quiet", "--wait-ms", "300"});
        EXPECT_EQ(run.status, kExitDeviceError) << run.out << run.err;
        const auto doc = parsed(run);
        ASSERT_TRUE(doc.contains("rows")) << run.out;
        EXPECT_EQ(doc["rows"].size(), 3u);
        for (const auto& r : doc["rows"]) {
            EXPECT_EQ(r["outcome"], "not-attempted") << r.dump();
            const std::string reason = r["reason"];
            EXPECT_NE(reason.find("setcap cap_net_raw+ep"), std::string::npos) << reason;
            EXPECT_NE(reason.find("pin the PC's neighbour entry for the IP instead, one device at a time: "
                                  "'sudo setcap cap_net_admin+ep"),
                      std::string::npos)
                << reason;
        }
        EXPECT_TRUE(site.writes().empty());
        EXPECT_EQ(neighbourTable("br0"), "");
    });
}

}  // namespace
}  // namespace accesscfg::cli
