// accesscfg-cli against a hostile or faulty peer on 127.0.0.1: each row a fault that once gave a
// value the device never sent, or a "done" for a write that never happened.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli_peer.h"
#include "cli_run.h"
#include "exchange.h"
#include "frame.h"
#include "hex.h"
#include "options.h"
#include "sim_process.h"
#include "test_peer.h"

namespace accesscfg::cli {
namespace {

using accesscfg::testing::ChildProcess;
using accesscfg::testing::hex;
using accesscfg::testing::LoopbackSocket;
using accesscfg::testing::SimProcess;
using accesscfg::testing::TestPeer;
using testing::runTool;

// Short: most rows end in a wait for a reply that never comes.
constexpr int kWaitMs = 300;

// A good frame with bytes behind its checksum that its length byte does not cover.
std::vector<std::uint8_t> withTrailing(std::vector<std::uint8_t> frame, std::vector<std::uint8_t> extra) {
    // frame is a copy, so the length byte and checksum it was built with stay as they are. Just
    // the datagram grows: with extra {7}, one byte follows a frame that is complete without it.
    frame.insert(frame.end(), extra.begin(), extra.end());
    return frame;
}

// One case for HostilePeer: what the tool is asked, what the peer sends back, and what the tool
// must then return, print and have sent. A new row needs no new code as long as its fault can be
// put as queued datagrams.
struct HostileRow {
    const char* name;
    std::vector<std::string> args;          // the command, before --host and the rest
    // One answer may hold several datagrams, which together reply to a single request; the row
    // with a short reply and the full one behind it has two datagrams for one request. The flag
    // beside the bytes is true for a forged datagram, one that does not come from the peer's own
    // endpoint.
    std::vector<TestPeer::Answer> answers;  // one per request, in order
    int status;
    // The word PORT stands where the peer's port belongs, because the port is not known until the
    // test runs. The test puts the number in before it compares.
    std::string printed;     // all of stdout
    std::size_t requests;    // sent, identity read included: nothing after a refused one
    bool otherPort = false;  // the forged datagrams come from 127.0.0.1, another port
};

using Datagram = TestPeer::Datagram;

// clang-format off
const std::vector<HostileRow> kHostileRows{
    {"status 1 without payload is no unlock time", {"get", "unlock-time", "--retries", "0"},
     {{{reply(Command::ReadUnlockingTime, {1}), false}}}, kExitNoAnswer, "", 1},
    {"status 1 without payload is no card totals", {"get", "cards", "--retries", "0"},
     {{{reply(Command::ReadCardTotals, {1}), false}}}, kExitNoAnswer, "", 1},
    {"payload behind the checksum is not read", {"get", "unlock-time", "--retries", "0"},
     {{{withTrailing(reply(Command::ReadUnlockingTime, {1}), {7}), false}}}, kExitNoAnswer, "", 1},
    {"a record without payload is not written back", {"set", "network", "port=9000", "--retries", "0"},
     {{{reply(Command::ReadNetworkSetting, {1}, kAddressAll), false}}}, kExitNoAnswer, "", 1},
    {"a short reply is skipped for the full one behind it", {"get", "cards", "--retries", "0"},
     {{{reply(Command::ReadCardTotals, {1}), false}, {reply(Command::ReadCardTotals, {1, 0, 7, 0, 9}), false}}},
     kExitDone, "registered=7 total=9\n", 1},
    {"a mode reply with other address bytes", {"mode", "roof", "on", "--retries", "0"},
     {{{networkReply(), false}}, {{reply(Command::EnterRoofAccessMode, {1}, {0x12, 0x34, 0x56}), false}}},
     kExitNoAnswer, "127.0.0.1:PORT is 02:00:00:00:00:AA\n", 2},
    {"a reset reply with other address bytes", {"factory-default", "--yes", "--retries", "0"},
     {{{networkReply(), false}}, {{reply(Command::FactoryDefault, {1}, {0x12, 0x34, 0x56}), false}}},
     kExitNoAnswer, "127.0.0.1:PORT is 02:00:00:00:00:AA\n", 2},
    {"a write reply with other address bytes", {"set", "unlock-time", "5", "--retries", "0"},
     {{{networkReply(), false}}, {{reply(Command::SetUnlockingTime, {1}, {0x12, 0x34, 0x56}), false}}},
     kExitNoAnswer, "127.0.0.1:PORT is 02:00:00:00:00:AA\n", 2},
    {"a reply from the device's IP but another port", {"get", "unlock-time", "--retries", "0"},
     {{{reply(Command::ReadUnlockingTime, {1, 5}), true}}}, kExitNoAnswer, "", 1, true},
    {"answers queued before the write are not its answers", {"set", "unlock-time", "7", "--retries", "0"},
     {{{networkReply(), false}, {reply(Command::SetUnlockingTime, {1}), false},
       {reply(Command::ReadUnlockingTime, {1, 7}), false}}},
     kExitNoAnswer, "127.0.0.1:PORT is 02:00:00:00:00:AA\n", 2},
    {"a second MAC answering the identity read", {"set", "unlock-time", "7", "--retries", "0"},
     {{{networkReply(), false}, {networkReply(0xBB), false}}},
     kExitDeviceError, "", 1},
    {"a write answered with an error status", {"set", "unlock-time", "7", "--retries", "0"},
     {{{networkReply(), false}}, {{reply(Command::SetUnlockingTime, {0}), false}}},
     kExitDeviceError, "127.0.0.1:PORT is 02:00:00:00:00:AA\n", 2},
    {"a reset answered with an error status", {"delete-management-cards", "--yes", "--retries", "0"},
     {{{networkReply(), false}}, {{reply(Command::DeleteAllManagementCards, {0}), false}}},
     kExitDeviceError, "127.0.0.1:PORT is 02:00:00:00:00:AA\n", 2},
};
// clang-format on

class HostilePeer : public ::testing::TestWithParam<HostileRow> {};

// Queues the row's answers, runs the tool against the peer, then compares exit status, stdout and
// the number of requests. The three belong together: a right exit status could still hide a
// printed value or a write that went out after a refused identity read.
TEST_P(HostilePeer, NoValueIsTakenFromADatagramThatDoesNotAnswerTheRequest) {
    const HostileRow& row = GetParam();
    TestPeer peer("127.0.0.1", 0, row.otherPort ? "127.0.0.1" : "127.0.0.2");
    // The answers must be queued before the tool starts, since it sends its first request at once
    // and the peer hands them out in order.
    for (const TestPeer::Answer& answer : row.answers) peer.answerNext(answer);
    const auto run = runTool(at(peer.port(), row.args, kWaitMs));
    EXPECT_EQ(run.status, row.status) << run.out << run.err;
    std::string printed = row.printed;
    if (const auto at = printed.find("PORT"); at != std::string::npos)
        printed.replace(at, 4, std::to_string(peer.port()));
    EXPECT_EQ(run.out, printed) << run.err;
    // For the row with two MACs this is 1: the identity read went out and the write did not. The
    // rows whose write is refused or badly answered expect 2, the read and the write, with no
    // further request after them.
    EXPECT_EQ(peer.requests().size(), row.requests);
}

// GoogleTest accepts only letters, digits and underscores in a parameter name and wants each name
// once per suite, so the row's sentence goes through rowName. Two rows must not end up with the
// same name.
INSTANTIATE_TEST_SUITE_P(Cli, HostilePeer, ::testing::ValuesIn(kHostileRows),
                         [](const auto& info) { return rowName(info.param.name); });

TEST(StaleReply, QueuedBeforeTheRequestIsDroppedAndTheAnswerTaken) {
    // The late answer of an earlier exchange (7) waits in the socket when the request goes out;
    // the device now holds 3.
    TestPeer peer;
    peer.replyNext(reply(Command::ReadUnlockingTime, {1, 3}));
    // The test makes the socket itself instead of running the tool, because a datagram has to be
    // waiting in it before the exchange begins. Binding to port 0 gives it a port that the stale
    // reply can be sent to.
    UdpSocket socket = UdpSocket::create();
    socket.bind({kIpv4Loopback, 0});
    peer.genuine().sendTo(socket.localEndpoint().port, reply(Command::ReadUnlockingTime, {1, 7}));
    // Makes sure the stale datagram has arrived before the exchange starts. If it came in after
    // the request had gone out, it would look like an answer to it and the test would check
    // something else.
    ASSERT_TRUE(socket.waitReadable(std::chrono::steady_clock::now() + std::chrono::seconds(5)));
    Tracer tracer;
    Channel channel(socket, "", std::chrono::milliseconds(2000), 0, tracer);
    const Reply answer = channel.exchange({kIpv4Loopback, peer.port()}, Command::ReadUnlockingTime,
                                          requestFrame(Command::ReadUnlockingTime));
    ASSERT_EQ(answer.kind, Reply::Kind::Ok);
    // The stale reply carried {1, 7} and the queued one {1, 3}, both with status 1, so the value
    // is what tells them apart. A 3 means the old datagram was dropped and the wait went on to the
    // new one.
    EXPECT_EQ(answer.payload(1)[0], 3);
}

// Runs the simulator as a process on a loopback port picked by the system. Port 0 is passed in and
// the real number is read back, so tests need no fixed port and do not collide with one another.
class Simulator {
  public:
    explicit Simulator(std::vector<std::string> extra = {}) : process_(options(std::move(extra))) {
        port_ = process_.listeningPort();
    }
    std::uint16_t port() const { return port_; }

