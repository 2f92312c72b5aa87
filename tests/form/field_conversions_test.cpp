// The window's own readings of a field's text: decimal numbers and spin fields.
#include "field_conversions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion_failure.h"

namespace accesscfg::testing {
namespace {

TEST(Conversions, DecimalTextsAsTheWindowConvertsThem) {
    struct Row {
        const char* text;
        std::int64_t value;
    };
    // Leading zeros do not count towards the size: the last text has 22 digits and is still the
    // lowest 32-bit value.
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
    // Blanks, hex prefixes and a lone sign are refused, and so is 2147483648, one above the
    // highest 32-bit value. The message quotes the text unchanged, so an empty one gives two
    // quotes with nothing between.
    for (const std::string text : {"", "+", "-", "12a", " 1", "1 ", "2147483648", "$10", "0x10"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(conversionFailure([&] { decimalToInt(text); }),
                  "'" + text + "' is not a valid integer value.");
    }
}

TEST(Conversions, ASpinTextThatIsNoNumberReadsAsTheMinimum) {
    // The second argument is what a text without a number yields. It is not a lower limit: "-5"
    // with 0 stays -5.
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
    // With 7 as the minimum, a fallback cannot be mistaken for a bound. Here 2147483648 becomes
    // 2147483647, whereas decimalToInt refuses the same text. One letter among the digits makes
    // the whole text no number, however long it is.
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

}  // namespace
}  // namespace accesscfg::testing
