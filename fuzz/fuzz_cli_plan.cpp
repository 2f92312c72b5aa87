// The CLI's plan reader. Input: the plan's text.
//  - It gives a plan or refuses it with a UsageError; nothing else escapes.
//  - A plan holds at most one row per MAC, every row's writes in table order with the network
//    record last, and every payload the size its setting carries.
//  - A refusal is one message without control characters other than its line breaks.
//  - A comment line (a backup's "# MAC: not read: ...") added at the end changes no row.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "plan.h"

using namespace accesscfg::commission;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const Plan plan = parsePlan(text, "plan.csv");
        std::set<accesscfg::MacAddress> macs;
        for (const PlanRow& row : plan.rows) {
            FUZZ_CHECK(macs.insert(row.mac).second);
            for (std::size_t i = 0; i < row.writes.size(); ++i) {
                const SettingWrite& write = row.writes[i];
                FUZZ_CHECK(settingInfo(write.id).write.has_value());
                if (write.id == SettingId::Network) {
                    FUZZ_CHECK(i + 1 == row.writes.size() && !write.changes.empty());
                } else {
                    FUZZ_CHECK(write.payload.size() == settingInfo(write.id).payloadSize());
                    FUZZ_CHECK(i == 0 || row.writes[i - 1].id < write.id);
                }
            }
        }
        if (text.size() < kMaxPlanBytes - 100) {
            const Plan commented = parsePlan(
                std::string(text) + "\n# 02:00:00:00:00:01: not read: unlock_time: \"x\", y\n", "plan.csv");
            FUZZ_CHECK(commented.rows.size() == plan.rows.size());
            for (std::size_t i = 0; i < plan.rows.size(); ++i)
                FUZZ_CHECK(commented.rows[i].mac == plan.rows[i].mac);
        }
    } catch (const UsageError& e) {
        for (const char c : std::string_view(e.what()))
            FUZZ_CHECK(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F));
    }
    return 0;
}
