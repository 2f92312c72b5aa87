// The window's start-up: from the start of the process to its end right after the window was
// shown (--quit-when-shown, offscreen), and its peak memory, against a minimal Qt Widgets window
// started the same way.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.h"
#include "figures.h"

namespace accesscfg::bench {

namespace {

using testing::ChildProcess;
using testing::describeStatus;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kRuns = 15;  // of each program, interleaved, after one warm-up run each
constexpr auto kRunLimit = milliseconds(20'000);
constexpr double kGoalTimeRatio = 1.5;
constexpr double kGoalMemoryRatio = 1.3;

struct Start {
    double ms = 0;
    double cpuMs = 0;   // user + system of the child
    double peakMb = 0;  // ru_maxrss of the child
};

double msOf(const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

Start startOnce(const std::string& program) {
    const auto start = Clock::now();
    ChildProcess child(program, {"--quit-when-shown"},
                       {.extraEnvironment = {"QT_QPA_PLATFORM=offscreen"},
                        .out = ChildProcess::Stream::Discard,
                        .err = ChildProcess::Stream::Discard});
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
            msOf(exit->usage.ru_utime) + msOf(exit->usage.ru_stime),
            static_cast<double>(exit->usage.ru_maxrss) / 1024.0};
}

}  // namespace

void startupFigure(const Programs& programs, GoalTally& goals) {
    startOnce(programs.app);  // warm-up: libraries and fonts into the page cache
    startOnce(programs.window);
    std::vector<Start> app, base;
    for (int run = 0; run < kRuns; ++run) {
        // ABBA: neither program always starts right after the other.
        if (run % 2 == 0) {
            app.push_back(startOnce(programs.app));
            base.push_back(startOnce(programs.window));
        } else {
            base.push_back(startOnce(programs.window));
            app.push_back(startOnce(programs.app));
        }
    }
    const auto medianOf = [](const std::vector<Start>& runs, double Start::*field) {
        std::vector<double> values;
        for (const Start& s : runs) values.push_back(s.*field);
        return median(values);
    };
    const double appMs = medianOf(app, &Start::ms), baseMs = medianOf(base, &Start::ms);
    const double appMb = medianOf(app, &Start::peakMb), baseMb = medianOf(base, &Start::peakMb);
    const double timeRatio = appMs / baseMs;
    const double memoryRatio = appMb / baseMb;
    const bool timeMet = timeRatio <= kGoalTimeRatio;
    const bool memoryMet = memoryRatio <= kGoalMemoryRatio;
    goals.add(timeMet);
    goals.add(memoryMet);
    std::printf(
        "startup    time median %.1f ms vs %.1f ms, ratio %.2f (goal <= %.1f: %s) | peak memory median %.1f "
        "MB vs "
        "%.1f MB, ratio %.2f (goal <= %.1f: %s) | cpu median %.1f ms vs %.1f ms | %zu + %zu runs, accesscfg "
        "vs "
        "minimal Qt window, offscreen\n",
        appMs, baseMs, timeRatio, kGoalTimeRatio, verdict(timeMet), appMb, baseMb, memoryRatio,
        kGoalMemoryRatio, verdict(memoryMet), medianOf(app, &Start::cpuMs), medianOf(base, &Start::cpuMs),
        app.size(), base.size());
    std::fflush(stdout);
}

}  // namespace accesscfg::bench
