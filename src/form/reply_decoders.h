#pragma once

#include "commands.h"
#include "frame.h"
#include "window.h"

namespace accesscfg {

// Field names of the "IP System" group, by kind, in the order of DeviceAddressTexts::texts.
inline constexpr std::array<std::string_view, 3> kOutdoorFields{"edt4", "edt6", "edt27"};
inline constexpr std::array<std::string_view, 1> kWallStationFields{"edt28"};
inline constexpr std::array<std::string_view, 5> kSmallDoorFields{"edt29", "edt30", "edt32", "edt33", "edt31"};

// Writes a validated reply into the window's fields; `code` is what routeReply chose.
void decodeReply(Command code, const WorkFrame& reply, Window& window);

}  // namespace accesscfg
