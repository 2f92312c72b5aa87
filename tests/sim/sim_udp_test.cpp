// accesscfg-sim as a program, over real UDP on loopback addresses.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "accesscfg_version.h"
#include "frame.h"
#include "hex.h"
#include "sim_process.h"

namespace accesscfg::testing {
namespace {

// Complete request frames; the eighth byte is the command code, 0A for 10 and 11 for 17. Only the
// network read goes to the broadcast address FF FF FF; the others name subnet 1 and tail FF.
const auto kReadNetwork = bytes("AA 55 0A FF FF FF 00 01 51 AD");
const auto kReadUnlocking = bytes("AA 55 0A 00 01 FF 00 0A 57 B9");
const auto kReadDelay = bytes("AA 55 0A 00 01 FF 00 11 57 B0");
const auto kReadModule = bytes("AA 55 0A 00 01 FF 00 04 57 A7");
const auto kReadSystemType = bytes("AA 55 0A 00 01 FF 00 06 57 A5");
const auto kReadDeviceAddress = bytes("AA 55 0A 00 01 FF 00 08 57 BB");

// Compared with the request, a reply has 80 in place of 00 and a status byte, 01, after the code.
// The payload 03 is the unlocking time a device starts with, and the length is 9 + 1 + 2 = 12 =
// 0C.
const std::string kUnlockingReply = "AA 55 0C 00 01 FF 80 0A 01 03 57 33";

// The simulator on 127.0.0.1 and a port of the system's choice, plus the given options.
struct Sim {
    // Takes the options by value because the initialiser below adds to them.
    explicit Sim(std::vector<std::string> options, std::string bind = "127.0.0.1")
        : process([&] {
              // Goes in front, so that an option given by a test comes later; the last of a
              // repeated option counts.
              options.insert(options.begin(), {"--bind", bind, "--port", "0"});
              return options;
          }()),
          port(process.listeningPort()) {}

    // Must stay declared before `port`: members are initialised in the order of their declaration,
    // and the port is read from the running process.
    SimProcess process;
    std::uint16_t port;
};

// Gives 0 for a datagram too short to hold a command code, so a broken reply shows up as a wrong
// code in the comparison.
std::uint8_t codeOf(const Datagram& d) {
    return d.bytes.size() > frame::kCommand ? d.bytes[frame::kCommand] : 0;
}

// The command codes of the replies that arrive up to and including the reply to `lastCode`.
std::vector<int> codesUpTo(LoopbackSocket& client, std::uint8_t lastCode) {
    // Ends early when no reply comes in time, so a missing reply gives a shorter list and not a
    // hang. Replies after the first one with `lastCode` stay in the socket for the next call.
    std::vector<int> codes;
    while (const auto reply = client.receive()) {
        codes.push_back(codeOf(*reply));
        if (codeOf(*reply) == lastCode) break;
    }
    return codes;
}

// One simulator takes a read, a write and a second read in turn, so the last reply shows that the
// write changed its state.
TEST(SimOverUdp, ReadsAndSetsLikeTheDevice) {
    Sim sim({});
    LoopbackSocket client;

    client.sendTo("127.0.0.1", sim.port, kReadNetwork);
    auto reply = client.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->from, "127.0.0.1:" + std::to_string(sim.port));
    // the record carries the bound address 127.0.0.1 as the device's IP, and the port it was given
    auto expected = bytes(
        "AA 55 27 FF FF FF 80 01 01 00 01 7F 00 00 01 21 9A FF FF FF 00 C0 A8 0E 01 C0 A8 0E "
        "14 21 98 00 11 22 33 44 55 58 3D");
    // The port was chosen by the system, so its two bytes are filled in here, high byte first:
    // port 40000 is 0x9C40 and gives 9C 40.
    expected[15] = static_cast<std::uint8_t>(sim.port >> 8);
    expected[16] = static_cast<std::uint8_t>(sim.port);
    // The new port changes the checksum, which covers everything but its own two bytes. The frame
    // has 9 + 28 + 2 = 39 bytes, so the checksum sits at offsets 37 and 38.
    const std::uint16_t sum = checksum(std::span(expected).first(expected.size() - 2));
    expected[37] = static_cast<std::uint8_t>(sum >> 8);
    expected[38] = static_cast<std::uint8_t>(sum);
    EXPECT_EQ(hex(reply->bytes), hex(expected));

