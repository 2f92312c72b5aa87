// The simulator's serving: the stop requests, the output and the UdpServer, on every platform.
#include "serve.h"

#include <csignal>
#include <iostream>
#include <system_error>

#include "line_output.h"
#include "signals.h"
#include "udp_server.h"

namespace accesscfg::sim {

namespace {

// Every console event ends the simulator at once: it has no rows to finish.
ConsoleEventAction stopAtOnce(ConsoleEvent) {
    return {SIGTERM, false, {}};
}

bool stopRequested() {
    return pendingStopSignal() != 0;
}

}  // namespace

int serve(const SimOptions& options) {
    // SIGINT, SIGTERM and SIGHUP end the serving, let through only while the loop waits. A reader
    // that goes away must not end the simulator (SIGPIPE), nor a stray SIGUSR1.
    installStopHandlers({stopAtOnce, true, true});
    LineOutput out(1), err(2);
    try {
        UdpServer server(options, out, err);
        server.run(stopRequested);
    } catch (const std::system_error& error) {
        std::cerr << "accesscfg-sim: " << error.what() << '\n';
        return 1;
    }
    return 0;
}

}  // namespace accesscfg::sim
