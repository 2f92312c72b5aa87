#include "options.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

#include "values.h"

namespace accesscfg::cli {

namespace {

struct OptionSpec {
    std::string_view name;
    bool takesValue;
};

constexpr OptionSpec kVerbose{"--verbose", false}, kJson{"--json", false}, kHelp{"--help", false},
    kInterface{"--interface", true}, kPort{"--port", true}, kLocalPort{"--local-port", true},
    kWaitMs{"--wait-ms", true}, kRepeat{"--repeat", true}, kCsv{"--csv", false}, kHost{"--host", true},
    kNoVerify{"--no-verify", false}, kYes{"--yes", false}, kSubnet{"--subnet", true},
    kDryRun{"--dry-run", false};

struct CommandSpec {
    std::string_view name;
    Action action;
    std::vector<OptionSpec> options;  // besides --verbose, --json and --help
    std::string_view synopsis;
};

const std::vector<CommandSpec>& commandSpecs() {
    static const std::vector<CommandSpec> table{
        {"discover",
         Action::Discover,
         {kInterface, kPort, kLocalPort, kWaitMs, kRepeat, kCsv},
         "discover [--interface NAME] [--port 8602] [--local-port 0] [--wait-ms 4000] [--repeat 3] "
         "[--json|--csv]"},
        {"get",
         Action::Get,
         {kHost, kPort, kLocalPort, kWaitMs},
         "get SETTING --host ADDR [--port 8602] [--local-port 0] [--wait-ms 4000]"},
        {"set",
         Action::Set,
         {kHost, kPort, kLocalPort, kWaitMs, kNoVerify},
         "set SETTING VALUE... --host ADDR [--port 8602] [--local-port 0] [--wait-ms 4000] [--no-verify]"},
        {"mode",
         Action::Send,
         {kHost, kPort, kLocalPort, kWaitMs},
         "mode card-software on|off | card-register | roof on|off --host ADDR [--port ...]"},
        {"delete-management-cards",
         Action::Send,
         {kHost, kPort, kLocalPort, kWaitMs, kYes},
         "delete-management-cards --yes --host ADDR [--port ...]"},
        {"factory-default",
         Action::Send,
         {kHost, kPort, kLocalPort, kWaitMs, kYes},
         "factory-default --yes --host ADDR [--port ...]"},
        {"network-factory-default",
         Action::Send,
         {kHost, kPort, kLocalPort, kWaitMs, kYes, kSubnet},
         "network-factory-default --subnet N --yes --host ADDR [--port ...]"},
        {"apply",
         Action::Apply,
         {kInterface, kPort, kLocalPort, kWaitMs, kRepeat, kDryRun},
         "apply PLAN.csv [--dry-run] [--interface NAME] [--port 8602] [--wait-ms 4000] [--repeat 3]"},
    };
    return table;
}

const CommandSpec* findCommand(std::string_view name) {
    for (const CommandSpec& entry : commandSpecs())
        if (entry.name == name) return &entry;
    return nullptr;
}

std::string optionList(const CommandSpec& entry) {
    std::string out;
    for (const OptionSpec& option : entry.options) out += std::string(option.name) + ", ";
    return out + "--verbose, --json, --help";
}

std::string settingNames(bool writableOnly) {
    std::string out;
    for (const SettingInfo& setting : kSettings)
        if (!writableOnly || setting.write) out += (out.empty() ? "" : ", ") + std::string(setting.name);
    return out;
}

const SettingInfo& settingArgument(std::string_view command, const std::vector<std::string>& positionals,
                                   bool writable) {
    if (positionals.empty()) refuse(command, "no setting named", settingNames(writable));
    const SettingInfo* setting = findSetting(positionals[0]);
    if (!setting) refuse(command, "unknown setting '" + positionals[0] + "'", settingNames(writable));
    if (writable && !setting->write)
        refuse(std::string(command) + " " + positionals[0], "is read-only", settingNames(true));
    return *setting;
}

struct ModeSpec {
    std::string_view name;
    std::optional<Command> on, off, single;
};

void parseMode(const std::vector<std::string>& positionals, Invocation& inv) {
    constexpr std::string_view kModes = "card-software on|off, card-register, roof on|off";
    static const std::vector<ModeSpec> modes{
        {"card-software", Command::EnterCardToSoftwareMode, Command::ExitCardToSoftwareMode, std::nullopt},
        {"card-register", std::nullopt, std::nullopt, Command::EnterManagementCardRegistering},
        {"roof", Command::EnterRoofAccessMode, Command::ExitRoofAccessMode, std::nullopt},
    };
    if (positionals.empty()) refuse("mode", "no mode named", kModes);
    const auto it =
        std::find_if(modes.begin(), modes.end(), [&](const ModeSpec& m) { return m.name == positionals[0]; });
    if (it == modes.end()) refuse("mode", "unknown mode '" + positionals[0] + "'", kModes);
    const std::string label = "mode " + positionals[0];
    if (it->single) {
        if (positionals.size() != 1) refuse(label, "takes no value, got '" + positionals[1] + "'", kModes);
        inv.sendCommand = *it->single;
    } else {
        if (positionals.size() != 2 || (positionals[1] != "on" && positionals[1] != "off"))
            refuse(
                label,
                positionals.size() < 2 ? "needs on or off" : "'" + positionals.back() + "' is not on or off",
                "on, off");
        inv.sendCommand = positionals[1] == "on" ? *it->on : *it->off;
    }
    inv.sendName = label + (positionals.size() == 2 ? " " + positionals[1] : "");
}

std::uint16_t portValue(std::string_view option, const std::string& text, std::int64_t minimum) {
    return static_cast<std::uint16_t>(parseInteger(option, text, minimum, 65535));
}

}  // namespace

Invocation parseInvocation(const std::vector<std::string>& args) {
    Invocation inv;
    const CommandSpec* command = nullptr;
    std::map<std::string, std::string, std::less<>> values;  // option -> value ("" for a flag)
    std::vector<std::string> positionals;
    bool help = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.rfind("--", 0) != 0 && !(arg == "-h")) {
            if (!command) {
                if (arg == "help") {
                    inv.action = Action::Help;
                    inv.helpTopic = i + 1 < args.size() ? args[i + 1] : "";
                    return inv;
                }
                command = findCommand(arg);
                if (!command)
                    refuse("command", "unknown command '" + arg + "'",
                           "discover, get, set, mode, delete-management-cards, factory-default, "
                           "network-factory-default, apply");
            } else {
                positionals.push_back(arg);
            }
            continue;
        }
        const auto equals = arg.find('=');
        const std::string name = arg == "-h" ? "--help" : arg.substr(0, equals);
        if (name == "--help") {
            help = true;
            continue;
        }
        if (name == "--version" && !command) {
            inv.action = Action::Version;
            return inv;
        }
        if (name == "--verbose" || name == "--json") {
            if (equals != std::string::npos) refuse(name, "takes no value", "");
            (name == "--verbose" ? inv.verbose : inv.json) = true;
            continue;
        }
        if (!command)
            refuse(name, "unknown option before the command", "--verbose, --json, --help, --version");
        const auto entry = std::find_if(command->options.begin(), command->options.end(),
                                        [&](const OptionSpec& o) { return o.name == name; });
        if (entry == command->options.end())
            refuse(std::string(command->name), "unknown option " + name, optionList(*command));
        if (!entry->takesValue) {
            if (equals != std::string::npos) refuse(name, "takes no value", "");
            values[name] = "";
        } else if (equals != std::string::npos) {
            values[name] = arg.substr(equals + 1);
        } else {
            if (i + 1 >= args.size()) refuse(name, "needs a value", "");
            values[name] = args[++i];
        }
    }
    if (help || !command) {
        inv.action = Action::Help;
        inv.helpTopic = command ? std::string(command->name) : "";
        return inv;
    }

    inv.action = command->action;
    const auto has = [&](std::string_view option) { return values.find(option) != values.end(); };
    const auto value = [&](std::string_view option) { return values.find(option)->second; };
    if (has("--port")) inv.port = portValue("--port", value("--port"), 1);
    if (has("--local-port")) inv.localPort = portValue("--local-port", value("--local-port"), 0);
    if (has("--wait-ms"))
        inv.wait = std::chrono::milliseconds(parseInteger("--wait-ms", value("--wait-ms"), 1, 600000));
    if (has("--repeat")) inv.repeat = static_cast<int>(parseInteger("--repeat", value("--repeat"), 1, 100));
    if (has("--interface")) {
        inv.interfaceName = value("--interface");
        if (inv.interfaceName.empty()) refuse("--interface", "is empty", "the name of a network interface");
    }
    inv.csv = has("--csv");
    if (inv.csv && inv.json) refuse("--csv", "cannot be combined with --json", "one of --json, --csv");
    inv.verify = !has("--no-verify");
    inv.dryRun = has("--dry-run");

    const bool unicast = std::any_of(command->options.begin(), command->options.end(),
                                     [](const OptionSpec& o) { return o.name == kHost.name; });
    if (unicast) {
        if (!has("--host"))
            refuse("--host", "missing", "the device's IPv4 address, e.g. --host 192.168.14.3");
        inv.host = parseIpv4("--host", value("--host"));
        if (inv.host == 0 || inv.host == 0xFFFFFFFF)
            refuse("--host", value("--host") + " is not a device's address", "a unicast IPv4 address");
    }

    const std::string_view name = command->name;
    if (command->action == Action::Discover && !positionals.empty())
        refuse("discover", "unexpected argument '" + positionals[0] + "'", optionList(*command));
    if (command->action == Action::Get) {
        inv.setting = &settingArgument("get", positionals, false);
        if (positionals.size() > 1)
            refuse("get " + positionals[0], "unexpected argument '" + positionals[1] + "'", "get SETTING");
    }
    if (command->action == Action::Set) {
        inv.setting = &settingArgument("set", positionals, true);
        std::string joined;
        for (std::size_t i = 1; i < positionals.size(); ++i) joined += (i > 1 ? " " : "") + positionals[i];
        if (joined.empty()) refuse(inv.setting->name, "no value given", inv.setting->accepted);
        inv.write = parseSettingWrite(*inv.setting, inv.setting->name, joined);
    }
    if (name == "mode") parseMode(positionals, inv);
    if (command->action == Action::Send && name != "mode") {
        if (!positionals.empty())
            refuse(name, "unexpected argument '" + positionals[0] + "'", optionList(*command));
        inv.sendName = std::string(name);
        if (name == "delete-management-cards") inv.sendCommand = Command::DeleteAllManagementCards;
        if (name == "factory-default") inv.sendCommand = Command::FactoryDefault;
        if (name == "network-factory-default") {
            inv.sendCommand = Command::NetworkFactoryDefault;
            if (!has("--subnet")) refuse("--subnet", "missing", "the device's subnet address, 0 to 65535");
            inv.subnet = static_cast<std::uint16_t>(parseInteger("--subnet", value("--subnet"), 0, 65535));
        }
        // These cannot be undone, so they never run without being asked for twice.
        if (!has("--yes"))
            refuse(name, "refused without --yes (it cannot be undone)", "add --yes to confirm");
    }
    if (command->action == Action::Apply) {
        if (positionals.size() != 1)
            refuse("apply", positionals.empty() ? "no plan file given" : "more than one plan file given",
                   "apply PLAN.csv");
        inv.planPath = positionals[0];
    }
    return inv;
}

