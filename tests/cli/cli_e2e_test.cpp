// accesscfg-cli against the simulator and a scripted peer, on 127.0.0.1 only.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli_peer.h"
#include "cli_run.h"
#include "frame.h"
#include "hex.h"
#include "options.h"
#include "sim_process.h"
#include "test_peer.h"

namespace accesscfg::cli {
namespace {

using accesscfg::testing::hex;
using accesscfg::testing::LoopbackSocket;
using accesscfg::testing::SimProcess;
using accesscfg::testing::TestPeer;
using testing::runTool;

// Long enough for the simulator under a loaded machine.
constexpr int kWaitMs = 2000;

// Owns one simulator process bound to 127.0.0.1. Each test body that builds one gets the device's
// starting values again, so a value written in one parameter row can't show up in another row's
// read.
class Simulator {
  public:
    explicit Simulator(std::vector<std::string> extra = {}) : process_(options(std::move(extra))) {
        // Port 0 in the options leaves the choice of port to the system, so the real number is
        // known only once the process is listening. It is read here, once, and port() then returns
        // the stored copy.
        port_ = process_.listeningPort();
    }
    std::uint16_t port() const { return port_; }

  private:
    static std::vector<std::string> options(std::vector<std::string> extra) {
        // The version text and card counts are what the version and cards rows and the JSON test
        // expect to read, so a change here has to be made there too.
        std::vector<std::string> all{"--bind",         "127.0.0.1",    "--port",  "0",
                                     "--version-text", "CLI-TEST-2.1", "--cards", "300,1000"};
        // Extra arguments follow the fixed ones. ErrorStatus uses this to add "--status 0".
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    }
    SimProcess process_;
    std::uint16_t port_ = 0;
};

// The simulator's record carries the port it listens on: "{port}" in an expected text.
std::string withPort(std::string text, std::uint16_t port) {
    // Replaces the first "{port}" only, 6 being its length. A text without the marker comes back
    // unchanged, so rows with no port can go through the same call.
    if (const auto at = text.find("{port}"); at != std::string::npos)
        text.replace(at, 6, std::to_string(port));
    return text;
}

// printed is the tool's whole standard output, final newline included, since the test compares for
// equality and not for a substring.
struct GetRow {
    const char* setting;
    const char* printed;
};

class GetFromSimulator : public ::testing::TestWithParam<GetRow> {};

TEST_P(GetFromSimulator, PrintsWhatTheDeviceHolds) {
    Simulator sim;
    const auto run = runTool(at(sim.port(), {"get", GetParam().setting}, kWaitMs));
    EXPECT_EQ(run.status, kExitDone) << run.err;
    EXPECT_EQ(run.out, withPort(GetParam().printed, sim.port()));
}

// The expected values are the simulator's state before any write. The test name suffix comes from
// the setting, so two rows for one setting would clash.
INSTANTIATE_TEST_SUITE_P(
    Cli, GetFromSimulator,
    ::testing::Values(GetRow{"network",
                             "subnet=1\nip=127.0.0.1\nport={port}\nmask=255.255.255.0\ngateway=192.168.14.1\n"
                             "server_ip=192.168.14.20\nserver_port=8600\nmac=00:11:22:33:44:55\n"},
                      GetRow{"address", "outdoor 1-01-01\n"}, GetRow{"system-type", "6\n"},
                      GetRow{"module-address", "1\n"}, GetRow{"unlock-time", "3\n"},
                      GetRow{"delay-time", "0\n"}, GetRow{"version", "CLI-TEST-2.1\n"},
                      GetRow{"cards", "registered=300 total=1000\n"}),
    [](const auto& info) { return rowName(info.param.setting); });

// words[0] has to be the setting's own name: the test looks for it in the output of set and passes
// it to get for the read-back. The remaining words may be split or joined, as in "outdoor",
// "12-03-05" against the single word "wall 56".
struct SetRow {
    const char* name;
    std::vector<std::string> words;  // after "set"
    const char* held;                // what the read-back shows, as get prints it
};

class SetOnSimulator : public ::testing::TestWithParam<SetRow> {};

// Checks the value twice: set reports what the device holds after the write, then a separate get
// run reads it again. The held text can differ in form from what was typed, as "wall 56" is read
// back as "wall 0056".
TEST_P(SetOnSimulator, VerifiesTheValueAndGetReadsItBack) {
    Simulator sim;
    const SetRow& row = GetParam();
    const auto set = runTool(at(
        sim.port(),
        [&] {
            std::vector<std::string> args{"set"};
            args.insert(args.end(), row.words.begin(), row.words.end());
            return args;
        }(),
        kWaitMs));
    EXPECT_EQ(set.status, kExitDone) << set.err;
    EXPECT_NE(set.out.find(row.words[0] + ": the device holds"), std::string::npos) << set.out;
    const auto get = runTool(at(sim.port(), {"get", row.words[0]}, kWaitMs));
    EXPECT_EQ(get.status, kExitDone) << get.err;
    EXPECT_EQ(get.out, withPort(row.held, sim.port()));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cli, SetOnSimulator, ::testing::Values(
    SetRow{"unlock time 7",                 {"unlock-time", "7"},              "7\n"},
    SetRow{"delay time 120",                {"delay-time", "120"},             "120\n"},
    SetRow{"system type 8",                 {"system-type", "8"},              "8\n"},
    SetRow{"module address 0A5",            {"module-address", "0A5"},         "0A5\n"},
    SetRow{"outdoor panel",                 {"address", "outdoor", "12-03-05"}, "outdoor 12-03-05\n"},
    SetRow{"wall station in four digits",   {"address", "wall 56"},            "wall 0056\n"},
    SetRow{"small door",                    {"address", "door", "6-123-45-07-89"}, "door 6-123-45-07-89\n"},
    SetRow{"network keys given, rest kept", {"network", "mask=255.255.0.0", "gateway=127.0.0.254", "mac=02:00:00:00:00:07", "server_port=9000"},
           "subnet=1\nip=127.0.0.1\nport={port}\nmask=255.255.0.0\ngateway=127.0.0.254\nserver_ip=192.168.14.20\n"
           "server_port=9000\nmac=02:00:00:00:00:07\n"}),
    [](const auto& info) { return rowName(info.param.name); });
// clang-format on

TEST(ModesAndResets, AreAnsweredByTheSimulator) {
    // One simulator takes all the commands in turn, so each one must still be answered after the
    // modes and resets before it.
    Simulator sim;
    const std::vector<std::vector<std::string>> commands{
        {"mode", "card-software", "on"}, {"mode", "card-software", "off"},
        {"mode", "card-register"},       {"mode", "roof", "on"},
        {"mode", "roof", "off"},         {"delete-management-cards", "--yes"},
        {"factory-default", "--yes"},    {"network-factory-default", "--subnet", "1", "--yes"}};
    for (const auto& command : commands) {
        const auto run = runTool(at(sim.port(), command, kWaitMs));
        EXPECT_EQ(run.status, kExitDone) << command[0] << ": " << run.err;
        EXPECT_NE(run.out.find("the device answered OK"), std::string::npos) << run.out;
    }
}

TEST(ErrorStatus, GivesExitOneForReadsWritesAndModes) {
    // Status 0 in a reply means error, where the scripted replies elsewhere in these tests use 1
    // for success. The device does answer here, so the exit status is the device error and not the
    // one for silence.
    Simulator sim({"--status", "0"});
    const std::vector<std::vector<std::string>> commands{{"get", "version"},
                                                         {"set", "unlock-time", "4"},
                                                         {"set", "network", "gateway=127.0.0.254"},
                                                         {"mode", "roof", "on"}};
    for (const auto& command : commands) {
        const auto run = runTool(at(sim.port(), command, kWaitMs));
        EXPECT_EQ(run.status, kExitDeviceError) << command[0] << " " << command[1];
        EXPECT_NE(run.err.find("with status 0 (error)"), std::string::npos) << run.err;
    }
}

TEST(SilentHost, GivesExitThreeWithinTheWait) {
    LoopbackSocket silent("127.0.0.1");  // bound, so nothing bounces back: it just never answers
    const auto start = std::chrono::steady_clock::now();
    // A get sends its read with no identity read before it, which is why the error below names
    // ReadUnlockingTime as the unanswered request.
    const auto run = runTool(at(silent.port(), {"--json", "get", "unlock-time"}, 300));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.status, kExitNoAnswer);
    // The lower bound shows that the tool waited the full 300 ms before giving up. The upper bound
    // leaves one second on top for starting the run and for a slow machine.
    EXPECT_GE(took, std::chrono::milliseconds(300));
    EXPECT_LT(took, std::chrono::milliseconds(1300));
    EXPECT_NE(run.err.find("no answer to ReadUnlockingTime from 127.0.0.1:" + std::to_string(silent.port()) +
                           " within 300 ms"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("\"result\":\"no answer\""), std::string::npos) << run.out;
}

TEST(SenderCheck, RepliesFromAnotherAddressOrForAnotherCommandAreIgnored) {
    TestPeer peer;
    // All three replies go out for one request. Each payload is a status byte of 1 and then a
    // value, and the values 5, 6 and 3 differ so that the printed number tells which reply was
    // taken.
    peer.answerNext({{reply(Command::ReadUnlockingTime, {1, 5}), true},        // from 127.0.0.2
                     {reply(Command::ReadDelayUnlockingTime, {1, 6}), false},  // another command
                     {reply(Command::ReadUnlockingTime, {1, 3}), false}});
    const auto run = runTool(at(peer.port(), {"get", "unlock-time"}, kWaitMs));
    EXPECT_EQ(run.status, kExitDone) << run.err;
    EXPECT_EQ(run.out, "3\n");

    // With only the wrong sender's reply queued, the tool has to run out its wait, hence the short
    // 300 ms. This shows the reply is dropped even when nothing better follows.
    peer.answerNext({{reply(Command::ReadUnlockingTime, {1, 5}), true}});
    const auto forgedOnly = runTool(at(peer.port(), {"get", "unlock-time"}, 300));
    EXPECT_EQ(forgedOnly.status, kExitNoAnswer) << forgedOnly.out;
}

TEST(Verification, ReportsWhatTheDeviceHoldsInsteadAndExitsOne) {
    TestPeer peer;
    // The script follows the order of a set: identity read, write, read-back. The write is
    // acknowledged with status 1, yet the read-back gives 3 where 5 was sent, so success depends
    // on the read and not on the acknowledgement.
    peer.replyNext(networkReply());
    peer.answerNext({{reply(Command::SetUnlockingTime, {1}), false}});
    peer.answerNext({{reply(Command::ReadUnlockingTime, {1, 3}), false}});
    const auto run = runTool(at(peer.port(), {"--json", "set", "unlock-time", "5"}, kWaitMs));
    EXPECT_EQ(run.status, kExitDeviceError);
    EXPECT_NE(run.err.find("verification failed: the device holds 3, expected 5"), std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("\"result\":\"verify failed\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"outcome\":\"mismatch\""), std::string::npos) << run.out;
    const auto requests = peer.requests();
    // An assertion that stops the test, because the lines below index the three requests.
    ASSERT_EQ(requests.size(), 3u);
    // The third byte is the frame's full length, 0A for 10 bytes, and the eighth is the command.
    // The identity read goes to address FF FF FF; the two frames after it carry 00 01 FF. The
    // write is one byte longer, 0B, because it holds the value 05.
    EXPECT_EQ(hex(requests[0].bytes), "AA 55 0A FF FF FF 00 01 51 AD");
    EXPECT_EQ(hex(requests[1].bytes), "AA 55 0B 00 01 FF 00 0B 05 57 B0");
    EXPECT_EQ(hex(requests[2].bytes), "AA 55 0A 00 01 FF 00 0A 57 B9");
}

// No read-back is scripted, and the count of two requests, identity read and write, proves that
// none was sent.
TEST(Verification, NoVerifySendsTheWriteAlone) {
    TestPeer peer;
    peer.replyNext(networkReply());
    peer.answerNext({{reply(Command::SetDelayUnlockingTime, {1}), false}});
    const auto run = runTool(at(peer.port(), {"set", "delay-time", "120", "--no-verify"}, kWaitMs));
    EXPECT_EQ(run.status, kExitDone) << run.err;
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 2u);
    // 120 travels as the single byte 78, right after command byte 10.
    EXPECT_EQ(hex(requests[1].bytes), "AA 55 0B 00 01 FF 00 10 78 57 38");
}

// frame serves twice: its address and command bytes build the scripted reply, and the whole text
// is what the tool must have sent.
struct SendRow {
    std::vector<std::string> args;
    const char* frame;
};

TEST(ModesAndResets, SendTheirOwnFrames) {
    // On and off are separate commands, such as 0D and 0E, not one command with a flag, so every
    // frame here is 10 bytes with no data. The last row shows the subnet's byte order: 258 is
    // 0x0102 and is sent as 01 02.
    const std::vector<SendRow> rows{
        {{"mode", "card-software", "on"}, "AA 55 0A 00 01 FF 00 0D 57 BC"},
        {{"mode", "card-software", "off"}, "AA 55 0A 00 01 FF 00 0E 57 BD"},
        {{"mode", "card-register"}, "AA 55 0A 00 01 FF 00 12 57 B1"},
        {{"mode", "roof", "on"}, "AA 55 0A 00 01 FF 00 15 57 B4"},
        {{"mode", "roof", "off"}, "AA 55 0A 00 01 FF 00 16 57 B5"},
        {{"delete-management-cards", "--yes"}, "AA 55 0A 00 01 FF 00 13 57 B6"},
        {{"factory-default", "--yes"}, "AA 55 0A 00 01 FF 00 0F 57 B2"},
        {{"network-factory-default", "--yes", "--subnet", "258"}, "AA 55 0A 01 02 FF 00 03 57 A4"},
    };
    for (const SendRow& row : rows) {
        // A fresh peer for each row keeps the recorded requests to this run, so index 1 is the
        // command that follows the identity read.
        TestPeer peer;
        const auto request = accesscfg::testing::bytes(row.frame);
        // The reply carries the request's own address bytes.
        peer.replyNext(networkReply());
        // Bytes 3 to 5 are the address, which for the subnet 258 row is 01 02 FF. The single data
        // byte 1 is the success status.
        peer.replyNext(buildFrame({request[3], request[4], request[5]}, frame::kDirectionReply,
                                  request[frame::kCommand], std::vector<std::uint8_t>{1}));
        const auto run = runTool(at(peer.port(), row.args, kWaitMs));
        EXPECT_EQ(run.status, kExitDone) << row.args[0] << ": " << run.err;
        const auto requests = peer.requests();
        ASSERT_EQ(requests.size(), 2u) << row.args[0];
        EXPECT_EQ(hex(requests[1].bytes), row.frame) << row.args[0];
    }
}

TEST(Verbose, TracesEveryFrameWithItsChecksumVerdict) {
    Simulator sim;
    const auto run = runTool(at(sim.port(), {"--verbose", "get", "unlock-time"}, kWaitMs));
    EXPECT_EQ(run.status, kExitDone);
    const std::string endpoint = "127.0.0.1:" + std::to_string(sim.port());
    // The number in brackets is the frame's byte count. The trace goes to the error stream, apart
    // from the value on standard output.
    EXPECT_NE(run.err.find("send - -> " + endpoint + " [10] AA 55 0A 00 01 FF 00 0A 57 B9  checksum ok"),
              std::string::npos)
        << run.err;
    // In the reply, 80 marks the direction, 0A repeats the command, 01 is the status and 03 is the
    // unlock time the simulator starts with.
    EXPECT_NE(run.err.find("recv - <- " + endpoint +
                           " [12] AA 55 0C 00 01 FF 80 0A 01 03 57 33  checksum ok, status 1"),
              std::string::npos)
        << run.err;
}

TEST(Json, GetPrintsOneDocument) {
    Simulator sim;
    const auto run = runTool(at(sim.port(), {"get", "cards", "--json"}, kWaitMs));
    EXPECT_EQ(run.status, kExitDone);
    // Compared as a whole, so key order, the lack of spaces and the one final newline are all
    // fixed, and the counts must be JSON numbers. The flag comes last here and first in other
    // tests; both places are accepted.
    EXPECT_EQ(
        run.out,
        "{\"command\":\"get\",\"host\":\"127.0.0.1:" + std::to_string(sim.port()) +
            "\",\"setting\":\"cards\",\"result\":\"ok\",\"value\":{\"registered\":300,\"total\":1000}}\n");
}

// The device answers the identity read, takes the write without answering, then is gone: the
// retry of the write comes back port unreachable. The first write may have been carried out, so
// the device's outcome is unknown, never "nothing sent".
TEST(LostReplyThenUnreachable, IsUnknownNotNotAttempted) {
    const std::vector<std::vector<std::string>> commands{{"--json", "set", "unlock-time", "5"},
                                                         {"--json", "mode", "roof", "on"}};
    for (const auto& command : commands) {
        // Held by pointer so that the thread can destroy the socket in the middle of the run. The
        // port is copied out before the thread starts, since the device may be gone by the time it
        // is needed.
        auto device = std::make_unique<accesscfg::testing::LoopbackSocket>();
        const std::uint16_t port = device->port();
        std::thread gone([&] {
            const auto identity = device->receive();
            if (!identity) return;
            const std::uint16_t tool = static_cast<std::uint16_t>(std::stoi(identity->from.substr(10)));
            device->sendTo(tool, networkReply());
            device->receive();  // the write, unanswered
            // Closing happens as soon as the write has arrived, while the tool is still in its 300
            // ms wait, so the retry finds the port closed.
            device.reset();     // and the device is gone
        });
        const auto run = runTool(at(port, command, 300));
        // The thread uses device by reference, so it must end before this pass of the loop
        // destroys it.
        gone.join();
        EXPECT_EQ(run.status, kExitNoAnswer) << command[1] << ": " << run.out << run.err;
        EXPECT_NE(run.out.find("\"outcome\":\"unknown\""), std::string::npos)
            << command[1] << ": " << run.out;
        EXPECT_EQ(run.out.find("not-attempted"), std::string::npos) << command[1] << ": " << run.out;
    }
}

}  // namespace
}  // namespace accesscfg::cli
