#pragma once

#include <chrono>

namespace accesscfg::cli {

// The events a Windows console sends its programs.
enum class ConsoleEvent { CtrlC, CtrlBreak, Close, Logoff, Shutdown };

// What an event asks of a run. Ctrl+C is SIGINT and Ctrl+Break SIGTERM, as a POSIX shell's: the
// exchanges in flight finish. Closing the console, logoff and shutdown end the process a few
// seconds after the handler returns (5 s for a close), so those abandon the exchanges in flight
// at once, as a second Ctrl+C does, and hold the process until every row and the summary are
// written, a margin short of what Windows gives.
struct ConsoleEventAction {
    int signal = 0;
    bool abandonInFlight = false;
    std::chrono::milliseconds hold{0};  // how long the handler waits for the run's last word
};

ConsoleEventAction consoleEventAction(ConsoleEvent event);

}  // namespace accesscfg::cli