std::string helpText(const std::string& topic) {
    const CommandSpec* command = findCommand(topic);
    if (!command) {
        std::string out =
            "usage: accesscfg-cli [--verbose] [--json] COMMAND [OPTIONS]\n"
            "Finds and configures the access-control devices (outdoor panel, wall station, small door)\n"
            "on the local network over UDP.\n\ncommands:\n";
        for (const CommandSpec& entry : commandSpecs()) out += "  " + std::string(entry.synopsis) + "\n";
        out +=
            "\nsettings for get: " + settingNames(false) + "\nsettings for set: " + settingNames(true) +
            "\n\n--verbose prints every frame sent and received on stderr; --json prints machine-readable\n"
            "output. 'accesscfg-cli COMMAND --help' describes a command; --version prints the version.\n"
            "exit status: 0 done, 1 the device answered with an error or verification failed,\n"
            "2 usage, 3 no answer, 4 network error.\n";
        return out;
    }
    std::string out = "usage: accesscfg-cli " + std::string(command->synopsis) + "\n";
    const std::string_view name = command->name;
    if (name == "discover")
        out +=
            "Broadcasts ReadNetworkSetting on every IPv4 interface that is up and can broadcast (or the one\n"
            "named), to its subnet's broadcast address and to 255.255.255.255, --repeat times within the\n"
            "wait, and lists every device that answers, one per line, merged by MAC. Flags two devices with\n"
            "the same IP and a device whose IP is outside the subnet of the interface it answered on.\n"
            "Exit status 3 when nothing answers.\n";
    if (name == "get") {
        out += "Reads one setting from the device at --host and prints it.\nsettings:\n";
        for (const SettingInfo& s : kSettings) out += "  " + std::string(s.name) + "\n";
    }
    if (name == "set") {
        out +=
            "Writes one setting into the device at --host, reads it back and says whether the device\n"
            "holds it (--no-verify skips the read-back). set network first reads the current record,\n"
            "so the keys not given keep their values.\nsettings and their values:\n";
        for (const SettingInfo& s : kSettings)
            if (s.write) out += "  " + std::string(s.name) + "  " + std::string(s.accepted) + "\n";
    }
    if (name == "mode")
        out +=
            "Switches a working mode: card to management software on or off, management card\n"
            "registering, roof access control on or off.\n";
    if (name == "delete-management-cards")
        out += "Deletes every management card of the device. Needs --yes.\n";
    if (name == "factory-default") out += "Resets the device to its factory settings. Needs --yes.\n";
    if (name == "network-factory-default")
        out += "Resets the network settings of the device whose subnet address is --subnet. Needs --yes.\n";
    if (name == "apply")
        out +=
            "Commissions the devices of a CSV plan: a header row, then one row per device keyed by MAC\n"
            "(columns: mac, and any of ip, mask, gateway, port, server_ip, server_port, subnet, address,\n"
            "system_type, module_address, unlock_time, delay_time; an empty cell leaves a value alone).\n"
            "Discovers the devices, writes each row into its device by unicast and verifies it, the\n"
            "network record last. Prints one result per row: done, not found, unreachable, device error\n"
            "or verify failed. --dry-run prints the frames instead of sending them. Exit status 0 when\n"
            "every row is done, 1 otherwise.\n";
    out += "options: " + optionList(*command) + "\n";
    return out;
}

}  // namespace accesscfg::cli
