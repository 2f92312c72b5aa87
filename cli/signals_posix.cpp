// SIGINT and SIGTERM on POSIX systems: remembered, and looked at between exchanges; and whether
// stderr is a terminal, for the progress line.
#include <signal.h>
#include <unistd.h>

#include <csignal>

#include "cli.h"

namespace accesscfg::cli {

namespace {

volatile std::sig_atomic_t g_signal = 0;

extern "C" void rememberSignal(int signal) {
    if (g_signal == 0) g_signal = signal;
}

}  // namespace

int pendingSignal() {
    return g_signal;
}

void installSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = rememberSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART needed: every wait already goes on after a signal.
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

bool stderrIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace accesscfg::cli
