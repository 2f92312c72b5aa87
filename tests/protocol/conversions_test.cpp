#include "conversions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion_failure.h"

namespace accesscfg::testing {
namespace {

TEST(Conversions, HexTextsAreReadWithTheDollarInFront) {
    struct Row {
        const char* text;
        std::uint32_t value;
    };
    // The result is unsigned, so eight digits reach 0xFFFFFFFF. Leading zeros do not count towards
    // that limit: eleven characters may give 0xFF.
    for (const Row& row : std::vector<Row>{{"0", 0},
                                           {"a", 0xA},
                                           {"Ff", 0xFF},
                                           {"0056", 0x56},
                                           {"ffffffff", 0xFFFFFFFF},
                                           {"000000000ff", 0xFF}}) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(hexToInt(row.text), row.value);
    }
    // Nine significant digits exceed 32 bits and are refused, as are signs, which the decimal
    // conversion accepts.
    for (const std::string text : {"", "G", "-1", "+1", " 1", "1 2", "123456789"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(conversionFailure([&] { hexToInt(text); }),
                  "'$" + text + "' is not a valid integer value.");
    }
}

// The second argument is the least number of digits, not a fixed width: 0xabc with 2 keeps its
// three digits.
TEST(Conversions, HexTextIsUpperCaseWithLeadingZeros) {
    EXPECT_EQ(hexText(0, 1), "0");
    EXPECT_EQ(hexText(0x56, 4), "0056");
    EXPECT_EQ(hexText(0xabc, 2), "ABC");
    EXPECT_EQ(hexText(0x0A, 2), "0A");
}

TEST(Conversions, CsvFieldsAreQuotedOnlyWhenTheyMustBe) {
    struct Row {
        const char* name;
        std::string text;
        std::string field;
    };
    // A comma, a quote, a line feed or a carriage return calls for quotes. A quote inside is
    // doubled as well, so a lone quote becomes four: the outer pair and the doubled one between
    // them.
    const std::vector<Row> rows{
        {"a plain text stands as it is", "Ok 192.168.14.3", "Ok 192.168.14.3"},
        {"an empty text stays empty", "", ""},
        {"a comma is quoted", "1,5", "\"1,5\""},
        {"a quote is doubled inside quotes", "say \"Sure?\"", "\"say \"\"Sure?\"\"\""},
        {"a line feed is quoted", "a\nb", "\"a\nb\""},
        {"a carriage return is quoted", "a\rb", "\"a\rb\""},
        {"a lone quote", "\"", "\"\"\"\""},
        {"a semicolon and blanks need no quotes", " a;b ", " a;b "},
        {"the system's own full-width colon passes", "\xEF\xBC\x9A", "\xEF\xBC\x9A"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(csvField(row.text), row.field);
    }
}

// An empty field leaves two commas side by side, and a row without fields is still a line of its
// own.
TEST(Conversions, ACsvRowJoinsItsQuotedFieldsWithCommasAndEndsTheLine) {
    const std::vector<std::string> fields{"Time", "a,b", "", "\"x\""};
    EXPECT_EQ(csvRow(fields), "Time,\"a,b\",,\"\"\"x\"\"\"\n");
    EXPECT_EQ(csvRow(std::vector<std::string>{}), "\n");
}

}  // namespace
}  // namespace accesscfg::testing
