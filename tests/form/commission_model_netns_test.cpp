// The Commission window's model against simulated devices, each test in network namespaces of its
// own: a table from the device list, a check that writes nothing, an apply whose every row is read
// back, a stop that leaves the rest interrupted, an undo that restores every device exactly, and
// a replacement refused while the old device answers.
//
//   cli0 10.77.1.1/24 -- devices from 10.77.1.10 (accesscfg-sim, device_site.h)
//   br0 192.168.14.100/16 -- devices at layer 2 on 192.168.14.3 (accesscfg-l2dev, l2_site.h)

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backup.h"
#include "commission_model.h"
#include "device_finder.h"
#include "device_site.h"
#include "l2_site.h"
#include "netns.h"
#include "report.h"
#include "row_writes.h"
#include "undo_file.h"

namespace accesscfg {
namespace {

namespace netns = accesscfg::testing::netns;
using accesscfg::testing::DeviceSide;
using accesscfg::testing::L2Options;
using accesscfg::testing::L2Site;
using accesscfg::testing::L2State;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Drives the commission model through its public calls and judges the result from outside it, by
// reading devices over a separate channel or by asking the simulator for its state and writes. A
// test loads rows from found devices, a plan file or a backup, starts a check or an apply, polls
// until the run has ended, and then compares outcomes, files and device values. That wait must
// come before the comparisons, because apply returns while its run is still going. Values that
// must stay unchanged are captured before the step that could change them, so the order of
// statements within a test matters.
const std::vector<netns::IpCommand> kToolSegment{{"link", "set", "lo", "up"}};

// Looks a column up by its name so that the tests do not depend on the column order. An unknown
// name records a failure without stopping the test, which then goes on with column 0.
std::size_t col(std::string_view name) {
    for (std::size_t i = 0; i < kCommissionColumns.size(); ++i)
        if (kCommissionColumns[i] == name) return i;
    // ADD_FAILURE is used because gtest's fatal assertions return void and cannot stand in a
    // function that returns a value.
    ADD_FAILURE() << "no column " << name;
    return 0;
}

// Reads in binary mode so that comparisons cover the exact bytes, line ends included. A file that
// cannot be opened gives an empty text.
std::string textOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream out;
    out << file.rdbuf();
    return out.str();
}

// A folder of the test's own for the plans, before-files and reports.
struct Folder {
    // Destroying a Folder deletes this directory, so helpers take it by reference. The tests
    // declare it before the model: locals are destroyed in reverse order, so the directory
    // outlives the model that writes its plans and reports there.
    std::string path;
    Folder() {
        // mkdtemp overwrites the six X in place, so the name has to be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/accesscfg-commission-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~Folder() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name, const std::string& text) const {
        const std::string at = path + "/" + name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed to the model. A second call with the same name
        // replaces the content.
        std::ofstream(at, std::ios::binary) << text;
        return at;
    }
    // The files whose names hold `part`.
    std::vector<std::string> named(const std::string& part) const {
        // Directory iteration has no fixed order, so callers may rely on the number of names but
        // not on their sequence.
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(path))
            if (entry.path().filename().string().find(part) != std::string::npos) out.push_back(entry.path());
        return out;
    }
};

// The waits are short because the simulated devices are local. `jobs` limits how many rows run at
// once; the stop test lowers it to 4 so that most of its 40 rows are still waiting when the stop
// comes.
CommissionModel::Options optionsFor(const std::string& card, const Folder& folder, int jobs = 16) {
    CommissionModel::Options options;
    options.settings.interfaceName = card;
    options.settings.discovery.wait = milliseconds(500);
    options.settings.discovery.repeat = 2;
    options.settings.wait = milliseconds(500);
    options.settings.jobs = jobs;
    // A plan made from the device list has no path of its own, so the model saves it here at
    // apply; its before-file and report follow it.
    options.defaultFolder = folder.path;
    return options;
}

