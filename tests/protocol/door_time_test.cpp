#include "door_time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hex.h"

namespace accesscfg::testing {
namespace {

using std::chrono::seconds;

// The seconds and the byte that carries them.
struct WorkedTime {
    const char* name;
    seconds time;
    const char* payload;
};
const std::vector<WorkedTime> kWorkedTimes{
    {"no time at all", seconds(0), "00"},     {"the longest unlocking time", kMaxUnlockingTime, "09"},
    {"a delay of 120 s", seconds(120), "78"}, {"the longest delay", kMaxDelayUnlockingTime, "C8"},
    {"the largest byte", seconds(255), "FF"},
};

TEST(DoorTime, OneByteOfSeconds) {
    for (const WorkedTime& worked : kWorkedTimes) {
        EXPECT_EQ(hex(encodeDoorTime(worked.time)), worked.payload) << worked.name;
        EXPECT_EQ(decodeDoorTime(bytes(worked.payload)), worked.time) << worked.name;
    }
}

TEST(DoorTime, AReplyBeyondTheRangeReadsAsItStands) {
    // The delay reply AA 55 0C 00 01 FF 80 11 01 FA 56 3D: the field, not the codec, pulls it to 200.
    EXPECT_EQ(decodeDoorTime(bytes("FA")), seconds(250));
}

TEST(DoorTime, AMissingByteReadsAsZeroAndOnlyTheFirstCounts) {
    EXPECT_EQ(decodeDoorTime({}), seconds(0));
    EXPECT_EQ(decodeDoorTime(bytes("05 09")), seconds(5));
}

TEST(DoorTime, ATimeKeepsTheLow8BitsOfItsCount) {
    EXPECT_EQ(encodeDoorTime(seconds(256))[0], 0x00);
    EXPECT_EQ(encodeDoorTime(seconds(300))[0], 0x2C);
}

TEST(DoorTimeRoundTrip, EveryByteIsATimeThatEncodesBack) {
    for (unsigned value = 0; value < 256; ++value) {
        SCOPED_TRACE(value);
        const seconds time = decodeDoorTime(std::vector<std::uint8_t>{static_cast<std::uint8_t>(value)});
        EXPECT_EQ(time.count(), value);
        EXPECT_EQ(encodeDoorTime(time)[0], value);
    }
}

}  // namespace
}  // namespace accesscfg::testing
