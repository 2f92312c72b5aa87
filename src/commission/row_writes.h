#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "exchange.h"
#include "outcome.h"
#include "settings.h"

namespace accesscfg::commission {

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

// Reads one setting's payload from `device`, or says why not ("no answer to ReadUnlockTime ...").
struct SettingRead {
    std::optional<Payload> payload;
    std::string problem;
};
SettingRead readSetting(Channel& channel, SettingId id, Ipv4Endpoint device);

// Where a network record says the device lives after it is written: its IP, and its port if the
// write changes the port.
Ipv4Endpoint addressAfter(const SettingWrite& write, Ipv4Endpoint current);

}  // namespace accesscfg::commission
