/*
 * Checks how a FaultPlan built from FaultOptions spoils traffic: which requests it drops and how
 * it reshapes a reply. The plan counts its calls, so each test builds a fresh one, and the
 * counting tests draw the outcomes as a string of marks. Shaped frames go back through checkReply
 * to see whether they still pass.
 */
#include "faults.h"

#include <gtest/gtest.h>

#include <functional>

#include "frame.h"
#include "hex.h"

namespace accesscfg::sim {
namespace {

using accesscfg::testing::bytes;
using accesscfg::testing::hex;

FaultOptions faults(const std::function<void(FaultOptions&)>& set) {
    FaultOptions options;
    set(options);
    return options;
}

// Byte 8 (01) is the status and the last two bytes (57 33) are the checksum.
const std::vector<std::uint8_t> kUnlockingTimeReply = bytes("AA 55 0C 00 01 FF 80 0A 01 03 57 33");

TEST(FaultPlan, DropsEveryNthRequestCountingFromTheFirst) {
    FaultPlan plan(faults([](FaultOptions& o) { o.dropEvery = 3; }));
    std::string pattern;
    // Calls 3 and 6 are dropped, hence the marks at indexes 2 and 5.
    for (int i = 0; i < 7; ++i) pattern += plan.dropRequest() ? 'x' : '.';
    EXPECT_EQ(pattern, "..x..x.");
}

TEST(FaultPlan, WithoutFaultsTheReplyLeavesAsItIs) {
    FaultPlan plan(FaultOptions{});
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(plan.dropRequest());
        const ShapedReply shaped = plan.shapeReply(kUnlockingTimeReply);
        EXPECT_EQ(hex(shaped.frame), hex(kUnlockingTimeReply));
        EXPECT_FALSE(shaped.corrupted);
        EXPECT_EQ(shaped.copies, 1);
    }
}

TEST(FaultPlan, CorruptsEveryNthReplyInItsChecksumOnly) {
    FaultPlan plan(faults([](FaultOptions& o) { o.corruptEvery = 2; }));
    std::string pattern;
    for (int i = 0; i < 4; ++i) {
        const ShapedReply shaped = plan.shapeReply(kUnlockingTimeReply);
        const bool passes = checkReply(shaped.frame).verdict == ReplyVerdict::Ok;
        EXPECT_EQ(shaped.corrupted, !passes);
        // Comparing all but the last two bytes shows that nothing outside the checksum was
        // touched.
        EXPECT_EQ(hex({shaped.frame.begin(), shaped.frame.end() - 2}),
                  hex({kUnlockingTimeReply.begin(), kUnlockingTimeReply.end() - 2}));
        pattern += passes ? '.' : 'x';
    }
    EXPECT_EQ(pattern, ".x.x");
}

TEST(FaultPlan, StatusOverrideKeepsTheChecksumValidAndTheRestOfTheFrame) {
    FaultPlan plan(faults([](FaultOptions& o) {
        o.status = 7;
        o.duplicate = true;
    }));
    const ShapedReply shaped = plan.shapeReply(kUnlockingTimeReply);
    // Status 01 became 07, and the checksum followed from 57 33 to 57 35.
    EXPECT_EQ(hex(shaped.frame), "AA 55 0C 00 01 FF 80 0A 07 03 57 35");
    EXPECT_EQ(checkReply(shaped.frame).verdict, ReplyVerdict::ErrorStatus);
    EXPECT_EQ(shaped.copies, 2);
}

}  // namespace
}  // namespace accesscfg::sim
