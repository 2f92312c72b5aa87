#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "discovery.h"
#include "neighbour_pin.h"
#include "raw_frames.h"

namespace accesscfg::cli {

// The command line speaks the commissioning engine's names as its own.
using namespace accesscfg::commission;

// The first SIGINT, SIGTERM or SIGHUP since installSignalHandlers, or 0.
int pendingSignal();
// Whether a second one came: the exchanges in flight are abandoned instead of waited for.
bool repeatedSignal();
// From now on SIGINT, SIGTERM and SIGHUP only ask the run to stop: it finishes the exchange in
// flight, reports every row and exits 128 + the signal; a second one abandons the exchanges in flight.
// SIGPIPE is ignored: a write to a closed pipe fails as an output error.
void installSignalHandlers();
// Says that the run has written its last word: a Windows console that is being closed (or a
// logoff, a shutdown) holds the process until then.
void runFinished();
bool stderrIsTerminal();

// What the program takes from the machine besides its sockets; tests replace it.
struct Platform {
    std::function<std::vector<NetInterface>()> interfaces = systemInterfaces;
    // The signal that asked the program to stop (SIGINT, SIGTERM, SIGHUP), or 0.
    std::function<int()> interrupted = pendingSignal;
    // Whether a second signal asked it to stop at once.
    std::function<bool()> interruptedAgain = repeatedSignal;
    // Whether stderr is a terminal, where apply's progress is one line rewritten in place.
    std::function<bool()> errIsTerminal = stderrIsTerminal;
    std::function<RawSenderOrWhy(const std::string& interfaceName)> rawSender = openRawSender;
    // Whether the neighbour table may be changed, to pin a shared IP's entry to one device.
    std::function<neighbours::Permission()> neighbourPermission = neighbours::permission;
};

// The whole program: the arguments without the program's name; returns the exit status
// (ExitCode in options.h).
int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const Platform& platform = {});

}  // namespace accesscfg::cli
