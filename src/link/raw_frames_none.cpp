#include "raw_frames.h"

namespace accesscfg {

// Only Linux gives a program its own raw frames; Windows sends them only through a capture
// driver that it does not ship. Such rows are not attempted.
RawSenderOrWhy openRawSender(const std::string&) {
    return {nullptr,
            "sending by MAC is not possible on this system: it needs raw Ethernet frames, which only the "
            "Linux version sends; write by IP, connecting the devices that share an IP one at a time",
            true};
}

const char* const kByMacHelp =
    "This needs raw Ethernet frames, which only the Linux version\n"
    "sends: here --mac with --interface is refused (not-attempted, exit 4), and apply sends by IP\n"
    "only to an IP no other device shares.\n";

std::unique_ptr<WireWatch> openWireWatch(const std::string&) {
    return nullptr;
}

}  // namespace accesscfg
