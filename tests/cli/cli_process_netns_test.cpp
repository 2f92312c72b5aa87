// accesscfg-cli as an installer runs it: the program itself as a child process, against simulated
// devices behind a card of the test's own namespace, with its stdout on a pipe whose reader goes
// away, on a terminal or on a full disk, and real signals while apply runs.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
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
#include <thread>
#include <vector>

#include "child_process.h"
#include "cli_run.h"
#include "device_site.h"
#include "netns.h"
#include "options.h"

namespace accesscfg::cli {
namespace {

namespace netns = accesscfg::testing::netns;
using accesscfg::testing::ChildProcess;
using accesscfg::testing::describeStatus;
using accesscfg::testing::DeviceSide;
using testing::TempFile;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

const std::vector<netns::IpCommand> kToolSegment{{"link", "set", "lo", "up"}};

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

// The row line of plan line `line`, or nothing.
std::string rowOf(const TextReport& report, int line) {
    const std::string start = "line " + std::to_string(line) + "  ";
    for (const std::string& row : report.rows)
        if (row.rfind(start, 0) == 0) return row;
    return {};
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

// Waits until the signal sent to `pid` is no longer pending, that is taken by the program: a
// second signal of the same kind sent while the first is pending would be merged into it.
bool taken(pid_t pid, int signal, Clock::time_point deadline) {
    const unsigned long long bit = 1ull << (signal - 1);
    while (Clock::now() < deadline) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        unsigned long long pending = 0;
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
                pending |= std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
        if (!(pending & bit)) return true;
        std::this_thread::yield();
    }
    return false;
}

// The simulator's next line that holds `text`; nothing when none comes in time.
std::optional<std::string> simLine(DeviceSide& side, const std::string& text, Clock::time_point deadline) {
    while (const auto line = side.devices().nextLine(deadline))
        if (line->find(text) != std::string::npos) return line;
    return std::nullopt;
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

// Two devices found by discovery, then silent: one to every unicast (its identity read is in
// flight), one to the write of its row (the write has left). The first SIGINT waits for them; the
// second ends the run at once, each row with what may have happened to its device.
TEST(CliProcess, ASecondSigintAbandonsTheExchangesInFlight) {
    netns::runIsolated(kToolSegment, [] {
        const std::string silent = "02:00:00:00:01:00", lossy = "02:00:00:00:02:00";
        DeviceSide unicastSilent(0, 1,
                                 {"--bind", "10.77.1.10", "--mac", silent, "--broadcast-only", "--verbose"});
        // The 4th request it hears is the write: the discovery broadcast (--repeat 1), the identity
        // read, the read of the unlock time for the before-file, the write.
        DeviceSide writeLost(1, 1, {"--bind", "10.77.2.10", "--mac", lossy, "--drop", "4", "--verbose"});
        const TempFile plan("mac,unlock_time\n" + silent + ",5\n" + lossy + ",6\n");
        const TempFile report;
        ChildProcess cli(ACCESSCFG_CLI, {"apply", plan.path, "--wait-ms", "4000", "--repeat", "1", "--quiet",
                                         "--report", report.path});
        const auto deadline = Clock::now() + seconds(20);
        ASSERT_TRUE(simLine(unicastSilent, "request AA 55 0A FF FF FF 00 01 ", deadline) &&
                    simLine(unicastSilent, " dropped", deadline))
            << "no identity read reached the silent device";
        // SetUnlockingTime: AA 55 0B 00 01 FF 00 0B
        const auto write = simLine(writeLost, "request AA 55 0B 00 01 FF 00 0B ", deadline);
        ASSERT_TRUE(write) << "no write reached the other device";
        ASSERT_NE(write->find(" dropped"), std::string::npos) << *write;

        cli.signal(SIGINT);
        ASSERT_TRUE(taken(cli.pid(), SIGINT, Clock::now() + seconds(2)));
        ASSERT_FALSE(cli.waitExit(milliseconds(0))) << "the first SIGINT did not wait for the exchanges";
        const auto second = Clock::now();
        cli.signal(SIGINT);
        const auto exit = cli.waitExit(seconds(10));
        ASSERT_TRUE(exit) << "still running";
        const double took = std::chrono::duration<double>(exit->at - second).count();
        std::printf("ended %.3f s after the second SIGINT\n", took);
        EXPECT_LT(took, 0.5);
        EXPECT_EQ(exitCode(exit->status), 130) << describeStatus(exit->status);

        const std::string text = report.text();
        const TextReport written = readReport(text);
        ASSERT_EQ(written.rows.size(), 2u) << text;
        const std::string row2 = rowOf(written, 2), row3 = rowOf(written, 3);
        EXPECT_EQ(row2.find("line 2  " + silent + "  not-attempted"), 0u) << text;
        EXPECT_NE(row2.find("interrupted"), std::string::npos) << text;
        EXPECT_EQ(row3.find("line 3  " + lossy + "  unknown"), 0u) << text;
        EXPECT_NE(row3.find("it may have applied"), std::string::npos) << text;
        EXPECT_EQ(written.summary, "2 rows, 1 not-attempted, 1 unknown (interrupted)") << text;
    });
}

// A signal while 200 rows run at the default --jobs against slow devices: the rows in flight
// finish their exchanges, the others end interrupted, and every row is told, in time.
class SignalDuringApply : public ::testing::TestWithParam<int> {};

TEST_P(SignalDuringApply, EveryRowEndsReportedWithinThreeSeconds) {
    const int signal = GetParam();
    netns::runIsolated(kToolSegment, [signal] {
        constexpr int kRows = 200;
        // Each device answers in 200 to 600 ms; a row is four exchanges.
        const auto side = devices(kRows, 400);
        const TempFile plan(planFor(kRows));
        const TempFile report;
        ChildProcess cli(ACCESSCFG_CLI,
                         {"apply", plan.path, "--wait-ms", "2000", "--quiet", "--report", report.path});
        for (int row = 0; row < 10; ++row)
            ASSERT_TRUE(cli.readLine(seconds(20))) << "row " << row << " did not end";
        const auto sent = Clock::now();
        cli.signal(signal);
        const auto status = cli.waitForExit(seconds(10));
        const double took = std::chrono::duration<double>(Clock::now() - sent).count();
        ASSERT_TRUE(status) << "still running";
        std::printf("signal %d: ended %.2f s after it\n", signal, took);
        EXPECT_LT(took, 3.0);
        EXPECT_EQ(exitCode(*status), 128 + signal) << describeStatus(*status) << "\n" << cli.stderrText();
        EXPECT_TRUE(WIFEXITED(*status)) << describeStatus(*status);

        // The ten rows read before the signal, and the rest.
        const TextReport printed = readReport(std::string(10, '\n') + cli.stdoutText());
        EXPECT_EQ(printed.rows.size(), static_cast<std::size_t>(kRows - 10)) << cli.stdoutText();
        EXPECT_NE(printed.summary.find("(interrupted)"), std::string::npos) << cli.stdoutText();
        const TextReport written = readReport(report.text());
        expectEveryRowOnce(written, kRows, report.text());
        EXPECT_EQ(written.summary, printed.summary);
        EXPECT_EQ(written.summary.rfind(std::to_string(kRows) + " rows, ", 0), 0u) << written.summary;
    });
}

INSTANTIATE_TEST_SUITE_P(
    CliProcess, SignalDuringApply, ::testing::Values(SIGINT, SIGTERM, SIGHUP), [](const auto& info) {
        return std::string(info.param == SIGINT ? "sigint" : info.param == SIGTERM ? "sigterm" : "sighup");
    });

// What a terminal shows of the bytes between two newlines: a carriage return goes back to the
// left margin, ESC [ K erases from the cursor to the end of the line, anything else is written
// over what stands there.
std::string shownLine(const std::string& bytes) {
    std::string shown;
    std::size_t cursor = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
            cursor = 0;
        } else if (bytes.compare(i, 3, "\x1b[K") == 0) {
            shown.resize(cursor);
            i += 2;
        } else {
            if (cursor < shown.size())
                shown[cursor] = bytes[i];
            else
                shown += bytes[i];
            ++cursor;
        }
    }
    return shown;
}

// All the program writes to a terminal (stdout and stderr on one pseudo-terminal), until it ends.
std::string onTerminal(const std::vector<std::string>& args, int& status) {
    int terminal = -1, screen = -1;
    if (::openpty(&terminal, &screen, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
    ChildProcess cli(ACCESSCFG_CLI, args,
                     {.out = ChildProcess::Stream::Given,
                      .err = ChildProcess::Stream::Given,
                      .outFd = screen,
                      .errFd = screen});
    ::close(screen);
    std::string text;
    const auto deadline = Clock::now() + seconds(60);
    for (;;) {
        pollfd entry{terminal, POLLIN, 0};
        if (::poll(&entry, 1, accesscfg::testing::msLeft(deadline)) <= 0) break;
        char chunk[4096];
        const ssize_t n = ::read(terminal, chunk, sizeof chunk);
        if (n <= 0) break;  // EIO once the program has closed the terminal's last descriptor
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(terminal);
    const auto exit = cli.waitExit(seconds(5));
    status = exit ? exit->status : -1;
    return text;
}

TEST(CliProcess, OnATerminalEveryRowStartsAtTheLeftMarginNotAfterTheProgress) {
    netns::runIsolated(kToolSegment, [] {
        constexpr int kRows = 20;
        const auto side = devices(kRows, 300);
        const TempFile plan(planFor(kRows));
        int status = -1;
        const std::string text = onTerminal({"apply", plan.path, "--wait-ms", "1000"}, status);
        EXPECT_EQ(exitCode(status), kExitDone) << text;
        ASSERT_NE(text.find("\rapply: "), std::string::npos) << "no progress line on the terminal: " << text;
        std::vector<std::string> shown;
        for (const std::string& bytes : lines(text)) shown.push_back(shownLine(bytes));
        std::string screen;
        for (const std::string& line : shown) screen += line + "\n";
        int rows = 0;
        for (const std::string& line : shown) {
            const auto at = line.find("  " + macOf(0).substr(0, 12));
            if (at == std::string::npos || line.rfind("  line ", 0) == 0) continue;
            ++rows;
            EXPECT_EQ(line.rfind("line ", 0), 0u) << "a row after other text: '" << line << "'\n" << screen;
        }
        EXPECT_EQ(rows, kRows) << screen;
    });
}

TEST(CliProcess, IntoAFileProgressLinesAreWholeAndWithoutTerminalControls) {
    netns::runIsolated(kToolSegment, [] {
        // Long enough for the plain progress line, every 5 s.
        constexpr int kRows = 40;
        const auto side = devices(kRows, 1000);
        const TempFile plan(planFor(kRows));
        const TempFile log;
        const int file = ::open(log.path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(file, 0);
        // 2>&1 into the file.
        ChildProcess cli(ACCESSCFG_CLI, {"apply", plan.path, "--wait-ms", "2000"},
                         {.out = ChildProcess::Stream::Given,
                          .err = ChildProcess::Stream::Given,
                          .outFd = file,
                          .errFd = file});
        ::close(file);
        const auto exit = cli.waitExit(seconds(60));
        ASSERT_TRUE(exit) << "still running";
        EXPECT_EQ(exitCode(exit->status), kExitDone) << log.text();
        const std::string text = log.text();
        EXPECT_EQ(text.find('\r'), std::string::npos) << text;
        EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
        static const std::regex kProgress(
            "apply: [0-9]+/[0-9]+ rows ended \\([0-9]+ done, [0-9]+ not done\\), [0-9]+ running, [0-9]+ "
            "waiting, [0-9]+\\.[0-9] s");
        int progress = 0;
        for (const std::string& line : lines(text)) {
            if (line.find("apply: ") == std::string::npos) continue;
            ++progress;
            EXPECT_TRUE(std::regex_match(line, kProgress)) << "a split line: '" << line << "'\n" << text;
        }
        EXPECT_GT(progress, 0) << text;
        expectEveryRowOnce(readReport(text), kRows, text);
    });
}

// The unlock time each device holds now, by a read of its own.
std::vector<std::string> unlockTimes(int count) {
    std::vector<std::string> out;
    for (int k = 0; k < count; ++k) {
        ChildProcess get(ACCESSCFG_CLI, {"get", "unlock-time", "--host", "10.77.1." + std::to_string(10 + k),
                                         "--wait-ms", "1000"});
        const auto status = get.waitForEnd(seconds(10));
        out.push_back(status && exitCode(*status) == 0 ? get.stdoutText() : "no answer");
    }
    return out;
}

// --json to a full disk: the document's head cannot be written, so nothing is sent to a device.
TEST(CliProcess, JsonIntoAFullDiskExitsFourBeforeAnyDeviceIsWritten) {
    netns::runIsolated(kToolSegment, [] {
        constexpr int kRows = 5;
        const auto side = devices(kRows, 0);
        const std::vector<std::string> before = unlockTimes(kRows);
        ASSERT_EQ(before, std::vector<std::string>(kRows, "3\n"));
        const TempFile plan(planFor(kRows));
        const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(full, 0);
        ChildProcess cli(ACCESSCFG_CLI, {"--json", "apply", plan.path, "--wait-ms", "500", "--quiet"},
                         {.out = ChildProcess::Stream::Given, .outFd = full});
        ::close(full);
        const auto status = cli.waitForExit(seconds(20));
        ASSERT_TRUE(status) << "still running";
        EXPECT_EQ(exitCode(*status), kExitNetworkError) << describeStatus(*status) << "\n"
                                                        << cli.stderrText();
        EXPECT_NE(cli.stderrText().find("cannot write the output"), std::string::npos) << cli.stderrText();
        EXPECT_EQ(unlockTimes(kRows), before) << "a device was written with nowhere to report it";
    });
}

}  // namespace
}  // namespace accesscfg::cli
