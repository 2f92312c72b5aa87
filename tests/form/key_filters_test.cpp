/*
 * Pins down which typed characters the entry fields let through. A table pairs five key filters
 * with the characters they take, and the first test runs all 256 codes against it, so a character
 * let in by mistake fails just like one kept out. The other tests cover a field without a filter
 * and the spin field, which also takes most control codes.
 */
#include "key_filters.h"

#include <gtest/gtest.h>

#include <string>

namespace accesscfg {
namespace {

// Every 8-bit code against the characters each filter is meant to take: nothing more gets through.
struct FilterRow {
    const char* name;
    KeyFilter filter;
    std::string accepted;  // besides Backspace
};

const std::string kDigits = "0123456789";

const FilterRow kFilterRows[] = {
    {"edt1KeyPress takes digits", KeyFilter::edt1KeyPress, kDigits},
    {"Edit6KeyPress takes digits", KeyFilter::Edit6KeyPress, kDigits},
    {"Edit5KeyPress takes digits", KeyFilter::Edit5KeyPress, kDigits},
    {"Edit4KeyPress takes digits and the dot", KeyFilter::Edit4KeyPress, kDigits + "."},
    {"edt21KeyPress takes hexadecimal digits of either case", KeyFilter::edt21KeyPress,
     kDigits + "ABCDEFabcdef"},
};

TEST(KeyFilters, EachFilterTakesExactlyItsCharactersAndBackspace) {
    for (const FilterRow& row : kFilterRows) {
        SCOPED_TRACE(row.name);
        // The counter is an int because an eight-bit one would wrap to 0 and never reach 256.
        for (int code = 0; code < 256; ++code) {
            const auto key = static_cast<std::uint8_t>(code);
            const bool expected =
                key == kBackspace || row.accepted.find(static_cast<char>(key)) != std::string::npos;
            EXPECT_EQ(accepts(row.filter, key), expected) << "code " << code;
        }
    }
}

TEST(KeyFilters, FieldWithoutFilterTakesAnyCharacter) {
    for (int code = 0; code < 256; ++code)
        EXPECT_TRUE(accepts(KeyFilter::None, static_cast<std::uint8_t>(code)));
}

TEST(KeyFilters, SpinFieldTakesNumberCharactersAndControlsButEnter) {
    const std::uint8_t comma = ',';
    for (int code = 0; code < 256; ++code) {
        const auto key = static_cast<std::uint8_t>(code);
        // Backspace, code 8, passes here as a control code; Enter, 13, is the one code below 32
        // that is refused.
        const bool expected =
            (key < 32 && key != 13) || (key >= '0' && key <= '9') || key == '+' || key == '-' || key == comma;
        EXPECT_EQ(spinFieldAccepts(key, comma), expected) << "code " << code;
    }
}

}  // namespace
}  // namespace accesscfg