    client.sendTo("127.0.0.1", sim.port, bytes("AA 55 0B 00 01 FF 00 0B 05 57 B0"));  // unlocking time 5
    reply = client.receive();
    ASSERT_TRUE(reply);
    // A write is answered with the status alone, without payload: length 0B is 9 + 2 = 11.
    EXPECT_EQ(hex(reply->bytes), "AA 55 0B 00 01 FF 80 0B 01 57 3C");

    client.sendTo("127.0.0.1", sim.port, kReadUnlocking);
    reply = client.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(hex(reply->bytes), "AA 55 0C 00 01 FF 80 0A 01 05 57 31");
}

TEST(SimOverUdp, OnTheWildcardRepliesComeFromTheAddressTheRequestWentTo) {
    Sim sim({}, "0.0.0.0");
    LoopbackSocket client("127.0.0.1");
    for (const char* address : {"127.0.0.2", "127.0.0.1", "127.0.0.3"}) {
        client.sendTo(address, sim.port, kReadUnlocking);
        const auto reply = client.receive();
        ASSERT_TRUE(reply) << address;
        EXPECT_EQ(reply->from, std::string(address) + ':' + std::to_string(sim.port));
        EXPECT_EQ(hex(reply->bytes), kUnlockingReply);
    }
}

TEST(SimOverUdp, VerboseWritesOneLineWithPeerRequestAndReply) {
    Sim sim({"--verbose"});
    LoopbackSocket client;
    client.sendTo("127.0.0.1", sim.port, kReadUnlocking);
    ASSERT_TRUE(client.receive());
    const auto line = sim.process.readLine();
    ASSERT_TRUE(line);
    // The peer is the client's own address and port, so this shows which client the line is about.
    EXPECT_NE(line->find("127.0.0.1:" + std::to_string(client.port())), std::string::npos) << *line;
    EXPECT_NE(line->find(hex(kReadUnlocking)), std::string::npos) << *line;
    EXPECT_NE(line->find(kUnlockingReply), std::string::npos) << *line;
}

// Two requests go out back to back; both replies must come about one delay later, not one after
// the other.
TEST(SimFaults, DelayAnswersLateWhileStillTakingRequests) {
    using std::chrono::milliseconds;
    constexpr milliseconds kDelay{500};
    Sim sim({"--delay-ms", "500"});
    LoopbackSocket client;

    // Taken before the first send, so the measured time includes the whole delay and cannot come
    // out shorter than it.
    const auto sent = Clock::now();
    client.sendTo("127.0.0.1", sim.port, kReadUnlocking);
    client.sendTo("127.0.0.1", sim.port, kReadDelay);
    const auto first = client.receive();
    const auto firstAt = Clock::now();
    const auto second = client.receive();
    const auto secondAt = Clock::now();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(codeOf(*first), 10);
    EXPECT_EQ(codeOf(*second), 17);
    EXPECT_GE(firstAt - sent, kDelay);
    // Waiting out one delay before taking the next request would put the second reply at 1000 ms.
    EXPECT_LT(secondAt - sent, milliseconds(850));
}

TEST(SimFaults, DropLeavesEverySecondRequestUnanswered) {
    Sim sim({"--drop", "2"});
    LoopbackSocket client;
    // Five different commands, 10, 17, 4, 6 and 8, so that the list of codes shows which requests
    // went unanswered.
    for (const auto& request : {kReadUnlocking, kReadDelay, kReadModule, kReadSystemType, kReadDeviceAddress})
        client.sendTo("127.0.0.1", sim.port, request);
    // Requests two and four are dropped, which are codes 17 and 6. The fifth is answered and ends
    // the list.
    EXPECT_EQ(codesUpTo(client, 8), (std::vector<int>{10, 4, 8}));
}

TEST(SimFaults, CorruptSpoilsTheChecksumOfEverySecondReply) {
    Sim sim({"--corrupt", "2"});
    LoopbackSocket client;
    // Three equal requests should give three equal replies, so any difference comes from the
    // fault.
    for (const auto& request : {kReadUnlocking, kReadUnlocking, kReadUnlocking})
        client.sendTo("127.0.0.1", sim.port, request);
    std::vector<ReplyVerdict> verdicts;
    for (int i = 0; i < 3; ++i) {
        const auto reply = client.receive();
        ASSERT_TRUE(reply);
        // Compares all but the last byte, and cuts the last three characters, a space and two
        // digits, from the expected text. The fault may therefore touch only the last checksum
        // byte.
        EXPECT_EQ(hex({reply->bytes.begin(), reply->bytes.end() - 1}),
                  kUnlockingReply.substr(0, kUnlockingReply.size() - 3));
        verdicts.push_back(checkReply(reply->bytes).verdict);
    }
    // Only the second of three is spoiled: the count goes on after it and the third is good again.
    EXPECT_EQ(verdicts, (std::vector{ReplyVerdict::Ok, ReplyVerdict::Dropped, ReplyVerdict::Ok}));
}

TEST(SimFaults, StatusAnswersEveryRequestWithThatStatus) {
    Sim sim({"--status", "0"});
    LoopbackSocket client;
    client.sendTo("127.0.0.1", sim.port, kReadUnlocking);
    const auto reply = client.receive();
    ASSERT_TRUE(reply);
    // Only the status byte goes from 01 to 00; the payload 03 stays, and the checksum is computed
    // for the changed frame. That is why the verdict below is ErrorStatus and not Dropped.
    EXPECT_EQ(hex(reply->bytes), "AA 55 0C 00 01 FF 80 0A 00 03 57 32");
    EXPECT_EQ(checkReply(reply->bytes).verdict, ReplyVerdict::ErrorStatus);
}

TEST(SimFaults, DuplicateSendsEveryReplyExactlyTwice) {
    Sim sim({"--duplicate"});
    LoopbackSocket client;
    client.sendTo("127.0.0.1", sim.port, kReadUnlocking);
    client.sendTo("127.0.0.1", sim.port, kReadDelay);
    // Stops at the first reply with code 17, so the second copy of it is still waiting in the
    // socket.
    EXPECT_EQ(codesUpTo(client, 17), (std::vector<int>{10, 10, 17}));
    client.sendTo("127.0.0.1", sim.port, kReadModule);
    // Begins with the copy of 17 left over from before. A third copy of 10 or 17 would show up in
    // one of the two lists.
    EXPECT_EQ(codesUpTo(client, 4), (std::vector<int>{17, 4}));
}

// Both replies come from one simulator on one address, and the record inside tells the devices
// apart. The first carries the bound address, the second its fixed 192.168.14.4.
TEST(SimFaults, SecondDeviceAnswersTheNetworkReadRightAfterTheFirst) {
    Sim sim({"--second-device"});
    LoopbackSocket client;
    client.sendTo("127.0.0.1", sim.port, kReadNetwork);
    const auto first = client.receive();
    const auto second = client.receive();
    ASSERT_TRUE(first && second);
    // record: ip at reply offsets 11..14, MAC at 31..36
    EXPECT_EQ(hex({first->bytes.begin() + 11, first->bytes.begin() + 15}), "7F 00 00 01");
    EXPECT_EQ(hex({first->bytes.begin() + 31, first->bytes.begin() + 37}), "00 11 22 33 44 55");
    EXPECT_EQ(hex({second->bytes.begin() + 11, second->bytes.begin() + 15}), "C0 A8 0E 04");
    EXPECT_EQ(hex({second->bytes.begin() + 31, second->bytes.begin() + 37}), "00 11 22 33 44 66");
    EXPECT_EQ(checkReply(second->bytes).verdict, ReplyVerdict::Ok);

    // Other commands get one reply only.
    client.sendTo("127.0.0.1", sim.port, kReadUnlocking);
    client.sendTo("127.0.0.1", sim.port, kReadDelay);
    // A second reply to code 10 would stand between the two codes.
    EXPECT_EQ(codesUpTo(client, 17), (std::vector<int>{10, 17}));
}

TEST(SimDevices, ThreeDevicesAnswerEachFromItsOwnAddressWithItsOwnState) {
    Sim sim({"--devices", "3"});
    // The first listening line was already read to find the port, so reading goes on with the
    // second device. All three share that port.
    EXPECT_EQ(sim.process.readLine(), "listening on 127.0.0.2:" + std::to_string(sim.port));
    EXPECT_EQ(sim.process.readLine(), "listening on 127.0.0.3:" + std::to_string(sim.port));
    LoopbackSocket client;
    for (int k = 1; k <= 3; ++k) {
        const std::string address = "127.0.0." + std::to_string(k);
        client.sendTo(address.c_str(), sim.port, kReadNetwork);
        const auto reply = client.receive();
        ASSERT_TRUE(reply) << address;
        EXPECT_EQ(reply->from, address + ':' + std::to_string(sim.port));
        EXPECT_EQ(reply->bytes[14], k) << "the record's IP is the device's own";
        // The MAC counts from 0x55: device 3 has 0x55 + 3 - 1 = 0x57.
        EXPECT_EQ(reply->bytes[36], 0x55 + k - 1) << "each device has its own MAC";
    }

    // Written to the second device only; the first must keep its starting value of 3.
    client.sendTo("127.0.0.2", sim.port, bytes("AA 55 0B 00 01 FF 00 0B 09 57 B4"));  // unlocking time 9
    ASSERT_TRUE(client.receive());
    for (const auto& [address, seconds] : {std::pair{"127.0.0.1", 3}, std::pair{"127.0.0.2", 9}}) {
        client.sendTo(address, sim.port, kReadUnlocking);
        const auto reply = client.receive();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->bytes[frame::kReplyPayload], seconds) << address;
    }
}

