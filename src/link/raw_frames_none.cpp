#include "raw_frames.h"

namespace accesscfg {

// Only Linux gives a program its own raw frames; elsewhere such rows are not attempted.
RawSenderOrWhy openRawSender(const std::string&) {
    return {nullptr, "sending by MAC is not supported on this system: connect the devices one at a time"};
}

std::unique_ptr<WireWatch> openWireWatch(const std::string&) {
    return nullptr;
}

}  // namespace accesscfg
