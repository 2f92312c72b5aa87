// A read button pressed against the simulator, through the handler, SendDataDeal, the UDP link,
// ReceiveDeal and the decoder, against the same request frame sent by a bare sendto/poll/recv loop
// to the same simulator process.

#include <array>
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

using testing::ChildProcess;
using testing::LoopbackSocket;
using Clock = std::chrono::steady_clock;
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

// The project: a screenless window with the real link and its real 4000 ms time-out, reading the
// unlocking time with btn11Click.
class WindowExchange {
  public:
    explicit WindowExchange(std::uint16_t port) : link_(udp_), form_(window_, link_) {
        window_.setText("Edit4", "127.0.0.1");
        window_.setText("Edit5", std::to_string(port));
        window_.setText("Edit6", "0");
        form_.Button32Click();
        if (!form_.LinkOpen) throw std::runtime_error("the link did not open on 127.0.0.1");
    }
    ~WindowExchange() { form_.Button32Click(); }  // Close

    double operator()() {
        window_.log.clear();
        window_.busyChanges.clear();
        window_.setSpinValue("se3", 0);
        const auto start = Clock::now();
        form_.btn11Click();
        const auto end = Clock::now();
        const std::vector<std::string> oneGoodExchange{msg::kLogSend, msg::kLogReadOk};
        if (window_.log != oneGoodExchange || window_.text("se3") != std::to_string(kSimUnlockingTime) ||
            !window_.messages.empty() || !window_.errors.empty())
            throw std::runtime_error("btn11Click: no good reply decoded (log lines " +
                                     std::to_string(window_.log.size()) + ", se3 '" + window_.text("se3") +
                                     "')");
        return microseconds(end - start);
    }

  private:
    testing::FakeWindow window_;
    UdpLink udp_;
    LinkPortFor<UdpLink> link_;
    FormLogic form_;
};

// The baseline: the same bytes, sent and received with nothing around them.
class BareExchange {
  public:
    explicit BareExchange(std::uint16_t port) : port_(port) {
        RequestImage image{};
        writeRequestHeader(image, Command::ReadUnlockingTime);
        request_ = frameRequest(image);
    }

    double operator()() {
        const auto start = Clock::now();
        raw_.sendTo(port_, request_);
        const bool ready = raw_.waitReadable(milliseconds(4000));
        const auto size = ready ? raw_.tryReceive(buffer_) : std::nullopt;
        const auto end = Clock::now();
        if (!size || *size != kReplySize || buffer_[frame::kCommand] != request_[frame::kCommand] ||
            buffer_[frame::kReplyPayload] != kSimUnlockingTime)
            throw std::runtime_error("bare loop: no reply to ReadUnlockingTime");
        return microseconds(end - start);
    }

  private:
    std::uint16_t port_;
    std::vector<std::uint8_t> request_;
    LoopbackSocket raw_;
    std::array<std::uint8_t, UdpLink::kReceiveBufferSize> buffer_{};
};

struct Times {
    std::vector<double> project, baseline;
};

// A warm-up block of each (caches, the simulator's first pages, the socket buffers), then kBlocks
// blocks of each, interleaved ABBA so that neither side always goes first after the other.
Times interleavedBlocks(WindowExchange& press, BareExchange& bare) {
    const auto deadline = Clock::now() + kTimeLimit;
    Times times;
    const auto block = [&](auto& exchange, std::vector<double>* into) {
        for (std::size_t i = 0; i < kBlockSize; ++i) {
            const double us = exchange();
            if (into) into->push_back(us);
        }
        if (Clock::now() > deadline) throw std::runtime_error("exchanges took longer than the time limit");
    };
    block(press, nullptr);
    block(bare, nullptr);
    for (std::size_t b = 0; b < kBlocks; ++b) {
        if (b % 2 == 0) {
            block(press, &times.project);
            block(bare, &times.baseline);
        } else {
            block(bare, &times.baseline);
            block(press, &times.project);
        }
    }
    return times;
}

}  // namespace

void exchangeFigure(const Programs& programs, GoalTally& goals) {
    ChildProcess sim(programs.sim, {"--bind", "127.0.0.1", "--port", "0"},
                     {.err = ChildProcess::Stream::Keep});
    const std::uint16_t port = sim.listeningPort(milliseconds(5000));
    Times times;
    {
        WindowExchange press(port);
        BareExchange bare(port);
        times = interleavedBlocks(press, bare);
    }
    const std::vector<double>&project = times.project, &baseline = times.baseline;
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
