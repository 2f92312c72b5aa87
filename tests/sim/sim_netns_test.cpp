// Broadcasts, inside a network namespace that each test makes for itself: lo up, a default route
// on lo and the devices' addresses on lo, so that 255.255.255.255 reaches the simulator and
// nothing leaves the namespace.
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>

#include "frame.h"
#include "hex.h"
#include "sim_process.h"

namespace accesscfg::testing {
namespace {

// Complete request frames as they go over the wire. The third byte is the total length, 0A for ten
// bytes; then come three address bytes, 00 for a request, the command code and two checksum bytes.
// The first is addressed to all devices, the other two to subnet 1.
const auto kReadNetwork = bytes("AA 55 0A FF FF FF 00 01 51 AD");
const auto kReadUnlocking = bytes("AA 55 0A 00 01 FF 00 0A 57 B9");
const auto kReadDelay = bytes("AA 55 0A 00 01 FF 00 11 57 B0");

// NoNamespace is kept apart from Failed so that a machine that cannot make a namespace skips the
// test.
enum class Outcome { Passed, Failed, NoNamespace };

// Runs `body` in a child process inside a new network namespace.
Outcome inOwnNetwork(const std::function<void()>& body) {
    // Must differ from 0 and 1, which the child uses for passed and failed.
    constexpr int kNoNamespace = 77;
    // Making a network namespace and adding addresses to it needs privileges, so without root
    // there is no point in forking.
    if (::geteuid() != 0) return Outcome::NoNamespace;
    // The child gets a copy of the unwritten stdout buffer, and without this flush the same text
    // would be printed twice.
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        // The child alone moves to the new namespace; the test process keeps its own network.
        // _exit leaves without running the exit handlers the child inherited from the test
        // program.
        if (::unshare(CLONE_NEWNET) != 0) ::_exit(kNoNamespace);
        const int setup = std::system(
            "ip link set lo up && ip addr add 192.168.14.3/32 dev lo && ip addr add 10.0.0.10/32 dev lo && "
            "ip addr add 10.0.0.11/32 dev lo && ip addr add 10.0.0.12/32 dev lo && ip route add default dev "
            "lo");
        // A missing `ip` command counts as an unsuitable machine, not as a failed test.
        if (setup != 0) ::_exit(kNoNamespace);
        body();
        // _exit does not flush stdio, so the messages of failed checks would be lost without this.
        // The exit code is the only result the parent gets from the child's checks.
        std::fflush(stdout);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal has not exited in the sense of WIFEXITED, so a crash ends up as
    // Failed.
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNoNamespace) return Outcome::NoNamespace;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Outcome::Passed : Outcome::Failed;
}

// GTEST_SKIP returns from the function it stands in, so this is a macro and has to be used
// directly in a test. The preprocessor splits arguments at commas that are not inside parentheses;
// a body with a declaration such as `int a, b;` would therefore not compile.
#define RUN_IN_OWN_NETWORK(body)                                                                           \
    do {                                                                                                   \
        const Outcome outcome = inOwnNetwork(body);                                                        \
        if (outcome == Outcome::NoNamespace) GTEST_SKIP() << "needs root, unshare and ip for a namespace"; \
        EXPECT_EQ(outcome, Outcome::Passed) << "the checks inside the namespace failed (see above)";       \
    } while (false)

// The record starts at reply offset 9, after the header and the status, so its byte 2 is offset
// 11. Nothing checks the length here: pass only a reply to the network read.
std::string ipOf(const Datagram& reply) {  // record bytes 2..5, reply offsets 11..14
    return std::to_string(reply.bytes[11]) + '.' + std::to_string(reply.bytes[12]) + '.' +
           std::to_string(reply.bytes[13]) + '.' + std::to_string(reply.bytes[14]);
}

TEST(SimBroadcast, ReachesEveryDeviceAndEachAnswersFromItsOwnAddress) {
    RUN_IN_OWN_NETWORK([] {
        SimProcess sim({"--bind", "10.0.0.10", "--devices", "3", "--port", "0"});
        const std::uint16_t port = sim.listeningPort();
        const std::string p = ":" + std::to_string(port);
        LoopbackSocket client("0.0.0.0");
        client.allowAnyDestination();

        client.sendTo("255.255.255.255", port, kReadNetwork);
        // Sets, because the order in which the devices answer is not fixed. A device that answered
        // twice would leave a set one entry short.
        std::set<std::string> from;
        std::set<int> macs;
        for (int i = 0; i < 3; ++i) {
            const auto reply = client.receive();
            ASSERT_TRUE(reply) << "reply " << i + 1 << " of 3";
            EXPECT_EQ(checkReply(reply->bytes).verdict, ReplyVerdict::Ok);
            EXPECT_EQ(reply->from, ipOf(*reply) + p) << "the record's IP is the address it answers from";
            from.insert(reply->from);
            // Offset 36 is the last byte of the MAC, which counts up from 0x55 with the device
            // number.
            macs.insert(reply->bytes[36]);
        }
        EXPECT_EQ(from, (std::set<std::string>{"10.0.0.10" + p, "10.0.0.11" + p, "10.0.0.12" + p}));
        EXPECT_EQ(macs, (std::set<int>{0x55, 0x56, 0x57}));

        // Unicast reaches one device only.
        client.sendTo("10.0.0.11", port, kReadUnlocking);
        // A different command for each device, so the code in a reply shows which request it
        // belongs to.
        client.sendTo("10.0.0.12", port, kReadDelay);
        const auto first = client.receive();
        const auto second = client.receive();
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->from, "10.0.0.11" + p);
        EXPECT_EQ(first->bytes[frame::kCommand], 10);
        EXPECT_EQ(second->from, "10.0.0.12" + p);
        EXPECT_EQ(second->bytes[frame::kCommand], 17);
    });
}

