// Discovery and plans over real broadcasts: each test makes its own network namespace with three
// cards (veth pairs) whose peer ends sit in namespaces of their own, one simulator behind each.
// Nothing here can reach the machine's network.
//
//   cli0 10.77.1.1/24 -- devices 10.77.1.10-12 (three devices, one simulator)
//   cli1 10.77.2.1/24 -- devices 10.77.2.10-11 (two devices); the second is given 10.77.1.10 as
//                        its IP: the same as a device on cli0, and outside cli1's subnet
//   cli2 10.77.3.1/24 -- one device that answers everything with status 0

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli_run.h"
#include "device_site.h"
#include "netns.h"
#include "options.h"

namespace accesscfg::cli {
namespace {

namespace netns = accesscfg::testing::netns;
using testing::Run;
using testing::runTool;

using accesscfg::testing::DeviceSide;
using accesscfg::testing::firstExisting;
using accesscfg::testing::ip;

// Owns the device sides of one test. The tests keep it in a local variable that they hardly read,
// because its life is what matters: when it goes out of scope, the sides are destroyed, so it must
// outlive the last command sent to a device.
struct Site {
    std::vector<std::unique_ptr<DeviceSide>> sides;
};

// In a new network namespace even the loopback interface is down, so it is brought up before a
// test body runs.
const std::vector<netns::IpCommand> kToolSegment{{"link", "set", "lo", "up"}};

// No port is given here, so the tool uses its default, and the simulators listen on theirs. The
// options go behind the command's own arguments.
std::vector<std::string> at(const std::string& host, std::vector<std::string> args) {
    for (const std::string& extra :
         {std::string("--host"), host, std::string("--wait-ms"), std::string("1000")})
        args.push_back(extra);
    return args;
}

// Reports a failure without ending the caller, since the builders return a Site and cannot use
// ASSERT macros. That is why each test that uses a builder checks HasFailure right after it.
void expectDone(const Run& run, const std::string& what) {
    EXPECT_EQ(run.status, kExitDone) << what << "\n" << run.out << run.err;
}

// The three cards and their devices, each device with a MAC of its own (the simulators number
// their MACs alike), B1 moved onto A0's IP.
Site buildSite() {
    Site site;
    site.sides.push_back(std::make_unique<DeviceSide>(
        0, 3, std::vector<std::string>{"--bind", "10.77.1.10", "--devices", "3"}));
    site.sides.push_back(std::make_unique<DeviceSide>(
        1, 2, std::vector<std::string>{"--bind", "10.77.2.10", "--devices", "2"}));
    // This simulator answers everything with status 0, so a write to it could not succeed. It is
    // therefore left out of the MAC list below and keeps the MAC it started with.
    site.sides.push_back(
        std::make_unique<DeviceSide>(2, 1, std::vector<std::string>{"--bind", "0.0.0.0", "--status", "0"}));
    const std::vector<std::pair<std::string, std::string>> macs{{"10.77.1.10", "02:00:00:00:01:00"},
                                                                {"10.77.1.11", "02:00:00:00:01:01"},
                                                                {"10.77.1.12", "02:00:00:00:01:02"},
                                                                {"10.77.2.10", "02:00:00:00:02:00"}};
    for (const auto& [host, mac] : macs)
        expectDone(runTool(at(host, {"set", "network", "mac=" + mac})), host);
    // Its read-back would go to the new IP, where another device answers: nothing to verify there.
    expectDone(runTool(at("10.77.2.11",
                          {"set", "network", "mac=02:00:00:00:02:01", "ip=10.77.1.10", "--no-verify"})),
               "10.77.2.11");
    return site;
}

// A newline at the end adds no empty element: "a\nb\n" gives two lines. The size checks in the
// tests count on this.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The CSV line of the device with this MAC; empty when it is missing, and a failure when it is
// listed more than once.
std::string csvLine(const std::string& csv, const std::string& mac) {
    std::string found;
    // The MAC must stand at the very start of the line and be followed by a comma, so the same MAC
    // elsewhere in a line does not count. rfind with position 0 looks at the start alone.
    for (const std::string& line : lines(csv))
        if (line.rfind(mac + ",", 0) == 0) {
            EXPECT_TRUE(found.empty()) << mac << " is listed twice";
            found = line;
        }
    return found;
}

// Runs discovery over all three cards and checks the CSV, then the notes on stderr, then a run
// limited to one card. The site is built so that one device has two problems at once: its IP is
// also used by a device on another card and lies outside its own card's subnet.
TEST(CliNetns, DiscoveryFindsEveryDeviceOnceNamesItsCardAndFlagsAddresses) {
    netns::runIsolated(kToolSegment, [] {
        const Site site = buildSite();
        // Without this check a failed setup would show up as a long list of misleading differences
        // in the listing.
        if (::testing::Test::HasFailure()) return;
        const auto run = runTool({"discover", "--csv", "--wait-ms", "600", "--repeat", "2"});
        EXPECT_EQ(run.status, kExitDone) << run.err;
        const auto csv = lines(run.out);
        ASSERT_FALSE(csv.empty());
        EXPECT_EQ(csv[0],
                  "mac,ip,port,mask,gateway,server_ip,server_port,subnet,interface,source,flags,shared_ip");
        EXPECT_EQ(csv.size(), 6u) << run.out;  // header and five devices, each answered four times
        // mac, ip, port, mask, gateway, server, subnet, card, reply source, flags, devices on the IP
        EXPECT_EQ(csvLine(run.out, "02:00:00:00:01:00"),
                  "02:00:00:00:01:00,10.77.1.10,8602,255.255.255.0,192.168.14.1,192.168.14.20,8600,1,cli0,"
                  "10.77.1.10:8602,duplicate-ip,2");
        EXPECT_EQ(csvLine(run.out, "02:00:00:00:01:01"),
                  "02:00:00:00:01:01,10.77.1.11,8602,255.255.255.0,192.168.14.1,192.168.14.20,8600,1,cli0,"
                  "10.77.1.11:8602,,1");
        // 29 characters cover the MAC (17), a comma, the IP (10) and the comma after it. The
        // closing comma matters, as it keeps a longer address from matching.
        EXPECT_EQ(csvLine(run.out, "02:00:00:00:01:02").substr(0, 29), "02:00:00:00:01:02,10.77.1.12,");
        EXPECT_EQ(csvLine(run.out, "02:00:00:00:02:00"),
                  "02:00:00:00:02:00,10.77.2.10,8602,255.255.255.0,192.168.14.1,192.168.14.20,8600,1,cli1,"
                  "10.77.2.10:8602,,1");
        EXPECT_EQ(csvLine(run.out, "02:00:00:00:02:01"),
                  "02:00:00:00:02:01,10.77.1.10,8602,255.255.255.0,192.168.14.1,192.168.14.20,8600,1,cli1,"
                  "10.77.2.11:8602,duplicate-ip;other-subnet,2");
        EXPECT_NE(run.err.find("note: 10.77.1.10 is used by 2 devices: 02:00:00:00:01:00, 02:00:00:00:02:01"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(
            run.err.find("note: 02:00:00:00:02:01 has IP 10.77.1.10, outside cli1's subnet 10.77.2.0/24"),
            std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("note: 10.77.3.10:8602 on cli2 answered with status 0 (error); not listed"),
                  std::string::npos)
            << run.err;

        const auto one =
            runTool({"discover", "--interface", "cli1", "--wait-ms", "300", "--repeat", "1", "--json"});
        EXPECT_EQ(one.status, kExitDone) << one.err;
        EXPECT_NE(one.out.find("\"mac\":\"02:00:00:00:02:00\""), std::string::npos) << one.out;
        EXPECT_NE(one.out.find("\"mac\":\"02:00:00:00:02:01\""), std::string::npos) << one.out;
        // Finding nothing is the expected result: a device from cli0 in this list would mean that
        // --interface did not limit the search.
        EXPECT_EQ(one.out.find("\"interface\":\"cli0\""), std::string::npos) << one.out;
    });
}

// Two runs that both list no device must end differently: silence gives kExitNoAnswer with an
// account of what was sent where, while a device that answers with an error gives
// kExitDeviceError.
TEST(CliNetns, SilenceSaysWhatWasTriedAndARefusingDeviceIsAnError) {
    netns::runIsolated(kToolSegment, [] {
        const Site site = buildSite();
        if (::testing::Test::HasFailure()) return;
        // The devices listen on 8602, so nothing answers on port 9, although the card and its
        // devices are up.
        const auto silent = runTool({"discover", "--interface", "cli0", "--port", "9", "--wait-ms", "300"});
        EXPECT_EQ(silent.status, kExitNoAnswer);
        EXPECT_EQ(silent.out, "");
        for (const std::string& mention :
             {std::string("within 300 ms"), std::string("cli0 (10.77.1.1/24) from 10.77.1.1:"),
              std::string("to 10.77.1.255:9 and 255.255.255.255:9"),
              std::string("usual causes: the local port is in use")})
            EXPECT_NE(silent.err.find(mention), std::string::npos)
                << "'" << mention << "' missing from " << silent.err;

        const auto refused =
            runTool({"discover", "--interface", "cli2", "--wait-ms", "300", "--repeat", "1"});
        EXPECT_EQ(refused.status, kExitDeviceError) << refused.err;
        EXPECT_NE(refused.err.find("answered with status 0 (error)"), std::string::npos) << refused.err;
    });
}

std::string writePlan(const std::string& text) {
    char path[] = "/tmp/accesscfg-cli-plan-XXXXXX.csv";
    // The 4 is the length of ".csv", which mkstemps leaves alone while it replaces the six X in
    // front of it. It changes the array in place, so path holds the real name afterwards.
    const int fd = ::mkstemps(path, 4);
    if (fd < 0) throw std::runtime_error("mkstemps");
    ::close(fd);
    // The temporary stream is flushed and closed at the end of this statement, so the text is in
    // the file before the path is returned to a caller who runs the tool on it.
    std::ofstream(path) << text;
    return path;
}

struct PlanFile {
    explicit PlanFile(const std::string& text) : path(writePlan(text)) {}
    ~PlanFile() {
        std::remove(path.c_str());
        testing::removeBeforeFiles(path);
    }
    std::string path;
};

// Returns the output as printed, with its newline, so callers compare with "7\n". The tool is run
// again for each value, which checks what the device holds and not what an earlier run claimed.
std::string get(const std::string& host, const std::string& setting) {
    const auto run = runTool(at(host, {"get", setting}));
    EXPECT_EQ(run.status, kExitDone) << host << " " << setting << ": " << run.err;
    return run.out;
}

// Takes a plan in which each row meets a different fate: two are written, one MAC does not exist,
// one device refuses and one is unreachable at its recorded IP. It then reads the devices to see
// that the report is true.
TEST(CliNetns, ApplyWritesEachRowIntoItsDeviceAndReportsTheRest) {
    netns::runIsolated(kToolSegment, [] {
        const Site site = buildSite();
        if (::testing::Test::HasFailure()) return;
        const PlanFile plan(
            "mac,unlock_time,address,delay_time,gateway,server_port\n"
            "02:00:00:00:01:00,7,outdoor 12-03-05,,,\n"
            "02:00:00:00:01:01,,wall 1234,120,10.77.1.254,9000\n"
            "02:00:00:00:09:99,5,,,,\n"
            "00:11:22:33:44:55,5,,,,\n"
            "02:00:00:00:02:01,5,,,,\n");
        // One row at a time: the lines come in plan order.
        const auto run = runTool({"apply", plan.path, "--wait-ms", "600", "--jobs", "1"});
        // Two rows succeeded, but one row that fails is enough to make the whole run end with an
        // error status.
        EXPECT_EQ(run.status, kExitDeviceError) << run.out << run.err;
        const auto out = lines(run.out);
        ASSERT_EQ(out.size(), 6u) << run.out;
        EXPECT_EQ(out[0].substr(0, 50), "line 2  02:00:00:00:01:00  done  10.77.1.10:8602 o");
        EXPECT_EQ(out[1].substr(0, 50), "line 3  02:00:00:00:01:01  done  10.77.1.11:8602 o");
        EXPECT_EQ(
            out[2],
            "line 4  02:00:00:00:09:99  not-attempted  not found: no reply from this MAC within 600 ms  "
            "(not tried: unlock-time)");
        // This is the MAC that the simulator behind cli2 started with. It did reply, so the row is
        // a device error, while the unknown MAC above it is merely not found.
        EXPECT_EQ(out[3],
                  "line 5  00:11:22:33:44:55  device-error  10.77.3.10:8602 on cli2 answered the discovery "
                  "with status 0  (not tried: unlock-time)");
        EXPECT_EQ(out[4],
                  "line 6  02:00:00:00:02:01  not-attempted  10.77.2.11:8602 on cli1  other subnet: its IP "
                  "10.77.1.10 is outside cli1's subnet 10.77.2.0/24  (not tried: unlock-time)");
        EXPECT_EQ(out[5], "5 rows, 1 device-error, 2 done, 2 not-attempted");

        EXPECT_EQ(get("10.77.1.10", "unlock-time"), "7\n");
        EXPECT_EQ(get("10.77.1.10", "address"), "outdoor 12-03-05\n");
        EXPECT_EQ(get("10.77.1.11", "address"), "wall 1234\n");
        EXPECT_EQ(get("10.77.1.11", "delay-time"), "120\n");
        // The plan gave this device a gateway and a server port, nothing else of its network
        // settings. The whole record is compared to show that the other fields survived the write.
        EXPECT_EQ(get("10.77.1.11", "network"),
                  "subnet=1\nip=10.77.1.11\nport=8602\nmask=255.255.255.0\ngateway=10.77.1.254\n"
                  "server_ip=192.168.14.20\nserver_port=9000\nmac=02:00:00:00:01:01\n");
        // Read at the old address, where this device still answers. Writing to its recorded IP
        // would have hit the device on cli0 that has the same one, so the row must stay untouched.
        EXPECT_EQ(get("10.77.2.11", "unlock-time"), "3\n") << "the unreachable row was attempted";

        const PlanFile good(
            "mac,system_type,module_address\n02:00:00:00:01:02,8,12\n02:00:00:00:02:00,6,0A5\n");
        // No --jobs here, so the test does not rely on the order of rows and looks at the summary
        // instead. That names just the outcomes that occurred.
        const auto allDone = runTool({"--json", "apply", good.path, "--wait-ms", "600"});
        EXPECT_EQ(allDone.status, kExitDone) << allDone.out << allDone.err;
        EXPECT_NE(allDone.out.find("\"summary\":{\"done\":2},\"result\":\"ok\""), std::string::npos)
            << allDone.out;
        EXPECT_EQ(get("10.77.1.12", "system-type"), "8\n");
        // The leading zero must survive: a module address is handled as text and not turned into a
        // number on the way.
        EXPECT_EQ(get("10.77.2.10", "module-address"), "0A5\n");
    });
}

TEST(CliNetns, DryRunShowsTheFramesAndSendsNothingButTheDiscovery) {
    netns::runIsolated(kToolSegment, [] {
        const Site site = buildSite();
        if (::testing::Test::HasFailure()) return;
        const PlanFile plan("mac,unlock_time,gateway\n02:00:00:00:01:00,5,10.77.1.254\n");
        const auto run = runTool({"apply", plan.path, "--dry-run", "--wait-ms", "600"});
        EXPECT_EQ(run.status, kExitDone) << run.out << run.err;
        // For the unlock time both the write and its read-back are shown. The bytes are compared
        // in full, so a change in how frames are built shows up here even though nothing is sent.
        for (const std::string& frame :
             {std::string("SetUnlockingTime -> 10.77.1.10:8602  AA 55 0B 00 01 FF 00 0B 05 57 B0"),
              std::string("ReadUnlockingTime -> 10.77.1.10:8602  AA 55 0A 00 01 FF 00 0A 57 B9"),
              std::string("SetNetworkSetting -> 10.77.1.10:8602  AA 55 26 FF FF FF 00 02 00 01 0A 4D 01 0A "
                          "21 9A FF FF "
                          "FF 00 0A 4D 01 FE C0 A8 0E 14 21 98 02 00 00 00 01 00")})
            EXPECT_NE(run.out.find(frame), std::string::npos) << "'" << frame << "' missing from " << run.out;
        // The gateway has an old value to show because the discovery reply carries the network
        // record. The unlock time is not part of it, so its line gives the new value alone.
        EXPECT_NE(run.out.find("dry run: unlock-time -> 5, gateway 192.168.14.1 -> 10.77.1.254"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(get("10.77.1.10", "unlock-time"), "3\n");
        EXPECT_NE(get("10.77.1.10", "network").find("gateway=192.168.14.1\n"), std::string::npos);

        const PlanFile clash("mac,ip\n02:00:00:00:01:01,10.77.1.12\n02:00:00:00:01:02,10.77.1.12\n");
        const auto warned = runTool({"apply", clash.path, "--dry-run", "--wait-ms", "600"});
        const auto out = lines(warned.out);
        ASSERT_GE(out.size(), 3u) << warned.out;
        EXPECT_NE(out[0].find("dry run: ip 10.77.1.11 -> 10.77.1.12; warning: line 3 gives 10.77.1.12 too; "
                              "warning: 10.77.1.12 is held by 02:00:00:00:01:02"),
                  std::string::npos)
            << warned.out;
        EXPECT_NE(out.back().find("dry run"), std::string::npos) << warned.out;
    });
}

// A second site with the faults a building's commissioning meets: cli0 two good devices; cli1 a
// device on the factory address with a second one on the same IP (..:55 and ..:66); cli2 two
// devices with one MAC.
Site buildFaultySite() {
    Site site;
    // These two devices have no fault. They show that trouble on one row or card does not keep the
    // others from being written.
    site.sides.push_back(std::make_unique<DeviceSide>(
        0, 2, std::vector<std::string>{"--bind", "10.77.1.10", "--devices", "2"}));
    // On the wildcard, as a device fresh from the factory: its record says 192.168.14.3.
    site.sides.push_back(
        std::make_unique<DeviceSide>(1, 1, std::vector<std::string>{"--bind", "0.0.0.0", "--shared-ip"}));
    site.sides.push_back(std::make_unique<DeviceSide>(
        2, 2, std::vector<std::string>{"--bind", "10.77.3.10", "--devices", "2", "--clone-mac"}));
    // The first two get MACs of their own, the last two are given the same one on purpose. The
    // devices on cli1 are left out because the tool refuses to write to an IP that two devices
    // share, so they keep the MACs they started with.
    const std::vector<std::pair<std::string, std::string>> macs{{"10.77.1.10", "02:00:00:00:01:00"},
                                                                {"10.77.1.11", "02:00:00:00:01:01"},
                                                                {"10.77.3.10", "02:00:00:00:03:00"},
                                                                {"10.77.3.11", "02:00:00:00:03:00"}};
    for (const auto& [host, mac] : macs)
        expectDone(runTool(at(host, {"set", "network", "mac=" + mac})), host);
    return site;
}

// A file that cannot be opened gives an empty string, just like an empty file. The interruption
// test uses this to ask whether anything has been reported yet.
std::string readFile(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(CliNetns, ApplyNeverWritesASharedIpOrAConflictingMacAndALostReadBackEndsOnlyItsRow) {
    netns::runIsolated(kToolSegment, [] {
        const Site site = buildFaultySite();
        if (::testing::Test::HasFailure()) return;
        // Row 4 moves its device to an IP outside every card's subnet, where the simulator does not
        // answer: the write reaches the device (by MAC), its read-back goes unanswered.
        const PlanFile plan(
            "mac,unlock_time,ip\n"
            "00:11:22:33:44:55,5,\n"
            "02:00:00:00:03:00,5,\n"
            "02:00:00:00:01:00,,10.99.0.5\n"
            "02:00:00:00:01:01,6,\n");
        const auto run = runTool({"apply", plan.path, "--wait-ms", "600", "--jobs", "1"});
        // No row is a device error here: one is done, two were not attempted and one is unknown.
        // The run still ends with this status because the plan was not carried out in full.
        EXPECT_EQ(run.status, kExitDeviceError) << run.out << run.err;
        const auto out = lines(run.out);
        ASSERT_EQ(out.size(), 5u) << run.out << run.err;
        EXPECT_EQ(
            out[0],
            "line 2  00:11:22:33:44:55  not-attempted  10.77.2.10:8602 on cli1  shared IP: 2 devices "
            "answer on 192.168.14.3 (00:11:22:33:44:55, 00:11:22:33:44:66); connect one at a time  (not "
            "tried: unlock-time)");
        EXPECT_EQ(
            out[1],
            "line 3  02:00:00:00:03:00  not-attempted  10.77.3.10:8602 on cli2  MAC conflict: "
            "02:00:00:00:03:00 answered with 2 records (from 10.77.3.10:8602, 10.77.3.11:8602); connect "
            "one at a time  (not tried: unlock-time)");
        // The outcome is "unknown" and not an error, because the write was acknowledged and only
        // the check of it failed. The lines below require that the row names what was written and
        // which read got no answer.
        EXPECT_EQ(out[2].substr(0, 34), "line 4  02:00:00:00:01:00  unknown") << out[2];
        EXPECT_NE(out[2].find("network: written, but not read back: "), std::string::npos) << out[2];
        EXPECT_NE(out[2].find("no answer to ReadNetworkSetting from 10.99.0.5:8602"), std::string::npos)
            << out[2];
        EXPECT_NE(out[2].find("(written: network)"), std::string::npos) << out[2];
        // The row after the lost read-back must still be carried out; the time-out ends its own
        // row and not the run.
        EXPECT_EQ(out[3].substr(0, 31), "line 5  02:00:00:00:01:01  done") << out[3];
        EXPECT_EQ(out[4], "4 rows, 1 done, 2 not-attempted, 1 unknown");

        EXPECT_EQ(get("10.77.1.11", "unlock-time"), "6\n");
        EXPECT_EQ(get("10.77.2.10", "unlock-time"), "3\n") << "the shared IP was written";
        EXPECT_EQ(get("10.77.3.10", "unlock-time"), "3\n") << "a conflicting MAC was written";
        EXPECT_EQ(get("10.77.3.11", "unlock-time"), "3\n") << "a conflicting MAC was written";
    });
}

TEST(CliNetns, AnInterruptedPlanReportsEveryRowAndStopsWriting) {
    netns::runIsolated(kToolSegment, [] {
        const Site site = buildFaultySite();
        if (::testing::Test::HasFailure()) return;
        // The last MAC belongs to no device. Because the interruption comes first, its row must
        // read "interrupted" like the one before it, and not "not found".
        const PlanFile plan(
            "mac,unlock_time\n02:00:00:00:01:00,5\n02:00:00:00:01:01,6\n02:00:00:00:09:99,7\n");
        const PlanFile report("");
        // SIGINT arrives as soon as the first row stands in the report.
        Platform platform;
        // Returns 0 until the report has some content and SIGINT from then on. This ties the
        // interruption to a finished row instead of a time, and works because a row reaches the
        // report file as soon as it is done. The lambda refers to report, which must outlive the
        // run.
        platform.interrupted = [&] { return readFile(report.path).empty() ? 0 : SIGINT; };
        // One row at a time, so that the rows after the first have not started.
        const auto run = runTool(
            {"apply", plan.path, "--wait-ms", "600", "--report", report.path, "--jobs", "1"}, platform);
        // 128 + 2, the number of SIGINT, as with a real signal.
        EXPECT_EQ(run.status, 130) << run.out << run.err;
        const auto out = lines(run.out);
        ASSERT_EQ(out.size(), 4u) << run.out;
        EXPECT_EQ(out[0].substr(0, 31), "line 2  02:00:00:00:01:00  done");
        EXPECT_EQ(out[1], "line 3  02:00:00:00:01:01  not-attempted  interrupted  (not tried: unlock-time)");
        EXPECT_EQ(out[2], "line 4  02:00:00:00:09:99  not-attempted  interrupted  (not tried: unlock-time)");
        EXPECT_EQ(out[3], "3 rows, 1 done, 2 not-attempted (interrupted)");
        // The report must match stdout byte for byte, the summary line included, also for a run
        // that was cut short.
        EXPECT_EQ(readFile(report.path), run.out);
        EXPECT_EQ(get("10.77.1.11", "unlock-time"), "3\n") << "a row after the interruption was written";

        // The row that the interruption left open is applied in a second run with the same report
        // file, in another output format.
        const PlanFile more("mac,unlock_time\n02:00:00:00:01:01,6\n");
        const auto jsonLines =
            runTool({"apply", more.path, "--wait-ms", "600", "--json-lines", "--report", report.path});
        EXPECT_EQ(jsonLines.status, kExitDone) << jsonLines.out << jsonLines.err;
        EXPECT_EQ(jsonLines.out.rfind("{\"line\":2,\"mac\":\"02:00:00:00:01:01\",\"outcome\":\"done\"", 0),
                  0u)
            << jsonLines.out;
        // The file must hold the first run's text followed by the second's. Opening it anew for
        // each run would lose the record of what was already written to the devices.
        EXPECT_EQ(readFile(report.path), run.out + jsonLines.out) << "the report is appended to";
    });
}

TEST(CliNetns, OutputToAFullDiskExitsFourAndTheReportKeepsTheRows) {
    netns::runIsolated(kToolSegment, [] {
        const Site site = buildFaultySite();
        if (::testing::Test::HasFailure()) return;
        const PlanFile plan("mac,unlock_time\n02:00:00:00:01:00,5\n02:00:00:00:01:01,6\n");
        const PlanFile report("");
        std::ofstream full("/dev/full");
        std::ostringstream err;
        // With one job the order is fixed: the first row is written, its output line fails, and
        // the second row must not start. The report file is on a working disk and is the place
        // where the outcome of the first row is kept.
        const int status = runCli(
            {"apply", plan.path, "--wait-ms", "600", "--report", report.path, "--jobs", "1"}, full, err);
        EXPECT_EQ(status, kExitNetworkError) << err.str();
        EXPECT_NE(err.str().find("cannot write the output"), std::string::npos) << err.str();
        const auto rows = lines(readFile(report.path));
        // Two rows and the summary. The report is completed even though stdout failed at the first
        // line.
        ASSERT_EQ(rows.size(), 3u) << readFile(report.path);
        EXPECT_EQ(rows[0].substr(0, 31), "line 2  02:00:00:00:01:00  done");
        EXPECT_EQ(rows[1].substr(0, 49), "line 3  02:00:00:00:01:01  not-attempted  stopped");
        EXPECT_EQ(get("10.77.1.11", "unlock-time"), "3\n") << "a row was written with no output left";

        // The same without --report: the failure must be noticed although no file keeps the rows.
        // A new stream is used because the first one is already in a failed state.
        std::ofstream fullAgain("/dev/full");
        EXPECT_EQ(runCli({"apply", plan.path, "--wait-ms", "600"}, fullAgain, err), kExitNetworkError);
    });
}

// Two runs must print the same text, although the order in which replies arrive can change from
// one run to the next.
TEST(CliNetns, DiscoveryCsvListsEveryRecordInAStableOrder) {
    netns::runIsolated(kToolSegment, [] {
        const Site site = buildFaultySite();
        if (::testing::Test::HasFailure()) return;
        const auto first = runTool({"discover", "--csv", "--wait-ms", "500", "--repeat", "2"});
        const auto second = runTool({"discover", "--csv", "--wait-ms", "500", "--repeat", "2"});
        EXPECT_EQ(first.status, kExitDone) << first.err;
        EXPECT_EQ(first.out, second.out) << "two runs over the same devices";
        const auto csv = lines(first.out);
        // The header and two records for each of the three cards. The two clones have the same MAC
        // and still get a line each, because their records differ in the IP.
        ASSERT_EQ(csv.size(), 7u) << first.out;
        // By MAC: the two clones (both listed), the two good ones, then ..:55 and ..:66 on one IP.
        EXPECT_EQ(csv[1].substr(0, 31), "00:11:22:33:44:55,192.168.14.3,");
        EXPECT_EQ(csv[2].substr(0, 31), "00:11:22:33:44:66,192.168.14.3,");
        EXPECT_EQ(csv[3].substr(0, 29), "02:00:00:00:01:00,10.77.1.10,");
        EXPECT_EQ(csv[5].substr(0, 29), "02:00:00:00:03:00,10.77.3.10,");
        EXPECT_EQ(csv[6].substr(0, 29), "02:00:00:00:03:00,10.77.3.11,");
        // The comma in front belongs to the search text: it makes the flag the first one in its
        // field, not a word found somewhere in the line.
        EXPECT_NE(csv[5].find(",mac-conflict"), std::string::npos) << csv[5];
        EXPECT_NE(csv[6].find(",mac-conflict"), std::string::npos) << csv[6];
        EXPECT_NE(csv[1].find(",duplicate-ip"), std::string::npos) << csv[1];
    });
}

TEST(CliNetns, DiscoveryListsNoDeviceFromARecordItWasNotSentOrFromAnotherPort) {
    netns::runIsolated(kToolSegment, [] {
        // Builds its own site because both devices need a fault from the start. No settings are
        // written, so there is no setup result to check.
        Site site;
        site.sides.push_back(std::make_unique<DeviceSide>(
            0, 1, std::vector<std::string>{"--bind", "0.0.0.0", "--short-reply"}));
        site.sides.push_back(std::make_unique<DeviceSide>(
            1, 1, std::vector<std::string>{"--bind", "0.0.0.0", "--reply-port", "8700"}));
        const auto run = runTool({"discover", "--csv", "--wait-ms", "400", "--repeat", "1", "--verbose"});
        // Both devices did send something, but neither sent a usable record, so the result is the
        // same as for silence: no line on stdout, not even the CSV header.
        EXPECT_EQ(run.status, kExitNoAnswer) << run.out;
        EXPECT_EQ(run.out, "");
        // The verbose lines prove that the two datagrams arrived and were refused, each for its
        // own reason. Without them an empty list could also mean that the simulators had not
        // answered at all.
        EXPECT_NE(run.err.find("cannot hold the 39 of a reply to ReadNetworkSetting"), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("ignored: not from port 8602"), std::string::npos) << run.err;
    });
}

}  // namespace
}  // namespace accesscfg::cli
