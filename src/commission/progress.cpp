#include "progress.h"

#include <cstdio>

namespace accesscfg::commission {

namespace {

// A log gets a line this often; a terminal's line changes in place at every tick.
constexpr std::chrono::seconds kPlainEvery{5};

}  // namespace

Progress::Progress(std::ostream& err, std::mutex& lock, bool terminal, std::size_t total)
    : err_(err), lock_(lock), terminal_(terminal), total_(total) {}

std::string Progress::line() const {
    const std::size_t done = done_, notDone = notDone_, running = running_;
    const std::size_t waiting = total_ - done - notDone - running;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.1f s", seconds);
    return std::to_string(done + notDone) + "/" + std::to_string(total_) + " rows ended (" +
           std::to_string(done) + " done, " + std::to_string(notDone) + " not done), " +
           std::to_string(running) + " running, " + std::to_string(waiting) + " waiting, " + elapsed;
}

// Each line goes out in one write, so that a row written to the same file (2>&1) cannot split it.
void Progress::show(bool last) {
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard hold(lock_);
    if (terminal_) {
        // The line is rewritten in place: carriage return, the text, erase to the end of the line.
        err_ << "\rapply: " + line() + "\x1b[K" + (last ? "\n" : "") << std::flush;
        shown_ = !last;
        return;
    }
    if (last || now - lastShown_ < kPlainEvery) return;
    lastShown_ = now;
    err_ << "apply: " + line() + "\n" << std::flush;
}

void Progress::clear() {
    if (!shown_) return;
    err_ << "\r\x1b[K" << std::flush;
    shown_ = false;
}

}  // namespace accesscfg::commission
