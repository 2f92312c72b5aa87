// The console events on Windows, as the signals a POSIX shell would send (StopHandling's policy
// says which). The handler runs on a thread of its own, hence the atomics. There is no SIGHUP or
// SIGPIPE here: closing the console is the hang-up, and a write to a closed pipe fails without a
// signal.
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "signals.h"

namespace accesscfg {

namespace {

std::atomic<int> g_signal{0};
std::atomic<int> g_count{0};
ConsoleEventAction (*g_policy)(ConsoleEvent) = nullptr;
// Set once the program has written its last word; a close, logoff or shutdown waits for it.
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
    const ConsoleEventAction action = g_policy(eventOf(event));
    int expected = 0;
    g_signal.compare_exchange_strong(expected, action.signal);
    if (action.abandonInFlight)
        g_count = 2;
    else
        ++g_count;
    // Windows ends the process when this returns: hold it until the last word is written.
    if (action.hold.count() > 0 && g_finished)
        WaitForSingleObject(g_finished, static_cast<DWORD>(action.hold.count()));
    return TRUE;
}

}  // namespace

int pendingStopSignal() {
    return g_signal.load();
}

bool repeatedStopSignal() {
    return g_count.load() >= 2;
}

void installStopHandlers(const StopHandling& handling) {
    g_policy = handling.consoleEvent;
    g_finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(rememberEvent, TRUE);
}

void stopHandled() {
    if (g_finished) SetEvent(g_finished);
}

bool standardErrorIsTerminal() {
    return _isatty(_fileno(stderr)) != 0;
}

}  // namespace accesscfg
