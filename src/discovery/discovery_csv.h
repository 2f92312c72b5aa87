#pragma once

#include <string>
#include <vector>

#include "device_discovery.h"

namespace accesscfg {

// The cards a device answered on, sorted (which one heard it first changes from run to run).
std::vector<std::string> cardsOf(const DiscoveredDevice& device);

// The list as CSV that serves as a plan template: the network keys a plan takes, then the card, the
// source, the flags and how many devices answered with its IP, which a plan reads as notes. Every device one
// row, sorted by MAC then IP; each further record of a MAC conflict a row of its own right below it. Cards a
// device answered on share one field, separated by commas; flags are separated by ';'.
std::string discoveryCsv(const DiscoveryResult& result);

}  // namespace accesscfg