// The run's end, waited for as a window's timer would: polling, never blocking on the run.
bool ended(const CommissionModel& model, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = Clock::now() + limit;
    while (model.running() && Clock::now() < deadline) std::this_thread::sleep_for(milliseconds(10));
    // The model is asked once more instead of trusting the clock, so a run that finishes right at
    // the deadline counts as ended. False means that it was still going at the limit.
    return !model.running();
}

std::map<std::string, int> outcomeCounts(const CommissionModel& model) {
    std::map<std::string, int> counts;
    // A row that has no outcome yet is counted under the empty string, so it shows up in a
    // comparison of the whole map. An outcome that no row has is absent, and at() on it would
    // throw.
    for (const CommissionRowView& row : model.rows()) ++counts[row.outcome];
    return counts;
}

// What the device at `host` on cli0 holds of a setting, read through the engine's channel.
std::string held(std::uint32_t host, commission::SettingId id) {
    // A socket of its own keeps this reading independent of the model's run. Address 0 and port 0
    // let the system choose the local end.
    UdpSocket socket = UdpSocket::create();
    socket.bind({0, 0});
    commission::Tracer quiet;
    commission::Channel channel(socket, "cli0", milliseconds(600), 2, quiet);
    // `host` is the address as a number with the first octet highest, so 0x0A4D010A + 1 is
    // 10.77.1.11. Callers use that to step through neighbouring devices.
    const commission::SettingRead read = commission::readSetting(channel, id, {host, 8602});
    // A failed read gives a text beginning with "unread: " and the problem, so a comparison with
    // an expected value such as "7" fails and shows why.
    return read.payload ? commission::describe(id, *read.payload) : "unread: " + read.problem;
}

// Every device's settings on br0 as a backup reads them: the plan text that restores them.
std::string backupOnBr0() {
    commission::RunSettings settings;
    settings.interfaceName = L2Site::kCard;
    settings.discovery.wait = milliseconds(500);
    settings.wait = milliseconds(500);
    commission::Tracer quiet;
    // This calls the engine directly and not the model, so two of these texts can be compared as
    // evidence about the devices, whatever the model reports.
    const commission::Backup backup = commission::readBackup(
        settings, {}, commission::selectInterfaces(systemInterfaces(), L2Site::kCard), quiet);
    return commission::backupCsv(backup);
}

DiscoveryResult foundOn(const std::string& card) {
    DiscoveryOptions options;
    options.wait = milliseconds(500);
    options.repeat = 2;
    // The lambda holds its own copy of the card name and looks the interfaces up whenever the
    // finder asks for them.
    DeviceFinder finder(options, [card]() -> std::vector<NetInterface> {
        return commission::selectInterfaces(systemInterfaces(), card);
    });
    finder.start();
    // A search that has not finished within five seconds is recorded as a failure, and whatever
    // has been found so far is still returned.
    EXPECT_TRUE(finder.waitFinished(Clock::now() + std::chrono::seconds(5)));
    return finder.result();
}

void expectAllDone(const CommissionModel& model, std::size_t rows, const std::string& what) {
    const std::map<std::string, int> counts = outcomeCounts(model);
    // Comparing the whole map also rejects stray outcomes: for 3 rows it must be exactly {"done":
    // 3}, so two done and one partial fails, as does a row without an outcome.
    EXPECT_EQ(counts, (std::map<std::string, int>{{"done", static_cast<int>(rows)}}))
        << what << ": " << model.statusText();
    const CommissionProgress progress = model.progress();
    // The progress counters are checked apart from the rows, since a window shows them separately:
    // ended and total must both equal the row count once the run is over.
    EXPECT_EQ(progress.ended, rows) << what;
    EXPECT_EQ(progress.total, rows) << what;
    EXPECT_FALSE(progress.running) << what;
    if (counts.size() != 1)
        for (const CommissionRowView& row : model.rows())
            std::printf("%s  %s  %s\n", row.cells[kMacColumn].c_str(), row.outcome.c_str(),
                        row.reason.c_str());
}

