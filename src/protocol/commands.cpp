#include "commands.h"

namespace accesscfg {

using enum Command;
using enum AddressSource;

// clang-format off
const std::array<CommandInfo, kCommandCount> kCommands{{
    // code                            name                              button     len addr            bcast  sure   decoded
    {ReadNetworkSetting,             "ReadNetworkSetting",             "btn2",    10, All,            true,  false, true},
    {SetNetworkSetting,              "SetNetworkSetting",              "btn1",    38, All,            false, false, false},
    {NetworkFactoryDefault,          "NetworkFactoryDefault",          "btn5",    10, SubnetSpinField,false, true,  false},
    {ReadModuleAddress,              "ReadModuleAddress",              "btn9",    10, Fixed,          false, false, true},
    {SetModuleAddress,               "SetModuleAddress",               "btn8",    12, Fixed,          false, false, false},
    {ReadSystemType,                 "ReadSystemType",                 "btn7",    10, Fixed,          false, false, true},
    {SetSystemType,                  "SetSystemType",                  "btn6",    11, Fixed,          false, false, false},
    {ReadDeviceAddress,              "ReadDeviceAddress",              "btn4",    10, Fixed,          false, false, true},
    {SetDeviceAddress,               "SetDeviceAddress",               "btn3",    16, Fixed,          false, false, false},
    {ReadUnlockingTime,              "ReadUnlockingTime",              "btn11",   10, Fixed,          false, false, true},
    {SetUnlockingTime,               "SetUnlockingTime",               "btn10",   11, Fixed,          false, false, false},
    {ReadSoftwareVersion,            "ReadSoftwareVersion",            "btn12",   10, Fixed,          false, false, true},
    {EnterCardToSoftwareMode,        "EnterCardToSoftwareMode",        "btn13",   10, Fixed,          false, false, false},
    {ExitCardToSoftwareMode,         "ExitCardToSoftwareMode",         "btn14",   10, Fixed,          false, false, false},
    {FactoryDefault,                 "FactoryDefault",                 "btn15",   10, Fixed,          false, true,  false},
    {SetDelayUnlockingTime,          "SetDelayUnlockingTime",          "btn17",   11, Fixed,          false, false, false},
    {ReadDelayUnlockingTime,         "ReadDelayUnlockingTime",         "btn16",   10, Fixed,          false, false, true},
    {EnterManagementCardRegistering, "EnterManagementCardRegistering", "btn18",   10, Fixed,          false, false, false},
    {DeleteAllManagementCards,       "DeleteAllManagementCards",       "btn19",   10, Fixed,          false, true,  false},
    {ReadCardTotals,                 "ReadCardTotals",                 "btn20",   10, Fixed,          false, false, true},
    {EnterRoofAccessMode,            "EnterRoofAccessMode",            "Button2", 10, Fixed,          false, false, false},
    {ExitRoofAccessMode,             "ExitRoofAccessMode",             "Button3", 10, Fixed,          false, false, false},
}};
// clang-format on

const CommandInfo& commandInfo(Command code) { return kCommands[static_cast<std::size_t>(code) - 1]; }

std::optional<Command> commandFromCode(std::uint8_t code) {
    if (code < 1 || code > kCommandCount) return std::nullopt;
    return static_cast<Command>(code);
}

}  // namespace accesscfg
