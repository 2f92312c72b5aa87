#pragma once

#include <string>

#include "neighbour_pin.h"

namespace accesscfg {

// How a row's frames reach the one device it names.
enum class SendWay {
    ByMac,    // raw frames to the device's Ethernet address
    ByPin,    // ordinary UDP by IP, the card's neighbour entry for the IP pinned to the device's MAC
    ByIp,     // ordinary UDP by IP, where the PC's neighbour table says
    Refused,  // nothing may be sent: the IP is shared and neither of the first two is possible
};

enum class SystemKind { Linux, Windows, Other };

// What this process may do on the card a device was found on.
struct SendAbilities {
    bool rawFrames = false;                                       // a raw sender opened on the card
    std::string rawWhy;                                           // why not, from the raw sender
    neighbours::Permission pin = neighbours::Permission::Denied;  // to change the neighbour table
    SystemKind system = SystemKind::Linux;
};

struct SendChoice {
    SendWay way = SendWay::Refused;
    std::string why;  // Refused: what to do about it
};

// Raw frames where they can be sent, else the pinned neighbour entry, for every row: a device alone
// on its IP now may not be alone a moment later (one that boots onto the factory IP announces
// itself and takes the PC's entry). By IP only where no other device answered with the IP.
SendChoice chooseSendWay(const SendAbilities& abilities, bool sharedIp);

// The system this program was built for.
SystemKind thisSystem();

}  // namespace accesscfg
