/*
 * Turns a console event into the signal it counts as, whether the exchanges in flight are
 * abandoned, and how long its handler waits.
 */
#include "console_events.h"

#include <csignal>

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

}  // namespace accesscfg::cli
