#pragma once

// Four simulated devices behind two cards, in namespaces of their own (see device_site.h):
//
//   cli0 10.77.1.1/24 -- 02:00:00:00:01:00 on 10.77.1.10, 02:00:00:00:01:01 on 10.77.1.11
//   cli1 10.77.2.1/24 -- 02:00:00:00:02:00 on 10.77.2.10, and 02:00:00:00:02:01, which has been
//                        given 10.77.1.10: the IP of a device on cli0, outside cli1's subnet
//
// Build it inside netns::runIsolated; the MACs and the moved IP are set with accesscfg-cli.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli.h"
#include "device_site.h"

namespace accesscfg::testing {

struct TwoCardSite {
    std::vector<std::unique_ptr<DeviceSide>> sides;
};

inline void runCliOrFail(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = cli::runCli(args, out, err, {});
    ASSERT_EQ(status, 0) << out.str() << err.str();
}

inline TwoCardSite buildTwoCardSite() {
    TwoCardSite site;
    site.sides.push_back(std::make_unique<DeviceSide>(
        0, 2, std::vector<std::string>{"--bind", "10.77.1.10", "--devices", "2"}));
    site.sides.push_back(std::make_unique<DeviceSide>(
        1, 2, std::vector<std::string>{"--bind", "10.77.2.10", "--devices", "2"}));
    const std::vector<std::pair<std::string, std::string>> macs{{"10.77.1.10", "02:00:00:00:01:00"},
                                                                {"10.77.1.11", "02:00:00:00:01:01"},
                                                                {"10.77.2.10", "02:00:00:00:02:00"}};
    for (const auto& [host, mac] : macs)
        runCliOrFail({"set", "network", "mac=" + mac, "--host", host, "--wait-ms", "1000"});
    // Its read-back would go to the new IP, where another device answers: nothing to verify there.
    runCliOrFail({"set", "network", "mac=02:00:00:00:02:01", "ip=10.77.1.10", "--no-verify", "--host",
                  "10.77.2.11", "--wait-ms", "1000"});
    return site;
}

}  // namespace accesscfg::testing
