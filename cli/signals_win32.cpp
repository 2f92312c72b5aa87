// Ctrl+C and the other console events on Windows, as the signals a POSIX shell would send: Ctrl+C
// is SIGINT, Ctrl+Break, closing the console, logoff and shutdown are SIGTERM. The handler runs on
// a thread of its own, hence the atomics. There is no SIGHUP or SIGPIPE here: closing the console
// is the hang-up, and a write to a closed pipe fails without a signal. And whether stderr is a
// console, for the progress line.
#include <io.h>
#include <windows.h>

#include <atomic>
#include <csignal>
#include <cstdio>

#include "cli.h"

namespace accesscfg::cli {

namespace {

std::atomic<int> g_signal{0};
std::atomic<int> g_count{0};

BOOL WINAPI rememberEvent(DWORD event) {
    int expected = 0;
    g_signal.compare_exchange_strong(expected, event == CTRL_C_EVENT ? SIGINT : SIGTERM);
    ++g_count;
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
    SetConsoleCtrlHandler(rememberEvent, TRUE);
}

bool stderrIsTerminal() {
    return _isatty(_fileno(stderr)) != 0;
}

}  // namespace accesscfg::cli
