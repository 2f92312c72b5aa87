#include "options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

#include "raw_frames.h"
#include "values.h"

namespace accesscfg::cli {

namespace {

// Every option a command may take; each command's row names its own.
enum OptionBit : unsigned {
    kInterface = 1u << 0,
    kPort = 1u << 1,
    kLocalPort = 1u << 2,
    kWaitMs = 1u << 3,
    kRepeat = 1u << 4,
    kCsv = 1u << 5,
    kHost = 1u << 6,
    kNoVerify = 1u << 7,
    kYes = 1u << 8,
    kSubnet = 1u << 9,
    kDryRun = 1u << 10,
    kRetries = 1u << 11,
    kMac = 1u << 12,
    kReport = 1u << 13,
    kJsonLines = 1u << 14,
    kJobs = 1u << 15,
    kQuiet = 1u << 16,
    kWatch = 1u << 17,
    kNoBackup = 1u << 18,
    kOutput = 1u << 19,
    kFrom = 1u << 20,
};

// Ties an option's bit to its spelling. The name with its dashes is also the key in Values and in
// the parser's slots, so a lookup such as values.find("--jobs") must spell it the same way.
struct OptionRow {
    OptionBit bit;
    std::string_view name;
    // False for a flag, which is stored as an empty string when given; refuseEmpty must not take
    // that for a missing value.
    bool takesValue;
};

// clang-format off
constexpr OptionRow kOptionRows[] = {
    {kInterface, "--interface", true},  {kPort, "--port", true},        {kLocalPort, "--local-port", true},
    {kWaitMs, "--wait-ms", true},       {kRepeat, "--repeat", true},    {kCsv, "--csv", false},
    {kHost, "--host", true},            {kNoVerify, "--no-verify", false}, {kYes, "--yes", false},
    {kSubnet, "--subnet", true},        {kDryRun, "--dry-run", false},  {kRetries, "--retries", true},
    {kMac, "--mac", true},              {kReport, "--report", true},    {kJsonLines, "--json-lines", false},
    {kJobs, "--jobs", true},            {kQuiet, "--quiet", false},     {kWatch, "--watch", false},
    {kNoBackup, "--no-backup", false},  {kOutput, "--output", true},    {kFrom, "--from", true},
};
// clang-format on

// An option as given: its value, or "" for a flag.
using Values = std::map<std::string, std::string, std::less<>>;

struct CommandRow;
// The command's own rules for its words and options, once the common ones are read.
using Finish = void (*)(const CommandRow&, const std::vector<std::string>&, const Values&, Invocation&);

// One command: what it takes, what its help says and how its words are read. The parser and the
// help pick up a new row by themselves, but kCommandNames is a separate text and needs the name
// added by hand.
struct CommandRow {
    std::string_view name;
    Action action;
    unsigned options;  // OptionBit, besides --verbose, --json and --help
    std::string_view synopsis;
    std::string_view description;  // for its --help
    // Called last by parse, after readCommonOptions, so the shared values are already checked when
    // it applies its own rules.
    Finish finish;
};

// Walks kOptionRows, so the order is that table's. Every name can be followed by a comma because
// the three global options come after it: a command with kPort alone gives "--port, --verbose,
// --json, --help".
std::string optionList(const CommandRow& entry) {
    std::string out;
    for (const OptionRow& option : kOptionRows)
        if (entry.options & option.bit) out += std::string(option.name) + ", ";
    return out + "--verbose, --json, --help";
}

std::string settingNames(bool writableOnly) {
    std::vector<std::string> names;
    for (const SettingInfo& setting : kSettings)
        if (!writableOnly || setting.write) names.emplace_back(setting.name);
    return joinList(names, ", ");
}

// Resolves the first word to a setting, for get and set alike. The refusals go from no word, to an
// unknown name, to a setting that cannot be written; with writable, only writable settings are
// offered. The reference is to the entry findSetting returned, and Invocation::setting keeps its
// address.
const SettingInfo& settingArgument(std::string_view command, const std::vector<std::string>& positionals,
                                   bool writable) {
    if (positionals.empty())
        refuse(command, std::string("missing the setting to ") + (writable ? "write" : "read"),
               settingNames(writable));
    const SettingInfo* setting = findSetting(positionals[0]);
    if (!setting) refuse(command, "unknown setting '" + positionals[0] + "'", settingNames(writable));
    if (writable && !setting->write)
        refuse(std::string(command) + " " + positionals[0], "is read-only", settingNames(true));
    return *setting;
}

// A row has either single, or both on and off; parseMode dereferences them on that assumption.
struct ModeRow {
    std::string_view name;
    std::optional<Command> on, off, single;
};

// Picks the device command for a mode and the name it is reported under. The words roof and on
// select EnterRoofAccessMode and the name "mode roof on"; card-register stands alone and selects
// its single command.
void parseMode(const std::vector<std::string>& positionals, Invocation& inv) {
    constexpr std::string_view kModes = "card-software on|off, card-register, roof on|off";
    static const std::vector<ModeRow> modes{
        {"card-software", Command::EnterCardToSoftwareMode, Command::ExitCardToSoftwareMode, std::nullopt},
        {"card-register", std::nullopt, std::nullopt, Command::EnterManagementCardRegistering},
        {"roof", Command::EnterRoofAccessMode, Command::ExitRoofAccessMode, std::nullopt},
    };
    if (positionals.empty()) refuse("mode", "no mode named", kModes);
    const auto it =
        std::find_if(modes.begin(), modes.end(), [&](const ModeRow& m) { return m.name == positionals[0]; });
    if (it == modes.end()) refuse("mode", "unknown mode '" + positionals[0] + "'", kModes);
    const std::string label = "mode " + positionals[0];
    if (it->single) {
        if (positionals.size() != 1) refuse(label, "takes no value, got '" + positionals[1] + "'", kModes);
        inv.sendCommand = *it->single;
        inv.sendNote = "swipe the management card within 8 s";
    } else {
        if (positionals.size() != 2 || (positionals[1] != "on" && positionals[1] != "off"))
            refuse(
                label,
                positionals.size() < 2 ? "needs on or off" : "'" + positionals.back() + "' is not on or off",
                "on, off");
        // The check above lets only on and off through, so whatever is not on means off.
        inv.sendCommand = positionals[1] == "on" ? *it->on : *it->off;
    }
    // Two words here mean an on/off mode, since a single-command mode with a second word was
    // refused above.
    inv.sendName = label + (positionals.size() == 2 ? " " + positionals[1] : "");
}

// The upper bound of 65535 makes the narrowing to 16 bits lossless. The caller sets the lower
// bound: 1 for the device's port, 0 for the local one.
std::uint16_t portValue(std::string_view option, const std::string& text, std::int64_t minimum) {
    return static_cast<std::uint16_t>(parseInteger(option, text, minimum, 65535));
}

// For commands that take no words. Leftovers that begin with two dashes do not get this far, since
// parse has refused them as unknown options.
void noWords(const CommandRow& command, const std::vector<std::string>& words) {
    if (!words.empty()) refuse(command.name, "unexpected argument '" + words[0] + "'", optionList(command));
}

void finishDiscover(const CommandRow& command, const std::vector<std::string>& words, const Values&,
                    Invocation&) {
    noWords(command, words);
}

void finishGet(const CommandRow&, const std::vector<std::string>& words, const Values&, Invocation& inv) {
    // The setting is resolved before the words are counted, so an unknown setting followed by a
    // stray word is reported as the unknown setting.
    inv.setting = &settingArgument("get", words, false);
    if (words.size() > 1) refuse("get " + words[0], "unexpected argument '" + words[1] + "'", "get SETTING");
}

// Joins the words after the setting's name with single blanks, so that a value typed as the two
// shell words a and b reaches parseSettingWrite as "a b". The caller need not quote a value that
// has several parts.
void finishSet(const CommandRow&, const std::vector<std::string>& words, const Values& values,
               Invocation& inv) {
    inv.setting = &settingArgument("set", words, true);
    std::string joined;
    for (std::size_t i = 1; i < words.size(); ++i) joined += (i > 1 ? " " : "") + words[i];
    // Empty words were refused in parse, so an empty text means that no word followed the setting.
    if (joined.empty()) refuse(inv.setting->name, "no value given", inv.setting->accepted);
    inv.write = parseSettingWrite(*inv.setting, inv.setting->name, joined);
    inv.verify = !values.contains("--no-verify");
}

void finishMode(const CommandRow&, const std::vector<std::string>& words, const Values&, Invocation& inv) {
    parseMode(words, inv);
}

// These cannot be undone, so they never run without being asked for twice.
void requireYes(const CommandRow& command, const Values& values) {
    if (!values.contains("--yes"))
        refuse(command.name, "refused without --yes (it cannot be undone)", "add --yes to confirm");
}

// Shared by factory-default and delete-management-cards. Any name other than factory-default
// selects the deletion, so a further command must not use this function without a case of its own.
void finishReset(const CommandRow& command, const std::vector<std::string>& words, const Values& values,
                 Invocation& inv) {
    noWords(command, words);
    inv.sendName = std::string(command.name);
    inv.sendCommand =
        command.name == "factory-default" ? Command::FactoryDefault : Command::DeleteAllManagementCards;
    requireYes(command, values);
}

// Needs both --subnet and --yes, and checks --subnet first. Zero is a valid subnet address, so a
// missing option is refused and not read as 0.
void finishNetworkReset(const CommandRow& command, const std::vector<std::string>& words,
                        const Values& values, Invocation& inv) {
    noWords(command, words);
    inv.sendName = std::string(command.name);
    inv.sendCommand = Command::NetworkFactoryDefault;
    const auto subnet = values.find("--subnet");
    if (subnet == values.end()) refuse("--subnet", "missing", "the device's subnet address, 0 to 65535");
    inv.subnet = static_cast<std::uint16_t>(parseInteger("--subnet", subnet->second, 0, 65535));
    requireYes(command, values);
}

void finishApply(const CommandRow&, const std::vector<std::string>& words, const Values& values,
                 Invocation& inv) {
    if (words.size() != 1)
        refuse("apply", words.empty() ? "no plan file given" : "more than one plan file given",
               "apply PLAN.csv");
    inv.planPath = words[0];
    inv.dryRun = values.contains("--dry-run");
    inv.watch = values.contains("--watch");
    inv.quiet = values.contains("--quiet");
    if (inv.watch && inv.dryRun) refuse("--watch", "cannot be combined with --dry-run", "one of them");
    if (const auto jobs = values.find("--jobs"); jobs != values.end())
        inv.jobs = static_cast<int>(parseInteger("--jobs", jobs->second, 1, 256));
    inv.noBackup = values.contains("--no-backup");
}

void finishBackup(const CommandRow&, const std::vector<std::string>& words, const Values& values,
                  Invocation& inv) {
    if (!words.empty()) refuse("backup", "takes no words, got '" + words[0] + "'", "backup [--output FILE]");
    if (const auto output = values.find("--output"); output != values.end()) inv.outputPath = output->second;
}

void finishReplace(const CommandRow&, const std::vector<std::string>& words, const Values& values,
                   Invocation& inv) {
    if (words.size() != 2)
        refuse("replace", words.size() < 2 ? "needs the old and the new device's MAC" : "takes two MACs",
               "replace OLD_MAC NEW_MAC --from BACKUP.csv");
    inv.replacedMac = parseMac("replace OLD_MAC", words[0]);
    inv.replacementMac = parseMac("replace NEW_MAC", words[1]);
    if (inv.replacementMac == inv.replacedMac)
        refuse("replace NEW_MAC", "is OLD_MAC", "the new device's own MAC");
    const auto from = values.find("--from");
    if (from == values.end()) refuse("--from", "missing", "the backup CSV that holds OLD_MAC's row");
    inv.planPath = from->second;
}

// kHost does more than allow --host: readCommonOptions takes the bit to mean that the command must
// be given one. discover and apply, which look for their devices, leave it out.
constexpr unsigned kUnicast = kHost | kPort | kLocalPort | kWaitMs | kRetries;
// The rows that use kUnicast add this pair as well; readCommonOptions holds the rules on which of
// the two may be given without the other.
constexpr unsigned kByMac = kMac | kInterface;

// clang-format off
const CommandRow kCommandRows[] = {
    {"discover", Action::Discover, kInterface | kPort | kLocalPort | kWaitMs | kRepeat | kCsv,
     "discover [--interface NAME] [--port 8602] [--local-port 0] [--wait-ms 4000] [--repeat 3] [--json|--csv]",
     "Broadcasts ReadNetworkSetting on every IPv4 interface that is up and can broadcast (or the one\n"
     "named), to its subnet's broadcast address and to 255.255.255.255, --repeat times within the\n"
     "wait, and lists every device that answers, one per line, merged by MAC and sorted by MAC: all\n"
     "of them where many share one IP, as a new building's do on the factory IP (SHARED, shared_ip:\n"
     "how many devices answered with that IP). Flags two devices with the same IP, a MAC that\n"
     "answered with two records and a device whose IP is outside the subnet of the interface it\n"
     "answered on. A source that keeps answering with new MACs is listed up to 65536 of them and\n"
     "reported. --csv quotes as RFC 4180 says; the cards of a device share one field, separated by\n"
     "commas. Exit status 3 when nothing answers.\n",
     finishDiscover},
    {"get", Action::Get, kUnicast | kByMac,
     "get SETTING --host ADDR [--mac MAC --interface NAME] [--port 8602] [--local-port 0] [--wait-ms 4000] "
     "[--retries 2]",
     "Reads one setting from the device at --host and prints it. With --mac and --interface the\n"
     "request goes to that MAC on that card only (see BY MAC below).\n", finishGet},
    {"set", Action::Set, kUnicast | kNoVerify | kByMac,
     "set SETTING VALUE... --host ADDR [--mac MAC [--interface NAME]] [--port 8602] [--local-port 0] [--wait-ms 4000] "
     "[--retries 2] [--no-verify]",
     "Reads the network record of the device at --host (with --mac, it must carry that MAC), writes\n"
     "one setting, reads it back and says whether the device holds it (--no-verify skips the\n"
     "read-back). The keys of set network not given keep their values. With --interface too, every\n"
     "request goes to that MAC on that card only (see BY MAC below). Without --mac a broadcast read\n"
     "on the card whose subnet holds --host looks first (up to 1 s): when more than one MAC answers\n"
     "for that IP nothing is written, and the MACs are named for --mac.\n", finishSet},
    {"mode", Action::Send, kUnicast | kByMac,
     "mode card-software on|off | card-register | roof on|off --host ADDR [--mac MAC [--interface NAME]] "
     "[--port ...]",
     "Switches a working mode: card to management software on or off, management card\n"
     "registering (swipe the management card within 8 s), roof access control on or off.\n"
     "The device's network record is read first; --mac names the MAC it must carry, and with\n"
     "--interface every request goes to that MAC on that card only (see BY MAC below). Without\n"
     "--mac, more than one MAC answering for --host stops it, as with set.\n", finishMode},
    {"delete-management-cards", Action::Send, kUnicast | kByMac | kYes,
     "delete-management-cards --yes --host ADDR [--mac MAC] [--port ...]",
     "Deletes every management card of the device. Needs --yes.\n", finishReset},
    {"factory-default", Action::Send, kUnicast | kByMac | kYes,
     "factory-default --yes --host ADDR [--mac MAC] [--port ...]",
     "Resets the device to its factory settings. Needs --yes.\n", finishReset},
    {"network-factory-default", Action::Send, kUnicast | kByMac | kYes | kSubnet,
     "network-factory-default --subnet N --yes --host ADDR [--mac MAC] [--port ...]",
     "Resets the network settings of the device whose subnet address is --subnet. Needs --yes.\n",
     finishNetworkReset},
    {"apply", Action::Apply,
     kInterface | kPort | kLocalPort | kWaitMs | kRepeat | kRetries | kDryRun | kReport | kJsonLines | kJobs |
         kQuiet | kWatch | kNoBackup,
     "apply PLAN.csv [--dry-run] [--watch] [--jobs 128] [--quiet] [--interface NAME] [--port 8602] "
     "[--local-port 0] [--wait-ms 4000] [--repeat 3] [--retries 2] [--report FILE] [--json-lines] [--no-backup]",
     "Commissions the devices of a CSV plan: a header row, then one row per device keyed by MAC\n"
     "(columns: mac, and any of ip, mask, gateway, port, server_ip, server_port, subnet, address,\n"
     "system_type, module_address, unlock_time, delay_time; an empty cell leaves a value alone).\n"
     "Discovers the devices, checks each row's device by its MAC, writes the row and verifies it,\n"
     "the network record last, and ends on a read of the network record at the device's final\n"
     "address, which must carry the row's MAC. Each row ends with one outcome, printed as it ends:\n"
     "  done           written and read back equal\n"
     "  not-attempted  nothing written: not found, shared IP, MAC conflict, other subnet,\n"
     "                 identity check failed, interrupted\n"
     "  device-error   the device answered with an error status\n"
     "  mismatch       read back differs, or the final read names another MAC\n"
     "  unknown        a write got no answer: it may have applied\n"
     "  partial        some settings done, then the run stopped\n"
     "Rows run --jobs at a time (default 128; 1 with --local-port, which is one socket), never two\n"
     "on one device: rows naming one MAC, or one IP where sent by IP, run one after another; rows\n"
     "sent by MAC to devices sharing an IP run side by side, those through a pinned neighbour\n"
     "entry one after another (a card has one entry per IP). Lines come as rows end;\n"
     "when that was not plan order the rows are listed again in plan order at the end. Progress\n"
     "goes to stderr (one updating line on a terminal, a line every 5 s otherwise); --quiet\n"
     "turns it off.\n"
     "THE FACTORY IP: a new building's devices all answer on one IP (192.168.14.3), each with its\n"
     "own MAC. Discovery lists every one; where the card can send raw frames every exchange of every\n"
     "row goes by MAC (BY MAC below), to the Ethernet address the device's replies came from: the\n"
     "identity read, each write, each read-back; the network write moves the device to its own IP,\n"
     "where its record is read back by MAC and must carry the row's MAC. A device that comes up on\n"
     "the IP later and takes the PC's neighbour entry for it gets none of those frames. Without raw\n"
     "frames but allowed to change the neighbour table (CAP_NET_ADMIN on Linux, administrator rights\n"
     "on Windows), each row pins the card's entry for its IP (and its new IP) to its MAC for its\n"
     "exchanges and goes by IP: one device of a shared IP at a time, each verified by its MAC as by\n"
     "raw frames, the entries put back as they were when the row ends (also when it fails or the run\n"
     "is interrupted); its outcome says \"by MAC on CARD (neighbour entry pinned)\". With neither,\n"
     "nothing is written to an IP that two or more devices share: such rows stay not-attempted and\n"
     "say what to grant; the others go by IP. A plan whose new IPs clash (two\n"
     "rows giving one IP, or an IP that a device keeps which is not moved by the plan) is refused\n"
     "before anything is written, every clash named (exit 2); --dry-run shows them as warnings.\n"
     "--watch discovers again and again (every --wait-ms) and runs each row as soon as its device\n"
     "answers and can be reached safely, until every row has ended or SIGINT. A row that wrote\n"
     "nothing for a passing reason (no answer to its identity read, a second device on its IP, a\n"
     "socket error) waits for a later round; a shared IP without the capability, or a MAC\n"
     "conflict seen in two rounds, ends it.\n"
     "Each row runs on the card its device answered on: its socket is bound to the card's address\n"
     "in the device's subnet and kept on that card, and its frames by MAC leave by that card.\n"
     "--report FILE appends the rows to FILE as they end; --json-lines prints one JSON object per\n"
     "row; --json writes its one document as it goes (the rows in the order they end). SIGINT,\n"
     "SIGTERM or SIGHUP (on Windows Ctrl+C, Ctrl+Break; closing the console, logoff and shutdown\n"
     "count as a second one) finishes the exchanges in flight and reports every row; a second one\n"
     "(Ctrl-C again) abandons them at once: a row whose write had left ends unknown, one still\n"
     "at its identity read not-attempted. --dry-run prints the frames instead of sending them.\n"
     "BEFORE-FILE: before a row's first write, the settings it changes are read from its device and\n"
     "appended to PLAN.before-YYYYmmdd-HHMMSS.csv beside the plan (made at the first such row): a\n"
     "plan that undoes the run when applied. A row whose device does not give them is not written.\n"
     "--no-backup skips it. Lines starting with '#' in a plan are comments.\n"
     "Exit status 0 when every row is done, 1 otherwise, 2 for a refused plan, 4 when the output\n"
     "cannot be written (a full disk, a reader that went away), 129/130/143 when interrupted.\n",
     finishApply},
    {"backup", Action::Backup, kInterface | kPort | kLocalPort | kWaitMs | kRepeat | kRetries | kOutput,
     "backup [--interface NAME] [--output FILE] [--port 8602] [--local-port 0] [--wait-ms 4000] [--repeat 3] "
     "[--retries 2]",
     "Discovers the devices as apply does and reads from each every setting that can also be written:\n"
     "the network record (ip, mask, gateway, port, server_ip, server_port, subnet), address,\n"
     "system_type, module_address, unlock_time and delay_time. Writes them as a plan keyed by MAC\n"
     "(to --output FILE, or standard output): applying it restores them. A setting a device does not\n"
     "give is left blank in its row, and a comment line after the row ('# MAC: not read: ...') says\n"
     "why. Requests go by MAC where the card can send raw frames, as in apply; a device sharing its\n"
     "IP without that capability gets only its network record. Exit status 0 when every setting of\n"
     "every device was read, 1 when some were not, 3 when no device answered.\n",
     finishBackup},
    {"replace", Action::Replace,
     kInterface | kPort | kLocalPort | kWaitMs | kRepeat | kRetries | kFrom | kReport | kJsonLines,
     "replace OLD_MAC NEW_MAC --from BACKUP.csv [--interface NAME] [--port 8602] [--wait-ms 4000] "
     "[--repeat 3] [--retries 2] [--report FILE] [--json-lines]",
     "Puts a failed device's settings onto its replacement: takes OLD_MAC's row from the backup (or\n"
     "any plan), keys it to NEW_MAC, and applies it as apply does, by MAC where the card allows it,\n"
     "each value read back. NEW_MAC must be found on the network (a new device is normally on the\n"
     "factory IP). Refused, nothing written, while OLD_MAC still answers: two devices would then\n"
     "hold one IP. Exit status as apply's.\n",
     finishReplace},
};
// clang-format on

constexpr std::string_view kCommandNames =
    "discover, get, set, mode, delete-management-cards, factory-default, network-factory-default, apply, "
    "backup, "
    "replace";

// Matches the whole name only. The pointer refers to the static table and stays valid; null makes
// helpText print the general help.
const CommandRow* findCommand(std::string_view name) {
    for (const CommandRow& entry : kCommandRows)
        if (entry.name == name) return &entry;
    return nullptr;
}

// The options every unicast or broadcast command shares, range-checked.
void readCommonOptions(const CommandRow& command, const Values& values, Invocation& inv) {
    // Null means the option was not given, and the field in inv then keeps its default.
    const auto value = [&](std::string_view option) -> const std::string* {
        const auto it = values.find(option);
        return it == values.end() ? nullptr : &it->second;
    };
    if (const auto* v = value("--port")) inv.port = portValue("--port", *v, 1);
    if (const auto* v = value("--local-port")) inv.localPort = portValue("--local-port", *v, 0);
    // From 1 ms to 600000 ms, which is ten minutes; a wait of 0 is refused.
    if (const auto* v = value("--wait-ms"))
        inv.wait = std::chrono::milliseconds(parseInteger("--wait-ms", *v, 1, 600000));
    if (const auto* v = value("--repeat"))
        inv.repeat = static_cast<int>(parseInteger("--repeat", *v, 1, 100));
    // Counts the sends after the first, as Channel::exchange does, so 0 is allowed and still sends
    // once.
    if (const auto* v = value("--retries"))
        inv.retries = static_cast<int>(parseInteger("--retries", *v, 0, 10));
    if (const auto* v = value("--mac")) inv.mac = parseMac("--mac", *v);
    if (const auto* v = value("--interface")) inv.interfaceName = *v;
    if (const auto* v = value("--report")) inv.reportPath = *v;
    inv.jsonLines = values.contains("--json-lines");
    // inv.json is known by now because Reader::read sets it: --json belongs to the program and is
    // not among the command's values.
    if (inv.jsonLines && inv.json)
        refuse("--json-lines", "cannot be combined with --json", "one of --json, --json-lines");
    inv.csv = values.contains("--csv");
    if (inv.csv && inv.json) refuse("--csv", "cannot be combined with --json", "one of --json, --csv");
    // discover and apply stop here. For them --interface narrows the cards and needs no --mac, so
    // the rules below must stay behind this return.
    if (!(command.options & kHost)) return;
    if (!inv.interfaceName.empty() && !inv.mac)
        refuse("--interface", "needs --mac here: it names the card to send to that MAC on", "--mac MAC");
    // The commands that write accept --mac alone, as a check on the network record they read
    // first. get uses the MAC only to address its request, and for that it needs the card too.
    if (command.action == Action::Get && inv.mac && inv.interfaceName.empty())
        refuse("--mac", "needs --interface with get: it names the card to send to that MAC on",
               "--interface NAME");
    const auto* host = value("--host");
    if (!host) refuse("--host", "missing", "the device's IPv4 address, e.g. --host 192.168.14.3");
    inv.host = parseIpv4("--host", *host);
    // A multicast or broadcast address, or 0.0.0.0, would reach every device or none.
    const bool multicast = (inv.host >> 28) == 0xE;
    if (inv.host == 0 || inv.host == 0xFFFFFFFF || multicast)
        refuse("--host", *host + " is not a device's address", "a unicast IPv4 address");
}

// What the command line says, as CLI11 reads it: the command, its options and its words.
struct Parsed {
    // Null when no command was named, otherwise a row of the static table.
    const CommandRow* command = nullptr;
    // Of use only when command is set: the options that were not given are removed only once the
    // command is found.
    Values values;
    // Whatever the parser did not recognise, unknown options included; parse picks out those that
    // begin with two dashes.
    std::vector<std::string> words;
    bool help = false;
    bool version = false;
};

// The option a CLI11 message names ("--host: ..." or "... to --host, got 0").
std::string optionNamed(const std::string& message) {
    // Cuts from the first two dashes up to a colon, comma or blank, so "... to --host, got 0"
    // gives "--host". When the name ends the text, the computed length runs past the end and
    // substr stops there.
    const auto at = message.find("--");
    if (at == std::string::npos) return "option";
    return message.substr(at, message.find_first_of(":, ", at) - at);
}

// An empty argument (a shell variable that was not set) never stands for a value: taken as one it
// would name no plan file, no setting or no interface, and the command would run on it.
void refuseEmpty(const CommandRow& command, const Parsed& parsed) {
    // Only options that take a value count, because a flag that was given is stored as an empty
    // string too. Of two empty options, the one that comes first in kOptionRows is named.
    for (const OptionRow& option : kOptionRows) {
        const auto value = parsed.values.find(option.name);
        if (option.takesValue && value != parsed.values.end() && value->second.empty())
            refuse(option.name, "is empty", "a value after " + std::string(option.name));
    }
    if (std::find(parsed.words.begin(), parsed.words.end(), "") == parsed.words.end()) return;
    refuse(command.name,
           command.action == Action::Apply ? "the plan file's name is empty" : "an argument is empty",
           command.synopsis);
}

}  // namespace

// CLI11's parser of the option tables, built once: building it costs more than a parse. Every
// command binds each option's value to the same slot; a parse empties them first.
struct InvocationParser::Reader {
    // Registers the global flags on the program and the table's options on one subcommand per
    // command. CLI11 keeps references to the members bound here, so a Reader must stay at its
    // address once built; InvocationParser holds it by pointer.
    Reader() {
        // Removes CLI11's built-in help, which would end the parse with an exception, so that
        // --help can be an ordinary flag below. This has to come before the subcommands are added,
        // because they inherit the help flag from the program.
        app.set_help_flag();
        // Unknown words are collected and not refused, which lets parse word the error and list
        // what the command accepts.
        app.allow_extras();
        app.add_flag("--verbose", verbose);
        app.add_flag("--json", json);
        app.add_flag("-h,--help", help);
        app.add_flag("--version", version);
        for (const CommandRow& command : kCommandRows) {
            CLI::App* sub = app.add_subcommand(std::string(command.name));
            // With fallthrough, an option the subcommand does not know is offered to the program,
            // so --json and --verbose work after the command as well as before it.
            sub->allow_extras()->fallthrough();
            for (const OptionRow& option : kOptionRows) {
                if (!(command.options & option.bit)) continue;
                const std::string name(option.name);
                // Indexing creates the slot when a name is first seen and finds the same one for
                // later commands. std::map does not move its elements, so the references CLI11
                // holds survive further insertions. expected(1) makes an option without its value
                // a parse error.
                if (option.takesValue)
                    sub->add_option(name, bound[name])->expected(1);
                else
                    sub->add_flag(name, flags[name]);
            }
            subcommands.emplace_back(&command, sub);
        }
    }

