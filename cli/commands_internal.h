#pragma once

#include <ostream>

#include "cli.h"
#include "discovery.h"
#include "exchange.h"
#include "json.h"
#include "options.h"
#include "settings.h"
#include "trace.h"

namespace accesscfg::cli {

// The output of one run: text on out, or with --json one document on out at the end; messages
// for the operator on err.
struct Output {
    std::ostream& out;
    std::ostream& err;
    bool json;
    Json doc;
};

// What became of writing one setting (and reading it back).
struct WriteResult {
    enum class Kind { Done, NoAnswer, DeviceError, VerifyFailed };
    Kind kind = Kind::Done;
    std::string detail;  // for the operator: what failed, or what the device now holds
    Payload held;        // what the read-back gave
};

// Sends the write (its payload already complete) to `device`, then, unless `verify` is false,
// reads the setting back from `readBack` and compares. A read-back that gets no answer counts as
// a failed verification: the device took the write but cannot be seen to hold it.
WriteResult writeSetting(Channel& channel, const SettingWrite& write, Ipv4Endpoint device, bool verify,
                         Ipv4Endpoint readBack);

// Where a network record says the device lives after it is written: its IP, and its port if the
// write changes the port.
Ipv4Endpoint addressAfter(const SettingWrite& write, Ipv4Endpoint current);

// The discovery settings the command line gives (port, local port, wait, repeats).
DiscoveryOptions discoveryOptions(const Invocation& inv);

int runDiscover(const Invocation& inv, const Platform& platform, Tracer& tracer, Output& output);
int runApply(const Invocation& inv, const Platform& platform, Tracer& tracer, Output& output);

}  // namespace accesscfg::cli
