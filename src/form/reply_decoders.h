#pragma once

#include <array>
#include <string_view>

#include "commands.h"
#include "controls.h"
#include "frame.h"
#include "window.h"

namespace accesscfg {

// Field names of the "IP System" group, by kind, in the order of DeviceAddressTexts::texts.
inline constexpr std::array<std::string_view, 3> kOutdoorFields{control::edt4, control::edt6, control::edt27};
inline constexpr std::array<std::string_view, 1> kWallStationFields{control::edt28};
inline constexpr std::array<std::string_view, 5> kSmallDoorFields{
    control::edt29, control::edt30, control::edt32, control::edt33, control::edt31};

// Writes a validated reply into the window's fields; `code` is what routeReply chose, and the
// payload read is the command table's reply size.
void decodeReply(Command code, const WorkFrame& reply, Window& window);

// Whether the reply to `code` has a decoder: exactly the commands with a reply size.
bool hasReplyDecoder(Command code);

}  // namespace accesscfg
