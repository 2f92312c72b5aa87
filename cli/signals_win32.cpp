// Ctrl+C and the other console events on Windows, as the signals a POSIX shell would send: Ctrl+C
// is SIGINT, Ctrl+Break, closing the console, logoff and shutdown are SIGTERM, the last three
// abandoning the exchanges in flight and holding the process until the run has reported
// (console_events.h). The handler runs on
// a thread of its own, hence the atomics. There is no SIGHUP or SIGPIPE here: closing the console
// is the hang-up, and a write to a closed pipe fails without a signal. And whether stderr is a
// console, for the progress line.
#include <io.h>
#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdio>

#include "cli.h"
#include "console_events.h"

namespace accesscfg::cli {

namespace {

std::atomic<int> g_signal{0};
std::atomic<int> g_count{0};
// Set once the run has written its last word; a close, logoff or shutdown waits for it.
HANDLE g_finished = nullptr;

ConsoleEvent eventOf(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
            return ConsoleEvent::CtrlC;
        case CTRL_BREAK_EVENT:
            return ConsoleEvent::CtrlBreak;
        case CTRL_LOGOFF_EVENT:
            return ConsoleEvent::Logoff;
        case CTRL_SHUTDOWN_EVENT:
            return ConsoleEvent::Shutdown;
        default:
            return ConsoleEvent::Close;
    }
}

BOOL WINAPI rememberEvent(DWORD event) {
    const ConsoleEventAction action = consoleEventAction(eventOf(event));
    int expected = 0;
    g_signal.compare_exchange_strong(expected, action.signal);
    if (action.abandonInFlight)
        g_count = 2;
    else
        ++g_count;
    // Windows ends the process when this returns: hold it until the rows are written.
    if (action.hold.count() > 0 && g_finished)
        WaitForSingleObject(g_finished, static_cast<DWORD>(action.hold.count()));
    return TRUE;
}

}  // namespace

int pendingSignal() {
    return g_signal.load();
}

bool repeatedSignal() {
    return g_count.load() >= 2;
}

void installSignalHandlers() {
    g_finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(rememberEvent, TRUE);
}

void runFinished() {
    if (g_finished) SetEvent(g_finished);
}

bool stderrIsTerminal() {
    return _isatty(_fileno(stderr)) != 0;
}

}  // namespace accesscfg::cli
