// apply at building scale, in network namespaces of the tests' own: rows in parallel against a
// mix of good, slow, silent, refusing and lossy devices; two devices on the factory address
// reached by their MACs through one bridge; and --watch picking up a device that comes up late.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_run.h"
#include "device_site.h"
#include "netns.h"
#include "options.h"

namespace accesscfg::cli {
namespace {

namespace netns = accesscfg::testing::netns;
using accesscfg::testing::DeviceNamespace;
using accesscfg::testing::DeviceSide;
using accesscfg::testing::firstExisting;
using accesscfg::testing::ip;
using accesscfg::testing::ipIn;
using ToolRun = testing::Run;

// The simulator on port 8602 with these options.
std::vector<std::string> simCommand(std::vector<std::string> options) {
    const char* sim = std::getenv("ACCESSCFG_SIM");
    // Checked before `argv` is built: making a std::string from a null pointer is undefined
    // behaviour.
    if (!sim) throw std::runtime_error("ACCESSCFG_SIM does not name the simulator");
    std::vector<std::string> argv{sim, "--port", "8602"};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
}
using testing::runTool;
using testing::runWithoutRawFrames;
using testing::TempFile;

// A new network namespace starts with its loopback interface down, so each test's own namespace
// brings it up first.
const std::vector<netns::IpCommand> kToolSegment{{"link", "set", "lo", "up"}};

// A file that cannot be opened reads as an empty string. The polling loop of the --watch test
// relies on that: it searches whatever the report holds so far and simply tries again.
std::string readFile(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The output is returned even when the exit code is wrong, as EXPECT does not leave the function.
// The caller's own comparison then runs as well and shows what came instead.
std::string get(const std::vector<std::string>& args) {
    const ToolRun run = runTool(args);
    EXPECT_EQ(run.status, kExitDone) << run.out << run.err;
    return run.out;
}

// Reads by host alone, with no MAC, so the answer comes from whichever device holds that IP. The
// text keeps its newline, which is why callers compare with values such as "5\n".
std::string getAt(const std::string& host, const std::string& setting) {
    return get({"get", setting, "--host", host, "--wait-ms", "1000"});
}

// Blank lines are kept, but the newline that ends the text adds no empty last element: "a\n\nb\n"
// gives three lines. The exact line count in the parallel test depends on this.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Each row's outcome, in plan order, from apply's --json document.
std::vector<std::string> outcomes(const ToolRun& run) {
    std::vector<std::string> out;
    // The last argument turns exceptions off, so output that is not JSON comes back as a discarded
    // value. The next line turns that into a single element holding the raw output, which then
    // shows in the failed comparison.
    const auto doc = nlohmann::json::parse(run.out, nullptr, false);
    if (doc.is_discarded() || !doc.contains("rows")) return {"no JSON document: " + run.out};
    for (const auto& row : doc["rows"])
        out.push_back(std::to_string(row["line"].get<int>()) + " " + row["outcome"].get<std::string>());
    return out;
}

TEST(CliParallel, EveryRowGetsTheOutcomeItGetsOneAtATime) {
    netns::runIsolated(kToolSegment, [] {
        // Owns the device sides until the lambda ends, since the reads at the bottom still need
        // the devices after both runs.
        std::vector<std::unique_ptr<DeviceSide>> sides;
        const std::vector<std::vector<std::string>> devices{
            {"--bind", "10.77.1.10", "--devices", "2", "--mac", "02:00:00:00:01:00"},
            {"--bind", "10.77.2.10", "--mac", "02:00:00:00:02:00", "--delay-ms", "100"},
            {"--bind", "10.77.3.10", "--mac", "02:00:00:00:03:00", "--broadcast-only"},
            {"--bind", "10.77.4.10", "--mac", "02:00:00:00:04:00", "--status", "0"},
            {"--bind", "10.77.5.10", "--mac", "02:00:00:00:05:00", "--drop", "3"},
        };
        for (std::size_t k = 0; k < devices.size(); ++k)
            sides.push_back(std::make_unique<DeviceSide>(static_cast<int>(k), k == 0 ? 2 : 1, devices[k]));
        const TempFile plan(
            "mac,unlock_time,delay_time,system_type\n"
            "02:00:00:00:01:00,2,10,8\n"  // good
            "02:00:00:00:01:01,3,11,8\n"  // good
            "02:00:00:00:02:00,4,12,8\n"  // slow: every reply 100 ms late
            "02:00:00:00:03:00,5,13,8\n"  // found, then silent
            "02:00:00:00:04:00,6,14,8\n"  // answers with status 0
            "02:00:00:00:05:00,7,15,8\n"  // every third request lost
            "02:00:00:00:09:99,8,16,8\n"  // not there
        );
        // The silent device ends as not-attempted because its identity read fails before any write
        // is sent. The lossy one still has to end as done, and so does the slow one.
        const std::vector<std::string> expected{
            "2 done", "3 done", "4 done", "5 not-attempted", "6 device-error", "7 done", "8 not-attempted"};
        const std::vector<std::string> apply{"apply", plan.path, "--wait-ms", "300", "--quiet"};
        auto args = apply;
        args.insert(args.end(), {"--jobs", "1", "--json"});
        const auto start = std::chrono::steady_clock::now();
        const ToolRun one = runTool(args);
        const auto middle = std::chrono::steady_clock::now();
        const ToolRun parallel = runTool(apply);
        const auto end = std::chrono::steady_clock::now();
        // The times are only printed for the reader; no expectation depends on them.
        std::printf("one at a time %.2f s, in parallel %.2f s\n",
                    std::chrono::duration<double>(middle - start).count(),
                    std::chrono::duration<double>(end - middle).count());
        // One exit code stands for a mixed run: four rows are done, yet the device error decides
        // it.
        EXPECT_EQ(one.status, kExitDeviceError) << one.out << one.err;
        EXPECT_EQ(outcomes(one), expected) << one.out;

        // In parallel, lines come as rows end (the two that need no exchange before the slow and
        // the silent device's), then the rows again in plan order with the outcomes they had one at
        // a time.
        EXPECT_EQ(parallel.status, kExitDeviceError) << parallel.out << parallel.err;
        // Sixteen lines are seven rows as they end (0 to 6), the heading (7), seven rows in plan
        // order (8 to 14) and the summary (15). This is an ASSERT because the fixed indexes below
        // would otherwise run past the end.
        const auto out = lines(parallel.out);
        ASSERT_EQ(out.size(), 16u) << parallel.out;
        const auto endedAt = [&](const std::string& line) {
            return std::find_if(out.begin(), out.begin() + 7,
                                [&](const std::string& l) { return l.rfind(line + " ", 0) == 0; }) -
                   out.begin();
        };
        for (const char* quick : {"line 6", "line 8"})
            for (const char* slow : {"line 4", "line 5"})
                EXPECT_LT(endedAt(quick), endedAt(slow)) << parallel.out;
        // Ties the silent device's outcome to its cause: the identity read got no answer.
        EXPECT_NE(parallel.out.find("identity check failed: no answer to ReadNetworkSetting"),
                  std::string::npos)
            << parallel.out;
        ASSERT_EQ(out[7], "in plan order:") << parallel.out;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const std::string& row = out[8 + i];
            const std::string line = row.substr(7, row.find(' ', 7) - 7);
            EXPECT_EQ(line + " " + row.substr(row.rfind(' ') + 1), expected[i]) << row;
        }
        EXPECT_EQ(out[15], "7 rows, 1 device-error, 4 done, 2 not-attempted");

        const std::vector<std::pair<std::string, std::string>> held{
            {"10.77.1.10", "2\n10\n8\n"}, {"10.77.1.11", "3\n11\n8\n"}, {"10.77.2.10", "4\n12\n8\n"}};
        for (const auto& [host, values] : held)
            EXPECT_EQ(getAt(host, "unlock-time") + getAt(host, "delay-time") + getAt(host, "system-type"),
                      values)
                << host;
    });
}

// One device fresh from the factory (192.168.14.3) in a namespace of its own, its card's MAC
// the one its record carries, behind port `port` of the bridge br0. It also holds its planned
// address, as a device does once it is given one.
class FactoryDevice {
  public:
    // Needs br0 to exist already. One end of a veth pair becomes a port of the bridge, the other
    // becomes the device's card in its own namespace.
    FactoryDevice(const std::string& port, const std::string& mac, const std::string& planned) {
        // Linux allows at most 15 characters in an interface name, so `port` can have at most 14.
        const std::string peer = port + "d";
        ip({"link", "add", port, "type", "veth", "peer", "name", peer});
        ip({"link", "set", port, "master", "br0"});
        ip({"link", "set", port, "up"});
        // Once moved, the peer is out of reach of plain `ip` calls here, so the rest of its setup
        // goes through ipIn. Its addresses are set after the move because changing namespace drops
        // them.
        ip({"link", "set", peer, "netns", std::to_string(ns_.pid())});
        for (const std::vector<std::string>& command :
             std::vector<std::vector<std::string>>{{"link", "set", "lo", "up"},
                                                   {"link", "set", peer, "address", mac},
                                                   {"addr", "add", "192.168.14.3/24", "dev", peer},
                                                   {"addr", "add", planned + "/24", "dev", peer},
                                                   {"link", "set", peer, "up"}})
            ipIn(ns_.pid(), command);
        // Bound to all addresses so that the one simulator answers on the shared factory IP and on
        // the planned IP alike.
        ns_.run(simCommand({"--bind", "0.0.0.0", "--mac", mac}), "listening on ", 1);
    }

