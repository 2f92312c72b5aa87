// Command lines that must not run, and the values and frames of those that do.

#include <gtest/gtest.h>
#include <poll.h>

#include <functional>
#include <string>
#include <vector>

#include "accesscfg_version.h"
#include "cli_run.h"
#include "exchange.h"
#include "hex.h"
#include "options.h"
#include "settings.h"
#include "test_peer.h"

namespace accesscfg::cli {
namespace {

using testing::runTool;

// One command line that must be refused. The test runs args, then looks for each text of mentions
// in the error output, so a row can demand both the argument's name and its range. The name also
// becomes part of the test's name, where punctuation and spaces turn into underscores; two rows
// must still differ after that.
struct BadArguments {
    const char* name;
    // Only a word that is exactly PORT is replaced. A row that tests the port option itself writes
    // a number instead, as in "--port=65536", and therefore never points at the listening socket.
    std::vector<std::string> args;      // "PORT" stands for the listening socket's port
    std::vector<std::string> mentions;  // the argument and the accepted range
};

// No interfaces: should a discover or apply row slip through, it has nowhere to broadcast.
const Platform kNoInterfaces{[] { return std::vector<NetInterface>{}; }};

// Completes a row with a reachable target on the loopback address. If the tool wrongly accepted
// the row, its datagram would land in the test's own listener and be noticed there. The short wait
// keeps such a failure from holding up the run. The options go after the row's own words, so the
// faulty argument keeps its place in the command line.
std::vector<std::string> unicast(std::vector<std::string> args) {
    for (const char* extra : {"--host", "127.0.0.1", "--port", "PORT", "--wait-ms", "200"})
        args.push_back(extra);
    return args;
}

// clang-format off
const std::vector<BadArguments> kBadArguments{
    {"unlock time above 9",               unicast({"set", "unlock-time", "10"}),                {"unlock-time", "0 to 9"}},
    {"unlock time that is no number",     unicast({"set", "unlock-time", "five"}),              {"unlock-time", "0 to 9"}},
    {"delay time above 200",              unicast({"set", "delay-time", "201"}),                {"delay-time", "0 to 200"}},
    {"negative delay time",               unicast({"set", "delay-time", "-1"}),                 {"delay-time", "0 to 200"}},
    {"system type 7",                     unicast({"set", "system-type", "7"}),                 {"system-type", "6 or 8"}},
    {"module address of five digits",     unicast({"set", "module-address", "12345"}),          {"module-address", "1 to 4 hexadecimal digits"}},
    {"module address that is no hex",     unicast({"set", "module-address", "G1"}),             {"module-address", "1 to 4 hexadecimal digits"}},
    {"outdoor serial 10 is packed 0x10",  unicast({"set", "address", "outdoor", "12-03-10"}),   {"address", "serial 1 to 9"}},
    {"outdoor serial 00",                 unicast({"set", "address", "outdoor", "12-03-00"}),   {"address", "serial 1 to 9"}},
    {"outdoor building of four digits",   unicast({"set", "address", "outdoor", "1234-03-05"}), {"address", "building 1-3 digits"}},
    {"outdoor address missing its unit",  unicast({"set", "address", "outdoor", "12-05"}),      {"address", "outdoor B-U-S"}},
    {"door serial 0",                     unicast({"set", "address", "door", "0-123-45-07-89"}), {"address", "serial 1 to 9"}},
    {"wall station of five digits",       unicast({"set", "address", "wall", "12345"}),         {"address", "station number of 1-4 digits"}},
    {"address kind unknown",              unicast({"set", "address", "tower", "1"}),            {"address", "outdoor B-U-S, wall W or door T-B-U-L-R"}},
    {"address without a number",          unicast({"set", "address", "wall"}),                  {"address", "outdoor B-U-S, wall W or door T-B-U-L-R"}},
    {"network ip octet 256",              unicast({"set", "network", "ip=10.0.0.256"}),         {"network ip", "each number 0 to 255"}},
    {"network mask with a hole",          unicast({"set", "network", "mask=255.0.255.0"}),      {"network mask", "leading ones then zeros"}},
    {"network device port 0",             unicast({"set", "network", "port=0"}),                {"network port", "1 to 65535"}},
    {"network server port 70000",         unicast({"set", "network", "server_port=70000"}),     {"network server_port", "0 to 65535"}},
    {"network subnet 65536",              unicast({"set", "network", "subnet=65536"}),          {"network subnet", "0 to 65535"}},
    {"network mac of five bytes",         unicast({"set", "network", "mac=00:11:22:33:44"}),    {"network mac", "six hexadecimal bytes"}},
    {"network key unknown",               unicast({"set", "network", "colour=red"}),            {"network", "ip, mask, gateway, port, server_ip, server_port, mac, subnet"}},
    {"network key given twice",           unicast({"set", "network", "port=1", "port=2"}),      {"network port", "each key once"}},
    {"network without any key",           unicast({"set", "network"}),                          {"network", "key=value"}},
    {"version is read-only",              unicast({"set", "version", "1"}),                     {"set version", "is read-only"}},
    {"setting unknown",                   unicast({"get", "colour"}),                           {"get", "network, address, system-type"}},
    {"set without a value",               unicast({"set", "unlock-time"}),                      {"unlock-time", "0 to 9"}},
    {"remote port 0",                     {"get", "version", "--host", "127.0.0.1", "--port", "0"},      {"--port", "1 to 65535"}},
    {"remote port 65536",                 {"get", "version", "--host", "127.0.0.1", "--port=65536"},     {"--port", "1 to 65535"}},
    {"local port 65536",                  unicast({"get", "version", "--local-port", "65536"}), {"--local-port", "0 to 65535"}},
    {"wait of 0 ms",                      {"get", "version", "--host", "127.0.0.1", "--wait-ms", "0"},  {"--wait-ms", "1 to 600000"}},
    {"host missing",                      {"get", "version"},                                   {"--host", "IPv4 address"}},
    {"host octet 300",                    {"get", "version", "--host", "300.1.1.1"},            {"--host", "each number 0 to 255"}},
    {"host that is a broadcast",          {"get", "version", "--host", "255.255.255.255"},      {"--host", "unicast IPv4 address"}},
    {"factory default without --yes",     unicast({"factory-default"}),                         {"factory-default", "--yes"}},
    {"card deletion without --yes",       unicast({"delete-management-cards"}),                 {"delete-management-cards", "--yes"}},
    {"network reset without --subnet",    unicast({"network-factory-default", "--yes"}),        {"--subnet", "0 to 65535"}},
    {"network reset subnet 65536",        unicast({"network-factory-default", "--yes", "--subnet", "65536"}), {"--subnet", "0 to 65535"}},
    {"roof mode neither on nor off",      unicast({"mode", "roof", "maybe"}),                   {"mode roof", "on, off"}},
    {"mode unknown",                      unicast({"mode", "disco"}),                           {"mode", "card-software on|off, card-register, roof on|off"}},
    {"option the command lacks",          unicast({"get", "version", "--dry-run"}),             {"get", "--host"}},
    {"option without its value",          {"get", "version", "--host"},                         {"--host", "needs a value"}},
    {"command unknown",                   {"configure"},                                        {"command", "discover, get, set"}},
    {"discover repeat 0",                 {"discover", "--repeat", "0"},                        {"--repeat", "1 to 100"}},
    {"discover as csv and json",          {"discover", "--csv", "--json"},                      {"--csv", "one of --json, --csv"}},
    {"discover on an unknown interface",  {"discover", "--interface", "nosuch0"},               {"--interface", "nosuch0"}},
    {"apply without a plan",              {"apply"},                                            {"apply", "PLAN.csv"}},
    {"apply with a plan that is missing", {"apply", "/nonexistent/plan.csv"},                   {"apply", "readable CSV plan"}},
    {"apply with an empty plan name",     {"apply", ""},                                        {"apply", "plan file's name is empty"}},
    {"an empty word before apply",        {"", "apply"},                                        {"apply", "plan file's name is empty"}},
    {"set with an empty value",           unicast({"set", "unlock-time", ""}),                  {"set", "an argument is empty"}},
    {"get with an empty setting",         unicast({"get", ""}),                                 {"get", "an argument is empty"}},
    {"empty interface",                   {"discover", "--interface", ""},                      {"--interface", "is empty"}},
    {"empty report file",                 {"apply", "plan.csv", "--report", ""},                {"--report", "is empty"}},
    {"empty host",                        {"get", "version", "--host", ""},                     {"--host", "is empty"}},
    {"module address with F before its last digit", unicast({"set", "module-address", "2F5"}),  {"module-address", "read back as '5'"}},
    {"no command at all",                 {},                                                   {"command", "missing"}},
    {"only a global option",              {"--verbose"},                                        {"command", "missing"}},
    {"get without a setting",             unicast({"get"}),                                     {"get", "missing the setting to read", "unlock-time"}},
    {"host that is multicast",            {"get", "version", "--host", "239.1.2.3"},            {"--host", "unicast IPv4 address"}},
    {"host that is 0.0.0.0",              {"get", "version", "--host", "0.0.0.0"},              {"--host", "unicast IPv4 address"}},
    {"mac that is not one",               unicast({"set", "unlock-time", "5", "--mac", "00:11"}), {"--mac", "six hexadecimal bytes"}},
    {"retries above 10",                  unicast({"get", "version", "--retries", "11"}),       {"--retries", "0 to 10"}},
    {"apply as json and json lines",      {"apply", "plan.csv", "--json", "--json-lines"},      {"--json-lines", "one of --json, --json-lines"}},
    {"apply with no jobs",                {"apply", "plan.csv", "--jobs", "0"},                 {"--jobs", "1 to 256"}},
    {"apply with too many jobs",          {"apply", "plan.csv", "--jobs", "257"},               {"--jobs", "1 to 256"}},
    {"watching a dry run",                {"apply", "plan.csv", "--watch", "--dry-run"},        {"--watch", "--dry-run"}},
    {"set on a card without a MAC",       unicast({"set", "unlock-time", "5", "--interface", "eth0"}), {"--interface", "needs --mac"}},
    {"get by MAC without its card",       unicast({"get", "version", "--mac", "00:11:22:33:44:55"}), {"--mac", "needs --interface"}},
    {"mode by MAC on a card that is not", unicast({"mode", "roof", "on", "--mac", "00:11:22:33:44:55", "--interface", "nosuch0"}), {"--interface", "nosuch0"}},
    {"backup with a word",                {"backup", "site.csv"},                               {"backup", "takes no words", "--output FILE"}},
    {"backup to an empty file name",      {"backup", "--output", ""},                           {"--output", "is empty"}},
    {"replace with one MAC",              {"replace", "02:00:00:00:00:01", "--from", "b.csv"},  {"replace", "old and the new device's MAC"}},
    {"replace without its backup",        {"replace", "02:00:00:00:00:01", "02:00:00:00:00:02"}, {"--from", "backup CSV"}},
    {"replace a device with itself",      {"replace", "02:00:00:00:00:01", "02-00-00-00-00-01", "--from", "b.csv"}, {"replace NEW_MAC", "is OLD_MAC"}},
    {"replace with a MAC that is not one", {"replace", "02:00", "02:00:00:00:00:02", "--from", "b.csv"}, {"replace OLD_MAC", "six hexadecimal bytes"}},
    {"replace from a backup that is missing", {"replace", "02:00:00:00:00:01", "02:00:00:00:00:02", "--from", "/nonexistent/b.csv"}, {"replace", "readable CSV plan"}},
    {"replace has no before-file to skip", {"replace", "02:00:00:00:00:01", "02:00:00:00:00:02", "--from", "b.csv", "--no-backup"}, {"replace", "unknown option --no-backup", "--from"}},
};
// clang-format on

class RefusedArguments : public ::testing::TestWithParam<BadArguments> {};

// Checks a refusal from three sides: the exit status, the wording of the error and the silence on
// the network. The last check has force for rows that carry PORT; a row such as "host missing"
// never names the listener, so for it the status and the wording decide.
TEST_P(RefusedArguments, ExitTwoNameTheArgumentAndSendNothing) {
    // The socket has to exist before the arguments are filled in, because its port is known only
    // then. It also has to live until the poll at the end, so that a datagram sent during the run
    // is still waiting in its queue.
    accesscfg::testing::LoopbackSocket listener("127.0.0.1");
    std::vector<std::string> args = GetParam().args;
    // Works on a copy of the row's arguments, since the parameter is shared and constant while the
    // port differs from one listener to the next.
    for (std::string& arg : args)
        if (arg == "PORT") arg = std::to_string(listener.port());
    const auto run = runTool(args, kNoInterfaces);
    EXPECT_EQ(run.status, kExitUsage) << run.err;
    // The texts are searched for separately and in no set order. For "unlock time above 9" both
    // "unlock-time" and "0 to 9" must appear, but the words between them may change without
    // breaking the test.
    for (const std::string& mention : GetParam().mentions)
        EXPECT_NE(run.err.find(mention), std::string::npos)
            << "'" << mention << "' missing from: " << run.err;
    // Asks only whether there is something to read. The datagram itself is not fetched, as its
    // mere arrival is the failure.
    pollfd entry{listener.fd(), POLLIN, 0};
    // A result of 0 means that 20 ms went by with nothing to read. A waiting datagram gives 1 and
    // a failed poll gives -1, and both fail the check. The tool has already finished by now, so
    // this wait only allows for delivery over loopback.
    EXPECT_EQ(::poll(&entry, 1, 20), 0) << "a datagram was sent";
}

// Builds the readable part of each test name. GoogleTest accepts letters, digits and underscores
// there and refuses duplicates, so "wait of 0 ms" becomes "wait_of_0_ms". Two rows that differ in
// punctuation alone would collide.
INSTANTIATE_TEST_SUITE_P(Cli, RefusedArguments, ::testing::ValuesIn(kBadArguments), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

// One value taken in both directions: text to payload, then payload to text. Value and printed are
// separate fields because the way back is not always literal. "wall 56" is stored with the digits
// 0056 and prints as "wall 0056", while "outdoor 5-1-1" comes back as "outdoor 5-01-01".
struct SetValue {
    const char* name;
    const char* setting;
    const char* value;
    // Addresses are packed as decimal digits, two to a byte, and filled up with F. For "outdoor
    // 5-1-1" the digits are 5, 01, 99, 01, which give 50 19 90 1F FF FF. With building 005 the
    // same digits follow two zeros, giving 00 50 19 90 1F FF, so the building's length survives. A
    // module address is filled at the front instead: 123 becomes F1 23.
    const char* payload;  // hex
    const char* printed;  // how get prints the same bytes back
};

// clang-format off
const std::vector<SetValue> kSetValues{
    {"outdoor panel building 12 unit 3 serial 5", "address", "outdoor 12-03-05",   "12 03 99 05 FF FF", "outdoor 12-03-05"},
    {"outdoor building 005 keeps its length",     "address", "outdoor 005-1-1",    "00 50 19 90 1F FF", "outdoor 005-01-01"},
    {"outdoor building 5 is one digit",           "address", "outdoor 5-1-1",      "50 19 90 1F FF FF", "outdoor 5-01-01"},
    {"wall station 1234",                         "address", "wall 1234",          "21 23 4F FF FF FF", "wall 1234"},
    {"wall station 56 reads back in four digits", "address", "wall 56",            "20 05 6F FF FF FF", "wall 0056"},
    {"small door serial first",                   "address", "door 6-123-45-07-89", "61 23 45 07 89 FF", "door 6-123-45-07-89"},
    {"module address 123",                        "module-address", "123",         "F1 23",             "123"},
    {"module address 005 keeps its length",       "module-address", "005",         "F0 05",             "005"},
    {"system type 6 is byte 0",                   "system-type", "6",              "00",                "6"},
    {"system type 8 is byte 1",                   "system-type", "8",              "01",                "8"},
    {"unlock time 9",                             "unlock-time", "9",              "09",                "9"},
    {"delay time 200",                            "delay-time", "200",             "C8",                "200"},
};
// clang-format on

class SettingValues : public ::testing::TestWithParam<SetValue> {};

// Needs no socket and no tool run, as it calls the parser and the printer directly. The result of
// findSetting is dereferenced unchecked, so a row's setting must be a name that it knows.
TEST_P(SettingValues, EncodeToThePayloadAndPrintBack) {
    const SetValue& row = GetParam();
    const SettingWrite write = parseSettingWrite(*findSetting(row.setting), row.setting, row.value);
    // The bytes are compared as text, so the table must keep the helper's form: upper-case pairs
    // with single spaces between them.
    EXPECT_EQ(accesscfg::testing::hex(write.payload), row.payload);
    // Prints from the encoded bytes and not from the text that was typed. A digit or a leading
    // zero lost in the encoding therefore shows up here too.
    EXPECT_EQ(describe(write.id, write.payload), row.printed);
}

// These names follow the same rule as those of the refused arguments: once everything but letters
// and digits is an underscore, they must be unique within this suite.
INSTANTIATE_TEST_SUITE_P(Cli, SettingValues, ::testing::ValuesIn(kSetValues), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

// A network write replaces the whole record, so the keys that are not given must keep their bytes.
// The start record holds a distinct value in each field, which makes a change written to the wrong
// place visible.
TEST(NetworkChanges, OnlyTheKeysGivenChangeTheRecord) {
    // subnet 1, 192.168.14.3:8602, mask 255.255.255.0, gateway 192.168.14.1, server 192.168.14.20:8600
    const NetworkRecordBytes current{0x00, 0x01, 0xC0, 0xA8, 0x0E, 0x03, 0x21, 0x9A, 0xFF, 0xFF,
                                     0xFF, 0x00, 0xC0, 0xA8, 0x0E, 0x01, 0xC0, 0xA8, 0x0E, 0x14,
                                     0x21, 0x98, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    // The keys stand in a different order from the record's fields, and the MAC uses hyphens and a
    // lower-case digit. Both are deliberate variations of the input: the bytes below follow the
    // record's order, and the printed MAC has colons and capitals.
    const SettingWrite write = parseSettingWrite(
        *findSetting("network"), "network", "ip=10.0.0.5 server_port=9000 mac=02-00-00-00-00-0a subnet=258");
    // The parsed write carries a list of changes here, and the full 28 bytes arise only when these
    // are laid over the current record. The start record is constant and stays as it was.
    const NetworkRecordBytes changed = applyNetworkChanges(current, write.changes);
    // Numbers are stored high byte first: subnet 258 is 01 02 and server port 9000 is 23 28. Port
    // 21 9A, the mask, the gateway and the server's address are the same bytes as before.
    EXPECT_EQ(accesscfg::testing::hex({changed.begin(), changed.end()}),
              "01 02 0A 00 00 05 21 9A FF FF FF 00 C0 A8 0E 01 C0 A8 0E 14 23 28 02 00 00 00 00 0A");
    // Reads the changed record back in full, so the untouched fields are checked by meaning as
    // well as by byte: 21 9A must print as port 8602.
    EXPECT_EQ(
        describe(SettingId::Network, changed),
        "subnet=258 ip=10.0.0.5 port=8602 mask=255.255.255.0 gateway=192.168.14.1 server_ip=192.168.14.20 "
        "server_port=9000 mac=02:00:00:00:00:0A");
}

// A command with its payload and subnet, and the complete frame expected for it. The subnet shows
// in the frame only for the network reset, where 258 becomes 01 02. The other rows pass 0, yet
// their frames hold 00 01, or FF FF for the network read.
struct RequestRow {
    const char* name;
    Command code;
    std::vector<std::uint8_t> payload;
    std::uint16_t subnet;
    const char* frame;
};

// The third byte is the length of the whole frame: 0A for ten bytes without a payload, 0B with one
// payload byte. The last two bytes are the checksum. In these rows it equals the sum of all bytes
// before it, XORed with 0x55AA: for unlock time 5 the sum is 0x021A, which gives 57 B0.
TEST(RequestFrames, CarryTheTableHeaderPayloadAndChecksum) {
    const std::vector<RequestRow> rows{
        {"network read goes to every device",
         Command::ReadNetworkSetting,
         {},
         0,
         "AA 55 0A FF FF FF 00 01 51 AD"},
        {"unlock time 5", Command::SetUnlockingTime, {5}, 0, "AA 55 0B 00 01 FF 00 0B 05 57 B0"},
        {"delay time 120", Command::SetDelayUnlockingTime, {120}, 0, "AA 55 0B 00 01 FF 00 10 78 57 38"},
        {"roof mode off", Command::ExitRoofAccessMode, {}, 0, "AA 55 0A 00 01 FF 00 16 57 B5"},
        {"network reset addresses subnet 258",
         Command::NetworkFactoryDefault,
         {},
         258,
         "AA 55 0A 01 02 FF 00 03 57 A4"},
    };
    // Uses a check that does not stop the test, so one wrong frame leaves the remaining rows to be
    // compared; the row's name tells which one failed.
    for (const RequestRow& row : rows)
        EXPECT_EQ(accesscfg::testing::hex(requestFrame(row.code, row.payload, row.subnet)), row.frame)
            << row.name;
}

// Everything a parse gives, or the refusal, as one text to compare.
std::string parseResult(const std::function<Invocation()>& parse) {
    // Only a UsageError counts as a refusal. Any other exception passes through and fails the
    // calling test instead of being turned into text that might compare equal.
    try {
        const Invocation inv = parse();
        std::string text = std::to_string(static_cast<int>(inv.action)) + " help=" + inv.helpTopic;
        // The flags are written by position, so a new flag of Invocation is compared only after it
        // is added to this list. The same holds for the fields below: one left out could carry
        // over between lines unnoticed.
        for (const bool flag : {inv.verbose, inv.json, inv.csv, inv.jsonLines, inv.verify, inv.dryRun})
            text += flag ? " 1" : " 0";
        // An absent MAC or setting is written as "-". That keeps it apart from a present one and
        // avoids reading through an empty value.
        text += " report=" + inv.reportPath + " retries=" + std::to_string(inv.retries) +
                " interface=" + inv.interfaceName + " repeat=" + std::to_string(inv.repeat) +
                " host=" + std::to_string(inv.host) + " port=" + std::to_string(inv.port) +
                " local=" + std::to_string(inv.localPort) + " wait=" + std::to_string(inv.wait.count()) +
                " mac=" + (inv.mac ? hexBytes(*inv.mac) : "-") +
                " setting=" + (inv.setting ? std::string(inv.setting->name) : "-") +
                " payload=" + hexBytes(inv.write.payload) +
                " send=" + std::to_string(static_cast<int>(inv.sendCommand)) + " " + inv.sendName +
                " subnet=" + std::to_string(inv.subnet) + " plan=" + inv.planPath;
        return text;
    } catch (const UsageError& e) {
        // The message is part of the text, so a reused parser must refuse for the same reason as a
        // fresh one, not merely refuse. A successful parse starts with a number and cannot be
        // mistaken for this.
        return std::string("refused: ") + e.what();
    }
}

// A parser used again must not carry an option, a flag or a word over from the line before.
TEST(Arguments, AParserUsedAgainReadsEachLineAsAFreshOneDoes) {
    // The order of the lines is the test. A line rich in options comes before a plain one:
    // "discover" follows a discover with --csv and --repeat 9, and "factory-default" without --yes
    // follows one that has it. "get --port" breaks off at a missing value, so the next line shows
    // whether a refusal leaves anything behind.
    const std::vector<std::vector<std::string>> lines{
        {"--verbose", "--json", "set", "unlock-time", "5", "--host", "10.0.0.7", "--port", "9000",
         "--wait-ms", "100", "--retries", "7", "--no-verify", "--mac", "02:00:00:00:00:01"},
        {"get", "unlock-time", "--host", "10.0.0.8"},
        {"discover", "--csv", "--interface", "eth1", "--repeat", "9", "--local-port", "7000"},
        {"discover"},
        {"apply", "plan.csv", "--dry-run", "--report", "out.txt", "--json-lines"},
        {"apply", "other.csv"},
        {"factory-default", "--yes", "--host", "10.0.0.9"},
        {"factory-default", "--host", "10.0.0.9"},
        {"get", "--port"},
        {"get", "version", "--host", "10.0.0.1"},
        {"--version"},
        {"get", "--help"},
        {"mode", "roof", "on", "--host", "10.0.0.2"},
    };
    // Declared outside both loops on purpose: one parser has to read every line in turn for
    // leftovers to show.
    InvocationParser parser;
    // The second round lets the first line follow the last one, and gives each line a parser that
    // has already seen all the others.
    for (int round = 0; round < 2; ++round)
        for (const auto& line : lines) {
            std::string joined;
            for (const std::string& word : line) joined += word + " ";
            SCOPED_TRACE(joined);
            // The expected text comes from a separate parse of the same line, so no results need
            // to be written down, and lines that are refused can be compared like the rest.
            const std::string fresh = parseResult([&] { return parseInvocation(line); });
            EXPECT_EQ(parseResult([&] { return parser.parse(line); }), fresh);
        }
}

// A script that asked for JSON must get JSON even when its command line is wrong. The three lines
// fail at different points: a missing setting, a value out of range and no command at all.
TEST(Json, UsageErrorsStillPrintADocument) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--json", "get"},
          {"--json", "set", "unlock-time", "10", "--host", "127.0.0.1"},
          {"--json"}}) {
        const auto run = runTool(args, kNoInterfaces);
        EXPECT_EQ(run.status, kExitUsage);
        // Searching backwards from position 0 can match only at the very start, so any text
        // printed ahead of the document fails the check.
        EXPECT_EQ(run.out.rfind("{\"result\":\"usage error\",\"detail\":\"", 0), 0u) << run.out;
        EXPECT_EQ(run.out.back(), '\n');
    }
}

// Looks for each option with an opening bracket before it, as the usage text writes optional
// arguments. An option that is mentioned only in running text does not count.
TEST(Help, ApplyListsEveryOptionItTakes) {
    const auto run = runTool({"apply", "--help"});
    for (const char* option : {"--local-port", "--retries", "--report", "--json-lines", "--dry-run"})
        EXPECT_NE(run.out.find(std::string("[") + option), std::string::npos) << option << "\n" << run.out;
}

// Several of these commands cannot run without further arguments, "get" for example. Help must win
// over that complaint and end with the status of success.
TEST(Help, EveryCommandHasItsOwn) {
    for (const char* command : {"discover", "get", "set", "mode", "delete-management-cards",
                                "factory-default", "network-factory-default", "apply"}) {
        const auto run = runTool({command, "--help"});
        EXPECT_EQ(run.status, kExitDone);
        EXPECT_NE(run.out.find(std::string("usage: accesscfg-cli ") + command), std::string::npos) << run.out;
    }
}

TEST(Help, BackupUndoAndReplaceSayWhatTheyWriteAndWhenTheyRefuse) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> rows{
        {"apply", {"[--no-backup]", "PLAN.before-YYYYmmdd-HHMMSS.csv", "undoes the run", "'#'"}},
        {"backup", {"usage: accesscfg-cli backup", "[--output FILE]", "# MAC: not read", "restores them"}},
        {"replace",
         {"usage: accesscfg-cli replace OLD_MAC NEW_MAC --from BACKUP.csv", "while OLD_MAC still answers"}},
    };
    for (const auto& [command, phrases] : rows) {
        const auto run = runTool({command, "--help"});
        EXPECT_EQ(run.status, kExitDone) << command;
        for (const std::string& phrase : phrases)
            EXPECT_NE(run.out.find(phrase), std::string::npos) << command << ": " << phrase << "\n"
                                                               << run.out;
    }
    const auto overview = runTool({"--help"});
    for (const char* synopsis : {"  backup [--interface NAME]", "  replace OLD_MAC NEW_MAC"})
        EXPECT_NE(overview.out.find(synopsis), std::string::npos) << overview.out;
}

// Compares the entire output, so an extra line or a missing line break fails, and the number comes
// from kVersion, which spares the test a change at each release.
TEST(Version, IsTheProjectVersion) {
    const auto run = runTool({"--version"});
    EXPECT_EQ(run.status, kExitDone);
    EXPECT_EQ(run.out, std::string("accesscfg-cli ") + kVersion + "\n");
}

}  // namespace
}  // namespace accesscfg::cli
