#pragma once
// A factory-IP building's plan and what its tests count: a row per device of the layer-2 site, and
// the writes that reached a device other than the one they were sent to.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "cli_run.h"
#include "l2_site.h"

namespace accesscfg::cli::testing {

// Device k's own IP in the plan: 192.168.20.1 on, in the /16 the PC's card spans.
inline std::string plannedIp(int k) {
    return "192.168." + std::to_string(20 + k / 250) + "." + std::to_string(k % 250 + 1);
}

// A row per device of `rows`: its own IP, a wall-station address and an unlock time.
inline std::string factoryPlan(const accesscfg::testing::L2Site& site, const std::vector<int>& rows) {
    std::string plan = "mac,ip,mask,address,unlock_time\n";
    for (const int k : rows)
        plan += site.mac(k) + "," + plannedIp(k) + ",255.255.0.0,wall " + std::to_string(k + 1) + "," +
                std::to_string(k % 9 + 1) + "\n";
    return plan;
}

inline std::vector<int> firstDevices(int n) {
    std::vector<int> out;
    for (int k = 0; k < n; ++k) out.push_back(k);
    return out;
}

inline nlohmann::json parsed(const Run& run) {
    const auto doc = nlohmann::json::parse(run.out, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << run.out << run.err;
    return doc;
}

// The writes that reached a device other than the one the frame was addressed to, or a device
// not in `planned`: the count the factory-IP flow must keep at zero.
inline std::size_t strayWrites(const std::vector<accesscfg::testing::L2Write>& writes,
                               const std::set<std::string>& planned) {
    std::size_t stray = 0;
    for (const auto& write : writes) stray += write.dst != write.device || !planned.count(write.device);
    return stray;
}

inline std::set<std::string> macsOf(const accesscfg::testing::L2Site& site, const std::vector<int>& rows) {
    std::set<std::string> out;
    for (const int k : rows) out.insert(site.mac(k));
    return out;
}

}  // namespace accesscfg::cli::testing
