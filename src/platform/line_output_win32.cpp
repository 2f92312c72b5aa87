// The writes of LineOutput on Windows: straight through the C runtime. An anonymous pipe there has
// no non-blocking mode of its own, so a reader that stops reading can hold the simulator up.
#include <io.h>

#include "line_output.h"

namespace accesscfg {

LineOutput::LineOutput(int fd) : fd_(fd) {}

LineOutput::~LineOutput() = default;

long LineOutput::writeSome(std::string_view bytes) {
    const int n = ::_write(fd_, bytes.data(), static_cast<unsigned>(bytes.size()));
    return n < 0 ? -1 : static_cast<long>(n);
}

}  // namespace accesscfg
