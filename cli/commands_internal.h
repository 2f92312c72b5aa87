#pragma once

#include <functional>
#include <optional>
#include <ostream>

#include "cli.h"
#include "discovery.h"
#include "exchange.h"
#include "json.h"
#include "options.h"
#include "outcome.h"
#include "settings.h"
#include "trace.h"

namespace accesscfg::cli {

// Writing to stdout or the report file failed: the run cannot tell anyone what it did.
class OutputError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The output of one run: text on out, or with --json one document on out at the end; messages
// for the operator on err.
struct Output {
    std::ostream& out;
    std::ostream& err;
    bool json;
    Json doc = Json::object();
    // The signal that asks the run to stop (SIGINT, SIGTERM), or 0.
    std::function<int()> interrupted = [] { return 0; };
    // Whether a second signal asks it to abandon the exchanges in flight.
    std::function<bool()> interruptedAgain = [] { return false; };
    // --json: the document went out as the run went (apply), not as `doc` at the end; while open,
    // its rows array still waits for its end.
    bool documentWritten = false;
    bool documentOpen = false;

    // Writes and flushes; throws OutputError when the stream cannot take it.
    void write(std::string_view text);
};

// What became of writing one setting (and reading it back).
struct WriteResult {
    // NotSent: nothing reached the device (a socket error, or its port is unreachable).
    // Unknown: the write or its read-back got no answer.
    enum class Kind { Done, NotSent, Unknown, DeviceError, Mismatch };
    Kind kind = Kind::Done;
    bool written = false;  // the device answered the write with status 1
    std::string detail;    // for the operator: what failed
    Payload held;          // what the read-back gave
};

// Sends the write (its payload already complete) to `device`, then, unless `verify` is false,
// reads the setting back from `readBack` and compares.
WriteResult writeSetting(Channel& channel, const SettingWrite& write, Ipv4Endpoint device, bool verify,
                         Ipv4Endpoint readBack);

// Writes the settings in order, each verified, and stops at the first that is not done or when
// `stop` says so between two settings. The outcome lists what was written, verified and not tried.
DeviceOutcome writeAll(Channel& channel, const std::vector<SettingWrite>& writes, Ipv4Endpoint device,
                       bool verify, const std::function<bool()>& stop);

// Reads the network record of the device at `device` before anything is written to it. With
// `expected`, a record carrying another MAC stops the writes. With `sharedMedium` (a unicast by
// IP, which any device holding the IP may take) it listens a moment longer for a second device.
// Gives the record, or the outcome that stops the writes.
struct Identity {
    std::optional<NetworkRecordBytes> record;
    DeviceOutcome refusal;
    bool silent = false;  // refused because the read got no answer (or the port was unreachable)
};
Identity checkIdentity(Channel& channel, Ipv4Endpoint device, const std::optional<MacAddress>& expected,
                       bool sharedMedium = true);

// Where a network record says the device lives after it is written: its IP, and its port if the
// write changes the port.
Ipv4Endpoint addressAfter(const SettingWrite& write, Ipv4Endpoint current);

// The discovery settings the command line gives (port, local port, wait, repeats).
DiscoveryOptions discoveryOptions(const Invocation& inv);

// The exit status of an interruption: 128 + the signal.
int interruptedStatus(int signal);

int runDiscover(const Invocation& inv, const Platform& platform, Tracer& tracer, Output& output);
int runApply(const Invocation& inv, const Platform& platform, Tracer& tracer, Output& output);

}  // namespace accesscfg::cli
