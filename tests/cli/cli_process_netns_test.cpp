// accesscfg-cli as an installer runs it: the program itself as a child process, against simulated
// devices behind a card of the test's own namespace, with its stdout on a pipe whose reader goes
// away, on a terminal or on a full disk, and real signals while apply runs.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "device_site.h"
#include "netns.h"
#include "options.h"

namespace accesscfg::cli {
namespace {

namespace netns = accesscfg::testing::netns;
using accesscfg::testing::ChildProcess;
using accesscfg::testing::describeStatus;
using accesscfg::testing::DeviceSide;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

const std::vector<netns::IpCommand> kToolSegment{{"link", "set", "lo", "up"}};

struct TempFile {
    explicit TempFile(const std::string& text = {}) {
        char name[] = "/tmp/accesscfg-cli-process-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0) throw std::runtime_error("mkstemp");
        ::close(fd);
        path = name;
        std::ofstream(path) << text;
    }
    ~TempFile() { std::remove(path.c_str()); }
    std::string text() const {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream out;
        out << file.rdbuf();
        return out.str();
    }
    std::string path;
};

// The MAC of device k of a simulator started with --mac 02:00:00:00:01:00.
std::string macOf(int k) {
    char text[18];
    std::snprintf(text, sizeof text, "02:00:00:00:%02X:%02X", 1 + k / 256, k % 256);
    return text;
}

// `count` devices behind card cli0 (10.77.1.10 on), each answering in about `replyMs`.
std::unique_ptr<DeviceSide> devices(int count, int replyMs, std::vector<std::string> faults = {}) {
    std::vector<std::string> options{"--bind", "10.77.1.10", "--devices",  std::to_string(count),
                                     "--mac",  macOf(0),     "--reply-ms", std::to_string(replyMs)};
    options.insert(options.end(), faults.begin(), faults.end());
    return std::make_unique<DeviceSide>(0, count, options);
}

// A plan giving the first `count` devices an unlock time.
std::string planFor(int count) {
    std::string text = "mac,unlock_time\n";
    for (int k = 0; k < count; ++k) text += macOf(k) + "," + std::to_string(k % 9 + 1) + "\n";
    return text;
}

// The program's exit code, or 128 + the signal that killed it.
int exitCode(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// What a text report holds of one run: its row lines by plan line, and its summary line.
struct TextReport {
    std::vector<std::string> rows;
    std::string summary;
};

TextReport readReport(const std::string& text) {
    static const std::regex kRow("line [0-9]+  ([0-9A-F]{2}:){5}[0-9A-F]{2}  [a-z-]+.*");
    static const std::regex kSummary("[0-9]+ rows(, [0-9]+ [a-z-]+)*( \\(.*\\))?");
    TextReport report;
    for (const std::string& line : lines(text)) {
        if (std::regex_match(line, kRow)) report.rows.push_back(line);
        if (std::regex_match(line, kSummary)) report.summary = line;
    }
    return report;
}

// Every plan line (2 to count + 1) has exactly one row line.
void expectEveryRowOnce(const TextReport& report, int count, const std::string& context) {
    EXPECT_EQ(report.rows.size(), static_cast<std::size_t>(count)) << context;
    for (int line = 2; line <= count + 1; ++line) {
        const std::string start = "line " + std::to_string(line) + "  " + macOf(line - 2) + "  ";
        const auto seen = std::count_if(report.rows.begin(), report.rows.end(),
                                        [&](const std::string& row) { return row.rfind(start, 0) == 0; });
        EXPECT_EQ(seen, 1) << start << " in " << context;
    }
}

TEST(CliProcess, AReaderThatGoesAwayEndsTheRunWithExitFourAndAWholeReport) {
    netns::runIsolated(kToolSegment, [] {
        constexpr int kRows = 20;
        const auto side = devices(kRows, 300);
        const TempFile plan(planFor(kRows));
        const TempFile report;
        ChildProcess cli(ACCESSCFG_CLI,
                         {"apply", plan.path, "--wait-ms", "1000", "--quiet", "--report", report.path});
        // `| head -1`: the reader takes the first row and leaves.
        ASSERT_TRUE(cli.readLine(seconds(15))) << "no row came";
        cli.closeStdout();
        const auto status = cli.waitForExit(seconds(30));
        ASSERT_TRUE(status) << "still running";
        EXPECT_EQ(exitCode(*status), kExitNetworkError) << describeStatus(*status) << "\n"
                                                        << cli.stderrText();
        EXPECT_NE(cli.stderrText().find("cannot write the output"), std::string::npos) << cli.stderrText();
        const TextReport written = readReport(report.text());
        expectEveryRowOnce(written, kRows, report.text());
        EXPECT_EQ(written.summary.rfind(std::to_string(kRows) + " rows, ", 0), 0u) << report.text();
    });
}

}  // namespace
}  // namespace accesscfg::cli
