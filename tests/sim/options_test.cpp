/*
 * Checks how a list of command-line words turns into either a SimOptions value or an error text,
 * and how accepted options become the settings a simulated device starts with. The parser tests
 * run from two tables: a row of accepted words carries its own check function, and a row of
 * refused words carries a piece of the expected message. The settings tests first parse a line,
 * then derive the settings for a device index and compare bytes of its network record. The last
 * one goes a step further and reads the values back through the replies of a SimDevice.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "frame.h"
#include "hex.h"

namespace accesscfg::sim {
namespace {

using accesscfg::testing::hex;

// Fixes the parameter type as a vector, so that a test can pass a braced list of words. The words
// are string_views that own nothing, which holds here because the tests pass string literals.
ParsedOptions parse(const std::vector<std::string_view>& args) {
    return parseOptions(args);
}

// GoogleTest takes only letters, digits and underscores in a parameterised test's name, so every
// other character becomes '_': "version text of 24 bytes" gives "version_text_of_24_bytes". Two
// rows of one table must not end up with the same name.
std::string rowName(const std::string& name) {
    std::string out;
    // The cast is needed because isalnum is undefined for a negative char value.
    for (char c : name) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

// One accepted command line. The check runs only on options that did parse, so it can read the
// fields directly.
struct GoodLine {
    std::string name;
    std::vector<std::string_view> args;
    std::function<void(const SimOptions&)> check;
};

// GoogleTest finds this overload through the row's namespace and prints the name instead of the
// raw bytes of the struct.
void PrintTo(const GoodLine& row, std::ostream* out) {
    *out << row.name;
}

class GoodOptions : public ::testing::TestWithParam<GoodLine> {};

TEST_P(GoodOptions, AreTaken) {
    const auto parsed = parse(GetParam().args);
    // Stops the test on a refusal, since the next line dereferences the optional; the parser's own
    // message then explains the failure.
    ASSERT_TRUE(parsed.options) << parsed.error;
    GetParam().check(*parsed.options);
}

// Rows for limits use the last value that is still accepted, such as port 65535, 1000 devices and
// 23 bytes of version text. The table of refused lines holds the value one past each of these.
INSTANTIATE_TEST_SUITE_P(
    Sim, GoodOptions,
    ::testing::Values(
        GoodLine{"no options: one device on 127.0.0.1 at 8602, no faults",
                 {},
                 [](const SimOptions& o) {
                     EXPECT_EQ(o.action, SimOptions::Action::Run);
                     EXPECT_EQ(o.bind, (Ipv4{127, 0, 0, 1}));
                     EXPECT_FALSE(o.strictAddress);
                     EXPECT_EQ(o.port, 8602);
                     EXPECT_EQ(o.devices, 1u);
                     EXPECT_EQ(o.faults.delay.count(), 0);
                     EXPECT_EQ(o.faults.dropEvery, 0u);
                     EXPECT_EQ(o.faults.corruptEvery, 0u);
                     EXPECT_FALSE(o.faults.status);
                     EXPECT_FALSE(o.faults.duplicate);
                     EXPECT_FALSE(o.secondDevice);
                 }},
        GoodLine{"bind and port 0 as separate words",
                 {"--bind", "127.0.0.1", "--port", "0"},
                 [](const SimOptions& o) {
                     EXPECT_EQ(o.bind, (Ipv4{127, 0, 0, 1}));
                     // Port 0 is a valid value and must come through as 0, not be replaced by the
                     // default 8602. The socket tests depend on it to let the system pick a free
                     // port.
                     EXPECT_EQ(o.port, 0);
                 }},
        GoodLine{"values after an equals sign",
                 {"--port=65535", "--bind=10.0.0.10", "--devices=3"},
                 [](const SimOptions& o) {
                     EXPECT_EQ(o.port, 65535);
                     EXPECT_EQ(o.bind, (Ipv4{10, 0, 0, 10}));
                     EXPECT_EQ(o.devices, 3u);
                 }},
        GoodLine{"a thousand devices with their reply time",
                 {"--bind", "10.88.1.1", "--devices", "1000", "--reply-ms", "20"},
                 [](const SimOptions& o) {
                     EXPECT_EQ(o.devices, 1000u);
                     EXPECT_EQ(o.replyTime, std::chrono::milliseconds(20));
                     // Addresses count up from the bind address with a carry between octets: 1.1
                     // is 257, 257 + 999 = 1256, and 1256 = 4 * 256 + 232, hence 10.88.4.232.
                     EXPECT_EQ(deviceAddress(o, 999), (Ipv4{10, 88, 4, 232}));
                 }},
        GoodLine{"version text of exactly 23 bytes",
                 {"--version-text", "ABCDEFGHIJKLMNOPQRSTUVW"},
                 [](const SimOptions& o) { EXPECT_EQ(o.versionText, "ABCDEFGHIJKLMNOPQRSTUVW"); }},
        GoodLine{"cards registered then total",
                 {"--cards", "300,65535"},
                 [](const SimOptions& o) {
                     EXPECT_EQ(o.registeredCards, 300);
                     EXPECT_EQ(o.totalCards, 65535);
                 }},
        GoodLine{"every fault",
                 {"--delay-ms", "250", "--drop", "3", "--corrupt", "4", "--status", "0", "--duplicate",
                  "--verbose"},
                 [](const SimOptions& o) {
                     EXPECT_EQ(o.faults.delay, std::chrono::milliseconds(250));
                     EXPECT_EQ(o.faults.dropEvery, 3u);
                     EXPECT_EQ(o.faults.corruptEvery, 4u);
                     // Status 0 is a real setting and differs from no status at all, so the
                     // comparison is with an optional that holds 0; an empty optional would fail
                     // it.
                     EXPECT_EQ(o.faults.status, std::optional<std::uint8_t>(0));
                     EXPECT_TRUE(o.faults.duplicate);
                     EXPECT_TRUE(o.verbose);
                 }},
        GoodLine{"strict address",
                 {"--strict-address"},
                 [](const SimOptions& o) { EXPECT_TRUE(o.strictAddress); }},
        GoodLine{"the last of a repeated option counts",
                 {"--port", "1", "--port", "2"},
                 [](const SimOptions& o) { EXPECT_EQ(o.port, 2); }},
        GoodLine{
            "help", {"--help"}, [](const SimOptions& o) { EXPECT_EQ(o.action, SimOptions::Action::Help); }},
        GoodLine{"version",
                 {"--port", "1", "--version"},
                 [](const SimOptions& o) { EXPECT_EQ(o.action, SimOptions::Action::Version); }}),
    [](const auto& info) { return rowName(info.param.name); });

// One refused command line, with the part of the message that must appear.
struct BadLine {
    std::string name;
    std::vector<std::string_view> args;
    std::string inMessage;  // the error names what is wrong
};

void PrintTo(const BadLine& row, std::ostream* out) {
    *out << row.name;
}

class BadOptions : public ::testing::TestWithParam<BadLine> {};

TEST_P(BadOptions, AreRefusedWithAMessage) {
    const auto parsed = parse(GetParam().args);
    // A refusal is an empty optional; only then is the error text looked at.
    ASSERT_FALSE(parsed.options);
    // A substring is enough, so the wording around it can change without touching the table.
    EXPECT_NE(parsed.error.find(GetParam().inMessage), std::string::npos) << parsed.error;
}

INSTANTIATE_TEST_SUITE_P(
    Sim, BadOptions,
    ::testing::Values(
        BadLine{"unknown option", {"--colour"}, "unknown option '--colour'"},
        BadLine{"option without its value", {"--port"}, "--port needs a value"},
        BadLine{"flag with a value", {"--duplicate=yes"}, "--duplicate takes no value"},
        BadLine{"strict address with a value", {"--strict-address=1"}, "--strict-address takes no value"},
        BadLine{"a word that is no option", {"127.0.0.1"}, "unknown option '127.0.0.1'"},
        BadLine{"port above 65535", {"--port", "65536"}, "--port: '65536'"},
        BadLine{"port with a sign", {"--port", "+1"}, "--port: '+1'"},
        BadLine{"port empty", {"--port="}, "--port: ''"},
        BadLine{"address of three numbers", {"--bind", "127.0.1"}, "--bind: '127.0.1'"},
        BadLine{"address with an octet above 255", {"--bind", "127.0.0.256"}, "--bind"},
        BadLine{"address of five numbers", {"--bind", "1.2.3.4.5"}, "--bind"},
        BadLine{"version text of 24 bytes", {"--version-text", "ABCDEFGHIJKLMNOPQRSTUVWX"}, "at most 23"},
        BadLine{"cards without a comma", {"--cards", "300"}, "REGISTERED,TOTAL"},
        BadLine{"cards without a total", {"--cards", "300,"}, "--cards: ''"},
        BadLine{"cards above 65535", {"--cards", "70000,1"}, "--cards: '70000'"},
        BadLine{"no devices", {"--devices", "0"}, "--devices"},
        BadLine{"more devices than a building", {"--bind", "10.88.1.1", "--devices", "1001"}, "--devices"},
        BadLine{"a reply time past a minute", {"--reply-ms", "60001"}, "--reply-ms"},
        BadLine{"several devices on the wildcard", {"--bind", "0.0.0.0", "--devices", "2"}, "needs --bind"},
        BadLine{
            "devices past the last address", {"--bind", "255.255.255.255", "--devices", "2"}, "runs past"},
        BadLine{"second device beside several",
                {"--bind", "127.0.0.1", "--devices", "2", "--second-device"},
                "--second-device"},
        BadLine{"drop every 0th", {"--drop", "0"}, "--drop"},
        BadLine{"corrupt a word", {"--corrupt", "x"}, "--corrupt"},
        BadLine{"status above a byte", {"--status", "256"}, "--status"},
        BadLine{"negative delay", {"--delay-ms", "-1"}, "--delay-ms"}),
    [](const auto& info) { return rowName(info.param.name); });

// Compares the whole 28-byte record for device 0, then only the parts that change with the index
// for device 2. In the record 21 9A is port 8602, high byte first.
TEST(StartSettings, EachDeviceHasItsBoundAddressAndItsOwnMac) {
    const auto parsed = parse({"--bind", "127.0.0.1", "--devices", "3"});
    ASSERT_TRUE(parsed.options);
    const auto first = startSettings(*parsed.options, 0).network;
    EXPECT_EQ(hex({first.begin(), first.end()}),
              "00 01 7F 00 00 01 21 9A FF FF FF 00 C0 A8 0E 01 C0 A8 0E 14 21 98 00 11 22 33 44 55");
    // ip(4) at record bytes 2..5, MAC at 22..27
    const auto third = startSettings(*parsed.options, 2).network;
    EXPECT_EQ(hex({third.begin() + 2, third.begin() + 6}), "7F 00 00 03");
    EXPECT_EQ(hex({third.begin() + 22, third.end()}), "00 11 22 33 44 57");
}

// A thousand devices, each its own MAC: the count carries into the fifth byte.
TEST(StartSettings, PastTheLastByteTheMacCarriesOver) {
    const auto parsed = parse({"--bind", "10.88.1.1", "--devices", "1000"});
    ASSERT_TRUE(parsed.options);
    // The last MAC byte starts at 0x55 = 85. Index 170 gives 255 = FF, index 171 gives 256 and so
    // 00 with 44 raised to 45, and index 999 gives 1084 = 4 * 256 + 60, which is 48 3C.
    const std::vector<std::pair<unsigned, std::string>> rows{
        {170, "00 11 22 33 44 FF"}, {171, "00 11 22 33 45 00"}, {999, "00 11 22 33 48 3C"}};
    for (const auto& [index, mac] : rows) {
        const auto network = startSettings(*parsed.options, index).network;
        EXPECT_EQ(hex({network.begin() + 22, network.end()}), mac) << "device " << index;
    }
}

TEST(StartSettings, OnTheWildcardTheRecordKeepsItsFactoryAddress) {
    const auto parsed = parse({"--bind", "0.0.0.0"});
    ASSERT_TRUE(parsed.options);
    EXPECT_EQ(startSettings(*parsed.options, 0), DeviceSettings{});
}

TEST(StartSettings, SecondDeviceDiffersInMacAndAddressOnly) {
    const auto parsed = parse({"--second-device"});
    ASSERT_TRUE(parsed.options);
    DeviceSettings expected;
    expected.network[5] = 0x04;   // 192.168.14.4
    expected.network[27] = 0x66;  // 00-11-22-33-44-66
    EXPECT_EQ(secondDeviceSettings(*parsed.options), expected);
}

TEST(StartSettings, VersionTextAndCardsReachTheReplies) {
    const auto parsed = parse({"--version-text", "V2", "--cards", "300,1000"});
    ASSERT_TRUE(parsed.options);
    SimDevice device(startSettings(*parsed.options, 0));
    // Code 12 reads the version text and code 20 the card counts; the zero before the code marks a
    // request.
    const auto version = device.handle(buildFrame({0, 1, 0xFF}, 0, 12, {}));
    const auto cards = device.handle(buildFrame({0, 1, 0xFF}, 0, 20, {}));
    ASSERT_TRUE(version && cards);
    // Skips the nine bytes before the payload and the two checksum bytes after it. What remains is
    // 23 bytes: 56 32 for "V2" and 21 zeros as padding.
    EXPECT_EQ(hex({version->begin() + 9, version->end() - 2}),
              "56 32 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    // Registered comes before total, each high byte first: 300 is 01 2C and 1000 is 03 E8.
    EXPECT_EQ(hex(*cards), "AA 55 0F 00 01 FF 80 14 01 01 2C 03 E8 56 11");
}

}  // namespace
}  // namespace accesscfg::sim