// Runs check and then apply on the same loaded rows, so the outcomes and reasons of the check are
// replaced by those of the apply.
TEST(CommissionModelNetns, FromTheDeviceListACheckWritesNothingAndApplyWritesEveryRowReadBack) {
    netns::runIsolated(kToolSegment, [] {
        DeviceSide side(0, 3, {"--bind", "10.77.1.10", "--devices", "3"});
        const Folder folder;
        CommissionModel model(optionsFor("cli0", folder));
        ASSERT_TRUE(model.fromDevices(foundOn("cli0")));
        ASSERT_EQ(model.rowCount(), 3u) << model.statusText();
        const std::uint32_t first = 0x0A4D010A;  // 10.77.1.10
        for (std::size_t i = 0; i < 3; ++i) {
            const CommissionRowView row = model.row(i);
            EXPECT_EQ(row.cells[col("ip")], "10.77.1.1" + std::to_string(i));
            EXPECT_EQ(row.cells[col("port")], "8602");
            EXPECT_EQ(row.cells[col("unlock_time")], "") << "not in a network record: left as it is";
            EXPECT_NE(row.current.find("ip=10.77.1.1" + std::to_string(i)), std::string::npos) << row.current;
        }
        ASSERT_TRUE(model.canRun()) << model.refusal();
        // Read before the check, as the value that must still be there after it.
        const std::string unlockBefore = held(first, commission::SettingId::UnlockTime);
        for (std::size_t i = 0; i < 3; ++i) ASSERT_TRUE(model.setCell(i, col("unlock_time"), "7"));
        ASSERT_TRUE(model.setCell(1, col("server_port"), "9100"));
        ASSERT_TRUE(model.setCell(2, col("module_address"), "4C"));

        ASSERT_TRUE(model.check());
        ASSERT_TRUE(ended(model));
        EXPECT_EQ(outcomeCounts(model), (std::map<std::string, int>{{"planned", 3}})) << model.statusText();
        // The network record came with the device list, so the planned change can name the old
        // port, 8600. The unlocking time was not in it, so the reason expected for row 0 gives the
        // new value alone.
        EXPECT_NE(model.row(1).reason.find("server_port 8600 -> 9100"), std::string::npos)
            << model.row(1).reason;
        EXPECT_NE(model.row(0).reason.find("unlock-time -> 7"), std::string::npos) << model.row(0).reason;
        EXPECT_EQ(held(first, commission::SettingId::UnlockTime), unlockBefore) << "a check wrote";
        // An empty path shows that the plan is still only in memory; it gets its file at apply.
        EXPECT_TRUE(model.planPath().empty());
        EXPECT_TRUE(std::filesystem::is_empty(folder.path)) << "a check left a file";

        ASSERT_TRUE(model.apply());
        ASSERT_TRUE(ended(model));
        expectAllDone(model, 3, "apply");
        // Row k belongs to address first + k, so the three devices are read directly to confirm
        // what the rows claim.
        for (std::uint32_t k = 0; k < 3; ++k)
            EXPECT_EQ(held(first + k, commission::SettingId::UnlockTime), "7") << k;
        EXPECT_NE(held(first + 1, commission::SettingId::Network).find("server_port=9100"),
                  std::string::npos);
        EXPECT_EQ(held(first + 2, commission::SettingId::ModuleAddress), "4C");

        // The plan was saved into the default folder, the before-file and the report beside it.
        ASSERT_EQ(folder.named("devices-").size(), 3u) << model.statusText();
        // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
        // The same test is used for the other paths and reasons below.
        EXPECT_EQ(model.planPath().rfind(folder.path + "/devices-", 0), 0u) << model.planPath();
        // Cutting four characters removes the extension, because the before-file and the report
        // extend the stem: change.csv leads to change.before-... in the undo test.
        const std::string stem = model.planPath().substr(0, model.planPath().size() - 4);
        EXPECT_EQ(model.lastBeforePath().rfind(stem + ".before-", 0), 0u) << model.lastBeforePath();
        EXPECT_EQ(model.lastReportPath().rfind(stem + ".report-", 0), 0u) << model.lastReportPath();
        // The before-file has to parse as a plan, since undo opens it as one.
        const commission::Plan undo = commission::parsePlan(textOf(model.lastBeforePath()), "before");
        ASSERT_EQ(undo.rows.size(), 3u);
        const std::string report = textOf(model.lastReportPath());
        EXPECT_EQ(report.rfind(std::string(commission::kReportCsvHeader) + "\n", 0), 0u) << report;
        // A report line must hold the MAC directly followed by the outcome, so "done" in another
        // row's line cannot satisfy this.
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_NE(report.find(model.row(i).cells[kMacColumn] + ",done,"), std::string::npos) << report;
        const std::string saved = folder.path + "/saved-report.csv";
        std::string error;
        ASSERT_TRUE(model.saveReport(saved, error)) << error;
        EXPECT_EQ(textOf(saved), report);
    });
}

