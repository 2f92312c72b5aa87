// Backups, before-files and replacing a device, against devices at layer 2 (accesscfg-l2dev behind
// the bridge br0 of a namespace of the test's own): a backup is a plan, a before-file undoes a
// run, and a replacement takes its old device's row only once that device is gone.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "cli_run.h"
#include "l2_site.h"
#include "netns.h"
#include "options.h"
#include "plan.h"

namespace accesscfg::cli {
namespace {

namespace netns = accesscfg::testing::netns;
using accesscfg::testing::L2Options;
using accesscfg::testing::L2Site;
using accesscfg::testing::L2State;
using testing::runTool;
using testing::TempFile;
using ToolRun = testing::Run;

// A new network namespace starts with its loopback interface down, so this brings it up before a
// test body runs.
const std::vector<netns::IpCommand> kToolSegment{{"link", "set", "lo", "up"}};
// These keep a run on the bridge and its wait at half a second. The last test leaves them out,
// because its runs have to end before the network matters.
const std::vector<std::string> kQuick{"--interface", "br0", "--wait-ms", "500"};

// Takes its own copy of the arguments and puts the shared options last, so the subcommand stays
// first: {"backup", "--output", p} becomes backup --output p --interface br0 --wait-ms 500.
std::vector<std::string> with(std::vector<std::string> args) {
    args.insert(args.end(), kQuick.begin(), kQuick.end());
    return args;
}

// The tests hold MACs in lower case (02:00:00:00:10:0b) while the tool prints upper case, so
// expected output goes through here. The cast to unsigned char is needed because std::toupper is
// undefined for negative values other than EOF.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The backup's text, from a run with --output.
std::string backupOf(const std::string& why) {
    // The file has to outlive both the run and the read at the end. A failed run is recorded but
    // does not stop here, so the caller still gets whatever text was written.
    const TempFile out;
    const ToolRun run = runTool(with({"backup", "--output", out.path}));
    EXPECT_EQ(run.status, kExitDone) << why << "\n" << run.out << run.err;
    return out.text();
}

// The row of `mac` in a backup (its MAC as the tool prints it, upper case).
std::string rowOf(const std::string& backup, const std::string& mac) {
    // The comma makes the key match a whole first cell, not just the start of a longer one.
    const std::string key = upper(mac) + ",";
    // Walks the text line by line. On a last line without a newline, end is npos: substr then
    // takes the rest, and at jumps to the size, which ends the loop instead of wrapping round to
    // 0.
    for (std::size_t at = 0; at < backup.size();) {
        const std::size_t end = backup.find('\n', at);
        const std::string line = backup.substr(at, end - at);
        // A match at position 0 is required, so a comment line such as "# 02:...: not read" is
        // passed over although it holds the same MAC.
        if (line.rfind(key, 0) == 0) return line;
        at = end == std::string::npos ? backup.size() : end + 1;
    }
    return {};
}

// The before-file apply named on stderr.
std::string beforeFileOf(const ToolRun& run) {
    // The path is what stands between this phrase and the next semicolon. An empty result means
    // that no before-file was announced, which is what the dry-run check relies on.
    const std::string lead = " held before is in ";
    const auto at = run.err.find(lead);
    if (at == std::string::npos) return {};
    const auto start = at + lead.size();
    return run.err.substr(start, run.err.find(';', start) - start);
}

// Checks both the exit status and the summary line, so a plan that lost a row fails too: for 4
// rows the output must hold "4 rows, 4 done".
void expectAllDone(const ToolRun& run, std::size_t rows, const std::string& what) {
    if (run.status != kExitDone) std::printf("%s\n%s\n", run.out.c_str(), run.err.c_str());
    EXPECT_EQ(run.status, kExitDone) << what << "\n" << run.out << run.err;
    EXPECT_NE(run.out.find(std::to_string(rows) + " rows, " + std::to_string(rows) + " done"),
              std::string::npos)
        << what << "\n"
        << run.out;
}

// The sequence is setup, backup, change, undo, second backup. Both the devices' own state and the
// backup text must come back to what they were before the change.
TEST(Backup, ABackupThenAChangeThenTheBeforeFileRestoresEveryDeviceExactly) {
    netns::runIsolated(
        kToolSegment,
        [] {
            L2Site site(L2Options{.devices = 4, .replyMs = 2, .pcAddress = "192.168.14.100/16"});
            // Each device its own values first, so that a restore cannot pass by leaving factory ones.
            std::string setup =
                "mac,ip,mask,gateway,server_ip,server_port,address,system_type,module_address,"
                "unlock_time,delay_time\n";
            for (int k = 0; k < 4; ++k)
                setup += site.mac(k) + ",192.168.20." + std::to_string(k + 1) + ",255.255.0.0,192.168.0." +
                         std::to_string(k + 1) + ",192.168.1.20,860" + std::to_string(k) + ",wall " +
                         std::to_string(100 + k) + "," + (k % 2 ? "8" : "6") + "," + std::to_string(k + 1) +
                         "A," + std::to_string(k + 2) + "," + std::to_string(10 * k) + "\n";
            const TempFile setupPlan(setup);
            expectAllDone(runTool(with({"apply", setupPlan.path, "--no-backup", "--quiet"})), 4, "setup");
            EXPECT_EQ(beforeFileOf(runTool(with({"apply", setupPlan.path, "--dry-run", "--quiet"}))), "")
                << "a dry run writes no before-file";
            // Taken after the setup and the dry run, and covering all four devices, so the later
            // comparison also catches a write to the device that the change leaves alone.
            const auto held = site.state();

            const std::string backup = backupOf("the first backup");
            EXPECT_EQ(backup.find("not read"), std::string::npos) << backup;
            EXPECT_EQ(
                rowOf(backup, site.mac(1)),
                upper(site.mac(1)) +
                    ",1,192.168.20.2,8602,255.255.0.0,192.168.0.2,192.168.1.20,8601,wall 0101,8,2A,3,10");
            // The backup goes through the plan parser itself. The six writes a row are one for the
            // network record, which carries its addresses and ports together, and one each for
            // address, system type, module address, unlock time and delay time.
            const Plan asPlan = parsePlan(backup, "backup.csv");
            ASSERT_EQ(asPlan.rows.size(), 4u);
            for (const PlanRow& row : asPlan.rows) EXPECT_EQ(row.writes.size(), 6u) << "every setting";

            // The change: every setting of three devices, one IP moved, one device left alone.
            std::string change =
                "mac,ip,gateway,server_port,address,system_type,module_address,unlock_time,"
                "delay_time\n";
            // The given values differ from the setup's: type 6 becomes 8 and the reverse, unlock
            // goes from 2, 3 or 4 to 9, delay from 0, 10 or 20 to 200. The IP cell is filled for
            // k=0 and empty for the other two.
            for (int k = 0; k < 3; ++k)
                change += site.mac(k) + "," + (k == 0 ? "192.168.30.1" : "") +
                          ",192.168.0.254,9000,door 1-2-3-4-" + std::to_string(k + 1) + "," +
                          (k % 2 ? "6" : "8") + ",E" + std::to_string(k) + "F,9,200\n";
            const TempFile changePlan(change);
            const ToolRun changed = runTool(with({"apply", changePlan.path, "--quiet"}));
            expectAllDone(changed, 3, "the change");
            const std::string before = beforeFileOf(changed);
            ASSERT_FALSE(before.empty()) << changed.err;
            // The before-file lies next to the plan: its path is the full plan path followed by
            // ".before-" and a suffix.
            EXPECT_EQ(before.rfind(changePlan.path.substr(0, changePlan.path.size()) + ".before-", 0), 0u)
                << before;
            // Without this, an apply that did nothing would let the undo check below pass.
            EXPECT_NE(site.state(), held) << "the change changed nothing";
            EXPECT_EQ(site.state().at(site.mac(0)).ip, "192.168.30.1");

            // Three rows are expected, not four, because the before-file covers just the devices
            // the change touched. --no-backup keeps the undo from leaving another before-file
            // behind.
            const ToolRun undone = runTool(with({"apply", before, "--no-backup", "--quiet"}));
            expectAllDone(undone, 3, "the before-file");
            EXPECT_EQ(site.state(), held) << "the undo left a device other than it was";
            EXPECT_EQ(backupOf("after the undo"), backup) << "a setting read back differs";
            // The tool created this file and no TempFile owns it, so the test deletes it.
            std::remove(before.c_str());
        },
        std::chrono::seconds(120));
}

TEST(Backup, ADeviceThatDoesNotAnswerItsReadsKeepsItsRecordAndSaysWhatWasNotRead) {
    netns::runIsolated(kToolSegment, [] {
        // Every unicast network read of its first three unanswered: the identity read fails.
        L2Site site(L2Options{.devices = 2, .replyMs = 2, .missReads = 3});
        const TempFile out;
        const ToolRun run = runTool(with({"backup", "--output", out.path}));
        // The run reports a device error and still writes the file, so a partial backup is not
        // lost.
        EXPECT_EQ(run.status, kExitDeviceError) << run.out << run.err;
        const std::string text = out.text();
        for (int k = 0; k < 2; ++k) {
            // The network columns are filled from the discovery answer, which the missed unicast
            // reads do not affect. The five commas after 8600 are the five empty cells of the
            // settings that were not read.
            EXPECT_EQ(rowOf(text, site.mac(k)),
                      upper(site.mac(k)) +
                          ",1,192.168.14.3,8602,255.255.255.0,192.168.14.1,192.168.14.20,8600,,,,,")
                << text;
            for (const char* column :
                 {"address", "system_type", "module_address", "unlock_time", "delay_time"})
                EXPECT_NE(text.find("# " + upper(site.mac(k)) + ": not read: " + column +
                                    ": identity check failed: no answer to ReadNetworkSetting"),
                          std::string::npos)
                    << column << "\n"
                    << text;
        }
        const Plan plan = parsePlan(text, out.path);
        ASSERT_EQ(plan.rows.size(), 2u) << "the comment lines are no rows";
        // Empty cells give no write, so applying a partial backup leaves the unread settings as
        // they are.
        EXPECT_EQ(plan.rows[0].writes.size(), 1u) << "only the network record was read";
    });
}

TEST(Replace, RefusedWhileTheOldDeviceAnswersThenItsRowGoesOntoTheNewOneByMac) {
    netns::runIsolated(
        kToolSegment,
        [] {
            // Device 2 is the replacement, still in its box.
            L2Site site(L2Options{
                .devices = 3, .replyMs = 2, .late = {"02:00:00:00:10:02"}, .pcAddress = "192.168.14.100/16"});
            const std::string old = site.mac(0), kept = site.mac(1), fresh = site.mac(2);
            const TempFile setup("mac,ip,mask,address,unlock_time,delay_time,module_address\n" + old +
                                 ",192.168.20.1,255.255.0.0,wall 7,4,40,7B\n" + kept +
                                 ",192.168.20.2,255.255.0.0,wall 8,5,50,8C\n");
            expectAllDone(runTool(with({"apply", setup.path, "--no-backup", "--quiet"})), 2, "setup");
            // Taken before the replacement appears, so the backup holds the rows of the old and
            // the kept device and none for the new one.
            const TempFile backup(backupOf("the backup"));
            site.appear(fresh);
            const L2State factory = site.state().at(fresh);

            const ToolRun refused = runTool(with({"replace", old, fresh, "--from", backup.path}));
            EXPECT_EQ(refused.status, kExitUsage) << refused.out << refused.err;
            EXPECT_NE(
                refused.err.find(upper(old) + " still answers on the network (192.168.20.1:8602 on br0)"),
                std::string::npos)
                << refused.err;
            EXPECT_EQ(site.state().at(fresh), factory);
            // The log reaches back to the setup, so this covers the whole test so far and not just
            // the refused run.
            for (const auto& write : site.writes()) EXPECT_NE(write.device, fresh) << write.command;

            // The old device fails: its row stays in the backup, under a MAC no longer on the network,
            // and the device itself (still on the bench) is moved off its IP.
            const std::string failed = "02:00:00:00:99:99";
            std::string text = backup.text();
            // Both MACs are 17 characters long, so the swap changes the first cell and leaves the
            // rest of the row as it was.
            text.replace(text.find(upper(old)), old.size(), failed);
            const TempFile failedBackup(text);
            // The replacement is about to take 192.168.20.1. If the old device stayed there, two
            // devices would hold that address.
            const TempFile moveAway("mac,ip\n" + old + ",192.168.20.99\n");
            expectAllDone(runTool(with({"apply", moveAway.path, "--no-backup", "--quiet"})), 1,
                          "moving it away");

            // The backup as a plan: the missing device is not found, nothing goes to another.
            const std::size_t writesBefore = site.writes().size();
            const ToolRun asPlan = runTool(with({"apply", failedBackup.path, "--no-backup", "--quiet"}));
            EXPECT_EQ(asPlan.status, kExitDeviceError) << asPlan.out << asPlan.err;
            EXPECT_NE(asPlan.out.find(failed + "  not-attempted  not found"), std::string::npos)
                << asPlan.out;
            const auto writes = site.writes();
            for (std::size_t i = writesBefore; i < writes.size(); ++i)
                EXPECT_EQ(writes[i].device, kept) << writes[i].command << " reached another device";

            const ToolRun replaced = runTool(with({"replace", failed, fresh, "--from", failedBackup.path}));
            EXPECT_EQ(replaced.status, kExitDone) << replaced.out << replaced.err;
            EXPECT_NE(replaced.out.find(upper(fresh) + "  done"), std::string::npos) << replaced.out;
            EXPECT_NE(replaced.out.find("by MAC on br0: written and read back"), std::string::npos)
                << replaced.out;
            const L2State now = site.state().at(fresh);
            EXPECT_EQ(now.ip, "192.168.20.1");
            EXPECT_EQ(now.mask, "255.255.0.0");
            EXPECT_EQ(now.unlock, 4);
            EXPECT_EQ(now.delay, 40);
            const std::string oldRow = rowOf(backup.text(), old);
            std::string expected = rowOf(backupOf("after the replacement"), fresh);
            // Stops here if the row is missing, since substr(17) on an empty string would throw.
            ASSERT_FALSE(expected.empty());
            // A MAC is 17 characters, so both tails start at the comma after it. The rows must
            // agree in everything except the MAC.
            EXPECT_EQ(expected.substr(17), oldRow.substr(17)) << "every setting of the old row";
        },
        std::chrono::seconds(120));
}

// A backup is read as a plan is: refused whole, every bad cell named, before anything is sent.
TEST(Replace, ABackupThatIsNoPlanIsRefusedWithEveryProblemNamed) {
    // Each string in named must appear somewhere in stderr, so one run can be checked for several
    // problems.
    struct BadBackup {
        std::string name;
        std::string text;
        std::vector<std::string> named;
    };
    const std::vector<BadBackup> rows{
        {"two bad cells in two rows",
         "mac,ip,unlock_time\n02:00:00:00:00:01,10.0.0.300,5\n02:00:00:00:00:02,10.0.0.2,12\n",
         {"line 2, column ip", "line 3, column unlock_time: 12 is out of range", "2 problems"}},
        {"not CSV at all",
         std::string("\x7F"
                     "ELF\x02\x01\x01\x00\x00",
                     9) +
             "\n",
         {"unknown column", "no mac column"}},
        {"larger than any plan", "mac\n" + std::string(kMaxPlanBytes, '#'), {"bytes", "at most 10 MB"}},
    };
    for (const BadBackup& row : rows) {
        const TempFile backup(row.text);
        // Runs outside a namespace and without the bridge options: the refusal has to come from
        // reading the file alone.
        const ToolRun run =
            runTool({"replace", "02:00:00:00:00:01", "02:00:00:00:00:09", "--from", backup.path, "--json"});
        EXPECT_EQ(run.status, kExitUsage) << row.name << "\n" << run.err;
        for (const std::string& part : row.named)
            EXPECT_NE(run.err.find(part), std::string::npos) << row.name << ": " << part << "\n" << run.err;
        // With --json, stdout must begin with the result object, while the problems themselves go
        // to stderr.
        EXPECT_EQ(run.out.rfind("{\"result\":\"usage error\"", 0), 0u) << row.name << ": " << run.out;
    }
}

}  // namespace
}  // namespace accesscfg::cli
