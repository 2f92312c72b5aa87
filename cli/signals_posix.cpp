// SIGINT, SIGTERM and SIGHUP on POSIX systems: remembered, and looked at between exchanges; and
// whether stderr is a terminal, for the progress line. SIGPIPE is ignored: a reader that went
// away (`| head`, a closed SSH session) makes the write fail instead of killing the run, so the
// report file still gets every row.
#include <signal.h>
#include <unistd.h>

#include <csignal>

#include "cli.h"

namespace accesscfg::cli {

namespace {

volatile std::sig_atomic_t g_signal = 0;
volatile std::sig_atomic_t g_count = 0;

extern "C" void rememberSignal(int signal) {
    if (g_signal == 0) g_signal = signal;
    if (g_count < 2) g_count = g_count + 1;
}

}  // namespace

int pendingSignal() {
    return g_signal;
}

bool repeatedSignal() {
    return g_count >= 2;
}

void installSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = rememberSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART needed: every wait already goes on after a signal.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

// A signal handler here only remembers; nothing waits for the run's end.
void runFinished() {}

bool stderrIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace accesscfg::cli
