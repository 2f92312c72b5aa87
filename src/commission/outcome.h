#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "json.h"

namespace accesscfg::commission {

// What became of one device (a plan row, or the device of set, mode and the resets). Every row
// ends with exactly one of these:
//   done           every setting written and read back equal
//   not-attempted  no write was sent (not found, shared IP, MAC conflict, other subnet, identity
//                  check failed, interrupted, a socket error before the first write)
//   device-error   the device answered with a status other than 1
//   mismatch       a read-back differs from what was written
//   unknown        a write was sent and not answered, or not read back: it may have applied
//   partial        some settings done, then the run stopped (interrupted or a socket error)
enum class Outcome { Done, NotAttempted, DeviceError, Mismatch, Unknown, Partial };

std::string_view outcomeName(Outcome outcome);

struct DeviceOutcome {
    Outcome outcome = Outcome::NotAttempted;
    std::string reason;
    std::vector<std::string> written;   // settings the device answered OK to
    std::vector<std::string> verified;  // ... and read back equal
    std::vector<std::string> notTried;  // never sent
};

// "written: a, b; verified: a; not tried: c", leaving out the empty lists.
std::string settingLists(const DeviceOutcome& result);
// Adds "outcome", "reason" and the three lists to a JSON object.
void addOutcome(Json& object, const DeviceOutcome& result);

}  // namespace accesscfg::commission
