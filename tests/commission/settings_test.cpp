// How `get` prints a read payload, as text and as JSON, and how a failed verification names the
// difference: the same bytes must give the same output whichever codec reads them.

#include "settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hex.h"

namespace accesscfg::commission {
namespace {

using accesscfg::testing::bytes;

// subnet 258, 10.0.0.5:8602, mask 255.255.255.0, gateway 10.0.0.1, server 192.168.14.20:9000,
// MAC 02:00:00:00:00:0A
const char* const kRecord =
    "01 02 0A 00 00 05 21 9A FF FF FF 00 0A 00 00 01 C0 A8 0E 14 23 28 02 00 00 00 00 0A";

struct Printed {
    const char* name;
    SettingId id;
    const char* payload;  // hex
    const char* text;     // describe
    const char* json;     // describeJson, dumped
};

// clang-format off
const std::vector<Printed> kPrinted{
    {"network record as keys", SettingId::Network, kRecord,
     "subnet=258 ip=10.0.0.5 port=8602 mask=255.255.255.0 gateway=10.0.0.1 server_ip=192.168.14.20 "
     "server_port=9000 mac=02:00:00:00:00:0A",
     R"({"subnet":258,"ip":"10.0.0.5","port":8602,"mask":"255.255.255.0","gateway":"10.0.0.1",)"
     R"("server_ip":"192.168.14.20","server_port":9000,"mac":"02:00:00:00:00:0A"})"},
    {"network record of zeros", SettingId::Network, "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
     "subnet=0 ip=0.0.0.0 port=0 mask=0.0.0.0 gateway=0.0.0.0 server_ip=0.0.0.0 server_port=0 "
     "mac=00:00:00:00:00:00",
     R"({"subnet":0,"ip":"0.0.0.0","port":0,"mask":"0.0.0.0","gateway":"0.0.0.0","server_ip":"0.0.0.0",)"
     R"("server_port":0,"mac":"00:00:00:00:00:00"})"},
    {"largest ports and subnet", SettingId::Network,
     "FF FF 0A 00 00 05 FF FF FF FF FF 00 0A 00 00 01 C0 A8 0E 14 FF FF 02 00 00 00 00 0A",
     "subnet=65535 ip=10.0.0.5 port=65535 mask=255.255.255.0 gateway=10.0.0.1 server_ip=192.168.14.20 "
     "server_port=65535 mac=02:00:00:00:00:0A",
     R"({"subnet":65535,"ip":"10.0.0.5","port":65535,"mask":"255.255.255.0","gateway":"10.0.0.1",)"
     R"("server_ip":"192.168.14.20","server_port":65535,"mac":"02:00:00:00:00:0A"})"},
    {"outdoor address", SettingId::Address, "12 03 99 05 FF FF", "outdoor 12-03-05", R"("outdoor 12-03-05")"},
    {"address no layout fits", SettingId::Address, "12 34 56 78 9A BC", "unknown (123456789ABC)",
     R"j("unknown (123456789ABC)")j"},
    {"system type 0 is 6", SettingId::SystemType, "00", "6", "6"},
    {"system type 1 is 8", SettingId::SystemType, "01", "8", "8"},
    {"system type 2 is unknown", SettingId::SystemType, "02", "unknown (2)", "null"},
    {"system type 255 is unknown", SettingId::SystemType, "FF", "unknown (255)", "null"},
    {"module address 0A5", SettingId::ModuleAddress, "F0 A5", "0A5", R"("0A5")"},
    {"unlock time 9", SettingId::UnlockTime, "09", "9", "9"},
    {"unlock time beyond the range as it stands", SettingId::UnlockTime, "FA", "250", "250"},
    {"delay time 120", SettingId::DelayTime, "78", "120", "120"},
    {"version up to the zero", SettingId::Version,
     "56 32 2E 33 00 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41", "V2.3", R"("V2.3")"},
    {"cards 300 of 1000", SettingId::Cards, "01 2C 03 E8", "registered=300 total=1000",
     R"({"registered":300,"total":1000})"},
    {"cards at their largest", SettingId::Cards, "FF FF FF FF", "registered=65535 total=65535",
     R"({"registered":65535,"total":65535})"},
};
// clang-format on

TEST(SettingOutput, TextAndJsonOfEveryReadPayload) {
    for (const Printed& row : kPrinted) {
        SCOPED_TRACE(row.name);
        const std::vector<std::uint8_t> payload = bytes(row.payload);
        EXPECT_EQ(describe(row.id, payload), row.text);
        EXPECT_EQ(dumpJson(describeJson(row.id, payload)), row.json);
    }
}

TEST(SettingOutput, AVerificationNamesWhatDiffers) {
    struct Row {
        const char* name;
        SettingId id;
        const char* expected;
        const char* actual;
        const char* message;
    };
    const std::vector<Row> rows{
        {"unlock time", SettingId::UnlockTime, "05", "03", "the device holds 3, expected 5"},
        {"system type the device does not know", SettingId::SystemType, "01", "07",
         "the device holds unknown (7), expected 8"},
        {"cards", SettingId::Cards, "00 01 00 02", "00 01 00 03",
         "the device holds registered=1 total=3, expected registered=1 total=2"},
        {"network: only the keys that differ", SettingId::Network, kRecord,
         "01 02 0A 00 00 06 21 9A FF FF FF 00 0A 00 00 01 C0 A8 0E 14 23 29 02 00 00 00 00 0B",
         "ip is 10.0.0.6, expected 10.0.0.5; server_port is 9001, expected 9000; mac is 02:00:00:00:00:0B, "
         "expected 02:00:00:00:00:0A"},
        {"network: the same record", SettingId::Network, kRecord, kRecord, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(differences(row.id, bytes(row.expected), bytes(row.actual)), row.message);
    }
}

}  // namespace
}  // namespace accesscfg::commission
