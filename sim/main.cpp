// accesscfg-sim: an access-control device played over UDP, for tests, demos and training.
#include <signal.h>

#include <csignal>
#include <iostream>
#include <string_view>
#include <system_error>
#include <vector>

#include "accesscfg_version.h"
#include "options.h"
#include "udp_server.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) {
    stopRequested = 1;
}

}  // namespace

int main(int argc, char** argv) {
    using accesscfg::sim::SimOptions;
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const auto parsed = accesscfg::sim::parseOptions(args);
    if (!parsed.options) {
        std::cerr << "accesscfg-sim: " << parsed.error << "\nTry 'accesscfg-sim --help'.\n";
        return 2;
    }
    const SimOptions& options = *parsed.options;
    if (options.action == SimOptions::Action::Help) {
        std::cout << accesscfg::sim::kUsage;
        return 0;
    }
    if (options.action == SimOptions::Action::Version) {
        std::cout << "accesscfg-sim " << accesscfg::kVersion << '\n';
        return 0;
    }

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
        accesscfg::sim::UdpServer server(options, std::cout);
        server.run(waitMask, stopRequested);
    } catch (const std::system_error& error) {
        std::cerr << "accesscfg-sim: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
