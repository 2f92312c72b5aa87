// The window's start-up: from the start of the process to its end right after the window was
// shown (--quit-when-shown, offscreen), and its peak memory, against a minimal Qt Widgets window
// started the same way.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "figures.h"
#include "process.h"

namespace accesscfg::bench {

namespace {

using std::chrono::milliseconds;

constexpr int kRuns = 7;  // of each program, interleaved, after one warm-up run each
constexpr auto kRunLimit = milliseconds(20'000);
constexpr double kGoalTimeRatio = 1.5;
constexpr double kGoalMemoryRatio = 1.3;

struct Start {
    double ms = 0;
    double peakMb = 0;  // ru_maxrss of the child
};

Start startOnce(const std::string& program) {
    const auto start = Clock::now();
    ChildProcess child(
        program, {"--quit-when-shown"},
        {.extraEnvironment = {"QT_QPA_PLATFORM=offscreen"}, .captureStdout = false, .keepStderr = false});
    const auto exit = child.waitExit(kRunLimit);
    if (!exit) throw std::runtime_error(program + " --quit-when-shown did not end within 20 s");
    if (exit->status != 0)
        throw std::runtime_error(program + " --quit-when-shown ended with " + describeStatus(exit->status) +
                                 "; run it with QT_QPA_PLATFORM=offscreen to see why");
    // A child's ru_maxrss counts its pre-exec copy of this process too: only a peak above ours is
    // the program's own.
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    if (exit->usage.ru_maxrss <= self.ru_maxrss)
        throw std::runtime_error(program + ": its peak memory is hidden by the benchmark's own");
    return {std::chrono::duration<double, std::milli>(exit->at - start).count(),
            static_cast<double>(exit->usage.ru_maxrss) / 1024.0};
}

}  // namespace

void startupFigure(const Programs& programs, GoalTally& goals) {
    startOnce(programs.app);  // warm-up: libraries and fonts into the page cache
    startOnce(programs.window);
    std::vector<double> appMs, appMb, baseMs, baseMb;
    const auto record = [](const Start& s, std::vector<double>& ms, std::vector<double>& mb) {
        ms.push_back(s.ms);
        mb.push_back(s.peakMb);
    };
    for (int run = 0; run < kRuns; ++run) {
        // ABBA: neither program always starts right after the other.
        if (run % 2 == 0) {
            record(startOnce(programs.app), appMs, appMb);
            record(startOnce(programs.window), baseMs, baseMb);
        } else {
            record(startOnce(programs.window), baseMs, baseMb);
            record(startOnce(programs.app), appMs, appMb);
        }
    }
    const double timeRatio = median(appMs) / median(baseMs);
    const double memoryRatio = median(appMb) / median(baseMb);
    const bool timeMet = timeRatio <= kGoalTimeRatio;
    const bool memoryMet = memoryRatio <= kGoalMemoryRatio;
    goals.add(timeMet);
    goals.add(memoryMet);
    std::printf(
        "startup    time median %.1f ms vs %.1f ms, ratio %.2f (goal <= %.1f: %s) | peak memory median %.1f "
        "MB vs "
        "%.1f MB, ratio %.2f (goal <= %.1f: %s) | %zu + %zu runs, accesscfg vs minimal Qt window, "
        "offscreen\n",
        median(appMs), median(baseMs), timeRatio, kGoalTimeRatio, verdict(timeMet), median(appMb),
        median(baseMb), memoryRatio, kGoalMemoryRatio, verdict(memoryMet), appMs.size(), baseMs.size());
    std::fflush(stdout);
}

}  // namespace accesscfg::bench
