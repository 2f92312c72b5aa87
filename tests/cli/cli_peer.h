#pragma once

// What the CLI's tests against a peer on 127.0.0.1 share: the options that aim a command at it,
// the replies it sends, and row names for parameterised tests.

#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "commands.h"
#include "frame.h"

namespace accesscfg::cli {

// A test row's text as a test name: every character that is no letter or digit becomes '_'.
inline std::string rowName(std::string name) {
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// The command aimed at 127.0.0.1:port, waiting waitMs for each reply.
inline std::vector<std::string> at(std::uint16_t port, std::vector<std::string> args, int waitMs) {
    for (const std::string& extra : {std::string("--host"), std::string("127.0.0.1"), std::string("--port"),
                                     std::to_string(port), std::string("--wait-ms"), std::to_string(waitMs)})
        args.push_back(extra);
    return args;
}

// A reply as the device sends it: status, then the payload.
inline std::vector<std::uint8_t> reply(Command code, std::vector<std::uint8_t> statusAndPayload,
                                       std::array<std::uint8_t, 3> address = kAddressFixed) {
    return buildFrame(address, frame::kDirectionReply, static_cast<std::uint8_t>(code), statusAndPayload);
}

// The device's network record, MAC 02:00:00:00:00:<macTail> at 127.0.0.1, as the reply to the
// identity read that goes before every write: ReadNetworkSetting's address bytes FF FF FF.
inline std::vector<std::uint8_t> networkReply(std::uint8_t macTail = 0xAA, std::uint8_t status = 1) {
    return reply(Command::ReadNetworkSetting,
                 {status, 0x00, 0x01, 127, 0,  0,  1,    0x21, 0x9A, 255,  255,  255,  0,    127,    0,
                  0,      254,  192,  168, 14, 20, 0x21, 0x98, 0x02, 0x00, 0x00, 0x00, 0x00, macTail},
                 kAddressAll);
}

}  // namespace accesscfg::cli
