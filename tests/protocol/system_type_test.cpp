#include "system_type.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hex.h"

namespace accesscfg::testing {
namespace {

// A system type as the operator types it, as the device stores it and by its digits.
struct WorkedType {
    const char* text;
    SystemType type;
    const char* payload;
    int digits;
};
const std::vector<WorkedType> kWorkedTypes{
    {"6", SystemType::SixDigits, "00", 6},
    {"8", SystemType::EightDigits, "01", 8},
};

TEST(SystemType, SixAndEightAreTheBytesZeroAndOne) {
    for (const WorkedType& worked : kWorkedTypes) {
        SCOPED_TRACE(worked.text);
        EXPECT_EQ(parseSystemType(worked.text), worked.type);
        EXPECT_EQ(hex(encodeSystemType(worked.type)), worked.payload);
        EXPECT_EQ(decodeSystemType(bytes(worked.payload)), worked.type);
        EXPECT_EQ(systemTypeDigits(worked.type), worked.digits);
        EXPECT_EQ(systemTypeText(worked.type), worked.text);
    }
}

TEST(SystemType, OnlyTheTexts6And8AsTheyStandAreSystemTypes) {
    for (const std::string text : {"", "7", "0", "1", "06", " 6", "6 ", "+8", "68", "８"}) {
        SCOPED_TRACE("'" + text + "'");
        EXPECT_EQ(parseSystemType(text), std::nullopt);
    }
}

TEST(SystemType, AMissingByteReadsAsZero) {
    EXPECT_EQ(decodeSystemType({}), SystemType::SixDigits);
    EXPECT_EQ(decodeSystemType(bytes("01 07")), SystemType::EightDigits) << "only the first byte counts";
}

TEST(SystemTypeRoundTrip, EveryByteDecodesToATypeThatEncodesBackOrToNothing) {
    int types = 0;
    for (unsigned value = 0; value < 256; ++value) {
        SCOPED_TRACE(value);
        const std::vector<std::uint8_t> payload{static_cast<std::uint8_t>(value)};
        const auto type = decodeSystemType(payload);
        EXPECT_EQ(type.has_value(), value <= 1);
        if (!type) continue;
        ++types;
        EXPECT_EQ(encodeSystemType(*type)[0], value);
        EXPECT_EQ(parseSystemType(systemTypeText(*type)), type);
    }
    EXPECT_EQ(types, 2);
}

}  // namespace
}  // namespace accesscfg::testing
