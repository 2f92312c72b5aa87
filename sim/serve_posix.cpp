// The simulator's serving loop on POSIX systems: the stop signals and the UdpServer.
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <system_error>

#include "line_output.h"
#include "serve.h"
#include "udp_server.h"

namespace accesscfg::sim {

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) {
    stopRequested = 1;
}

}  // namespace

int serve(const SimOptions& options) {
    // SIGINT, SIGTERM and SIGHUP stay blocked except inside the server's wait, which they then end.
    // A reader that goes away must not end the simulator (SIGPIPE), nor a stray SIGUSR1.
    sigset_t stopSignals, waitMask;
    sigemptyset(&stopSignals);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stopSignals, number);
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        sigdelset(&waitMask, number);
        sigaction(number, &action, nullptr);
    }
    action.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &action, nullptr);
    sigaction(SIGUSR1, &action, nullptr);

    LineOutput out(STDOUT_FILENO), err(STDERR_FILENO);
    try {
        UdpServer server(options, out, err);
        server.run(waitMask, stopRequested);
    } catch (const std::system_error& error) {
        std::cerr << "accesscfg-sim: " << error.what() << '\n';
        return 1;
    }
    return 0;
}

}  // namespace accesscfg::sim
