#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "settings.h"

namespace accesscfg::cli {

// The command line speaks the commissioning engine's names as its own.
using namespace accesscfg::commission;

enum ExitCode : int {
    kExitDone = 0,
    kExitDeviceError = 1,  // an error status, a failed verification, a plan row not done
    kExitUsage = 2,
    kExitNoAnswer = 3,
    kExitNetworkError = 4,  // also: the output cannot be written
};

enum class Action { Help, Version, Discover, Get, Set, Send, Apply, Backup, Replace };

// A parsed command line. Every value in it has been range-checked.
struct Invocation {
    Action action = Action::Help;
    std::string helpTopic;  // the command whose --help was asked, empty for the overview
    bool verbose = false;
    bool json = false;
    bool csv = false;
    bool jsonLines = false;  // apply: one JSON object per row as it ends
    std::string reportPath;  // apply: the rows' lines are appended here too
    int retries = 2;         // sends more of a request that gets no answer
    bool quiet = false;      // apply: no progress on stderr

    // discover and apply
    std::string interfaceName;
    int repeat = 3;

    // unicast commands
    std::uint32_t host = 0;
    std::uint16_t port = 8602;
    std::uint16_t localPort = 0;
    std::chrono::milliseconds wait{4000};

    // set, mode and the resets: the device must carry it; with interfaceName, every request goes
    // to this MAC on that card (get too)
    std::optional<MacAddress> mac;

    // get and set
    const SettingInfo* setting = nullptr;
    SettingWrite write{SettingId::Network, {}, {}};
    bool verify = true;

    // mode, delete-management-cards, factory-default, network-factory-default
    Command sendCommand = Command::ReadNetworkSetting;
    std::string sendName;  // as typed: "mode roof on"
    std::string sendNote;  // what the operator must do next, if anything
    std::uint16_t subnet = 0;

    // apply
    std::string planPath;
    bool dryRun = false;
    int jobs = kDefaultJobs;  // rows in flight at once, each on a device of its own
    bool watch = false;       // discover again and again until every row has ended
    bool noBackup = false;    // no before-file

    // backup: where the plan goes; empty for stdout
    std::string outputPath;
    // replace: the device whose row of the backup (planPath) goes to the replacement
    MacAddress replacedMac{};
    MacAddress replacementMac{};

    // A device that stopped answering holds its row's worker for (retries + 1) x wait, 12 s by
    // default; 128 workers keep fifty such devices in a thousand from holding up the others.
    // Each worker is one thread and one socket at a time, and each device still sees one request.
    static constexpr int kDefaultJobs = 128;
};

// Throws UsageError for anything that must not run.
Invocation parseInvocation(const std::vector<std::string>& args);

// The same for many command lines, as a fuzzer gives them: the parser of the option tables is
// built once, which costs more than a parse. One thread at a time.
class InvocationParser {
  public:
    InvocationParser();
    ~InvocationParser();
    InvocationParser(const InvocationParser&) = delete;
    InvocationParser& operator=(const InvocationParser&) = delete;

    Invocation parse(const std::vector<std::string>& args);

  private:
    struct Reader;
    std::unique_ptr<Reader> reader_;
};

// The --help text of a command, or the overview for an empty or unknown topic.
std::string helpText(const std::string& topic);

}  // namespace accesscfg::cli
