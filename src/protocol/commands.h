#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace accesscfg {

// The device's command codes; a reply carries the code of the command it answers.
enum class Command : std::uint8_t {
    ReadNetworkSetting = 1,
    SetNetworkSetting = 2,
    NetworkFactoryDefault = 3,
    ReadModuleAddress = 4,
    SetModuleAddress = 5,
    ReadSystemType = 6,
    SetSystemType = 7,
    ReadDeviceAddress = 8,
    SetDeviceAddress = 9,
    ReadUnlockingTime = 10,
    SetUnlockingTime = 11,
    ReadSoftwareVersion = 12,
    EnterCardToSoftwareMode = 13,
    ExitCardToSoftwareMode = 14,
    FactoryDefault = 15,
    SetDelayUnlockingTime = 16,
    ReadDelayUnlockingTime = 17,
    EnterManagementCardRegistering = 18,
    DeleteAllManagementCards = 19,
    ReadCardTotals = 20,
    EnterRoofAccessMode = 21,
    ExitRoofAccessMode = 22,
};

// Where a request's SubnetAddress comes from.
enum class AddressSource : std::uint8_t {
    All,    // FF FF FF: every device on the segment
    Fixed,  // 00 01 FF
    Subnet  // the subnet address the operator gives, high byte first, then FF
};

inline constexpr std::array<std::uint8_t, 3> kAddressAll{0xFF, 0xFF, 0xFF};
inline constexpr std::array<std::uint8_t, 3> kAddressFixed{0x00, 0x01, 0xFF};

struct CommandInfo {
    Command code;
    std::string_view name;
    std::uint8_t length;  // whole request frame, header and checksum included
    AddressSource address;
    bool confirm;               // asks "Sure?" first
    std::uint8_t replyPayload;  // bytes of the reply's payload that are read; 0: the reply is only logged
};

inline constexpr std::size_t kCommandCount = 22;
extern const std::array<CommandInfo, kCommandCount> kCommands;

const CommandInfo& commandInfo(Command code);
std::optional<Command> commandFromCode(std::uint8_t code);

// The address bytes of a command's request, which its reply carries back: FF FF FF, 00 01 FF, or
// the subnet high byte first and FF.
std::array<std::uint8_t, 3> requestAddress(Command code, std::uint16_t subnet = 0);

}  // namespace accesscfg