  private:
    // Initialised before the constructor body runs, which needs its pid to move the card.
    DeviceNamespace ns_;
};

TEST(CliByMac, TwoDevicesOnTheFactoryAddressEachGetTheirOwnIp) {
    netns::runIsolated(kToolSegment, [] {
        // The bridge puts both devices on one segment with the tool, and must be there before
        // either FactoryDevice attaches its port.
        ip({"link", "add", "br0", "type", "bridge"});
        ip({"addr", "add", "192.168.14.1/24", "dev", "br0"});
        ip({"link", "set", "br0", "up"});
        // Written in upper case because these strings are searched for as they stand in the tool's
        // output.
        const std::string a = "02:00:00:00:0A:01", b = "02:00:00:00:0B:01";
        const FactoryDevice first("p1", a, "192.168.14.51");
        const FactoryDevice second("p2", b, "192.168.14.52");

        // Both reads name the same IP and differ only in --mac, so the MAC in the returned record
        // shows which device really answered.
        for (const std::string& mac : {a, b})
            EXPECT_NE(get({"get", "network", "--host", "192.168.14.3", "--mac", mac, "--interface", "br0",
                           "--wait-ms", "1000"})
                          .find("mac=" + mac + "\n"),
                      std::string::npos)
                << "a read by MAC reached another device than " << mac;

        const TempFile plan("mac,ip,unlock_time\n" + a + ",192.168.14.51,5\n" + b + ",192.168.14.52,6\n");
        const std::vector<std::string> apply{"apply", plan.path, "--wait-ms", "500", "--quiet"};
        // Has to come before the full run, which gives the devices their own IPs and so ends the
        // conflict. Without raw frames the tool cannot pick one device by MAC, so it must refuse
        // both rows and not write to whichever answers.
        const ToolRun refused = runWithoutRawFrames(apply);
        EXPECT_EQ(refused.status, kExitDeviceError) << refused.out;
        EXPECT_NE(
            refused.out.find(
                "line 2  " + a +
                "  not-attempted  192.168.14.3:8602 on br0  shared IP: 2 devices answer on 192.168.14.3 (" +
                a + ", " + b + ")"),
            std::string::npos)
            << refused.out;
        EXPECT_NE(refused.out.find("sudo setcap cap_net_raw+ep"), std::string::npos) << refused.out;
        EXPECT_NE(refused.out.find("line 3  " + b + "  not-attempted"), std::string::npos) << refused.out;

        const ToolRun run = runTool(apply);
        EXPECT_EQ(run.status, kExitDone) << run.out << run.err;
        for (const std::string& mac : {a, b})
            EXPECT_NE(
                run.out.find(mac + "  done  192.168.14.3:8602 on br0  by MAC on br0: written and read back"),
                std::string::npos)
                << run.out;
        // Each now on its own IP, which plain unicast reaches.
        EXPECT_EQ(getAt("192.168.14.51", "unlock-time"), "5\n");
        EXPECT_EQ(getAt("192.168.14.52", "unlock-time"), "6\n");
        // Reading the network record as well shows that the planned IP was stored, and that the
        // device on .52 is the one with the second MAC.
        EXPECT_NE(getAt("192.168.14.51", "network").find("ip=192.168.14.51\n"), std::string::npos);
        EXPECT_NE(getAt("192.168.14.52", "network").find("mac=" + b + "\n"), std::string::npos);
    });
}

TEST(CliWatch, PicksUpADeviceThatComesUpMidRun) {
    netns::runIsolated(kToolSegment, [] {
        std::vector<std::unique_ptr<DeviceSide>> sides;
        sides.push_back(std::make_unique<DeviceSide>(
            0, 1, std::vector<std::string>{"--bind", "10.77.1.10", "--mac", "02:00:00:00:01:00"}));
        const TempFile plan("mac,unlock_time\n02:00:00:00:01:00,5\n02:00:00:00:02:00,6\n");
        // The tool writes this file while the test thread polls it, which makes it the signal that
        // the first row is finished.
        const TempFile report("");
        // Filled by the watching thread, so it may be read only after the join.
        ToolRun run;
        std::thread watching([&] {
            run = runTool(
                {"apply", plan.path, "--watch", "--wait-ms", "300", "--quiet", "--report", report.path});
        });
        // The second device comes up once the first row stands in the report.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (readFile(report.path).find("02:00:00:00:01:00  done") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // An ASSERT here would return with `watching` still joinable, and destroying such a
        // std::thread ends the process.
        EXPECT_NE(readFile(report.path).find("02:00:00:00:01:00  done"), std::string::npos);
        // This also brings up the card cli1, which did not exist when the tool started; the second
        // row is expected to be written through it.
        sides.push_back(std::make_unique<DeviceSide>(
            1, 1, std::vector<std::string>{"--bind", "10.77.2.10", "--mac", "02:00:00:00:02:00"}));
        watching.join();
        EXPECT_EQ(run.status, kExitDone) << run.out << run.err;
        const auto first = run.out.find("line 2  02:00:00:00:01:00  done");
        const auto second = run.out.find("line 3  02:00:00:00:02:00  done  10.77.2.10:8602 on cli1");
        EXPECT_NE(first, std::string::npos) << run.out;
        EXPECT_NE(second, std::string::npos) << run.out;
        // The order in the output shows that the first row was reported without waiting for the
        // missing device.
        EXPECT_LT(first, second) << run.out;
        EXPECT_EQ(getAt("10.77.2.10", "unlock-time"), "6\n");
    });
}

// Two cards on one subnet, each on a segment of its own: a device answers on its card alone, and
// its row is written through that card, by MAC and by IP alike (the routing table would send both
// cards' traffic out of the first).
TEST(CliTwoCardsOneSubnet, EachDeviceIsFoundAndWrittenOnItsOwnCard) {
    netns::runIsolated(kToolSegment, [] {
        const DeviceSide a("cla", "dva", "10.77.1.1", 24, 0x0A4D010A, 1,
                           {"--bind", "10.77.1.10", "--mac", "02:00:00:00:0A:00"});
        const DeviceSide b("clb", "dvb", "10.77.1.2", 24, 0x0A4D010B, 1,
                           {"--bind", "10.77.1.11", "--mac", "02:00:00:00:0B:00"});
        const ToolRun found = runTool({"--json", "discover", "--wait-ms", "400"});
        const auto doc = nlohmann::json::parse(found.out, nullptr, false);
        ASSERT_FALSE(doc.is_discarded()) << found.out << found.err;
        ASSERT_EQ(doc["devices"].size(), 2u) << found.out;
        for (const auto& [index, card] : std::vector<std::pair<int, std::string>>{{0, "cla"}, {1, "clb"}}) {
            EXPECT_EQ(doc["devices"][index]["interface"], card) << found.out;
            // An empty list means that the device was not also heard through the other card.
            EXPECT_TRUE(doc["devices"][index]["also_answered_on"].empty()) << found.out;
        }
        int value = 3;
        for (const bool byMac : {true, false}) {
            // The passes write 4 by MAC and then 5 by IP, so the second pass has a value to write
            // that the first did not leave behind.
            ++value;
            const TempFile plan("mac,unlock_time\n02:00:00:00:0A:00," + std::to_string(value) +
                                "\n02:00:00:00:0B:00," + std::to_string(value) + "\n");
            const std::vector<std::string> apply{"apply", plan.path, "--wait-ms", "400", "--quiet"};
            // Taking raw frames away is what forces the second pass to go by IP.
            const ToolRun run = byMac ? runTool(apply) : runWithoutRawFrames(apply);
            EXPECT_EQ(run.status, kExitDone) << (byMac ? "by MAC\n" : "by IP\n") << run.out << run.err;
            EXPECT_NE(run.out.find("02:00:00:00:0A:00  done  10.77.1.10:8602 on cla"), std::string::npos)
                << run.out;
            EXPECT_NE(run.out.find("02:00:00:00:0B:00  done  10.77.1.11:8602 on clb"), std::string::npos)
                << run.out;
        }
    });
}

}  // namespace
}  // namespace accesscfg::cli
