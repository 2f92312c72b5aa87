#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli.h"

namespace accesscfg::cli::testing {

// One in-process run of the program with its output captured.
struct Run {
    int status = -1;
    std::string out;
    std::string err;
};

inline Run runTool(const std::vector<std::string>& args, const Platform& platform = {}) {
    std::ostringstream out, err;
    Run run;
    run.status = runCli(args, out, err, platform);
    run.out = out.str();
    run.err = err.str();
    return run;
}

}  // namespace accesscfg::cli::testing
