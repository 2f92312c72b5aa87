#include "raw_sender.h"

namespace accesscfg::cli {

// Only Linux gives a program its own raw frames; elsewhere such rows are not attempted.
RawSenderOrWhy openRawSender(const std::string&) {
    return {nullptr, "sending by MAC is not supported on this system: connect the devices one at a time"};
}

}  // namespace accesscfg::cli
