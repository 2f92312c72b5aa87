#include "send_way.h"

namespace accesscfg {

namespace {

std::string refusal(const SendAbilities& abilities) {
    switch (abilities.system) {
        case SystemKind::Linux:
            return abilities.rawWhy +
                   "; or let it pin the PC's neighbour entry for the IP instead, one device at a time: "
                   "'sudo setcap cap_net_admin+ep $(command -v accesscfg-cli)'";
        case SystemKind::Windows:
            if (abilities.pin == neighbours::Permission::Unsupported)
                return "reaching one device of a shared IP on Windows pins the PC's neighbour entry for the "
                       "IP, and this system does not implement the neighbour table's functions (Wine does "
                       "not): connect the devices one at a time";
            return "reaching one device of a shared IP on Windows pins the PC's neighbour entry for the IP "
                   "to its MAC, which needs administrator rights: run accesscfg-cli from a console opened "
                   "with 'Run as administrator'";
        case SystemKind::Other:
            break;
    }
    return abilities.rawWhy;
}

}  // namespace

SendChoice chooseSendWay(const SendAbilities& abilities, bool sharedIp) {
    if (abilities.rawFrames) return {SendWay::ByMac, {}};
    if (abilities.pin == neighbours::Permission::Granted) return {SendWay::ByPin, {}};
    if (!sharedIp) return {SendWay::ByIp, {}};
    return {SendWay::Refused, refusal(abilities)};
}

SystemKind thisSystem() {
#if defined(_WIN32)
    return SystemKind::Windows;
#elif defined(__linux__)
    return SystemKind::Linux;
#else
    return SystemKind::Other;
#endif
}

}  // namespace accesscfg
