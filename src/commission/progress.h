#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <ostream>
#include <string>

namespace accesscfg::commission {

// apply's progress on stderr: on a terminal one line rewritten in place, otherwise a plain line
// every few seconds, so that a log keeps a trace without a line per row.
class Progress {
  public:
    Progress(std::ostream& err, std::mutex& lock, bool terminal, std::size_t total);

    void started() { ++running_; }
    // A row that ran and waits again for a later round (--watch).
    void backToWaiting() { --running_; }
    void ended(bool done) {
        --running_;
        ++(done ? done_ : notDone_);
    }
    // The line now, when it is due; `last` ends the updating line.
    void show(bool last = false);
    // With the lock held: on a terminal, erases the line shown, so that a row written next (to
    // stdout, on the same screen) starts at the left margin instead of after the progress text.
    void clear();
    // "12/40 rows ended (10 done, 2 not done), 4 running, 24 waiting, 3.2 s"
    std::string line() const;

  private:
    std::ostream& err_;
    std::mutex& lock_;
    bool terminal_;
    bool shown_ = false;  // under lock_: a progress line stands unfinished on the terminal
    std::size_t total_;
    std::atomic<std::size_t> running_{0}, done_{0}, notDone_{0};
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastShown_ = start_;
};

}  // namespace accesscfg::commission
