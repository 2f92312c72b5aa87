#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "discovery.h"

namespace accesscfg::cli {

// What the program takes from the machine besides its sockets; tests replace it.
struct Platform {
    std::function<std::vector<NetInterface>()> interfaces = systemInterfaces;
};

// The whole program: the arguments without the program's name; returns the exit status
// (ExitCode in options.h).
int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
           const Platform& platform = {});

}  // namespace accesscfg::cli
