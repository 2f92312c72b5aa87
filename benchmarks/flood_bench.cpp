// The simulator under a flood of requests from one client over loopback, against a bare UDP echo
// responder flooded by the same client: replies per second.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.h"
#include "commands.h"
#include "figures.h"
#include "frame.h"
#include "loopback_socket.h"

namespace accesscfg::bench {

namespace {

using testing::ChildProcess;
using testing::LoopbackSocket;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kRounds = 6;                         // of each responder, interleaved
constexpr auto kRoundTime = milliseconds(250);     // each round ends after this long...
constexpr std::uint64_t kRoundRequests = 200'000;  // ...or after this many requests
constexpr int kInFlight = 32;                      // requests sent and not yet answered
constexpr auto kLossWait = milliseconds(100);      // no reply for this long: the outstanding ones are lost
constexpr double kGoalRatio = 0.8;

struct Round {
    double seconds = 0;
    std::uint64_t sent = 0, replies = 0, lost = 0;
    double responderCpuUs = 0;  // what the responder spent on the CPU during the round
    double rate() const { return static_cast<double>(replies) / seconds; }
    double cpuPerReplyUs() const { return responderCpuUs / static_cast<double>(replies); }
};

// Keeps kInFlight requests outstanding against the responder on 127.0.0.1:port. Each reply must
// carry the request's command code at offset 7 (the echo returns the request, the simulator its
// reply); anything else fails the figure.
Round flood(const ChildProcess& responder, std::uint16_t port, const std::vector<std::uint8_t>& request) {
    LoopbackSocket client;
    const auto cpuBefore = responder.cpuTime();
    std::array<std::uint8_t, 8192> buffer{};
    Round round;
    std::uint64_t inFlight = 0;
    const auto start = Clock::now();
    const auto end = start + kRoundTime;
    while (Clock::now() < end && round.sent < kRoundRequests) {
        while (inFlight < kInFlight && round.sent < kRoundRequests) {
            client.sendTo(port, request);
            ++round.sent;
            ++inFlight;
        }
        if (!client.waitReadable(kLossWait)) {
            round.lost += inFlight;
            inFlight = 0;
            continue;
        }
        while (const auto size = client.tryReceive(buffer)) {
            if (*size <= frame::kCommand || buffer[frame::kCommand] != request[frame::kCommand])
                throw std::runtime_error("a reply that does not answer the request");
            ++round.replies;
            if (inFlight > 0) --inFlight;  // a late reply to a request already counted as lost
        }
    }
    round.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    round.responderCpuUs = std::chrono::duration<double, std::micro>(responder.cpuTime() - cpuBefore).count();
    if (round.replies == 0) throw std::runtime_error("no reply in a whole round");
    return round;
}

// One request and its reply, checked in full, before the flood.
void checkOneReply(std::uint16_t port, const std::vector<std::uint8_t>& request, bool echo) {
    LoopbackSocket client;
    std::array<std::uint8_t, 8192> buffer{};
    client.sendTo(port, request);
    const auto size = client.waitReadable(milliseconds(4000)) ? client.tryReceive(buffer) : std::nullopt;
    if (!size)
        throw std::runtime_error(echo ? "the echo responder did not answer" : "the simulator did not answer");
    const std::span<const std::uint8_t> reply(buffer.data(), *size);
    if (echo) {
        if (!std::equal(reply.begin(), reply.end(), request.begin(), request.end()))
            throw std::runtime_error("the echo responder changed the request");
        return;
    }
    const CheckedReply checked = checkReply(reply);
    if (checked.verdict != ReplyVerdict::Ok || routeReply(checked.frame) != Command::ReadUnlockingTime)
        throw std::runtime_error("the simulator's reply is no good ReadUnlockingTime reply");
}

}  // namespace

void simulatorFigure(const Programs& programs, GoalTally& goals) {
    ChildProcess sim(programs.sim, {"--bind", "127.0.0.1", "--port", "0"},
                     {.err = ChildProcess::Stream::Keep});
    const std::uint16_t simPort = sim.listeningPort(milliseconds(5000));
    ChildProcess echo(programs.echo, {}, {.err = ChildProcess::Stream::Keep});
    const std::uint16_t echoPort = echo.listeningPort(milliseconds(5000));

    RequestImage image{};
    writeRequestHeader(image, Command::ReadUnlockingTime);
    const std::vector<std::uint8_t> request = frameRequest(image);
    checkOneReply(simPort, request, false);
    checkOneReply(echoPort, request, true);

    std::vector<Round> simRounds, echoRounds;
    for (int r = 0; r < kRounds; ++r) {
        // S E E S S E: neither responder always runs first.
        if (r % 2 == 0) {
            simRounds.push_back(flood(sim, simPort, request));
            echoRounds.push_back(flood(echo, echoPort, request));
        } else {
            echoRounds.push_back(flood(echo, echoPort, request));
            simRounds.push_back(flood(sim, simPort, request));
        }
    }
    const auto rates = [](const std::vector<Round>& rounds) {
        std::vector<double> out;
        for (const Round& r : rounds) out.push_back(r.rate());
        return out;
    };
    const auto cpuPerReply = [](const std::vector<Round>& rounds) {
        std::vector<double> out;
        for (const Round& r : rounds) out.push_back(r.cpuPerReplyUs());
        return median(out);
    };
    const auto lost = [](const std::vector<Round>& rounds) {
        std::uint64_t n = 0;
        for (const Round& r : rounds) n += r.lost;
        return n;
    };
    const double simRate = median(rates(simRounds)), echoRate = median(rates(echoRounds));
    const double ratio = simRate / echoRate;
    const bool met = ratio >= kGoalRatio;
    goals.add(met);
    std::printf(
        "simulator  median %.0f replies/s vs %.0f replies/s bare echo, ratio %.2f (goal >= %.1f: %s) | "
        "responder "
        "cpu %.2f us vs %.2f us per reply | %zu + %zu rounds of %.2f s, %d in flight, %llu + %llu lost\n",
        simRate, echoRate, ratio, kGoalRatio, verdict(met), cpuPerReply(simRounds), cpuPerReply(echoRounds),
        simRounds.size(), echoRounds.size(), std::chrono::duration<double>(kRoundTime).count(), kInFlight,
        static_cast<unsigned long long>(lost(simRounds)), static_cast<unsigned long long>(lost(echoRounds)));
    std::fflush(stdout);
}

}  // namespace accesscfg::bench
