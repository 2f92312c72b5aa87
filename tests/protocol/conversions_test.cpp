/*
 * Checks the text and number conversions by tables: decimal and hexadecimal texts to numbers, spin
 * field texts, hexadecimal output and CSV quoting. decimalToInt and hexToInt throw ConversionError
 * with a message quoting the text, while spinTextValue does not fail and falls back to a minimum
 * or a 32-bit bound. Tables of accepted texts compare values, and tables of refused ones compare
 * the whole message through conversionFailure.
 */
#include "conversions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace accesscfg::testing {
namespace {

// Returns the message of a ConversionError, or "converted" if nothing was thrown, which matches
// none of the expected messages. An exception of another type passes through and fails the test.
std::string conversionFailure(const auto& convert) {
    try {
        convert();
    } catch (const ConversionError& e) {
        return e.what();
    }
    return "converted";
}

TEST(Conversions, DecimalTextsAsTheWindowConvertsThem) {
    struct Row {
        const char* text;
        std::int64_t value;
    };
    // The range applies to the value and not to the length of the text, so twelve digits with
    // leading zeros still read as 1. Both ends of the signed 32-bit range are accepted.
    for (const Row& row : std::vector<Row>{{"0", 0},
                                           {"255", 255},
                                           {"0008", 8},
                                           {"+7", 7},
                                           {"-1", -1},
                                           {"2147483647", 2147483647},
                                           {"000000000001", 1},
                                           {"-0000000000002147483648", -2147483648}}) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(decimalToInt(row.text), row.value);
    }
    // 2147483648 is one above the largest value and is refused with the same message as a text
    // that is no number.
    for (const std::string text : {"", "+", "-", "12a", " 1", "1 ", "2147483648", "$10", "0x10"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(conversionFailure([&] { decimalToInt(text); }),
                  "'" + text + "' is not a valid integer value.");
    }
}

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

// The second argument is the value given back for a text that is no number. It does not limit a
// number that does convert: "-5" with a minimum of 0 stays -5.
TEST(Conversions, ASpinTextThatIsNoNumberReadsAsTheMinimum) {
    EXPECT_EQ(spinTextValue("", 0), 0);
    EXPECT_EQ(spinTextValue("-", 3), 3);
    EXPECT_EQ(spinTextValue("+", 3), 3);
    EXPECT_EQ(spinTextValue("1,5", 3), 3);
    EXPECT_EQ(spinTextValue("250", 0), 250);  // no range here: that is the field's business
    EXPECT_EQ(spinTextValue("-5", 0), -5);
}

// An 11-digit number once read as "no number", so a spin field sent its minimum instead of its bound.
TEST(Conversions, ASpinTextOfDigitsBeyond32BitsStandsAtTheBoundOfItsSign) {
    struct Row {
        const char* name;
        const char* text;
        std::int64_t value;
    };
    // The minimum passed in is 7, which is neither bound, so a result of 7 can only mean that the
    // text was taken as no number.
    const Row rows[] = {
        {"eleven nines read as the largest 32-bit number", "99999999999", 2147483647},
        {"one past the 32-bit maximum", "2147483648", 2147483647},
        {"thirty digits with a plus", "+123456789012345678901234567890", 2147483647},
        {"eleven digits with a minus", "-99999999999", -2147483648},
        {"digits with a letter inside stay no number", "99999999999x", 7},
        {"a sign alone stays no number", "-", 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(spinTextValue(row.text, 7), row.value);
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
