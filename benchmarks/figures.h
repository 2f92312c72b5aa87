#pragma once

#include <string>

#include "report.h"

namespace accesscfg::bench {

// The programs a figure starts, as ./bench passes them.
struct Programs {
    std::string sim;     // accesscfg-sim
    std::string echo;    // accesscfg-bench-echo
    std::string app;     // accesscfg
    std::string window;  // accesscfg-bench-window
};

// Each prints its one line and adds its goals to the tally; a failed check throws.
void exchangeFigure(const Programs& programs, GoalTally& goals);
void timeoutFigure(GoalTally& goals);
void startupFigure(const Programs& programs, GoalTally& goals);
void simulatorFigure(const Programs& programs, GoalTally& goals);

}  // namespace accesscfg::bench