// The timing rests on 40 devices that take 60 ms per reply and 4 rows at a time: waiting for two
// ended rows puts the stop well inside the run.
TEST(CommissionModelNetns, StopLetsTheRowsInFlightFinishAndEndsTheRestInterrupted) {
    netns::runIsolated(kToolSegment, [] {
        // Slow devices, few rows at once: the stop comes while most have not begun.
        DeviceSide side(0, 40, {"--bind", "10.77.1.10", "--devices", "40", "--reply-ms", "60"});
        const Folder folder;
        CommissionModel model(optionsFor("cli0", folder, 4));
        ASSERT_TRUE(model.fromDevices(foundOn("cli0")));
        ASSERT_EQ(model.rowCount(), 40u);
        for (std::size_t i = 0; i < 40; ++i) ASSERT_TRUE(model.setCell(i, col("unlock_time"), "8"));
        // The later test for "not written" compares with 8, so it means something only if the
        // devices do not start out with 8.
        ASSERT_NE(held(0x0A4D010A, commission::SettingId::UnlockTime), "8") << "the devices' own value";
        const auto asked = Clock::now();
        ASSERT_TRUE(model.apply());
        // Apply has to return at once, because a window calls it from its own thread; the run
        // itself takes far longer than 200 ms here.
        EXPECT_LT(Clock::now() - asked, milliseconds(200)) << "apply waited for the run";
        EXPECT_TRUE(model.running());
        EXPECT_FALSE(model.canRun()) << "a second run while one goes";
        EXPECT_FALSE(model.setCell(0, col("unlock_time"), "4")) << "an edit during the run";
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (model.progress().ended < 2 && Clock::now() < deadline)
            std::this_thread::sleep_for(milliseconds(5));
        // Confirms that the loop ended because two rows had finished and not because its 20
        // seconds ran out.
        ASSERT_GE(model.progress().ended, 2u);
        model.stop();
        ASSERT_TRUE(ended(model));
        const std::map<std::string, int> counts = outcomeCounts(model);
        // The count is looked up first because at() throws when no row has that outcome.
        EXPECT_GE(counts.count("done") ? counts.at("done") : 0, 2);
        ASSERT_TRUE(counts.count("not-attempted")) << model.statusText();
        // Half of the rows is a deliberately loose bound: it leaves room for rows that finish
        // between the poll and the stop, yet still fails if the stop is ignored.
        EXPECT_GE(counts.at("not-attempted"), 20);
        // A row in flight ends as the command line's does at SIGINT: what it wrote is verified, the
        // settings after the stop not sent (partial), never a write left unanswered (unknown).
        const int partial = counts.count("partial") ? counts.at("partial") : 0;
        // The bound is the `jobs` value given above, since only a row in flight can be caught
        // between two settings.
        EXPECT_LE(partial, 4) << "more rows stopped half-way than were in flight";
        // The three outcomes must add up to all 40 rows, which leaves no place for a failed or
        // unknown one.
        EXPECT_EQ(counts.at("done") + counts.at("not-attempted") + partial, 40) << model.statusText();
        for (const CommissionRowView& row : model.rows())
            if (row.outcome == "partial") {
                EXPECT_FALSE(row.verified.empty()) << row.cells[kMacColumn] << ": " << row.reason;
                EXPECT_EQ(row.verified, row.written) << row.cells[kMacColumn];
            }
        std::uint32_t k = 0;
        for (const CommissionRowView& row : model.rows()) {
            if (row.outcome == "not-attempted") {
                // The reason may have text in front, but "interrupted" must be its end: the
                // remainder from the first occurrence has to be that word alone.
                EXPECT_EQ(row.reason.substr(row.reason.find("interrupted")), "interrupted")
                    << row.cells[kMacColumn] << ": " << row.reason;
                EXPECT_NE(held(0x0A4D010A + k, commission::SettingId::UnlockTime), "8")
                    << "written after the stop";
            }
            ++k;
        }
        // Rows that were not attempted count as ended too, so the progress reaches its total after
        // a stop.
        EXPECT_EQ(model.progress().ended, 40u);
        EXPECT_NE(model.statusText().find("incomplete"), std::string::npos) << model.statusText();
    });
}

