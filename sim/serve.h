#pragma once

#include "options.h"

namespace accesscfg::sim {

// Serves the devices of the options until the program is asked to stop; the exit status: 0, or 1
// when the sockets could not be set up.
int serve(const SimOptions& options);

}  // namespace accesscfg::sim
