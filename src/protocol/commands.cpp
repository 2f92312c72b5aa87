#include "commands.h"

#include "card_totals.h"
#include "device_address.h"
#include "door_time.h"
#include "module_address.h"
#include "network_record.h"
#include "software_version.h"
#include "system_type.h"

namespace accesscfg {

using enum Command;
using enum AddressSource;

// clang-format off
const std::array<CommandInfo, kCommandCount> kCommands{{
    // code                            name                              len addr    sure   reply
    {ReadNetworkSetting,             "ReadNetworkSetting",             10, All,    false, kNetworkRecordSize},
    {SetNetworkSetting,              "SetNetworkSetting",              38, All,    false, 0},
    {NetworkFactoryDefault,          "NetworkFactoryDefault",          10, Subnet, true,  0},
    {ReadModuleAddress,              "ReadModuleAddress",              10, Fixed,  false, kModuleAddressSize},
    {SetModuleAddress,               "SetModuleAddress",               12, Fixed,  false, 0},
    {ReadSystemType,                 "ReadSystemType",                 10, Fixed,  false, kSystemTypeSize},
    {SetSystemType,                  "SetSystemType",                  11, Fixed,  false, 0},
    {ReadDeviceAddress,              "ReadDeviceAddress",              10, Fixed,  false, kDeviceAddressSize},
    {SetDeviceAddress,               "SetDeviceAddress",               16, Fixed,  false, 0},
    {ReadUnlockingTime,              "ReadUnlockingTime",              10, Fixed,  false, kDoorTimeSize},
    {SetUnlockingTime,               "SetUnlockingTime",               11, Fixed,  false, 0},
    {ReadSoftwareVersion,            "ReadSoftwareVersion",            10, Fixed,  false, kSoftwareVersionSize},
    {EnterCardToSoftwareMode,        "EnterCardToSoftwareMode",        10, Fixed,  false, 0},
    {ExitCardToSoftwareMode,         "ExitCardToSoftwareMode",         10, Fixed,  false, 0},
    {FactoryDefault,                 "FactoryDefault",                 10, Fixed,  true,  0},
    {SetDelayUnlockingTime,          "SetDelayUnlockingTime",          11, Fixed,  false, 0},
    {ReadDelayUnlockingTime,         "ReadDelayUnlockingTime",         10, Fixed,  false, kDoorTimeSize},
    {EnterManagementCardRegistering, "EnterManagementCardRegistering", 10, Fixed,  false, 0},
    {DeleteAllManagementCards,       "DeleteAllManagementCards",       10, Fixed,  true,  0},
    {ReadCardTotals,                 "ReadCardTotals",                 10, Fixed,  false, kCardTotalsSize},
    {EnterRoofAccessMode,            "EnterRoofAccessMode",            10, Fixed,  false, 0},
    {ExitRoofAccessMode,             "ExitRoofAccessMode",             10, Fixed,  false, 0},
}};
// clang-format on

const CommandInfo& commandInfo(Command code) {
    // Codes start at 1 and the array at 0: ReadModuleAddress, code 4, is row 3. Nothing is checked
    // here, so a raw byte has to pass through commandFromCode first; 0 would index far outside the
    // table.
    return kCommands[static_cast<std::size_t>(code) - 1];
}

// Accepts 1 to 22; 0 and 23 give nothing.
std::optional<Command> commandFromCode(std::uint8_t code) {
    if (code < 1 || code > kCommandCount) return std::nullopt;
    return static_cast<Command>(code);
}

std::array<std::uint8_t, 3> requestAddress(Command code, std::uint16_t subnet) {
    // The subnet counts only for rows marked Subnet, where 0x0102 becomes 01 02 FF; the other rows
    // ignore it.
    switch (commandInfo(code).address) {
        case All:
            return kAddressAll;
        case Fixed:
            return kAddressFixed;
        case Subnet:
            return {static_cast<std::uint8_t>(subnet >> 8), static_cast<std::uint8_t>(subnet & 0xFF), 0xFF};
    }
    // Reached only if the row holds a value outside the enumeration.
    return kAddressFixed;
}

}  // namespace accesscfg
