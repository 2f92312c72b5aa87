#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace accesscfg::bench {

using Clock = std::chrono::steady_clock;

// A program the benchmarks start: stdout on a pipe (or /dev/null), stderr to /dev/null unless
// kept. It dies with the benchmark (PR_SET_PDEATHSIG), and the destructor stops and reaps it if
// it still runs, so no child outlives a failed run.
class ChildProcess {
  public:
    struct Options {
        std::vector<std::string> extraEnvironment;  // "NAME=value", added to ours
        bool captureStdout = true;
        bool keepStderr = true;
    };
    struct Exit {
        int status = 0;  // as wait4 gives it
        rusage usage{};
        Clock::time_point at;  // when the exit was seen
    };

    ChildProcess(const std::string& path, const std::vector<std::string>& args, const Options& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of stdout, or nothing at its end or when the time runs out.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    // The port of a "listening on ADDR:PORT" line; throws when none comes in time.
    std::uint16_t listeningPort(std::chrono::milliseconds timeout);

    pid_t pid() const { return pid_; }
    // The CPU time the running child has used so far (the scheduler's count, in nanoseconds).
    Clock::duration cpuTime() const;

    // Waits for the exit, with its resource usage; nothing when the time runs out first.
    std::optional<Exit> waitExit(std::chrono::milliseconds timeout);

  private:
    pid_t pid_ = -1;
    int pidfd_ = -1;
    int stdout_ = -1;
    std::string pending_;
};

// "exit 0", "exit 3", "signal 9".
std::string describeStatus(int status);

}  // namespace accesscfg::bench