TEST(SimDevices, ADatagramToAnAddressOfNoDeviceIsIgnored) {
    Sim sim({"--devices", "2"});
    LoopbackSocket client;
    client.sendTo("127.0.0.9", sim.port, kReadDelay);
    client.sendTo("127.0.0.2", sim.port, kReadUnlocking);
    const auto reply = client.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->from, "127.0.0.2:" + std::to_string(sim.port));
    EXPECT_EQ(codeOf(*reply), 10);
}

// The program's own ends: signals, help, version, bad options, a port in use.
struct Signal {
    // Passed on to the child process as it is.
    int number;
    std::string name;
};

// Shows the signal's name in test output instead of the bytes of the struct.
void PrintTo(const Signal& row, std::ostream* out) {
    *out << row.name;
}

class StopSignal : public ::testing::TestWithParam<Signal> {};

TEST_P(StopSignal, EndsTheSimulatorWithExitZero) {
    // One minute of delay, so the reply is certain to be still waiting when the signal arrives.
    Sim sim({"--delay-ms", "60000"});
    LoopbackSocket client;
    client.sendTo("127.0.0.1", sim.port, kReadUnlocking);  // a reply still waiting must not hold it up
    sim.process.signal(GetParam().number);
    const auto status = sim.process.waitForEnd();
    ASSERT_TRUE(status) << "still running";
    // The default action of these signals kills the process, and WIFEXITED would then be false. A
    // normal exit proves that the simulator handles them.
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

INSTANTIATE_TEST_SUITE_P(Sim, StopSignal,
                         ::testing::Values(Signal{SIGTERM, "SIGTERM"}, Signal{SIGINT, "SIGINT"},
                                           Signal{SIGHUP, "SIGHUP"}),
                         [](const auto& info) { return info.param.name; });

// By default both signals end a process, so the simulator has to deal with them. A request after
// each one shows that it still works, and SIGTERM at the end must still stop it.
TEST(SimSignals, SigpipeAndSigusr1LeaveItAnswering) {
    Sim sim({});
    LoopbackSocket client;
    for (const Signal& ignored : {Signal{SIGPIPE, "SIGPIPE"}, Signal{SIGUSR1, "SIGUSR1"}}) {
        sim.process.signal(ignored.number);
        client.sendTo("127.0.0.1", sim.port, kReadUnlocking);
        const auto reply = client.receive();
        ASSERT_TRUE(reply) << "no answer after " << ignored.name;
        EXPECT_EQ(hex(reply->bytes), kUnlockingReply);
    }
    sim.process.signal(SIGTERM);
    const auto status = sim.process.waitForEnd();
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

// VmRSS or VmHWM of a process, in kB.
long memoryKb(pid_t pid, const std::string& field) {
    // A line looks like "VmRSS:     1234 kB". stol skips the blanks after the colon and stops
    // before the unit.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    // Reached when the process is gone or no longer has any memory to report, so read the figures
    // before stopping the simulator.
    throw std::runtime_error("no " + field + " for process " + std::to_string(pid));
}

// The delay of ten minutes means no reply leaves during the test, so everything the simulator
// answers either waits in its queue or is counted as dropped.
TEST(SimHostile, AFloodOfDelayedReadsKeepsTheProcessUnder32MB) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory and quarantine make the RSS no measure of the queue";
#endif
    Sim sim({"--delay-ms", "600000"});
    const long before = memoryKb(sim.process.pid(), "VmRSS");
    LoopbackSocket flooder;
    // As fast as one socket sends, for at most three seconds: what the simulator's socket cannot
    // hold is lost, as in a real flood.
    constexpr long kFlood = 400'000;
    const auto until = Clock::now() + std::chrono::seconds(3);
    long sent = 0;
    // Looks at the clock only when `sent` is a multiple of 1024, as reading it for each datagram
    // would slow the flood. It can run past the time limit by at most 1023 sends.
    for (; sent < kFlood && (sent % 1024 != 0 || Clock::now() < until); ++sent)
        flooder.sendTo("127.0.0.1", sim.port, kReadUnlocking);
    // VmHWM is the highest resident size so far, so it also catches a peak between the two
    // readings of VmRSS.
    const long peak = memoryKb(sim.process.pid(), "VmHWM");
    const long after = memoryKb(sim.process.pid(), "VmRSS");
    sim.process.signal(SIGTERM);
    // The count of dropped replies is looked up in stderr once the process has ended.
    ASSERT_TRUE(sim.process.waitForEnd());

    const std::string& err = sim.process.stderrText();
    const auto at = err.find(" replies dropped");
    // Finds the number in front of the words: in "accesscfg-sim: 1200 replies dropped" `at` is 19,
    // the last space before it is at 14, and the number starts at 15. With no space before the
    // number, npos + 1 wraps to 0, the start of the text.
    const long dropped = at == std::string::npos ? 0 : std::stol(err.substr(err.rfind(' ', at - 1) + 1));
    std::printf(
        "flood: %ld datagrams sent, %ld replies dropped; RSS %ld kB before, %ld kB after, peak %ld kB\n",
        sent, dropped, before, after, peak);
    EXPECT_NE(at, std::string::npos) << "no count of dropped replies: " << err;
    // Dropped replies plus the 4096 that wait are the requests the simulator really took. `sent`
    // would not do, because the kernel loses part of a flood.
    EXPECT_GE(dropped + 4096, 20'000) << "too small a flood to show the bound";
    // The memory figures are in kB, so 32 * 1024 is 32 MB.
    EXPECT_LT(peak, 32 * 1024);
    // 4096 waiting replies are well under a megabyte; an unbounded queue grows by ~150 bytes a read.
    EXPECT_LT(peak - before, 4 * 1024);
}

TEST(SimHostile, VerboseIntoAPipeNobodyReadsNeitherStopsTheAnswersNorTheStop) {
    Sim sim({"--verbose"});  // past the listening line, nothing reads its output until it ends
    LoopbackSocket client;
    // ~150 bytes a line: 3000 lines are seven times what a pipe holds.
    for (int i = 0; i < 3000; ++i) {
        client.sendTo("127.0.0.1", sim.port, kReadUnlocking);
        // Waiting for each reply before the next request keeps the client from overrunning the
        // socket, so a missing answer can only mean that the simulator stopped.
        ASSERT_TRUE(client.receive()) << "no answer to request " << i + 1;
    }
    const auto stopped = Clock::now();
    sim.process.signal(SIGTERM);
    // One second is the limit because the simulator might otherwise sit in a write to the full
    // pipe.
    const auto status = sim.process.waitForExit(std::chrono::seconds(1));
    ASSERT_TRUE(status) << "still running a second after SIGTERM";
    std::printf("ended %lld ms after SIGTERM\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopped).count()));
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    // Lines that did not fit are given up and reported on stderr, so the loss is not silent.
    EXPECT_NE(sim.process.stderrText().find("output lines dropped"), std::string::npos)
        << sim.process.stderrText();
}

TEST(SimListening, ByDefaultOn127001AndOnTheWildcardOnlyWithAWarning) {
    // Starts SimProcess directly, because Sim always passes --bind and would hide the default.
    SimProcess byDefault({"--port", "0"});
    const auto line = byDefault.readLine();  // its signal handlers are set by then
    ASSERT_TRUE(line);
    // rfind with position 0 only looks at the start of the line, so this is a test for a prefix.
    EXPECT_EQ(line->rfind("listening on 127.0.0.1:", 0), 0u) << *line;
    byDefault.signal(SIGTERM);
    ASSERT_TRUE(byDefault.waitForEnd());
    EXPECT_EQ(byDefault.stderrText(), "");

    SimProcess everywhere({"--bind", "0.0.0.0", "--port", "0"});
    // A signal sent before the handlers exist would kill the process, and the warning could not be
    // checked after a normal end.
    ASSERT_TRUE(everywhere.readLine());  // its signal handlers are set by then
    everywhere.signal(SIGTERM);
    ASSERT_TRUE(everywhere.waitForEnd());
    EXPECT_NE(everywhere.stderrText().find("bound to 0.0.0.0: anyone"), std::string::npos)
        << everywhere.stderrText();
}

// Both requests read the same value, but a reply repeats the address bytes of its request. The
// first reply to arrive must carry 00 01 FF, so an answer to subnet 2 would fail the comparison.
TEST(SimListening, StrictAddressLeavesOtherDevicesRequestsUnanswered) {
    Sim sim({"--strict-address"});
    LoopbackSocket client;
    client.sendTo("127.0.0.1", sim.port, bytes("AA 55 0A 00 02 FF 00 0A 57 BE"));  // subnet 2
    client.sendTo("127.0.0.1", sim.port, kReadUnlocking);                          // subnet 1, its own
    const auto reply = client.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(hex(reply->bytes), kUnlockingReply);
}

// One command line that makes the program end by itself, with its exit code and a piece of each
// output.
struct Run {
    std::string name;
    std::vector<std::string> options;
    int exitCode;
    std::string inStdout;
    std::string inStderr;
};

void PrintTo(const Run& row, std::ostream* out) {
    *out << row.name;
}

class CommandLine : public ::testing::TestWithParam<Run> {};

TEST_P(CommandLine, EndsWithItsExitCodeAndText) {
    // Sim would wait for a port here, and these runs end without listening.
    SimProcess process(GetParam().options);
    const auto status = process.waitForEnd();
    // Both parts are needed: the first fails if the program is still running, the second if a
    // signal killed it.
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), GetParam().exitCode);
    EXPECT_NE(process.stdoutText().find(GetParam().inStdout), std::string::npos) << process.stdoutText();
    EXPECT_NE(process.stderrText().find(GetParam().inStderr), std::string::npos) << process.stderrText();
}

INSTANTIATE_TEST_SUITE_P(
    Sim, CommandLine,
    ::testing::Values(Run{"version", {"--version"}, 0, std::string("accesscfg-sim ") + kVersion + "\n", ""},
                      Run{"help", {"--help"}, 0, "--delay-ms N", ""},
                      Run{"unknown_option", {"--bogus"}, 2, "", "accesscfg-sim: unknown option '--bogus'"},
                      Run{"port_out_of_range", {"--port", "70000"}, 2, "", "--port"},
                      Run{"address_of_no_interface",
                          {"--bind", "192.0.2.1", "--port", "0"},
                          1,
                          "",
                          "cannot bind 192.0.2.1"}),
    [](const auto& info) { return info.param.name; });

// The port is known only once `holder` has it, so this case cannot be a row in the table above.
// `holder` must live until the simulator has ended, or the port would be free again.
TEST(CommandLine, PortInUseEndsWithExitOne) {
    LoopbackSocket holder;
    SimProcess process({"--bind", "127.0.0.1", "--port", std::to_string(holder.port())});
    const auto status = process.waitForEnd();
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_NE(process.stderrText().find("cannot bind 127.0.0.1:" + std::to_string(holder.port())),
              std::string::npos)
        << process.stderrText();
}

}  // namespace
}  // namespace accesscfg::testing