    // Parses one command line and sets verbose and json in inv. It wipes what the last call left
    // before it starts, since CLI11 writes only the slots of the options it meets: a --yes from
    // one line would otherwise still be set for the next.
    Parsed read(const std::vector<std::string>& args, Invocation& inv) {
        verbose = json = help = version = false;
        for (auto& [name, set] : flags) set = false;
        for (auto& [name, value] : bound) value.clear();
        app.clear();
        // This overload of CLI11's parse takes the arguments back to front and pops them off the
        // end, so "get X" is passed as X, get.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        // ArgumentMismatch derives from ParseError, so it must be caught first to get its plainer
        // message. For the other errors CLI11's own text is passed on, under the option it names.
        try {
            app.parse(reversed);
        } catch (const CLI::ArgumentMismatch& e) {
            refuse(optionNamed(e.what()), "needs a value", "");
        } catch (const CLI::ParseError& e) {
            refuse(optionNamed(e.what()), e.what(), "");
        }
        inv.verbose = verbose;
        inv.json = json;
        // Starts with a copy of every value slot, given or not. The loop below finds the command,
        // adds the flags that were set and trims the values.
        Parsed parsed{nullptr, bound, {}, help, version};
        for (const auto& entry : subcommands) {
            const CLI::App* sub = entry.second;
            if (!sub->parsed()) continue;
            parsed.command = entry.first;
            // The flag slots are shared by the commands, but all were cleared before the parse, so
            // one that is set now was given on this line.
            for (const auto& [name, set] : flags)
                if (set) parsed.values[name] = "";
            for (const auto& extra : sub->remaining()) parsed.words.push_back(extra);
            // Only the options given stay; the others were bound for every command.
            std::erase_if(parsed.values, [sub](const auto& value) {
                // An option given with an empty text has a count of 1 and stays, so that
                // refuseEmpty can name it. One not given has a count of 0 and goes: with only
                // --host on the line, the empty --port slot is dropped and the default port
                // stands. Null means the command has no such option.
                const CLI::Option* option = sub->get_option_no_throw(value.first);
                return !option || option->count() == 0;
            });
        }
        // Adds the words the program itself collected, behind the command's own. The false leaves
        // out the subcommands' leftovers, which would otherwise be added twice.
        for (const auto& extra : app.remaining(false)) parsed.words.push_back(extra);
        return parsed;
    }

