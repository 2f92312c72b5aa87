// The run's stop requests: the platform's signals and console events, with the run's policy for
// each console event.
#include "console_events.h"

#include <csignal>

#include "cli.h"

namespace accesscfg::cli {

ConsoleEventAction consoleEventAction(ConsoleEvent event) {
    constexpr std::chrono::milliseconds kSystemGives{5000}, kMargin{500};
    switch (event) {
        case ConsoleEvent::CtrlC:
            return {SIGINT, false, {}};
        case ConsoleEvent::CtrlBreak:
            return {SIGTERM, false, {}};
        case ConsoleEvent::Close:
        case ConsoleEvent::Logoff:
        case ConsoleEvent::Shutdown:
            break;
    }
    // The three events that end the process share this: 5000 - 500 = 4500 ms of hold.
    return {SIGTERM, true, kSystemGives - kMargin};
}

int pendingSignal() {
    return pendingStopSignal();
}

bool repeatedSignal() {
    return repeatedStopSignal();
}

// SIGPIPE is ignored: a reader that went away (`| head`, a closed SSH session) makes the write fail
// instead of killing the run, so the report file still gets every row.
void installSignalHandlers() {
    installStopHandlers({consoleEventAction, false});
}

void runFinished() {
    stopHandled();
}

bool stderrIsTerminal() {
    return standardErrorIsTerminal();
}

}  // namespace accesscfg::cli
