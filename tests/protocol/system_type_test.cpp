#include "system_type.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hex.h"

namespace accesscfg::testing {
namespace {

TEST(SystemType, SixAndEightAreTheBytesZeroAndOne) {
    struct Row {
        const char* name;
        const char* text;
        SystemType type;
        const char* payload;
        int digits;
    };
    const std::vector<Row> rows{
        {"6 is a 6-digit system, byte 0", "6", SystemType::SixDigits, "00", 6},
        {"8 is an 8-digit system, byte 1", "8", SystemType::EightDigits, "01", 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parseSystemType(row.text), row.type);
        const SystemTypeBytes encoded = encodeSystemType(row.type);
        EXPECT_EQ(hex({encoded.begin(), encoded.end()}), row.payload);
        EXPECT_EQ(decodeSystemType(bytes(row.payload)), row.type);
        EXPECT_EQ(systemTypeDigits(row.type), row.digits);
        EXPECT_EQ(systemTypeText(row.type), row.text);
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