TEST(SimBroadcast, OnTheWildcardBothDevicesAnswerFromTheInterfacesAddress) {
    RUN_IN_OWN_NETWORK([] {
        // Both devices share one wildcard socket address here, so only the record can tell them
        // apart.
        SimProcess sim({"--bind", "0.0.0.0", "--port", "0", "--second-device"});
        const std::uint16_t port = sim.listeningPort();
        LoopbackSocket client("0.0.0.0");
        client.allowAnyDestination();

        client.sendTo("255.255.255.255", port, kReadNetwork);
        const auto first = client.receive();
        const auto second = client.receive();
        ASSERT_TRUE(first && second);
        // lo's one global address, never the broadcast address the request went to
        EXPECT_EQ(first->from, "192.168.14.3:" + std::to_string(port));
        EXPECT_EQ(second->from, first->from);
        EXPECT_EQ(ipOf(*first), "192.168.14.3");
        EXPECT_EQ(ipOf(*second), "192.168.14.4");
        EXPECT_EQ(second->bytes[36], 0x66);
    });
}

TEST(SimBroadcast, ADeviceBoundToItsOwnAddressHearsTheBroadcastOnItsOwnNetworkOnly) {
    RUN_IN_OWN_NETWORK([] {
        // A second network beside lo: the broadcast below comes in on lo, never on v0.
        ASSERT_EQ(std::system("ip link add v0 type veth peer name v1 && ip addr add 10.9.0.1/24 dev v0 && "
                              "ip link set v0 up && ip link set v1 up"),
                  0);
        // Three simulators on one port, each bound to an address of its own.
        SimProcess onLo({"--bind", "192.168.14.3", "--port", "8602"});
        SimProcess alsoOnLo({"--bind", "10.0.0.10", "--port", "8602"});
        SimProcess onV0({"--bind", "10.9.0.1", "--port", "8602"});
        // A fixed port is possible because the namespace has no other programs in it. Asking for
        // the port also waits until each simulator has reported that it listens, so the broadcast
        // is not sent too early.
        for (SimProcess* sim : {&onLo, &alsoOnLo, &onV0}) ASSERT_EQ(sim->listeningPort(), 8602);
        LoopbackSocket client("0.0.0.0");
        client.allowAnyDestination();

        client.sendTo("255.255.255.255", 8602, kReadNetwork);
        std::set<std::string> from;
        for (int i = 0; i < 2; ++i) {
            const auto reply = client.receive();
            ASSERT_TRUE(reply) << "reply " << i + 1 << " of 2";
            EXPECT_EQ(reply->from, ipOf(*reply) + ":8602")
                << "the record's IP is the address it answers from";
            from.insert(reply->from);
        }
        EXPECT_EQ(from, (std::set<std::string>{"192.168.14.3:8602", "10.0.0.10:8602"}));
        // Waits 300 ms for a third reply; silence for that long is the expected result.
        EXPECT_FALSE(client.receive(std::chrono::milliseconds(300)))
            << "the device on v0 heard lo's broadcast";

        // Unicast still reaches the one device only.
        client.sendTo("10.9.0.1", 8602, kReadUnlocking);
        const auto reply = client.receive();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->from, "10.9.0.1:8602");
        // The two simulators on lo use the same port, so a second reply here would mean that one
        // of them took a request meant for another address.
        EXPECT_FALSE(client.receive(std::chrono::milliseconds(300)));
    });
}

}  // namespace
}  // namespace accesscfg::testing
