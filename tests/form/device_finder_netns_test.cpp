// The window's device list behind two cards, in a namespace of the test's own (two_card_site.h):
// every device once with its flags, choosing fills the connection panel, the link's socket hears
// nothing, Cancel ends the search at once, and the saved list is a plan `apply --dry-run` takes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "controls.h"
#include "device_finder.h"
#include "fake_window.h"
#include "netns.h"
#include "two_card_site.h"
#include "udp_socket.h"

namespace accesscfg {
namespace {

namespace netns = accesscfg::testing::netns;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

DiscoveryOptions quickSearch() {
    DiscoveryOptions options;
    options.wait = milliseconds(800);
    options.repeat = 2;
    return options;
}

struct Expected {
    const char* mac;
    const char* ip;
    const char* cards;
    const char* flags;
};

TEST(DeviceFinder, ListsEachDeviceOnceFillsThePanelAndLeavesTheLinkAlone) {
    netns::runIsolated({{"link", "set", "lo", "up"}}, [] {
        const testing::TwoCardSite site = testing::buildTwoCardSite();
        ASSERT_FALSE(::testing::Test::HasFailure());
        // Where the window's link listens once opened with its defaults.
        UdpSocket link = UdpSocket::create();
        link.setBroadcast(true);
        link.bindAny(8600);

        DeviceFinder finder(quickSearch());
        finder.start();
        ASSERT_TRUE(finder.waitFinished(Clock::now() + std::chrono::seconds(5)));
        EXPECT_FALSE(link.waitReadable(Clock::now())) << "the link's socket received a datagram";

        const std::vector<Expected> expected{
            {"02:00:00:00:01:00", "10.77.1.10", "cli0", "duplicate-ip"},
            {"02:00:00:00:01:01", "10.77.1.11", "cli0", ""},
            {"02:00:00:00:02:00", "10.77.2.10", "cli1", ""},
            {"02:00:00:00:02:01", "10.77.1.10", "cli1", "duplicate-ip, other-subnet"},
        };
        const std::vector<DeviceRow> rows = finder.rows();
        ASSERT_EQ(rows.size(), expected.size()) << finder.progressText();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(expected[i].mac);
            EXPECT_EQ(rows[i].mac, expected[i].mac);
            EXPECT_EQ(rows[i].ip, expected[i].ip);
            EXPECT_EQ(rows[i].cards, expected[i].cards);
            EXPECT_EQ(rows[i].flags, expected[i].flags);
            EXPECT_EQ(rows[i].port, "8602");
        }
        EXPECT_EQ(finder.progressText(), "4 devices found. 2 devices are flagged; see Flags.");

        // Choosing the third fills Remote Address, Remote Port and Subnet Address, and nothing else.
        testing::FakeWindow window;
        window.setSpinValue(control::SpinEdit7, 7);
        auto before = window.fields();
        chooseDevice(window, rows[2]);
        auto after = window.fields();
        EXPECT_EQ(after[std::string(control::Edit4)], "10.77.2.10");
        EXPECT_EQ(after[std::string(control::Edit5)], "8602");
        EXPECT_EQ(window.spinValue(control::SpinEdit7), 1);
        for (auto field : {control::Edit4, control::Edit5, control::SpinEdit7}) {
            before.erase(std::string(field));
            after.erase(std::string(field));
        }
        EXPECT_EQ(before, after) << "a field beside the three changed";

        // The saved list is a plan template: apply takes it (dry run: nothing is written).
        char path[] = "/tmp/accesscfg-devices-XXXXXX.csv";
        const int fd = ::mkstemps(path, 4);
        ASSERT_GE(fd, 0);
        ::close(fd);
        std::string error;
        ASSERT_TRUE(finder.saveCsv(path, error)) << error;
        std::ostringstream out, err;
        const int status = cli::runCli({"apply", path, "--dry-run", "--wait-ms", "600"}, out, err, {});
        ::unlink(path);
        // Taken as a plan: a rejected one ends with the usage status and no row. The moved device's
        // row is held back (its IP is outside its card's subnet), so the run is not all done.
        EXPECT_NE(status, 2) << out.str() << err.str();
        EXPECT_NE(out.str().find("4 rows"), std::string::npos) << out.str();
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_NE(out.str().find("line " + std::to_string(i + 2) + "  " + expected[i].mac),
                      std::string::npos)
                << out.str();
        EXPECT_NE(out.str().find("02:00:00:00:02:00  not-attempted  10.77.2.10:8602 on cli1  dry run: ip "
                                 "10.77.2.10 -> 10.77.2.10"),
                  std::string::npos)
            << out.str();
    });
}

TEST(DeviceFinder, CancelEndsTheSearchAtOnce) {
    netns::runIsolated({{"link", "set", "lo", "up"}}, [] {
        const testing::DeviceSide side(0, 1, {"--bind", "10.77.1.10"});
        DiscoveryOptions options;
        options.wait = std::chrono::seconds(20);
        DeviceFinder finder(options);
        finder.start();
        const auto asked = Clock::now() + milliseconds(300);
        EXPECT_FALSE(finder.waitFinished(asked)) << "a 20 s search ended by itself";
        finder.cancel();
        const auto cancelled = Clock::now();
        ASSERT_TRUE(finder.waitFinished(cancelled + std::chrono::seconds(2)));
        const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - cancelled);
        std::printf("cancel: the search ended %lld ms after Cancel\n", static_cast<long long>(took.count()));
        EXPECT_LT(took, milliseconds(100));
        EXPECT_EQ(finder.progressText().rfind("Cancelled: 1 device found.", 0), 0u) << finder.progressText();
        EXPECT_EQ(finder.rows().size(), 1u);
    });
}

}  // namespace
}  // namespace accesscfg
