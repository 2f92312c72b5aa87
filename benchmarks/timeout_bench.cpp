// An exchange that gets no reply, with the link's real 4000 ms time-out, against a bare poll of
// 4000 ms on the same kind of socket: its wall time, and the CPU the process spends meanwhile.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.h"
#include "commands.h"
#include "fake_window.h"
#include "figures.h"
#include "form_logic.h"
#include "frame.h"
#include "link_port.h"
#include "loopback_socket.h"
#include "messages.h"
#include "udp_link.h"

namespace accesscfg::bench {

namespace {

using testing::LoopbackSocket;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kProjectRuns = 3;  // interleaved with one fewer baseline run: P B P B P
constexpr double kTimeoutMs = 4000;
constexpr double kGoalMaxLateMs = 5;
constexpr double kGoalMaxCpuMs = 2;

struct Wait {
    double wallMs = 0;
    double cpuMs = 0;  // user + system of the whole process
};

double cpuMsOfProcess() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

template <class Body>
Wait measure(Body body) {
    const double cpuBefore = cpuMsOfProcess();
    const auto start = Clock::now();
    body();
    const auto end = Clock::now();
    return {std::chrono::duration<double, std::milli>(end - start).count(), cpuMsOfProcess() - cpuBefore};
}

std::vector<double> wallOf(const std::vector<Wait>& waits) {
    std::vector<double> out;
    for (const Wait& w : waits) out.push_back(w.wallMs);
    return out;
}

double maxCpuOf(const std::vector<Wait>& waits) {
    double most = 0;
    for (const Wait& w : waits) most = std::max(most, w.cpuMs);
    return most;
}

}  // namespace

void timeoutFigure(GoalTally& goals) {
    // Bound and never read: requests queue up there, and no reply or ICMP error ever comes back.
    LoopbackSocket silent;

    testing::FakeWindow window;
    UdpLink udp;  // the default time-out, as the window uses it
    LinkPortFor<UdpLink> link(udp);
    FormLogic form(window, link);
    window.setText("Edit4", "127.0.0.1");
    window.setText("Edit5", std::to_string(silent.port()));
    window.setText("Edit6", "0");
    form.Button32Click();
    if (!form.LinkOpen) throw std::runtime_error("the link did not open on 127.0.0.1");

    RequestImage image{};
    writeRequestHeader(image, Command::ReadUnlockingTime);
    const std::vector<std::uint8_t> request = frameRequest(image);
    LoopbackSocket raw;

    std::vector<Wait> project, baseline;
    for (int run = 0; run < 2 * kProjectRuns - 1; ++run) {
        if (run % 2 == 0) {
            window.log.clear();
            project.push_back(measure([&] { form.btn11Click(); }));
            // A time-out is silent: the send line alone, no box.
            if (window.log != std::vector<std::string>{msg::kLogSend} || !window.messages.empty() ||
                !window.errors.empty())
                throw std::runtime_error("the unanswered exchange did not end as a silent time-out");
        } else {
            bool answered = true;
            baseline.push_back(measure([&] {
                raw.sendTo(silent.port(), request);
                answered = raw.waitReadable(milliseconds(static_cast<int>(kTimeoutMs)));
            }));
            if (answered) throw std::runtime_error("the silent socket answered");
        }
    }
    form.Button32Click();  // Close

    const std::vector<double> walls = wallOf(project);
    const double earliest = *std::min_element(walls.begin(), walls.end());
    const double latest = *std::max_element(walls.begin(), walls.end());
    const double cpuMax = maxCpuOf(project);
    const double wallMedian = median(walls), baselineMedian = median(wallOf(baseline));
    const bool wallMet = earliest >= kTimeoutMs && latest <= kTimeoutMs + kGoalMaxLateMs;
    const bool cpuMet = cpuMax < kGoalMaxCpuMs;
    goals.add(wallMet);
    goals.add(cpuMet);
    std::printf(
        "timeout    wall median %.2f ms vs %.2f ms bare poll, ratio %.4f; against 4000 ms %.4f, runs "
        "%.2f-%.2f ms "
        "(goal 4000-%.0f ms: %s) | cpu max %.3f ms vs %.3f ms bare poll (goal < %.0f ms: %s) | %zu + %zu "
        "waits\n",
        wallMedian, baselineMedian, wallMedian / baselineMedian, wallMedian / kTimeoutMs, earliest, latest,
        kTimeoutMs + kGoalMaxLateMs, verdict(wallMet), cpuMax, maxCpuOf(baseline), kGoalMaxCpuMs,
        verdict(cpuMet), project.size(), baseline.size());
    std::fflush(stdout);
}

}  // namespace accesscfg::bench
