// Backups and before-files are plans: what a device holds, written as a plan row, reads back as
// writes of exactly those bytes; what could not be read is a comment line the plan reader skips.

#include "undo_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "report.h"

namespace accesscfg::commission {
namespace {

constexpr MacAddress kMac{0x02, 0, 0, 0, 0x01, 0x07};

struct HeldRow {
    std::string name;
    std::string column;  // the setting's plan column
    std::string text;    // a value as a plan takes it
};

TEST(BackupRows, EverySettingsValueReadsBackAsAWriteOfTheSameBytes) {
    const std::vector<HeldRow> rows{
        {"outdoor address with its leading zeros", "address", "outdoor 12-03-05"},
        {"wall address", "address", "wall 1234"},
        {"door address", "address", "door 1-2-3-4-5"},
        {"system type 8", "system_type", "8"},
        {"module address of three digits keeps its length", "module_address", "0A5"},
        {"module address of one digit", "module_address", "7"},
        {"unlock time 0", "unlock_time", "0"},
        {"delay time at its largest", "delay_time", "200"},
    };
    for (const HeldRow& row : rows) {
        const SettingInfo* setting = nullptr;
        for (const SettingInfo& s : kSettings)
            if (s.planColumn == row.column) setting = &s;
        ASSERT_NE(setting, nullptr) << row.name;
        const SettingWrite original = parseSettingWrite(*setting, row.column, row.text);
        HeldValues held{kMac, columnValues(setting->id, original.payload), {}};
        const Plan plan = parsePlan(planCsvHeader() + planCsvRow(held), "backup.csv");
        ASSERT_EQ(plan.rows.size(), 1u) << row.name;
        EXPECT_EQ(plan.rows[0].mac, kMac) << row.name;
        ASSERT_EQ(plan.rows[0].writes.size(), 1u) << row.name;
        EXPECT_EQ(plan.rows[0].writes[0].id, setting->id) << row.name;
        EXPECT_EQ(plan.rows[0].writes[0].payload, original.payload) << row.name;
    }
}

TEST(BackupRows, TheNetworkRecordComesBackWholeButItsMac) {
    NetworkRecordBytes record{};
    NetworkChanges changes;
    for (const auto& [key, value] :
         std::vector<std::pair<std::string, std::string>>{{"subnet", "513"},
                                                          {"ip", "10.77.1.10"},
                                                          {"port", "8602"},
                                                          {"mask", "255.255.254.0"},
                                                          {"gateway", "10.77.1.1"},
                                                          {"server_ip", "10.77.1.20"},
                                                          {"server_port", "8600"},
                                                          {"mac", "02:00:00:00:01:07"}})
        changes.push_back(parseNetworkChange(key, *findNetworkKey(key), value));
    record = applyNetworkChanges(record, changes);
    HeldValues held{kMac, columnValues(SettingId::Network, record), {}};
    const Plan plan = parsePlan(planCsvHeader() + planCsvRow(held), "backup.csv");
    ASSERT_EQ(plan.rows.size(), 1u);
    ASSERT_EQ(plan.rows[0].writes.size(), 1u);
    const SettingWrite& write = plan.rows[0].writes[0];
    EXPECT_EQ(write.id, SettingId::Network);
    // Written over a record that holds only the MAC, the plan gives the record back.
    NetworkRecordBytes macOnly{};
    macOnly = applyNetworkChanges(macOnly, {changes.back()});
    EXPECT_EQ(applyNetworkChanges(macOnly, write.changes), record);
    EXPECT_EQ(write.changes.size(), 7u) << "every key but the MAC";
}

TEST(BackupRows, WhatWasNotReadIsACommentTheReaderSkips) {
    HeldValues held{
        kMac, {{"unlock_time", "4"}}, {"delay_time: no answer to ReadDelayUnlockingTime\nfrom x"}};
    const std::string text = planCsvHeader() + planCsvRow(held);
    EXPECT_NE(
        text.find(
            "\n# 02:00:00:00:01:07: not read: delay_time: no answer to ReadDelayUnlockingTime from x\n"),
        std::string::npos)
        << text;
    const Plan plan = parsePlan(text, "backup.csv");
    ASSERT_EQ(plan.rows.size(), 1u);
    ASSERT_EQ(plan.rows[0].writes.size(), 1u) << "the unread setting is left as it is";
    EXPECT_EQ(plan.rows[0].writes[0].id, SettingId::UnlockTime);
}

TEST(BeforeFile, SitsBesideThePlanNamedByTheRunsTime) {
    // 2027-01-04 17:15:02 in the local time zone.
    std::tm local{};
    local.tm_year = 127;
    local.tm_mon = 0;
    local.tm_mday = 4;
    local.tm_hour = 17;
    local.tm_min = 15;
    local.tm_sec = 2;
    local.tm_isdst = -1;
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&local));
    EXPECT_EQ(beforeFilePath("/site/plan.csv", when), "/site/plan.before-20270104-171502.csv");
    EXPECT_EQ(beforeFilePath("plan", when), "plan.before-20270104-171502.csv");
}

TEST(BeforeFile, IsMadeAtItsFirstRowAndReadsAsAPlan) {
    char name[] = "/tmp/accesscfg-undo-test-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::remove(name);
    {
        UndoFile undo(name);
        EXPECT_FALSE(std::ifstream(name).good()) << "made before any row";
        undo.append({kMac, {{"unlock_time", "3"}}, {}});
        undo.append({MacAddress{2, 0, 0, 0, 1, 8}, {{"ip", "192.168.14.3"}, {"delay_time", "0"}}, {}});
        EXPECT_EQ(undo.rows(), 2u);
    }
    std::ifstream file(name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    std::remove(name);
    const Plan plan = parsePlan(text.str(), name);
    ASSERT_EQ(plan.rows.size(), 2u) << text.str();
    EXPECT_EQ(plan.rows[1].writes.size(), 2u);
    EXPECT_EQ(plannedIp(plan.rows[1]), 0xC0A80E03u);
}

TEST(ReportCsv, OneLinePerRowWithItsListsAndAQuotedReason) {
    PlanRow row;
    row.mac = kMac;
    const DeviceOutcome outcome{Outcome::Partial,
                                "unlock-time: written, but \"not\" read back, twice",
                                {"address", "unlock-time"},
                                {"address"},
                                {}};
    EXPECT_EQ(reportCsvRow(row, outcome),
              "02:00:00:00:01:07,partial,\"unlock-time: written, but \"\"not\"\" read back, twice\",address "
              "unlock-time,address\n");
    EXPECT_EQ(kReportCsvHeader, "mac,outcome,reason,written,verified");
}

}  // namespace
}  // namespace accesscfg::commission