  private:
    // Static because the constructor calls it to initialise process_, at a time when the object's
    // members do not exist yet. The extra options go behind the fixed ones.
    static std::vector<std::string> options(std::vector<std::string> extra) {
        std::vector<std::string> all{"--bind", "127.0.0.1", "--port", "0"};
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    }
    SimProcess process_;
    std::uint16_t port_ = 0;
};

// One case for FaultyDevice: a simulator started with a fault, a command run against it, and the
// outcome. Unlike HostileRow it can also check what the device holds afterwards, which shows
// whether a write really happened.
struct FaultyDeviceRow {
    const char* name;
    std::vector<std::string> simOptions;
    std::vector<std::string> args;  // before --host
    int status;
    // Empty means that no second read is made, not that get should print nothing. "3\n" is the
    // value the simulator starts with, so it stands for a write that did not take effect, and
    // "7\n" for one that did.
    std::string unlockTimeAfter;  // what get prints afterwards
};

// clang-format off
const std::vector<FaultyDeviceRow> kFaultyDevices{
    {"one dropped datagram is sent again",         {"--drop", "2"},        {"set", "unlock-time", "7"}, kExitDone, "7\n"},
    {"a device slower than the wait answers a retry", {"--delay-ms", "450"}, {"set", "unlock-time", "7"}, kExitDone, "7\n"},
    {"without retries a drop is an unknown outcome", {"--drop", "2"},      {"set", "unlock-time", "7", "--retries", "0"}, kExitNoAnswer, "3\n"},
    {"a MAC given with colons must match",         {},                     {"set", "unlock-time", "7", "--mac", "02:00:00:00:00:01"}, kExitDeviceError, "3\n"},
    {"a MAC given with dashes",                    {},                     {"set", "unlock-time", "7", "--mac", "00-11-22-33-44-55"}, kExitDone, "7\n"},
    {"a MAC given as bare hex",                    {},                     {"mode", "roof", "on", "--mac", "001122334455"}, kExitDone, "3\n"},
    {"a second device on the IP refuses the write", {"--shared-ip"},       {"set", "unlock-time", "7"}, kExitDeviceError, "3\n"},
    {"a short reply gives no value",               {"--short-reply"},      {"set", "unlock-time", "7", "--retries", "0"}, kExitNoAnswer, ""},
    {"other address bytes give no value",          {"--wrong-address"},    {"mode", "roof", "on", "--retries", "0"}, kExitNoAnswer, ""},
    {"replies from another port give no value",    {"--reply-port", "0"},  {"factory-default", "--yes", "--retries", "0"}, kExitNoAnswer, ""},
    {"set to a silent device",                     {"--drop", "1"},        {"set", "unlock-time", "7", "--retries", "0"}, kExitNoAnswer, ""},
    {"mode to a silent device",                    {"--drop", "1"},        {"mode", "roof", "on", "--retries", "0"}, kExitNoAnswer, ""},
    {"factory reset of a silent device",           {"--drop", "1"},        {"factory-default", "--yes", "--retries", "0"}, kExitNoAnswer, ""},
    {"card deletion on a silent device",           {"--drop", "1"},        {"delete-management-cards", "--yes", "--retries", "0"}, kExitNoAnswer, ""},
    {"network reset of a silent device",           {"--drop", "1"},        {"network-factory-default", "--subnet", "1", "--yes", "--retries", "0"}, kExitNoAnswer, ""},
    {"a mode request lost after the identity read", {"--drop", "2"},       {"mode", "roof", "on", "--retries", "0"}, kExitNoAnswer, ""},
    {"a reset lost after the identity read",       {"--drop", "2"},        {"factory-default", "--yes", "--retries", "0"}, kExitNoAnswer, ""},
    {"set to a device that answers status 2",      {"--status", "2"},      {"set", "unlock-time", "7", "--retries", "0"}, kExitDeviceError, ""},
    {"mode to a device that answers status 2",     {"--status", "2"},      {"mode", "roof", "on", "--retries", "0"}, kExitDeviceError, ""},
    {"a reset read back from another MAC",         {},                     {"factory-default", "--yes", "--mac", "02:00:00:00:00:01"}, kExitDeviceError, ""},
};
// clang-format on

class FaultyDevice : public ::testing::TestWithParam<FaultyDeviceRow> {};

TEST_P(FaultyDevice, EndsWithTheOutcomeThatHappened) {
    const FaultyDeviceRow& row = GetParam();
    // A copy, because the row is const and shared while the loop below rewrites options in place.
    std::vector<std::string> options = row.simOptions;
    std::unique_ptr<LoopbackSocket> replyPort;
    // Any option that is exactly "0" is taken as a request for a free port, whichever switch it
    // follows. In this table that is the value of --reply-port; a row that needs a literal 0 for
    // another switch cannot be written this way.
    for (std::string& option : options)
        if (option == "0") {
            // A port of its own that nobody else takes: bound here, handed over, then closed.
            replyPort = std::make_unique<LoopbackSocket>("127.0.0.1");
            option = std::to_string(replyPort->port());
        }
    // The socket has to be gone before the simulator starts, or the simulator could not bind that
    // port. For rows without a "0" the pointer is null and this does nothing.
    replyPort.reset();
    Simulator sim(options);
    // The wait of 300 ms belongs to the table. The row with --delay-ms 450 needs a delay longer
    // than one wait: the first wait passes without an answer, and the device's reply falls into
    // the wait of a retry.
    const auto run = runTool(at(sim.port(), row.args, 300));
    EXPECT_EQ(run.status, row.status) << run.out << run.err;
    if (row.unlockTimeAfter.empty()) return;
    const auto get = runTool(at(sim.port(), {"get", "unlock-time"}, 300));
    EXPECT_EQ(get.out, row.unlockTimeAfter) << get.err;
}

INSTANTIATE_TEST_SUITE_P(Cli, FaultyDevice, ::testing::ValuesIn(kFaultyDevices),
                         [](const auto& info) { return rowName(info.param.name); });

// Two retries with a wait of 3000 ms would take about 9 s if each wait ran out. The limit of 1500
// ms is below even one wait, so the test passes only when the ICMP error ends the exchange early.
TEST(PortUnreachable, IsReportedAtOnceInsteadOfWaitingOutTheWait) {
    std::uint16_t closed = 0;
    {
        // Binding finds a port that is free, and the end of the block closes it again. With no
        // socket on the port, the kernel answers a datagram to it with an ICMP port unreachable.
        LoopbackSocket probe("127.0.0.1");
        closed = probe.port();
    }
    const auto start = std::chrono::steady_clock::now();
    const auto run = runTool(at(closed, {"get", "unlock-time", "--retries", "2"}, 3000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_EQ(run.status, kExitNoAnswer);
    EXPECT_NE(run.err.find("port unreachable (ICMP)"), std::string::npos) << run.err;
}

TEST(Verbose, ATimeOutLeavesALine) {
    // This socket is open but never read. The request is accepted and no ICMP error comes back, so
    // the tool runs into a real time-out, unlike the closed port in the test above.
    LoopbackSocket silent("127.0.0.1");
    const auto run = runTool(at(silent.port(), {"--verbose", "get", "unlock-time", "--retries", "1"}, 200));
    EXPECT_NE(run.err.find("no answer to ReadUnlockingTime from 127.0.0.1:" + std::to_string(silent.port()) +
                           " within 200 ms; sending it again"),
              std::string::npos)
        << run.err;
    // With --retries 1 there are two waits: the first ends in "sending it again", the second in
    // "giving up". Both lines are needed to show that the last time-out is reported too.
    EXPECT_NE(run.err.find("within 200 ms; giving up"), std::string::npos) << run.err;
}

TEST(FullDisk, OutputThatCannotBeWrittenExitsFour) {
    Simulator sim;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"get", "unlock-time"},
                                                 {"--json", "get", "unlock-time"},
                                                 {"set", "unlock-time", "5"}}) {
        // /dev/full opens normally and fails each write with "no space left". As the stream
        // buffers, the failure may not show until a flush, so the tool has to check the stream
        // after its last output. Each round takes a new stream because a failed one stays failed.
        std::ofstream full("/dev/full");
        ASSERT_TRUE(full.is_open());
        std::ostringstream err;
        // Calls runCli directly, since runTool collects the output in a string and leaves no way
        // to pass a stream that fails.
        const int status = runCli(at(sim.port(), args, kWaitMs), full, err);
        EXPECT_EQ(status, kExitNetworkError) << args[0] << " " << args[1];
        EXPECT_NE(err.str().find("cannot write the output"), std::string::npos) << err.str();
    }
}

TEST(CardRegister, SaysTheCardMustBeSwipedWithinEightSeconds) {
    Simulator sim;
    const auto run = runTool(at(sim.port(), {"mode", "card-register"}, kWaitMs));
    EXPECT_EQ(run.status, kExitDone) << run.err;
    EXPECT_NE(run.out.find("swipe the management card within 8 s"), std::string::npos) << run.out;
}

// The program itself as a child, its stdout on a pipe; ends it when the test does.
// The program's exit code, 128 + the signal that ended it, or -1 when it has not ended.
int exitCode(const std::optional<int>& status) {
    // Has to come first: the macros below need a status from a process that has ended. For a child
    // killed by SIGTERM (15) the result is 143, the same number as when the program itself exits
    // with 143, so a caller who must tell the two apart has to check WIFEXITED as well.
    if (!status) return -1;
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
}

TEST(Signals, EndTheRunAfterTheExchangeInFlightWithoutRetriesAndA128PlusExit) {
    // SIGHUP too: a closed SSH session or terminal ends the run as SIGTERM does.
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        LoopbackSocket silent("127.0.0.1");
        // Runs the real program as a child, because the signal must reach a process of its own and
        // not the test.
        ChildProcess cli(ACCESSCFG_CLI,
                         at(silent.port(), {"--json", "get", "unlock-time", "--retries", "5"}, 1500),
                         {.err = ChildProcess::Stream::Keep});
        pollfd entry{silent.fd(), POLLIN, 0};
        // The arrival of the request proves that the program has started and is waiting for a
        // reply. A signal sent earlier could hit it during start-up and test something else.
        ASSERT_EQ(::poll(&entry, 1, 5000), 1) << "no request arrived";
        const auto start = std::chrono::steady_clock::now();
        cli.signal(number);
        const auto status = cli.waitForEnd(std::chrono::seconds(5));
        EXPECT_EQ(exitCode(status), 128 + number);
        // The exit code alone would also be 128 + number if the signal had killed the process.
        // This line demands that the program caught the signal and ended by itself.
        EXPECT_TRUE(status && WIFEXITED(*status)) << "killed by signal " << number;
        const std::string& out = cli.stdoutText();
        // The wait in flight ends at its deadline; none of the five retries follows.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
        EXPECT_NE(out.find("\"result\":\"no answer\""), std::string::npos) << out;
    }
}

}  // namespace
}  // namespace accesscfg::cli
