#include <iostream>

#include "console_output.h"

namespace accesscfg {

// A terminal here takes UTF-8 as it is.
ConsoleOutput::ConsoleOutput(StandardStream which) {
    stream_.rdbuf(which == StandardStream::Output ? std::cout.rdbuf() : std::cerr.rdbuf());
    if (which == StandardStream::Error) stream_.setf(std::ios::unitbuf);
}

}  // namespace accesscfg
