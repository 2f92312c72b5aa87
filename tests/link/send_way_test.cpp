#include "send_way.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace accesscfg {
namespace {

struct WayRow {
    const char* name;
    bool raw;
    neighbours::Permission pin;
    bool shared;
    SystemKind system;
    SendWay way;
    std::vector<std::string> says;  // each in the refusal's text
};

void PrintTo(const WayRow& row, std::ostream* out) {
    *out << row.name;
}

class SendWayChoice : public ::testing::TestWithParam<WayRow> {};

constexpr const char* kRawWhy =
    "sending by MAC needs the capability to send raw frames: run 'sudo setcap "
    "cap_net_raw+ep $(command -v accesscfg-cli)' once, or run it with sudo";

TEST_P(SendWayChoice, FollowsTheCapabilitiesAndWhetherTheIpIsShared) {
    const WayRow row = GetParam();
    const SendChoice choice =
        chooseSendWay({row.raw, row.raw ? "" : kRawWhy, row.pin, row.system}, row.shared);
    EXPECT_EQ(choice.way, row.way);
    EXPECT_EQ(choice.why.empty(), row.way != SendWay::Refused) << choice.why;
    for (const std::string& part : row.says)
        EXPECT_NE(choice.why.find(part), std::string::npos) << choice.why;
    if (row.system == SystemKind::Windows) {
        EXPECT_EQ(choice.why.find("setcap"), std::string::npos) << choice.why;
    }
}

using enum SendWay;
constexpr SystemKind kLinux = SystemKind::Linux, kWindows = SystemKind::Windows;
constexpr neighbours::Permission kGranted = neighbours::Permission::Granted,
                                 kDenied = neighbours::Permission::Denied,
                                 kUnsupported = neighbours::Permission::Unsupported;

INSTANTIATE_TEST_SUITE_P(
    Rows, SendWayChoice,
    ::testing::Values(
        WayRow{"linux_raw_frames_shared_ip_by_mac", true, kDenied, true, kLinux, ByMac, {}},
        WayRow{"linux_raw_frames_alone_by_mac_too", true, kDenied, false, kLinux, ByMac, {}},
        WayRow{"linux_both_capabilities_raw_frames_win", true, kGranted, true, kLinux, ByMac, {}},
        WayRow{"linux_net_admin_only_shared_ip_pinned", false, kGranted, true, kLinux, ByPin, {}},
        WayRow{"linux_net_admin_only_alone_pinned_too", false, kGranted, false, kLinux, ByPin, {}},
        WayRow{"linux_neither_alone_by_ip", false, kDenied, false, kLinux, ByIp, {}},
        WayRow{
            "linux_neither_shared_ip_refused_naming_both_capabilities",
            false,
            kDenied,
            true,
            kLinux,
            Refused,
            {"setcap cap_net_raw+ep", "setcap cap_net_admin+ep", "neighbour entry", "one device at a time"}},
        WayRow{"windows_administrator_shared_ip_pinned", false, kGranted, true, kWindows, ByPin, {}},
        WayRow{"windows_administrator_alone_pinned_too", false, kGranted, false, kWindows, ByPin, {}},
        WayRow{"windows_not_administrator_alone_by_ip", false, kDenied, false, kWindows, ByIp, {}},
        WayRow{"windows_not_administrator_shared_ip_refused_saying_run_as_administrator",
               false,
               kDenied,
               true,
               kWindows,
               Refused,
               {"administrator rights", "'Run as administrator'", "neighbour entry"}},
        WayRow{"wine_alone_by_ip", false, kUnsupported, false, kWindows, ByIp, {}},
        WayRow{"wine_shared_ip_refused_saying_the_calls_are_missing_not_the_rights",
               false,
               kUnsupported,
               true,
               kWindows,
               Refused,
               {"does not implement the neighbour table's functions", "connect the devices one at a time"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace accesscfg