    // Owns the subcommands, and writes into the flags and maps below during a parse.
    CLI::App app;
    bool verbose = false, json = false, help = false, version = false;
    std::map<std::string, bool, std::less<>> flags;
    Values bound;
    // Pairs each table row with the subcommand made from it, so that read can go from the one that
    // was parsed back to its row. The App pointers belong to app.
    std::vector<std::pair<const CommandRow*, CLI::App*>> subcommands;
};

InvocationParser::InvocationParser() : reader_(std::make_unique<Reader>()) {}
// Defaulted after Reader's definition, because unique_ptr can delete it only where the type is
// complete.
InvocationParser::~InvocationParser() = default;

// Builds a whole parser for a single use. Code that reads many command lines does better to keep
// one InvocationParser and call its parse.
Invocation parseInvocation(const std::vector<std::string>& args) {
    return InvocationParser().parse(args);
}

// Goes from the general cases to the command's own rules. Help is settled before the arguments are
// checked, so "get --help" works without a setting and without --host.
Invocation InvocationParser::parse(const std::vector<std::string>& args) {
    Invocation inv;
    // Handled before CLI11 sees the line, as help is not one of its subcommands. "help get" sets
    // the topic get; help alone sets an empty topic, which names no command and so leads to the
    // general help.
    if (!args.empty() && args[0] == "help") {
        inv.helpTopic = args.size() > 1 ? args[1] : "";
        return inv;
    }
    Parsed parsed = reader_->read(args, inv);
    // Counts only without a command; next to one, --version has no effect and the command goes on.
    if (parsed.version && !parsed.command) {
        inv.action = Action::Version;
        return inv;
    }
    // Tested before --help, so that a mistyped command followed by --help is refused and not
    // answered with the general help.
    if (!parsed.command && !parsed.words.empty()) {
        const std::string& first = parsed.words[0];
        // rfind from position 0 can match only at the start, which makes this a starts-with test.
        if (first.rfind("--", 0) == 0)
            refuse(first, "unknown option before the command", "--verbose, --json, --help, --version");
        refuse("command", "unknown command '" + first + "'", kCommandNames);
    }
    if (parsed.help || !parsed.command) {
        // An empty command line is a usage error, not a request for help.
        if (!parsed.command && !parsed.help)
            refuse("command", "missing", std::string(kCommandNames) + " (or --help)");
        inv.helpTopic = parsed.command ? std::string(parsed.command->name) : "";
        return inv;
    }
    const CommandRow& command = *parsed.command;
    // Runs before the values are read, so that an empty one is reported as empty and does not
    // reach the number and address parsers.
    refuseEmpty(command, parsed);
    // An option this command does not take has ended up among the words. Only the part before the
    // equals sign is named, so "--watch=1" is reported as "--watch".
    for (const std::string& word : parsed.words)
        if (word.rfind("--", 0) == 0)
            refuse(command.name, "unknown option " + word.substr(0, word.find('=')), optionList(command));
    inv.action = command.action;
    // The shared options come before the command's own rules: with both a bad --host and an
    // unknown setting, the host is what gets reported.
    readCommonOptions(command, parsed.values, inv);
    command.finish(command, parsed.words, parsed.values, inv);
    return inv;
}

std::string helpText(const std::string& topic) {
    const CommandRow* command = findCommand(topic);
    if (!command) {
        std::string out =
            "usage: accesscfg-cli [--verbose] [--json] COMMAND [OPTIONS]\n"
            "Finds and configures the access-control devices (outdoor panel, wall station, small door)\n"
            "on the local network over UDP.\n\ncommands:\n";
        for (const CommandRow& entry : kCommandRows) out += "  " + std::string(entry.synopsis) + "\n";
        out +=
            "\nsettings for get: " + settingNames(false) + "\nsettings for set: " + settingNames(true) +
            "\n\n--verbose prints every frame sent and received on stderr; --json prints machine-readable\n"
            "output. 'accesscfg-cli COMMAND --help' describes a command; --version prints the version.\n"
            "A reply counts only when it answers the request (address, port, code, address bytes, length);\n"
            "a request without an answer is sent again --retries times (default 2). Before any write the\n"
            "device's network record is read: --mac names the MAC it must carry.\n"
            "BY MAC: with --mac and --interface (and in apply, for every row where the card allows it)\n"
            "each request goes to the device's MAC on that card, its IPv4 and UDP headers built by the\n"
            "tool, so only that device hears it whatever the PC's neighbour table says of its IP; the\n"
            "reply comes back as usual. " +
            std::string(kByMacHelp) +
            "outcomes of a device: done (written and read back equal), not-attempted (nothing\n"
            "written), device-error, mismatch, unknown (a write got no answer: it may have applied),\n"
            "partial (some settings done).\n"
            "exit status: 0 done, 1 the device answered with an error, another MAC or a second\n"
            "device refused the write, a verification failed or a row was not done, 2 usage, 3 no\n"
            "answer (to the identity read or to the write), 4 network or output error (a full disk,\n"
            "a closed pipe), 128 + the signal when SIGHUP (129), SIGINT (130) or SIGTERM (143) stopped\n"
            "the run after the exchanges in flight; a second signal abandons them at once.\n";
        return out;
    }
    std::string out =
        "usage: accesscfg-cli " + std::string(command->synopsis) + "\n" + std::string(command->description);
    if (command->action == Action::Get) {
        out += "settings:\n";
        for (const SettingInfo& s : kSettings) out += "  " + std::string(s.name) + "\n";
    }
    if (command->action == Action::Set) {
        out += "settings and their values:\n";
        for (const SettingInfo& s : kSettings)
            if (s.write) out += "  " + std::string(s.name) + "  " + std::string(s.accepted) + "\n";
    }
    return out + "options: " + optionList(*command) + "\n";
}

}  // namespace accesscfg::cli
