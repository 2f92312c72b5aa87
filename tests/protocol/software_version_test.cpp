#include "software_version.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "hex.h"

namespace accesscfg::testing {
namespace {

// The 23 version bytes of a reply: the given ones, then zeros.
std::array<std::uint8_t, kSoftwareVersionSize> versionBytes(const std::string& text) {
    // Zero bytes fill the rest and thereby end the text. More than 23 bytes would not fit.
    std::array<std::uint8_t, kSoftwareVersionSize> out{};
    const auto b = bytes(text);
    std::copy(b.begin(), b.end(), out.begin());
    return out;
}

TEST(SoftwareVersion, ShowsTheBytesUpToTheFirstZeroInCodePage936) {
    struct Row {
        const char* name;
        const char* bytes;
        std::string text;
    };
    // In 81 20 41 the lead byte alone is replaced and 20 stays a blank. In the last row eleven
    // pairs use 22 bytes, so the final C4 has no partner within the field and must not be paired
    // with anything beyond it.
    const std::vector<Row> rows{
        {"four letters then zeros", "56 30 34 41", "V04A"},
        {"23 non-zero bytes, all shown",
         "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 52 53 54 55 56 57", "ABCDEFGHIJKLMNOPQRSTUVW"},
        {"nothing after the first zero is shown", "41 42 00 43 44", "AB"},
        {"trailing blanks are kept", "41 20 20", "A  "},
        {"all zeros show nothing", "", ""},
        {"C4 E3 is one Chinese character", "C4 E3", "你"},
        {"Chinese between ASCII", "56 31 C4 E3 32", "V1你2"},
        {"80 is the euro sign of code page 936", "80", "€"},
        {"FF is no character and the rest follows", "41 FF 42", "A\uFFFDB"},
        {"a lead byte before a zero", "41 C4", "A\uFFFD"},
        {"a lead byte before a byte that cannot follow it", "81 20 41", "\uFFFD A"},
        {"eleven characters and a lone lead byte in all 23 bytes",
         "C4 E3 C4 E3 C4 E3 C4 E3 C4 E3 C4 E3 C4 E3 C4 E3 C4 E3 C4 E3 C4 E3 C4",
         "你你你你你你你你你你你\uFFFD"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(decodeSoftwareVersion(versionBytes(row.bytes)), row.text);
    }
}

TEST(SoftwareVersion, ATextBecomesItsBytesZeroPadded) {
    struct Row {
        const char* name;
        std::string text;
        const char* bytes;
    };
    const std::vector<Row> rows{
        {"the simulator's own", "SIM-V1.00", "53 49 4D 2D 56 31 2E 30 30"},
        {"nothing is all zeros", "", ""},
        {"23 bytes fill the payload", "ABCDEFGHIJKLMNOPQRSTUVW",
         "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 52 53 54 55 56 57"},
        {"a 24th byte is cut", "ABCDEFGHIJKLMNOPQRSTUVWX",
         "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 52 53 54 55 56 57"},
        {"bytes of code page 936 go as they are", "V1\xC4\xE3", "56 31 C4 E3"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(encodeSoftwareVersion(row.text), versionBytes(row.bytes));
    }
}

TEST(SoftwareVersion, AShortReplyEndsWhereItsBytesEnd) {
    EXPECT_EQ(decodeSoftwareVersion(bytes("")), "");
    EXPECT_EQ(decodeSoftwareVersion(bytes("56 32")), "V2");
    EXPECT_EQ(decodeSoftwareVersion(
                  bytes("41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 52 53 54 55 56 57 58")),
              "ABCDEFGHIJKLMNOPQRSTUVW")
        << "a 24th byte is not read";
}

TEST(SoftwareVersionRoundTrip, EveryAsciiTextUpTo23BytesComesBack) {
    std::string text;
    for (int length = 0; length <= 23; ++length) {
        for (int c = 1; c < 0x80; ++c) {
            std::string probe = text + static_cast<char>(c);
            if (probe.size() > kSoftwareVersionSize) break;
            ASSERT_EQ(decodeSoftwareVersion(encodeSoftwareVersion(probe)), probe) << length << " " << c;
        }
        text += static_cast<char>('A' + length);
        ASSERT_EQ(decodeSoftwareVersion(encodeSoftwareVersion(text.substr(0, kSoftwareVersionSize))),
                  text.substr(0, kSoftwareVersionSize));
    }
}

}  // namespace
}  // namespace accesscfg::testing
