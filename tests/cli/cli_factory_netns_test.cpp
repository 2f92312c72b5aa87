// The factory-IP building at layer 2: every new device on 192.168.14.3 behind one switch (played
// by accesscfg-l2dev behind the bridge br0), each found, written and verified by its own MAC. The
// devices hear only frames sent to their own MAC or broadcast, and answer ARP as real ones do, so
// a write by IP reaches whichever device the PC's neighbour table names.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "cli_run.h"
#include "factory_plan.h"
#include "l2_site.h"
#include "netns.h"
#include "options.h"

namespace accesscfg::cli {
namespace {

namespace netns = accesscfg::testing::netns;
using accesscfg::testing::L2Options;
using accesscfg::testing::L2Site;
using accesscfg::testing::L2Write;
using testing::factoryPlan;
using testing::firstDevices;
using testing::macsOf;
using testing::parsed;
using testing::plannedIp;
using testing::runTool;
using testing::runWithoutRawFrames;
using testing::strayWrites;
using testing::TempFile;
using ToolRun = testing::Run;

// Loopback is down in a new network namespace and has to be brought up first. The bridge is not
// set up here; it comes with each test's L2Site.
const std::vector<netns::IpCommand> kToolSegment{{"link", "set", "lo", "up"}};

// One size of building: how many devices share the factory IP, the reply time given to the
// simulated devices, and the --wait-ms value handed to both runs of the tool.
struct BuildingRow {
    const char* name;
    int devices;
    int replyMs;
    int waitMs;
};

// GoogleTest finds this by argument-dependent lookup and shows the name in its messages. Without
// it, a failing case would be printed as raw bytes.
void PrintTo(const BuildingRow& row, std::ostream* out) {
    *out << row.name;
}

class FactoryBuilding : public ::testing::TestWithParam<BuildingRow> {};

// Discovers the building, applies a plan for all its devices, then compares the site's own state
// and write log with that plan, so the tool's report is not the only evidence.
TEST_P(FactoryBuilding, EveryDeviceIsFoundWrittenByItsOwnMacAndVerifiedOnItsNewIp) {
    const BuildingRow row = GetParam();
    netns::runIsolated(
        kToolSegment,
        [row] {
            L2Site site(
                L2Options{.devices = row.devices, .replyMs = row.replyMs, .pcAddress = "192.168.14.100/16"});
            const std::string wait = std::to_string(row.waitMs);

            const ToolRun found = runTool({"discover", "--json", "--interface", "br0", "--wait-ms", wait});
            EXPECT_EQ(found.status, kExitDone) << found.err;
            const auto doc = parsed(found);
            ASSERT_TRUE(doc.contains("devices")) << found.out;
            EXPECT_EQ(doc["devices"].size(), static_cast<std::size_t>(row.devices));
            // No answer may be dropped, even when a thousand devices reply to one discovery.
            EXPECT_EQ(doc["dropped"], 0);
            EXPECT_TRUE(doc["flooding"].empty()) << doc["flooding"].dump();
            for (const auto& device : doc["devices"]) {
                EXPECT_EQ(device["ip"], "192.168.14.3");
                // The count includes the device itself: with five devices on the IP, each entry
                // says 5.
                EXPECT_EQ(device["shared_ip"], row.devices);
                EXPECT_EQ(device["reply_mac"], device["mac"]) << "a device's frames come from its own MAC";
            }

            const std::vector<int> rows = firstDevices(row.devices);
            const TempFile plan(factoryPlan(site, rows));
            // The time is printed for information and not checked, so a slow machine does not fail
            // the test here; the limit given to runIsolated is a separate one.
            const auto start = std::chrono::steady_clock::now();
            const ToolRun run = runTool({"apply", plan.path, "--json", "--quiet", "--wait-ms", wait});
            std::printf("%d devices on one IP: apply took %.2f s\n", row.devices,
                        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            EXPECT_EQ(run.status, kExitDone) << run.err;
            const auto applied = parsed(run);
            ASSERT_TRUE(applied.contains("rows")) << run.out;
            // An assertion, because the loop below would pass without checking anything if the
            // list were empty.
            ASSERT_EQ(applied["rows"].size(), static_cast<std::size_t>(row.devices));
            for (const auto& r : applied["rows"]) {
                EXPECT_EQ(r["outcome"], "done") << r.dump();
                EXPECT_EQ(r["reason"], "by MAC on br0: written and read back") << r.dump();
            }

            const auto state = site.state();
            for (const int k : rows) {
                const auto& held = state.at(site.mac(k));
                EXPECT_EQ(held.ip, plannedIp(k)) << site.mac(k);
                // The expected unlock times cycle through 1 to 9: k=0 gives 1, k=8 gives 9 and k=9
                // gives 1 again. Neighbouring devices therefore differ, and a write that landed on
                // the wrong one would show.
                EXPECT_EQ(held.unlock, k % 9 + 1) << site.mac(k);
            }
            const auto writes = site.writes();
            // Three writes a row, each to the device's own MAC.
            EXPECT_EQ(writes.size(), static_cast<std::size_t>(3 * row.devices));
            EXPECT_EQ(strayWrites(writes, macsOf(site, rows)), 0u);
        },
        std::chrono::seconds(120));
}

// The thousand devices get a longer wait, 1500 ms instead of 500. The names become part of the
// test names, where GoogleTest accepts letters, digits and underscores, hence "a_thousand".
INSTANTIATE_TEST_SUITE_P(OnTheFactoryIp, FactoryBuilding,
                         ::testing::Values(BuildingRow{"five", 5, 2, 500}, BuildingRow{"twenty", 20, 5, 500},
                                           BuildingRow{"a_thousand", 1000, 5, 1500}),
                         [](const auto& info) { return std::string(info.param.name); });

// A device that comes up on the factory IP while the others are written announces itself and
// takes the PC's neighbour entry for that IP: by MAC, not one write reaches it.
struct RaceRow {
    const char* name;
    // The last device is the intruder, so the options must name that one as announcer or late
    // device. With 12 devices it is number 11, which is 02:00:00:00:10:0b.
    L2Options options;
};

// Prints the case name in failure messages instead of the bytes of the options.
void PrintTo(const RaceRow& row, std::ostream* out) {
    *out << row.name;
}

class ArpRace : public ::testing::TestWithParam<RaceRow> {};

// The plan covers every device but the last. The write log then shows where the writes went, and
// the state shows that the planned devices got them and the intruder kept its address.
TEST_P(ArpRace, NoWriteReachesTheDeviceThatTookTheIp) {
    const RaceRow row = GetParam();
    netns::runIsolated(kToolSegment, [row] {
        L2Site site(row.options);
        const std::string intruder = site.mac(row.options.devices - 1);
        const std::vector<int> rows = firstDevices(row.options.devices - 1);
        const TempFile plan(factoryPlan(site, rows));
        // Four jobs let several rows be in progress while the intruder claims the address. The run
        // has raw frames, so the rows can go by MAC.
        const ToolRun run =
            runTool({"apply", plan.path, "--json", "--quiet", "--wait-ms", "500", "--jobs", "4"});
        EXPECT_EQ(run.status, kExitDone) << run.out << run.err;
        const auto writes = site.writes();
        std::size_t toIntruder = 0;
        // The comparison adds 1 for a write that reached the intruder and 0 otherwise.
        for (const L2Write& write : writes) toIntruder += write.device == intruder;
        std::printf("ARP race (%s): %zu writes, %zu to the intruder, %zu stray\n", row.name, writes.size(),
                    toIntruder, strayWrites(writes, macsOf(site, rows)));
        EXPECT_EQ(toIntruder, 0u);
        EXPECT_EQ(strayWrites(writes, macsOf(site, rows)), 0u);
        // Eleven rows make 33 writes. The exact count rules out a run that kept clear of the
        // intruder by writing less, or one that repeated a write.
        EXPECT_EQ(writes.size(), 3 * rows.size());
        const auto state = site.state();
        for (const int k : rows) EXPECT_EQ(state.at(site.mac(k)).ip, plannedIp(k)) << site.mac(k);
        // The intruder is not in the plan, so it must still hold the factory IP.
        EXPECT_EQ(state.at(intruder).ip, "192.168.14.3");
    });
}

// The two cases take the address in different ways: one device announces itself again and again
// during the run, the other stays silent until one identity read has happened and then comes up,
// between the check and the writes.
INSTANTIATE_TEST_SUITE_P(WhileRowsAreWritten, ArpRace,
                         ::testing::Values(RaceRow{"announcing_every_50_to_200_ms",
                                                   L2Options{.devices = 12,
                                                             .replyMs = 20,
                                                             .announcers = {"02:00:00:00:10:0b"},
                                                             .announceEvery = "50-200",
                                                             .pcAddress = "192.168.14.100/16"}},
                                           RaceRow{"appearing_right_after_the_identity_read",
                                                   L2Options{.devices = 12,
                                                             .replyMs = 20,
                                                             .late = {"02:00:00:00:10:0b"},
                                                             .appearAfterReads = 1,
                                                             .pcAddress = "192.168.14.100/16"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FactoryIpWithoutRawFrames, NothingIsWrittenToASharedIpAndEveryRowSaysWhy) {
    netns::runIsolated(kToolSegment, [] {
        L2Site site(L2Options{.devices = 20, .replyMs = 2, .pcAddress = "192.168.14.100/16"});
        const TempFile plan(factoryPlan(site, firstDevices(20)));
        // Without raw frames a write could only go by IP, and with 20 devices on that IP it could
        // reach any of them, so the rows must be refused before the first write.
        const ToolRun run =
            runWithoutRawFrames({"apply", plan.path, "--json", "--quiet", "--wait-ms", "500"});
        EXPECT_EQ(run.status, kExitDeviceError) << run.out << run.err;
        const auto doc = parsed(run);
        ASSERT_TRUE(doc.contains("rows")) << run.out;
        EXPECT_EQ(doc["rows"].size(), 20u);
        for (const auto& r : doc["rows"]) {
            EXPECT_EQ(r["outcome"], "not-attempted") << r.dump();
            const std::string reason = r["reason"];
            EXPECT_EQ(reason.rfind("shared IP: 20 devices answer on 192.168.14.3 (", 0), 0u) << reason;
            // Of the 20 devices the message lists four and counts the rest, which gives "and 16
            // more".
            EXPECT_NE(reason.find("and 16 more); sending by MAC needs the capability"), std::string::npos)
                << reason;
            EXPECT_NE(reason.find("setcap cap_net_raw+ep"), std::string::npos) << reason;
        }
        EXPECT_TRUE(site.writes().empty());
    });
}

// Alone on the factory IP at discovery, so written by IP; another device comes up right after the
// identity read and takes the neighbour entry. Without raw frames the writes go where ARP says:
// the row's last check reads the record there and the row is a mismatch naming that MAC, never
// done. With them, the row's own device gets every write.
TEST(FactoryIpLateDevice, ByIpTheRowEndsInAMismatchByMacItIsDone) {
    // Both runs use the same options, each with a site of its own, so raw frames are the only
    // difference between them. The late device comes up after one identity read, when the tool has
    // already found the other one alone on the IP.
    const L2Options options{.devices = 2, .replyMs = 5, .late = {"02:00:00:00:10:01"}, .appearAfterReads = 1};
    netns::runIsolated(kToolSegment, [&] {
        L2Site site(options);
        // The plan has no ip column, so the row stays on the factory IP and comes down to a single
        // write.
        const TempFile plan("mac,unlock_time\n" + site.mac(0) + ",9\n");
        const ToolRun run = runWithoutRawFrames({"apply", plan.path, "--quiet", "--wait-ms", "500"});
        EXPECT_EQ(run.status, kExitDeviceError) << run.out << run.err;
        EXPECT_NE(run.out.find("02:00:00:00:10:00  mismatch"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("answered with MAC 02:00:00:00:10:01, not 02:00:00:00:10:00"),
                  std::string::npos)
            << run.out;
        // Shows that the mismatch has the intended cause: the PC's neighbour entry for the IP now
        // names the late device.
        EXPECT_EQ(site.neighbour("192.168.14.3"), site.mac(1)) << "the late device took the IP";
    });
    netns::runIsolated(kToolSegment, [&] {
        L2Site site(options);
        const TempFile plan("mac,unlock_time\n" + site.mac(0) + ",9\n");
        const ToolRun run = runTool({"apply", plan.path, "--quiet", "--wait-ms", "500"});
        EXPECT_EQ(run.status, kExitDone) << run.out << run.err;
        const auto writes = site.writes();
        // The size is asserted first because the lines below read element 0.
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].device, site.mac(0));
        // The frame's destination is checked as well as the device that took it, so the write is
        // known to have been addressed by MAC.
        EXPECT_EQ(writes[0].dst, site.mac(0));
        EXPECT_EQ(site.state().at(site.mac(0)).unlock, 9);
    });
}

TEST(FactoryIpPlan, ClashingNewIpsAreRefusedBeforeAnythingIsWritten) {
    netns::runIsolated(kToolSegment, [] {
        L2Site site(L2Options{.devices = 3, .replyMs = 2});
        // Two rows give one IP: refused before even the discovery goes out.
        const TempFile twice("mac,ip\n" + site.mac(0) + ",192.168.14.51\n" + site.mac(1) +
                             ",192.168.14.51\n");
        // --verbose matters here: it makes the tool log its frames as "send ...", and the check
        // below for the missing "send " would prove nothing without it.
        const ToolRun rows = runTool({"apply", twice.path, "--verbose", "--wait-ms", "500"});
        EXPECT_EQ(rows.status, kExitUsage) << rows.out << rows.err;
        EXPECT_NE(rows.err.find("line 3 gives 192.168.14.51, as line 2 does"), std::string::npos) << rows.err;
        EXPECT_EQ(rows.err.find("send "), std::string::npos) << "a frame went out:\n" << rows.err;
        // The factory IP given back to one device while a device outside the plan keeps it.
        const TempFile held("mac,ip,unlock_time\n" + site.mac(0) + ",192.168.14.3,5\n" + site.mac(1) +
                            ",192.168.14.52,6\n");
        const ToolRun found = runTool({"apply", held.path, "--wait-ms", "500"});
        EXPECT_EQ(found.status, kExitUsage) << found.out << found.err;
        EXPECT_NE(found.err.find("line 2 gives 192.168.14.3, which " + std::string("02:00:00:00:10:02") +
                                 " holds, a device not in the plan"),
                  std::string::npos)
            << found.err;
        // Covers both refused plans, since they ran against the same site.
        EXPECT_TRUE(site.writes().empty());
    });
}

TEST(FactoryIpSet, AWriteByIpIsRefusedWhileTwoDevicesHoldTheIpAndGoesByMacWhenOneIsNamed) {
    netns::runIsolated(kToolSegment, [] {
        L2Site site(L2Options{.devices = 2, .replyMs = 2});
        // No MAC is given, so the tool cannot tell which of the two devices is meant. The refusal
        // has to list both and show the options that would name one.
        const ToolRun refused =
            runTool({"set", "unlock-time", "7", "--host", "192.168.14.3", "--wait-ms", "500"});
        EXPECT_EQ(refused.status, kExitDeviceError) << refused.out << refused.err;
        EXPECT_NE(refused.err.find("shared IP: 2 devices answer on 192.168.14.3 (02:00:00:00:10:00, "
                                   "02:00:00:00:10:01), and a write by IP would reach any one of them; name "
                                   "one with --mac 02:00:00:00:10:00 --interface br0"),
                  std::string::npos)
            << refused.err;
        EXPECT_TRUE(site.writes().empty());

        // The same command with a MAC and an interface added. It picks the second device, while
        // the hint in the refusal named the first, so a tool that just took the first answer would
        // fail.
        const ToolRun named = runTool({"set", "unlock-time", "7", "--host", "192.168.14.3", "--mac",
                                       site.mac(1), "--interface", "br0", "--wait-ms", "500"});
        EXPECT_EQ(named.status, kExitDone) << named.out << named.err;
        const auto writes = site.writes();
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].device, site.mac(1));
        EXPECT_EQ(writes[0].dst, site.mac(1));
    });
}

// A card whose first address is in another subnet: frames by MAC leave from its address in the
// devices' subnet, the only one a device answers.
TEST(FactoryIpTwoAddressCard, FramesByMacLeaveFromTheAddressInTheDevicesSubnet) {
    netns::runIsolated(kToolSegment, [] {
        L2Site site(L2Options{.devices = 2, .replyMs = 2, .pcAddress = "10.0.0.10/24"});
        accesscfg::testing::ip({"addr", "add", "192.168.14.100/24", "dev", "br0"});
        const ToolRun got = runTool({"get", "unlock-time", "--host", "192.168.14.3", "--mac", site.mac(1),
                                     "--interface", "br0", "--wait-ms", "500"});
        EXPECT_EQ(got.status, kExitDone) << got.out << got.err;
        // Nothing has been written yet, so 3 is the unlock time the device starts with. The plan
        // below gives 4 and 5, which cannot be confused with it.
        EXPECT_EQ(got.out, "3\n");
        // Both devices share the factory IP, so these rows have to go by MAC as well, which tests
        // the choice of source address for writes and not just for the read above.
        const TempFile plan("mac,unlock_time\n" + site.mac(0) + ",4\n" + site.mac(1) + ",5\n");
        const ToolRun run = runTool({"apply", plan.path, "--quiet", "--wait-ms", "500"});
        EXPECT_EQ(run.status, kExitDone) << run.out << run.err;
        const auto state = site.state();
        EXPECT_EQ(state.at(site.mac(0)).unlock, 4);
        EXPECT_EQ(state.at(site.mac(1)).unlock, 5);
    });
}

// A device that answers a network write from the port (and IP) the write gives it: the answer is
// taken, and the value verified there; a write that reached the device is never "not tried".
TEST(FactoryIpMovedPort, TheAnswerFromTheNewPortIsTakenAndVerifiedThere) {
    netns::runIsolated(kToolSegment, [] {
        L2Site site(L2Options{.devices = 3, .replyMs = 2, .answerFromNewAddress = true});
        // Only the port changes, so the answer comes from the same IP but from port 8700 instead
        // of the port the request went to.
        const ToolRun set = runTool({"set", "network", "port=8700", "--host", "192.168.14.3", "--mac",
                                     site.mac(0), "--interface", "br0", "--wait-ms", "500"});
        EXPECT_EQ(set.status, kExitDone) << set.out << set.err;
        // The first row moves both IP and port. The second leaves the ip cell empty, so that
        // device stays on the factory IP and its answer comes from a new port alone. Each row also
        // sets an unlock time, which has to reach the device along with the move.
        const TempFile plan("mac,ip,port,unlock_time\n" + site.mac(1) + ",192.168.14.51,8701,4\n" +
                            site.mac(2) + ",,8702,5\n");
        const ToolRun run = runTool({"apply", plan.path, "--json", "--quiet", "--wait-ms", "500"});
        EXPECT_EQ(run.status, kExitDone) << run.out << run.err;
        const auto doc = parsed(run);
        ASSERT_TRUE(doc.contains("rows")) << run.out;
        for (const auto& row : doc["rows"]) EXPECT_EQ(row["outcome"], "done") << row.dump();
        const auto state = site.state();
        // Device 0 is not in the plan, so it must still have the port from the earlier set
        // command.
        EXPECT_EQ(state.at(site.mac(0)).port, 8700);
        EXPECT_EQ(state.at(site.mac(1)).port, 8701);
        EXPECT_EQ(state.at(site.mac(1)).ip, "192.168.14.51");
        EXPECT_EQ(state.at(site.mac(2)).port, 8702);
        EXPECT_EQ(state.at(site.mac(2)).unlock, 5);
    });
}

// --watch: a passing failure sends the row back to wait for a later round; a refusal no round can
// change (the capability missing for a shared IP) ends it.
TEST(FactoryIpWatch, AMissedIdentityReadWaitsForTheNextRoundAMissingCapabilityEndsTheRow) {
    netns::runIsolated(kToolSegment, [] {
        // One missed read with --retries 0 makes the first round fail for certain, so the row can
        // be done only if --watch takes it up again.
        L2Site site(L2Options{.devices = 1, .replyMs = 2, .missReads = 1});
        const TempFile plan("mac,unlock_time\n" + site.mac(0) + ",6\n");
        const ToolRun run =
            runTool({"apply", plan.path, "--watch", "--retries", "0", "--quiet", "--wait-ms", "300"});
        EXPECT_EQ(run.status, kExitDone) << run.out << run.err;
        EXPECT_NE(run.out.find("02:00:00:00:10:00  done"), std::string::npos) << run.out;
        // Confirms that the read was really missed; otherwise the row might have been done in the
        // first round and the waiting left untested.
        EXPECT_EQ(site.missedReads(), 1);
        EXPECT_EQ(site.state().at(site.mac(0)).unlock, 6);
    });
    // One device is in the plan, but a second one shares its IP, so without raw frames the row
    // cannot be written in any round. That the run ends by itself is part of the check: a row sent
    // back to wait would keep --watch going.
    netns::runIsolated(kToolSegment, [] {
        L2Site site(L2Options{.devices = 2, .replyMs = 2});
        const TempFile plan("mac,unlock_time\n" + site.mac(0) + ",6\n");
        const ToolRun run =
            runWithoutRawFrames({"apply", plan.path, "--watch", "--quiet", "--wait-ms", "300"});
        EXPECT_EQ(run.status, kExitDeviceError) << run.out << run.err;
        EXPECT_NE(
            run.out.find("02:00:00:00:10:00  not-attempted  192.168.14.3:8602 on br0  shared IP: 2 devices"),
            std::string::npos)
            << run.out;
        EXPECT_TRUE(site.writes().empty());
    });
}

}  // namespace
}  // namespace accesscfg::cli
