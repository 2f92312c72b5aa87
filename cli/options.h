#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "commands.h"
#include "settings.h"

namespace accesscfg::cli {

enum ExitCode : int {
    kExitDone = 0,
    kExitDeviceError = 1,  // an error status, a failed verification, a plan row not done
    kExitUsage = 2,
    kExitNoAnswer = 3,
    kExitNetworkError = 4,
};

enum class Action { Help, Version, Discover, Get, Set, Send, Apply };

// A parsed command line. Every value in it has been range-checked.
struct Invocation {
    Action action = Action::Help;
    std::string helpTopic;  // the command whose --help was asked, empty for the overview
    bool verbose = false;
    bool json = false;
    bool csv = false;

    // discover and apply
    std::string interfaceName;
    int repeat = 3;

    // unicast commands
    std::uint32_t host = 0;
    std::uint16_t port = 8602;
    std::uint16_t localPort = 0;
    std::chrono::milliseconds wait{4000};

    // get and set
    const SettingInfo* setting = nullptr;
    SettingWrite write{SettingId::Network, {}, {}};
    bool verify = true;

    // mode, delete-management-cards, factory-default, network-factory-default
    Command sendCommand = Command::ReadNetworkSetting;
    std::string sendName;  // as typed: "mode roof on"
    std::uint16_t subnet = 0;

    // apply
    std::string planPath;
    bool dryRun = false;
};

// Throws UsageError for anything that must not run.
Invocation parseInvocation(const std::vector<std::string>& args);

// The --help text of a command, or the overview for an empty or unknown topic.
std::string helpText(const std::string& topic);

}  // namespace accesscfg::cli
