#pragma once

#include <chrono>

namespace accesscfg {

// The events a Windows console sends its programs.
enum class ConsoleEvent { CtrlC, CtrlBreak, Close, Logoff, Shutdown };

// What an event asks of a program: the signal a POSIX shell would send for it, whether the work in
// flight is abandoned at once (as after a second signal), and how long the handler holds the
// process for the program's last word (Windows ends it when the handler returns).
struct ConsoleEventAction {
    int signal = 0;
    bool abandonInFlight = false;
    std::chrono::milliseconds hold{0};  // how long the handler waits for the program's last word
};

// How a program takes the requests to stop.
struct StopHandling {
    // Windows: what each console event asks.
    ConsoleEventAction (*consoleEvent)(ConsoleEvent) = nullptr;
    // POSIX: SIGUSR1 too is ignored instead of ending the program.
    bool ignoreUser1 = false;
    // POSIX: the stop signals stay blocked except inside waitAnyReadable(), which they then end,
    // so that one that comes between a look at pendingStopSignal() and the wait is not lost.
    bool onlyDuringWaits = false;
};

// From now on SIGINT, SIGTERM and SIGHUP (the console events on Windows) are remembered instead of
// ending the program, and SIGPIPE is ignored: a write to a closed pipe fails instead. A signal
// handler only remembers; no SA_RESTART is needed, since every wait goes on after a signal.
// signals_posix.cpp and signals_win32.cpp implement these.
void installStopHandlers(const StopHandling& handling);
// The first signal since then, or 0.
int pendingStopSignal();
// Whether a second one came, or an event that abandons the work in flight.
bool repeatedStopSignal();
// The program has written its last word: a console that is being closed holds it until then.
void stopHandled();
bool standardErrorIsTerminal();

}  // namespace accesscfg
