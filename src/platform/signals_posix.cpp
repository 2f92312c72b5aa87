// The stop signals on POSIX systems, remembered and looked at between exchanges.
#include <signal.h>
#include <unistd.h>

#include <csignal>

#include "signal_wait.h"
#include "signals.h"

namespace accesscfg {

namespace {

volatile std::sig_atomic_t g_signal = 0;
volatile std::sig_atomic_t g_count = 0;
sigset_t g_waitMask;
bool g_onlyDuringWaits = false;

extern "C" void rememberSignal(int signal) {
    if (g_signal == 0) g_signal = signal;
    if (g_count < 2) g_count = g_count + 1;
}

}  // namespace

int pendingStopSignal() {
    return g_signal;
}

bool repeatedStopSignal() {
    return g_count >= 2;
}

const sigset_t* stopSignalWaitMask() {
    return g_onlyDuringWaits ? &g_waitMask : nullptr;
}

void installStopHandlers(const StopHandling& handling) {
    if (handling.onlyDuringWaits) {
        sigset_t stopSignals;
        sigemptyset(&stopSignals);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopSignals, signal);
        ::sigprocmask(SIG_BLOCK, &stopSignals, &g_waitMask);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigdelset(&g_waitMask, signal);
        g_onlyDuringWaits = true;
    }
    struct sigaction action {};
    action.sa_handler = rememberSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    if (handling.ignoreUser1) ::sigaction(SIGUSR1, &ignore, nullptr);
}

// A signal handler here only remembers; nothing waits for the program's end.
void stopHandled() {}

bool standardErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace accesscfg
