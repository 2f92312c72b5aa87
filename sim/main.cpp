// accesscfg-sim: an access-control device played over UDP, for tests, demos and training.
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string_view>
#include <system_error>
#include <vector>

#include "accesscfg_version.h"
#include "line_output.h"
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

    accesscfg::sim::LineOutput out(STDOUT_FILENO), err(STDERR_FILENO);
    try {
        accesscfg::sim::UdpServer server(options, out, err);
        server.run(waitMask, stopRequested);
    } catch (const std::system_error& error) {
        std::cerr << "accesscfg-sim: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
