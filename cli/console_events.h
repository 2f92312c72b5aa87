#pragma once

#include "signals.h"

namespace accesscfg::cli {

using accesscfg::ConsoleEvent;
using accesscfg::ConsoleEventAction;

// What an event asks of a run. Ctrl+C is SIGINT and Ctrl+Break SIGTERM, as a POSIX shell's: the
// exchanges in flight finish. Closing the console, logoff and shutdown end the process a few
// seconds after the handler returns (5 s for a close), so those abandon the exchanges in flight
// at once, as a second Ctrl+C does, and hold the process until every row and the summary are
// written, a margin short of what Windows gives.
ConsoleEventAction consoleEventAction(ConsoleEvent event);

}  // namespace accesscfg::cli
