// What a Windows console event asks of a run: the events that end the process soon after the
// handler returns must abandon the exchanges in flight and hold the process for less than the
// time Windows gives (5 s for a close), or the rows in flight and the summary are lost.
#include "console_events.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace accesscfg::cli {
namespace {

TEST(ConsoleEvents, ThoseThatEndTheProcessAbandonInFlightAndHoldWithinWhatWindowsGives) {
    using std::chrono::milliseconds;
    struct Row {
        std::string name;
        ConsoleEvent event;
        int signal;
        bool abandon;
        bool holds;
    };
    const std::vector<Row> rows{
        {"Ctrl+C lets the exchanges in flight finish", ConsoleEvent::CtrlC, SIGINT, false, false},
        {"Ctrl+Break too", ConsoleEvent::CtrlBreak, SIGTERM, false, false},
        {"closing the console", ConsoleEvent::Close, SIGTERM, true, true},
        {"logoff", ConsoleEvent::Logoff, SIGTERM, true, true},
        {"shutdown", ConsoleEvent::Shutdown, SIGTERM, true, true},
    };
    for (const Row& row : rows) {
        const ConsoleEventAction action = consoleEventAction(row.event);
        EXPECT_EQ(action.signal, row.signal) << row.name;
        EXPECT_EQ(action.abandonInFlight, row.abandon) << row.name;
        if (!row.holds) {
            EXPECT_EQ(action.hold, milliseconds(0)) << row.name;
            continue;
        }
        EXPECT_GE(action.hold, milliseconds(1000)) << row.name << ": time to write the rows";
        EXPECT_LT(action.hold, milliseconds(5000)) << row.name << ": Windows ends the process at 5 s";
    }
}

}  // namespace
}  // namespace accesscfg::cli
