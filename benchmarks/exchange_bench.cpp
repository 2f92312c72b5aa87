// A read button pressed against the simulator, through the handler, SendDataDeal, the UDP link,
// ReceiveDeal and the decoder, against the same request frame sent by a bare sendto/poll/recv loop
// to the same simulator process.

#include <array>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands.h"
#include "fake_window.h"
#include "figures.h"
#include "form_logic.h"
#include "frame.h"
#include "link_port.h"
#include "loopback.h"
#include "messages.h"
#include "process.h"
#include "udp_link.h"

namespace accesscfg::bench {

namespace {

using std::chrono::milliseconds;

constexpr std::size_t kBlocks = 24;                // blocks of each kind, interleaved
constexpr std::size_t kBlockSize = 100;            // exchanges per block
constexpr auto kTimeLimit = milliseconds(60'000);  // the whole figure, whatever the machine does
constexpr double kGoalMedianRatio = 1.2;
constexpr std::uint8_t kSimUnlockingTime = 3;  // what the simulator starts with
// reply: AA 55 0C 00 01 FF 80 0A status time sum(2)
constexpr std::size_t kReplySize = 12;

double microseconds(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

}  // namespace

void exchangeFigure(const Programs& programs, GoalTally& goals) {
    ChildProcess sim(programs.sim, {"--bind", "127.0.0.1", "--port", "0"}, {});
    const std::uint16_t port = sim.listeningPort(milliseconds(5000));

    // The project: a screenless window with the real link and its real 4000 ms time-out.
    testing::FakeWindow window;
    UdpLink udp;
    LinkPortFor<UdpLink> link(udp);
    FormLogic form(window, link);
    window.setText("Edit4", "127.0.0.1");
    window.setText("Edit5", std::to_string(port));
    window.setText("Edit6", "0");
    form.Button32Click();
    if (!form.LinkOpen) throw std::runtime_error("the link did not open on 127.0.0.1");
    const std::vector<std::string> oneGoodExchange{msg::kLogSend, msg::kLogReadOk};
    const std::string expectedField = std::to_string(kSimUnlockingTime);

    const auto press = [&]() -> double {
        window.log.clear();
        window.busyChanges.clear();
        window.setSpinValue("se3", 0);
        const auto start = Clock::now();
        form.btn11Click();
        const auto end = Clock::now();
        if (window.log != oneGoodExchange || window.text("se3") != expectedField ||
            !window.messages.empty() || !window.errors.empty())
            throw std::runtime_error("btn11Click: no good reply decoded (log lines " +
                                     std::to_string(window.log.size()) + ", se3 '" + window.text("se3") +
                                     "')");
        return microseconds(end - start);
    };

    // The baseline: the same bytes, sent and received with nothing around them.
    RequestImage image{};
    writeRequestHeader(image, Command::ReadUnlockingTime);
    const std::vector<std::uint8_t> request = frameRequest(image);
    LoopbackSocket raw;
    std::array<std::uint8_t, UdpLink::kReceiveBufferSize> buffer{};
    const auto bare = [&]() -> double {
        const auto start = Clock::now();
        raw.sendTo(port, request);
        const bool ready = raw.waitReadable(milliseconds(4000));
        const auto size = ready ? raw.tryReceive(buffer) : std::nullopt;
        const auto end = Clock::now();
        if (!size || *size != kReplySize || buffer[frame::kCommand] != request[frame::kCommand] ||
            buffer[frame::kReplyPayload] != kSimUnlockingTime)
            throw std::runtime_error("bare loop: no reply to ReadUnlockingTime");
        return microseconds(end - start);
    };

    const auto deadline = Clock::now() + kTimeLimit;
    std::vector<double> project, baseline;
    const auto block = [&](auto& exchange, std::vector<double>* into) {
        for (std::size_t i = 0; i < kBlockSize; ++i) {
            const double us = exchange();
            if (into) into->push_back(us);
        }
        if (Clock::now() > deadline) throw std::runtime_error("exchanges took longer than the time limit");
    };
    block(press, nullptr);  // warm-up: caches, the simulator's first pages, the socket buffers
    block(bare, nullptr);
    for (std::size_t b = 0; b < kBlocks; ++b) {
        // ABBA: neither side always goes first after the other.
        if (b % 2 == 0) {
            block(press, &project);
            block(bare, &baseline);
        } else {
            block(bare, &baseline);
            block(press, &project);
        }
    }
    form.Button32Click();  // Close

    const double projectMedian = median(project), baselineMedian = median(baseline);
    const double projectP99 = percentile(project, 99), baselineP99 = percentile(baseline, 99);
    const double ratio = projectMedian / baselineMedian;
    const bool met = ratio <= kGoalMedianRatio;
    goals.add(met);
    std::printf(
        "exchange   median %.1f us vs %.1f us, ratio %.2f (goal <= %.1f: %s) | p99 %.1f us vs %.1f us, ratio "
        "%.2f "
        "| %zu + %zu exchanges, btn11Click vs bare sendto/poll/recv, same simulator\n",
        projectMedian, baselineMedian, ratio, kGoalMedianRatio, verdict(met), projectP99, baselineP99,
        projectP99 / baselineP99, project.size(), baseline.size());
    std::fflush(stdout);
}

}  // namespace accesscfg::bench