TEST(CommissionModelNetns, ABackupThenAChangeThenUndoRestoresEveryDeviceExactly) {
    netns::runIsolated(
        kToolSegment,
        [] {
            L2Site site(L2Options{.devices = 4, .replyMs = 2, .pcAddress = "192.168.14.100/16"});
            const Folder folder;
            CommissionModel model(optionsFor(L2Site::kCard, folder));
            // Each device its own values first, so that an undo cannot pass by leaving factory ones.
            std::string setup =
                "mac,ip,mask,gateway,server_ip,server_port,address,system_type,module_address,unlock_time,"
                "delay_time\n";
            for (int k = 0; k < 4; ++k)
                setup += site.mac(k) + ",192.168.20." + std::to_string(k + 1) + ",255.255.0.0,192.168.0." +
                         std::to_string(k + 1) + ",192.168.1.20,860" + std::to_string(k) + ",wall " +
                         std::to_string(100 + k) + "," + (k % 2 ? "8" : "6") + "," + std::to_string(k + 1) +
                         "A," + std::to_string(k + 2) + "," + std::to_string(10 * k) + "\n";
            ASSERT_TRUE(model.openPlan(folder.file("setup.csv", setup))) << model.refusal();
            ASSERT_TRUE(model.apply());
            ASSERT_TRUE(ended(model));
            expectAllDone(model, 4, "setup");
            // Two baselines are kept: the simulator's own state, and the settings as read over the
            // network. The undo must bring back both.
            const auto heldBefore = site.state();
            const std::string backup = backupOnBr0();

            // The change: every setting of three devices, one IP moved, one device left alone.
            std::string change =
                "mac,ip,gateway,server_port,address,system_type,module_address,unlock_time,delay_time\n";
            // The system type is the opposite of the setup's, 8 where it was 6 and 6 where it was
            // 8, so that setting really changes on each of the three. Only k = 0 fills the ip
            // cell; an empty cell leaves the address alone.
            for (int k = 0; k < 3; ++k)
                change += site.mac(k) + "," + (k == 0 ? "192.168.30.1" : "") +
                          ",192.168.0.254,9000,door 1-2-3-4-" + std::to_string(k + 1) + "," +
                          (k % 2 ? "6" : "8") + ",E" + std::to_string(k) + "F,9,200\n";
            const std::string changePath = folder.file("change.csv", change);
            ASSERT_TRUE(model.openPlan(changePath)) << model.refusal();
            ASSERT_TRUE(model.apply());
            ASSERT_TRUE(ended(model));
            expectAllDone(model, 3, "the change");
            EXPECT_EQ(textOf(changePath), change) << "an unedited plan was rewritten";
            // Without this, an apply that did nothing would let the undo comparison below pass.
            EXPECT_NE(site.state(), heldBefore) << "the change changed nothing";
            EXPECT_EQ(model.lastBeforePath().rfind(folder.path + "/change.before-", 0), 0u)
                << model.lastBeforePath();

            // Undo: its check first, nothing written, then Apply.
            const std::size_t writes = site.writes().size();
            // This loads the before-file as the plan and starts the check by itself, which is why
            // no call to check() follows, only the wait.
            ASSERT_TRUE(model.undoLastRun()) << model.statusText();
            EXPECT_EQ(model.planPath(), model.lastBeforePath());
            ASSERT_TRUE(ended(model));
            // Three rows and not four: the before-file covers the devices of the last run, not the
            // whole network.
            EXPECT_EQ(outcomeCounts(model), (std::map<std::string, int>{{"planned", 3}}))
                << model.statusText();
            EXPECT_EQ(site.writes().size(), writes) << "the undo's check wrote";
            ASSERT_TRUE(model.apply());
            ASSERT_TRUE(ended(model));
            expectAllDone(model, 3, "the undo");
            // The run is still marked as an undo although it was started through the ordinary
            // apply().
            EXPECT_EQ(model.progress().kind, CommissionRunKind::Undo);
            // The whole map is compared, so the fourth device, which the change left out, is
            // covered as well.
            EXPECT_EQ(site.state(), heldBefore) << "the undo left a device other than it was";
            EXPECT_EQ(backupOnBr0(), backup) << "a setting read back differs";
        },
        std::chrono::seconds(120));
}

