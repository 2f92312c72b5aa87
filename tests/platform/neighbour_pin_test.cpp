// The neighbour table's twin and the pin over it, on a real table: a veth card in a network
// namespace the test makes, the entries read back with `ip neigh`.

#include "neighbour_pin.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "device_site.h"
#include "neighbour_table.h"
#include "netns.h"

namespace accesscfg {
namespace {

namespace netns = testing::netns;
using testing::neighbourTable;

const std::vector<netns::IpCommand> kCard{{"link", "set", "lo", "up"},
                                          {"link", "add", "t0", "type", "veth", "peer", "name", "t1"},
                                          {"addr", "add", "10.9.0.1/24", "dev", "t0"},
                                          {"link", "set", "t0", "up"},
                                          {"link", "set", "t1", "up"}};

constexpr std::uint32_t kIp = 0x0A090003;  // 10.9.0.3
constexpr neighbours::Mac kDevice{0x02, 0x00, 0x00, 0x00, 0x10, 0x07};

// What the card has before the pin; it must have the same after.
struct BeforeRow {
    const char* name;
    std::vector<std::string> neigh;  // the `ip neigh` command that makes it, or none
};

void PrintTo(const BeforeRow& row, std::ostream* out) {
    *out << row.name;
}

class PinnedEntry : public ::testing::TestWithParam<BeforeRow> {};

TEST_P(PinnedEntry, PointsAtTheDeviceWhileHeldAndComesBackAsItWas) {
    const BeforeRow row = GetParam();
    netns::runIsolated(kCard, [&row] {
        if (!row.neigh.empty()) testing::ip(row.neigh);
        const std::string before = neighbourTable("t0");
        {
            NeighbourPin pin("t0", kIp, kDevice);
            EXPECT_NE(neighbourTable("t0").find("10.9.0.3 lladdr 02:00:00:00:10:07 PERMANENT"),
                      std::string::npos)
                << neighbourTable("t0");
            const auto held = neighbours::find("t0", kIp);
            ASSERT_TRUE(held);
            EXPECT_EQ(held->mac, kDevice);
        }
        EXPECT_EQ(neighbourTable("t0"), before);
    });
}

INSTANTIATE_TEST_SUITE_P(Before, PinnedEntry,
                         ::testing::Values(BeforeRow{"no_entry_none_after", {}},
                                           BeforeRow{"a_permanent_entry_to_another_mac",
                                                     {"neigh", "add", "10.9.0.3", "lladdr",
                                                      "02:aa:00:00:00:01", "nud", "permanent", "dev", "t0"}},
                                           BeforeRow{"a_learnt_entry_left_stale",
                                                     {"neigh", "add", "10.9.0.3", "lladdr",
                                                      "02:aa:00:00:00:02", "nud", "stale", "dev", "t0"}},
                                           BeforeRow{
                                               "a_routers_entry_keeps_its_mark",
                                               {"neigh", "add", "10.9.0.3", "lladdr", "02:aa:00:00:00:03",
                                                "nud", "permanent", "router", "dev", "t0"}},
                                           BeforeRow{"another_ips_entry_is_left_alone",
                                                     {"neigh", "add", "10.9.0.4", "lladdr",
                                                      "02:aa:00:00:00:04", "nud", "permanent", "dev", "t0"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NeighbourPin, AWorkThatThrowsStillPutsTheEntryBack) {
    netns::runIsolated(kCard, [] {
        testing::ip(
            {"neigh", "add", "10.9.0.3", "lladdr", "02:aa:00:00:00:01", "nud", "permanent", "dev", "t0"});
        const std::string before = neighbourTable("t0");
        try {
            NeighbourPin pin("t0", kIp, kDevice);
            throw std::runtime_error("the row failed");
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(neighbourTable("t0"), before);
        // An explicit restore ends it: the object's end does not put it back a second time.
        {
            NeighbourPin pin("t0", kIp, kDevice);
            EXPECT_EQ(pin.restore(), "");
            testing::ip({"neigh", "replace", "10.9.0.3", "lladdr", "02:bb:00:00:00:01", "nud", "permanent",
                         "dev", "t0"});
        }
        EXPECT_NE(neighbourTable("t0").find("02:bb:00:00:00:01"), std::string::npos) << neighbourTable("t0");
    });
}

TEST(NeighbourPin, AMissingCardThrowsAndChangesNothing) {
    netns::runIsolated(kCard, [] {
        const std::string before = neighbourTable("t0");
        try {
            NeighbourPin pin("nosuchcard", kIp, kDevice);
            ADD_FAILURE() << "pinned on a card that does not exist";
        } catch (const neighbours::Error& e) {
            EXPECT_NE(std::string(e.what()).find("no interface 'nosuchcard'"), std::string::npos) << e.what();
        }
        EXPECT_EQ(neighbourTable("t0"), before);
    });
}

// Without CAP_NET_ADMIN the process says it may not, and the kernel refuses the pin.
TEST(NeighbourPin, WithoutNetAdminItMayNotAndThePinIsRefused) {
    netns::runIsolated(kCard, [] {
        EXPECT_EQ(neighbours::permission(), neighbours::Permission::Granted);
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct data[2]{};
            ::syscall(SYS_capget, &header, data);
            data[0].effective &= ~(1u << CAP_NET_ADMIN);
            if (::syscall(SYS_capset, &header, data) != 0) _exit(99);
            if (neighbours::permission() != neighbours::Permission::Denied) _exit(2);
            try {
                neighbours::pin("t0", kIp, kDevice);
            } catch (const neighbours::Error& e) {
                _exit(e.code == EPERM ? 0 : 3);
            }
            _exit(4);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "2: says it may, 3: another error, 4: pinned";
        EXPECT_EQ(neighbourTable("t0"), "");
    });
}

}  // namespace
}  // namespace accesscfg
