#pragma once

#include <vector>

#include "plan_run.h"

namespace accesscfg::commission {

// What a backup read of the devices found: each device's values as plan cells, in MAC order.
struct Backup {
    std::vector<HeldValues> devices;
    DiscoveryResult found;
};

// Discovers the devices on `cards` for the whole wait, then reads from each every setting that a
// plan can write: the network record (from the identity read), then the others one by one. A
// device is read the way a plan row would write it (by MAC where the card allows, by IP where it
// is alone on its IP); one that cannot be reached safely keeps only what the discovery gave.
Backup readBackup(const RunSettings& settings, const RunEnvironment& environment,
                  const std::vector<NetInterface>& cards, Tracer& tracer);

// The backup as a plan: the header, then each device's row and its comment lines.
std::string backupCsv(const Backup& backup);

}  // namespace accesscfg::commission
