#include "commands.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "frame.h"

namespace accesscfg::testing {
namespace {

// The reply payload a read carries, and the write whose request payload has the same bytes: the
// table's sizes come from the codecs, so a codec of the wrong size shows here.
TEST(CommandTable, EachReadCarriesItsPayloadAndItsWriteSendsTheSameSize) {
    struct Row {
        const char* name;
        Command read;
        std::size_t replyPayload;
        std::optional<Command> write;
    };
    const std::vector<Row> rows{
        {"network record", Command::ReadNetworkSetting, 28, Command::SetNetworkSetting},
        {"module address", Command::ReadModuleAddress, 2, Command::SetModuleAddress},
        {"system type", Command::ReadSystemType, 1, Command::SetSystemType},
        {"device address", Command::ReadDeviceAddress, 6, Command::SetDeviceAddress},
        {"unlocking time", Command::ReadUnlockingTime, 1, Command::SetUnlockingTime},
        {"software version", Command::ReadSoftwareVersion, 23, std::nullopt},
        {"delay unlocking time", Command::ReadDelayUnlockingTime, 1, Command::SetDelayUnlockingTime},
        {"card totals", Command::ReadCardTotals, 4, std::nullopt},
    };
    std::size_t withPayload = 0;
    for (const CommandInfo& info : kCommands) withPayload += info.replyPayload > 0;
    EXPECT_EQ(withPayload, rows.size()) << "every reply with a payload has a row";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(commandInfo(row.read).replyPayload, row.replyPayload);
        EXPECT_EQ(commandInfo(row.read).length, frame::kMinFrame);
        if (row.write) {
            EXPECT_EQ(commandInfo(*row.write).length, frame::kMinFrame + row.replyPayload);
        }
    }
}

}  // namespace
}  // namespace accesscfg::testing
