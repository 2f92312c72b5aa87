// Commissioning plans: what each row writes and in which order, and the plans that are refused.

#include "plan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "hex.h"

namespace accesscfg::commission {
namespace {

std::vector<std::string> writeNames(const PlanRow& row) {
    std::vector<std::string> names;
    for (const SettingWrite& write : row.writes) names.emplace_back(settingInfo(write.id).name);
    return names;
}

TEST(Plan, NetworkRecordIsWrittenLastWhateverTheColumnOrder) {
    const Plan plan = parsePlan(
        "mac,ip,unlock_time,gateway,address,delay_time\n"
        "02:00:00:00:00:01,10.0.0.5,4,10.0.0.1,wall 12,30\n",
        "plan.csv");
    ASSERT_EQ(plan.rows.size(), 1u);
    EXPECT_EQ(writeNames(plan.rows[0]),
              (std::vector<std::string>{"address", "unlock-time", "delay-time", "network"}));
    const SettingWrite& network = plan.rows[0].writes.back();
    ASSERT_EQ(network.changes.size(), 2u);
    EXPECT_EQ(network.changes[0].key->name, "ip");
    EXPECT_EQ(network.changes[1].key->name, "gateway");
    EXPECT_EQ(accesscfg::testing::hex(plan.rows[0].writes[0].payload), "20 01 2F FF FF FF");
}

TEST(Plan, EmptyCellsLeaveTheirValuesAlone) {
    const Plan plan = parsePlan("mac,unlock_time,delay_time,mask\n02:00:00:00:00:01,,120,\n", "plan.csv");
    ASSERT_EQ(plan.rows.size(), 1u);
    EXPECT_EQ(writeNames(plan.rows[0]), (std::vector<std::string>{"delay-time"}));
}

TEST(Plan, ReadsQuotesCommentsBlankLinesCrLfAndMacForms) {
    const Plan plan = parsePlan(
        "# site A, ground floor\r\n"
        "MAC, Address ,System_Type\r\n"
        "\r\n"
        "02-00-00-00-00-01,\"door 1-2-3-4-5\",8\r\n"
        "020000000002,\"outdoor 7-01-02\",\r\n",
        "plan.csv");
    ASSERT_EQ(plan.rows.size(), 2u);
    EXPECT_EQ(plan.rows[0].line, 4);
    EXPECT_EQ(formatMac(plan.rows[0].mac), "02:00:00:00:00:01");
    EXPECT_EQ(writeNames(plan.rows[0]), (std::vector<std::string>{"address", "system-type"}));
    EXPECT_EQ(formatMac(plan.rows[1].mac), "02:00:00:00:00:02");
    EXPECT_EQ(describe(SettingId::Address, plan.rows[1].writes[0].payload), "outdoor 7-01-02");
}

TEST(Plan, TakesWhatASpreadsheetSaves) {
    // A BOM, CRLF line ends and the empty columns a spreadsheet keeps to the right.
    const Plan plan = parsePlan("\xEF\xBB\xBFmac,unlock_time,,\r\n02:00:00:00:00:01,4,,\r\n", "plan.csv");
    ASSERT_EQ(plan.rows.size(), 1u);
    EXPECT_EQ(formatMac(plan.rows[0].mac), "02:00:00:00:00:01");
    EXPECT_EQ(writeNames(plan.rows[0]), (std::vector<std::string>{"unlock-time"}));
    EXPECT_TRUE(plan.notes.empty());
}

TEST(Plan, TakesTheOutputOfDiscoverAndSaysWhichColumnsItIgnores) {
    const Plan plan = parsePlan(
        "mac,ip,port,mask,gateway,server_ip,server_port,subnet,interface,source,flags\n"
        "02:00:00:00:01:00,10.77.1.10,8602,255.255.255.0,10.77.1.1,10.77.1.20,8600,1,\"cli0,cli1\","
        "10.77.1.10:8602,duplicate-ip;other-subnet\n",
        "found.csv");
    ASSERT_EQ(plan.rows.size(), 1u);
    EXPECT_EQ(writeNames(plan.rows[0]), (std::vector<std::string>{"network"}));
    ASSERT_EQ(plan.notes.size(), 1u);
    EXPECT_EQ(
        plan.notes[0],
        "found.csv line 1: the columns interface, source, flags (as discover --csv prints them) are ignored");
}

std::string refusal(const std::string& text) {
    try {
        parsePlan(text, "plan.csv");
    } catch (const UsageError& e) {
        return e.what();
    }
    ADD_FAILURE() << "the plan was taken";
    return {};
}

TEST(Plan, NamesEveryBadCellInOneRun) {
    const std::string message = refusal(
        "mac,unlock_time,delay_time\n02:00:00:00:00:01,10,5\n02:00:00:00:00:02,5,250\nnot-a-mac,1,1\n");
    EXPECT_EQ(message.rfind("plan.csv: refused, nothing sent; 3 problems\n", 0), 0u) << message;
    for (const char* mention :
         {"line 2, column unlock_time", "line 3, column delay_time", "line 4, column mac"})
        EXPECT_NE(message.find(mention), std::string::npos) << mention << " missing from " << message;
}

TEST(Plan, ShowsTheFirstTwentyProblemsEscapedAndShortened) {
    std::string text = "mac,unlock_time\n";
    for (int i = 0; i < 25; ++i) text += "02:00:00:00:00:" + std::to_string(10 + i) + ",\x1B[2J\n";
    text += "02:00:00:00:00:99," + std::string(500, '7') + "\n";
    const std::string message = refusal(text);
    EXPECT_NE(message.find("; 26 problems\n"), std::string::npos) << message;
    EXPECT_NE(message.find("... and 6 more"), std::string::npos) << message;
    EXPECT_EQ(message.find('\x1B'), std::string::npos) << "a control character reached the terminal";
    EXPECT_NE(message.find("'\\x1B[2J'"), std::string::npos) << message;

    const std::string longCell =
        refusal("mac,address\n02:00:00:00:00:01,wall " + std::string(500, '1') + "\n");
    EXPECT_NE(longCell.find("a cell of 505 bytes"), std::string::npos) << longCell;
    EXPECT_LT(longCell.size(), 300u) << longCell;
}

TEST(Plan, IsRefusedAboveItsSizeAndChecksDuplicatesInLinearTime) {
    const std::string huge(kMaxPlanBytes + 1, '#');
    EXPECT_NE(refusal(huge).find("a plan of at most 10 MB"), std::string::npos);

    std::string text = "mac\n";
    char mac[32];
    for (std::size_t i = 0; i < kMaxPlanRows; ++i) {
        std::snprintf(mac, sizeof mac, "02:00:00:%02X:%02X:%02X\n", unsigned(i >> 16) & 0xFF,
                      unsigned(i >> 8) & 0xFF, unsigned(i) & 0xFF);
        text += mac;
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(parsePlan(text, "plan.csv").rows.size(), kMaxPlanRows);
    // A pairwise check compares five thousand million pairs here; a map about two million.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_NE(refusal(text + "02:00:00:FF:FF:FF\n").find("more than 100000 rows"), std::string::npos);
}

// A device stores its IP as four bytes: two plans that spell the same address differently give the
// same address, and leading zeros are no octal.
TEST(Plan, DryRunWarningsCompareAddressesAsTheDeviceStoresThem) {
    struct Row {
        const char* name;
        const char* otherRows;  // lines 3 and on of a plan whose line 2 gives 192.168.14.3
        std::vector<HeldAddress> held;
        std::string warnings;
    };
    const MacAddress planned{0x02, 0, 0, 0, 0, 0x01};
    const MacAddress other{0x02, 0, 0, 0, 0, 0x09};
    const std::vector<Row> rows{
        {"another row with leading zeros gives the same address",
         "02:00:00:00:00:02,192.168.014.003\n",
         {},
         "; warning: line 3 gives 192.168.14.3 too"},
        {"another row gives a different address", "02:00:00:00:00:02,192.168.14.30\n", {}, ""},
        {"016 is sixteen, not an octal fourteen", "02:00:00:00:00:02,192.168.016.003\n", {}, ""},
        {"a row without an IP gives none", "02:00:00:00:00:02,\n", {}, ""},
        {"another device holds the address",
         "",
         {{other, 0xC0A80E03}},
         "; warning: 192.168.14.3 is held by 02:00:00:00:00:09"},
        {"the planned device itself holds it", "", {{planned, 0xC0A80E03}}, ""},
        {"another device holds a neighbouring address", "", {{other, 0xC0A80E04}}, ""},
        {"both clash, rows first",
         "02:00:00:00:00:02,192.168.14.003\n",
         {{other, 0xC0A80E03}},
         "; warning: line 3 gives 192.168.14.3 too; warning: 192.168.14.3 is held by 02:00:00:00:00:09"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Plan plan =
            parsePlan(std::string("mac,ip\n02:00:00:00:00:01,192.168.14.3\n") + row.otherRows, "plan.csv");
        ASSERT_FALSE(plan.rows.empty());
        EXPECT_EQ(plannedIp(plan.rows[0]), std::optional<std::uint32_t>(0xC0A80E03));
        EXPECT_EQ(planWarnings(plan.rows[0], plan, row.held), row.warnings);
    }
}

// The clashes that refuse a plan's run: one IP given twice, or given to a device while another
// keeps it. A device that the plan moves away leaves its IP free; the factory IP held by many
// devices is the usual case.
TEST(Plan, ClashesNameEveryRowThatWouldLeaveTwoDevicesOnOneIp) {
    const MacAddress a{2, 0, 0, 0, 0, 1}, b{2, 0, 0, 0, 0, 2}, c{2, 0, 0, 0, 0, 3},
        stranger{2, 0, 0, 0, 0, 9};
    constexpr std::uint32_t kFactory = 0xC0A80E03, kFive = 0x0A000005;
    struct Row {
        std::string name;
        std::string plan;
        std::vector<HeldAddress> held;
        std::vector<std::string> clashes;
    };
    const std::vector<Row> rows{
        {"every device on the factory IP, each given its own",
         "mac,ip\n02:00:00:00:00:01,10.0.0.5\n"
         "02:00:00:00:00:02,10.0.0.6\n02:00:00:00:00:03,10.0.0.7\n",
         {{a, kFactory}, {b, kFactory}, {c, kFactory}},
         {}},
        {"two rows give one IP, however they write it",
         "mac,ip\n02:00:00:00:00:01,10.0.0.5\n"
         "02:00:00:00:00:02,010.000.000.005\n02:00:00:00:00:03,10.0.0.5\n",
         {},
         {"line 3 gives 10.0.0.5, as line 2 does", "line 4 gives 10.0.0.5, as line 2 does"}},
        {"a device outside the plan holds the IP",
         "mac,ip\n02:00:00:00:00:01,10.0.0.5\n",
         {{stranger, kFive}},
         {"line 2 gives 10.0.0.5, which 02:00:00:00:00:09 holds, a device not in the plan"}},
        {"a planned device keeps the IP",
         "mac,ip,unlock_time\n02:00:00:00:00:01,10.0.0.5,\n02:00:00:00:00:02,,5\n",
         {{b, kFive}},
         {"line 2 gives 10.0.0.5, which 02:00:00:00:00:02 holds and keeps (line 3)"}},
        {"a planned device moves off the IP it is given to another",
         "mac,ip\n02:00:00:00:00:01,10.0.0.5\n"
         "02:00:00:00:00:02,10.0.0.6\n",
         {{b, kFive}, {a, kFactory}},
         {}},
        {"a device given the IP it already holds", "mac,ip\n02:00:00:00:00:01,10.0.0.5\n", {{a, kFive}}, {}},
    };
    for (const Row& row : rows) {
        const Plan plan = parsePlan(row.plan, "plan.csv");
        EXPECT_EQ(planClashes(plan, row.held), row.clashes) << row.name;
    }
}

struct BadPlan {
    const char* name;
    const char* text;
    std::vector<std::string> mentions;
};

// clang-format off
const std::vector<BadPlan> kBadPlans{
    {"unknown column",            "mac,colour\n02:00:00:00:00:01,red\n",       {"plan.csv line 1", "unknown column 'colour'", "mac, subnet, ip"}},
    {"no mac column",             "ip\n10.0.0.1\n",                            {"line 1", "no mac column"}},
    {"column twice",              "mac,ip,ip\n",                               {"line 1", "'ip' appears twice"}},
    {"mac is a writable column",  "mac,mac\n",                                 {"line 1", "'mac' appears twice"}},
    {"unlock time 10",            "mac,unlock_time\n02:00:00:00:00:01,10\n",   {"line 2, column unlock_time", "0 to 9"}},
    {"delay time 250",            "mac,delay_time\n02:00:00:00:00:01,250\n",   {"line 2, column delay_time", "0 to 200"}},
    {"mask with a hole",          "mac,mask\n02:00:00:00:00:01,255.0.255.0\n", {"line 2, column mask", "leading ones"}},
    {"port 0",                    "mac,port\n02:00:00:00:00:01,0\n",           {"line 2, column port", "1 to 65535"}},
    {"outdoor serial 10",         "mac,address\n02:00:00:00:00:01,outdoor 1-1-10\n", {"line 2, column address", "serial 1 to 9"}},
    {"system type 7",             "mac,system_type\n02:00:00:00:00:01,7\n",    {"line 2, column system_type", "6 or 8"}},
    {"mac cell empty",            "mac,ip\n,10.0.0.1\n",                       {"line 2, column mac", "MAC address"}},
    {"mac not a mac",             "mac\n02:00:00\n",                           {"line 2, column mac", "six hexadecimal bytes"}},
    {"same device twice",         "mac\n02:00:00:00:00:01\n02-00-00-00-00-01\n", {"line 3", "already planned on line 2"}},
    {"more cells than columns",   "mac,ip\n02:00:00:00:00:01,10.0.0.1,x\n",    {"line 2", "one per header column"}},
    {"quote left open",           "mac,address\n02:00:00:00:00:01,\"wall 1\n", {"line 2", "quote is not closed"}},
    {"no header at all",          "# nothing planned\n",                       {"plan.csv", "no header row"}},
};
// clang-format on

class RefusedPlans : public ::testing::TestWithParam<BadPlan> {};

TEST_P(RefusedPlans, NameFileLineColumnAndRange) {
    try {
        parsePlan(GetParam().text, "plan.csv");
        FAIL() << "the plan was taken";
    } catch (const UsageError& e) {
        const std::string message = e.what();
        for (const std::string& mention : GetParam().mentions)
            EXPECT_NE(message.find(mention), std::string::npos)
                << "'" << mention << "' missing from: " << message;
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, RefusedPlans, ::testing::ValuesIn(kBadPlans), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

}  // namespace
}  // namespace accesscfg::commission