// Walks one replacement through its stages: refused while the old MAC answers, the failed device's
// row not found when the backup is applied as a plan, and finally written to the new device.
TEST(CommissionModelNetns, AReplacementIsRefusedWhileTheOldDeviceAnswersThenTakesItsRowByMac) {
    netns::runIsolated(
        kToolSegment,
        [] {
            // Device 2 is the replacement, still in its box.
            L2Site site(L2Options{
                .devices = 3, .replyMs = 2, .late = {"02:00:00:00:10:02"}, .pcAddress = "192.168.14.100/16"});
            const std::string old = site.mac(0), kept = site.mac(1), fresh = site.mac(2);
            const Folder folder;
            CommissionModel model(optionsFor(L2Site::kCard, folder));
            ASSERT_TRUE(model.openPlan(folder.file("setup.csv",
                                                   "mac,ip,mask,address,unlock_time,delay_time,"
                                                   "module_address\n" +
                                                       old + ",192.168.20.1,255.255.0.0,wall 7,4,40,7B\n" +
                                                       kept + ",192.168.20.2,255.255.0.0,wall 8,5,50,8C\n")));
            ASSERT_TRUE(model.apply());
            ASSERT_TRUE(ended(model));
            expectAllDone(model, 2, "setup");
            // Taken before the replacement appears on the network, so it holds just the two
            // devices that were set up.
            const std::string backupText = backupOnBr0();
            const std::string backup = folder.file("backup.csv", backupText);
            site.appear(fresh);
            // The state before any attempt, used to show that the refused run left the replacement
            // untouched.
            const L2State factory = site.state().at(fresh);

            std::string error;
            EXPECT_EQ(CommissionModel::backupMacs(backup, error).size(), 2u) << error;
            model.setDevicesFound(foundOn(L2Site::kCard));
            bool offered = false;
            for (const DeviceRow& device : model.devicesFound()) offered = offered || device.mac == fresh;
            EXPECT_TRUE(offered) << "the replacement is not among the devices found";

            // Builds a plan of one row: the old device's settings from the backup under the new
            // device's MAC.
            ASSERT_TRUE(model.replaceDevice(backup, old, fresh)) << model.statusText();
            ASSERT_EQ(model.rowCount(), 1u);
            EXPECT_EQ(model.row(0).cells[kMacColumn], fresh);
            EXPECT_EQ(model.row(0).cells[col("ip")], "192.168.20.1");
            // Apply accepts the start even here; the refusal comes from the run, so it is found in
            // the status text after waiting and not in the return value.
            ASSERT_TRUE(model.apply());
            ASSERT_TRUE(ended(model));
            EXPECT_NE(model.statusText().find(" still answers on the network (192.168.20.1:8602 on br0)"),
                      std::string::npos)
                << model.statusText();
            EXPECT_EQ(model.row(0).outcome, "") << "a refused run ended a row";
            EXPECT_EQ(site.state().at(fresh), factory);
            for (const auto& write : site.writes()) EXPECT_NE(write.device, fresh) << write.command;

            // The old device fails: its row stays in the backup under a MAC no longer on the network,
            // and the device itself (still on the bench) is moved off its IP.
            const std::string failed = "02:00:00:00:99:99";
            std::string text = backupText;
            // Each search starts from the beginning again, which ends only because the new MAC
            // does not contain the old one.
            for (std::size_t at; (at = text.find(old)) != std::string::npos;)
                text.replace(at, old.size(), failed);
            const std::string failedBackup = folder.file("failed-backup.csv", text);
            ASSERT_TRUE(model.openPlan(folder.file("away.csv", "mac,ip\n" + old + ",192.168.20.99\n")));
            ASSERT_TRUE(model.apply());
            ASSERT_TRUE(ended(model));
            expectAllDone(model, 1, "moving it away");

            // The backup as a plan: the missing device is not found, nothing goes to another.
            const std::size_t writesBefore = site.writes().size();
            ASSERT_TRUE(model.openPlan(failedBackup)) << model.refusal();
            ASSERT_TRUE(model.apply());
            ASSERT_TRUE(ended(model));
            for (const CommissionRowView& row : model.rows())
                if (row.cells[kMacColumn] == failed) {
                    EXPECT_EQ(row.outcome, "not-attempted");
                    EXPECT_EQ(row.reason.rfind("not found", 0), 0u) << row.reason;
                }
            const auto writes = site.writes();
            for (std::size_t i = writesBefore; i < writes.size(); ++i)
                EXPECT_EQ(writes[i].device, kept) << writes[i].command << " reached another device";

            // The MAC to replace is now the one that does not answer, so the condition that
            // refused the first attempt no longer holds.
            ASSERT_TRUE(model.replaceDevice(failedBackup, failed, fresh)) << model.statusText();
            ASSERT_TRUE(model.check());
            ASSERT_TRUE(ended(model));
            EXPECT_EQ(model.row(0).outcome, "planned") << model.row(0).reason;
            ASSERT_TRUE(model.apply());
            ASSERT_TRUE(ended(model));
            expectAllDone(model, 1, "the replacement");
            EXPECT_EQ(model.progress().kind, CommissionRunKind::Replace);
            // The reason names the route as well as the result: the device was reached by its MAC
            // and its settings were read back.
            EXPECT_NE(model.row(0).reason.find("by MAC on br0: written and read back"), std::string::npos)
                << model.row(0).reason;
            const L2State now = site.state().at(fresh);
            EXPECT_EQ(now.ip, "192.168.20.1");
            EXPECT_EQ(now.mask, "255.255.0.0");
            EXPECT_EQ(now.unlock, 4);
            EXPECT_EQ(now.delay, 40);
        },
        std::chrono::seconds(120));
}

}  // namespace
}  // namespace accesscfg
