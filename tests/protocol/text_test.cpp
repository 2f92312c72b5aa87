#include "text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace accesscfg::testing {
namespace {

TEST(MacText, UpperCaseHexBytesWithColons) {
    EXPECT_EQ(formatMac(MacAddress{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}), "00:11:22:33:44:55");
    EXPECT_EQ(formatMac(MacAddress{0x02, 0x00, 0x00, 0x0a, 0xbc, 0xff}), "02:00:00:0A:BC:FF");
    EXPECT_EQ(formatMac(MacAddress{}), "00:00:00:00:00:00");
}

TEST(MacText, TheFormsAMacIsTypedIn) {
    struct Row {
        const char* name;
        const char* text;
        std::optional<MacAddress> mac;
    };
    const MacAddress worked{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    const std::vector<Row> rows{
        {"colons", "00:11:22:33:44:55", worked},
        {"dashes", "00-11-22-33-44-55", worked},
        {"twelve digits", "001122334455", worked},
        {"lower case", "02:00:00:0a:bc:ff", MacAddress{0x02, 0x00, 0x00, 0x0A, 0xBC, 0xFF}},
        {"one digit a byte", "0:1:2:3:4:5", MacAddress{0, 1, 2, 3, 4, 5}},
        {"colons and dashes mixed", "00:11-22:33:44:55", std::nullopt},
        {"five bytes", "00:11:22:33:44", std::nullopt},
        {"seven bytes", "00:11:22:33:44:55:66", std::nullopt},
        {"an empty byte", "00::22:33:44:55", std::nullopt},
        {"three digits in a byte", "000:11:22:33:44:55", std::nullopt},
        {"no hex digit", "00:11:22:33:44:5g", std::nullopt},
        {"a sign", "+0:11:22:33:44:55", std::nullopt},
        {"eleven digits", "00112233445", std::nullopt},
        {"nothing", "", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parseMac(row.text), row.mac);
    }
}

TEST(MacTextRoundTrip, EveryByteValueInEveryPlace) {
    for (std::size_t at = 0; at < 6; ++at)
        for (unsigned value = 0; value < 256; ++value) {
            MacAddress mac{0x02, 0x00, 0x5E, 0x10, 0x20, 0x30};
            mac[at] = static_cast<std::uint8_t>(value);
            ASSERT_EQ(parseMac(formatMac(mac)), mac) << formatMac(mac);
        }
}

TEST(ListText, TheSeparatorStandsBetweenEachTwoParts) {
    struct Row {
        const char* name;
        std::vector<std::string> parts;
        const char* separator;
        const char* joined;
    };
    const std::vector<Row> rows{
        {"nothing", {}, ", ", ""},
        {"one part has no separator", {"eth0"}, ", ", "eth0"},
        {"three parts", {"a", "b", "c"}, ", ", "a, b, c"},
        {"a one-character separator", {"duplicate-ip", "other-subnet"}, ";", "duplicate-ip;other-subnet"},
        {"an empty part keeps its place", {"", "b", ""}, ",", ",b,"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(joinList(row.parts, row.separator), row.joined);
    }
}

TEST(ListText, SplittingGivesThePartsBackEmptyOnesToo) {
    const auto parts = [](std::string_view text) {
        const auto views = splitList(text, '-');
        return std::vector<std::string>(views.begin(), views.end());
    };
    EXPECT_EQ(parts("6-123-45-07-89"), (std::vector<std::string>{"6", "123", "45", "07", "89"}));
    EXPECT_EQ(parts("12"), (std::vector<std::string>{"12"}));
    EXPECT_EQ(parts(""), (std::vector<std::string>{""}));
    EXPECT_EQ(parts("-a-"), (std::vector<std::string>{"", "a", ""}));
    for (const std::vector<std::string>& list :
         {std::vector<std::string>{"a", "", "bc"}, std::vector<std::string>{""},
          std::vector<std::string>{"x", "y"}})
        EXPECT_EQ(parts(joinList(list, "-")), list);
}

}  // namespace
}  // namespace accesscfg::testing
