// The simulator's serving loop on POSIX systems: the stop signals and the UdpServer.
#include <signal.h>

#include <csignal>
#include <iostream>
#include <system_error>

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
    // SIGINT and SIGTERM stay blocked except inside the server's wait, which they then end.
    sigset_t stopSignals, waitMask;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    try {
        UdpServer server(options, std::cout);
        server.run(waitMask, stopRequested);
    } catch (const std::system_error& error) {
        std::cerr << "accesscfg-sim: " << error.what() << '\n';
        return 1;
    }
    return 0;
}

}  // namespace accesscfg::sim
