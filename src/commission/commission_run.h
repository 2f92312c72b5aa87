#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "plan_run.h"

namespace accesscfg::commission {

// A stop asked for by an operator: the first request lets the rows in flight finish and ends the
// rest "not-attempted: interrupted"; a second abandons the exchanges in flight. A signal handler
// or a window's Stop button asks; the run reads it from any thread.
class StopRequest {
  public:
    void request() { ++requests_; }
    bool stopped() const { return requests_ >= 1; }
    bool abandoned() const { return requests_ >= 2; }

  private:
    std::atomic<int> requests_{0};
};

// A plan run on a thread of its own, for a window: start it from a plan in memory, follow each
// row from the worker threads, ask it to stop, read the outcomes.
class CommissionRun {
  public:
    struct Callbacks {
        // On a worker thread, as a row begins.
        std::function<void(std::size_t row)> started;
        // On the thread that ran the row, one row at a time: its outcome.
        std::function<void(std::size_t row, const RowResult& result)> ended;
        // Once, on the run's thread, after the last row: true when every row is done; `error` says
        // why the run could not start (clashing IPs, no socket), and then no row ran.
        std::function<void(bool allDone, const std::string& error)> finished;
        // Set: what each row's device held before its writes (for an undo plan).
        std::function<void(std::size_t row, const HeldValues& held)> before;
    };

    CommissionRun(Plan plan, RunSettings settings, RunEnvironment environment = {});
    ~CommissionRun();  // asks twice to stop and waits
    CommissionRun(const CommissionRun&) = delete;
    CommissionRun& operator=(const CommissionRun&) = delete;

    void start(Callbacks callbacks);
    // As SIGINT does for the command line; a second call abandons the exchanges in flight.
    void requestStop() { stop_.request(); }
    // Waits for the run's end.
    void wait();
    bool running() const { return running_; }

    const Plan& plan() const { return plan_; }
    // Each row's outcome once it ended, nothing before. The device pointer is gone: only the
    // outcome, its interface and the device's endpoint are kept.
    struct RowEnd {
        DeviceOutcome outcome;
        std::string interfaceName;
        std::optional<Ipv4Endpoint> device;
    };
    std::vector<std::optional<RowEnd>> results() const;

  private:
    class Observer;

    Plan plan_;
    RunSettings settings_;
    RunEnvironment environment_;
    StopRequest stop_;
    Tracer tracer_;
    std::atomic<bool> running_{false};
    mutable std::mutex lock_;
    std::vector<std::optional<RowEnd>> results_;  // under lock_
    std::thread thread_;
};

}  // namespace accesscfg::commission
