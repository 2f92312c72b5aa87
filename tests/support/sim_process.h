#pragma once

// The simulator as a child process, with its stdout and stderr on pipes; and the UDP test socket
// to talk to it.

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.h"
#include "loopback_socket.h"

namespace accesscfg::testing {

class SimProcess : public ChildProcess {
  public:
    // Starts $ACCESSCFG_SIM with these options.
    explicit SimProcess(const std::vector<std::string>& options) : ChildProcess(program(), options) {}

  private:
    static std::string program() {
        const char* path = std::getenv("ACCESSCFG_SIM");
        if (!path) throw std::runtime_error("ACCESSCFG_SIM is not set");
        return path;
    }
};

}  // namespace accesscfg::testing
