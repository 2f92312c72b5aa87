#pragma once

#include <string>
#include <vector>

#include "device_discovery.h"
#include "net_interfaces.h"
#include "trace.h"
#include "values.h"

namespace accesscfg::commission {

using accesscfg::DiscoveredDevice;
using accesscfg::DiscoveryOptions;
using accesscfg::DiscoveryResult;
using accesscfg::flagDevices;
using accesscfg::FloodingSource;
using accesscfg::floodingText;
using accesscfg::NetInterface;
using accesscfg::Probe;
using accesscfg::RefusedReply;
using accesscfg::sameSubnet;
using accesscfg::systemInterfaces;

// The interfaces discovery uses: every one that is up and can broadcast, or only the one named.
// A named interface that does not exist or cannot broadcast is a usage error.
std::vector<NetInterface> selectInterfaces(const std::vector<NetInterface>& all, const std::string& name);

// The shared discovery, every frame it sends and receives on --verbose's trace.
DiscoveryResult discover(const std::vector<NetInterface>& interfaces, const DiscoveryOptions& options,
                         Tracer& tracer);

}  // namespace accesscfg::commission
