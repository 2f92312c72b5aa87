#include "module_address.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "conversions.h"
#include "hex.h"

namespace accesscfg::testing {
namespace {

ModuleAddress moduleAddress(const std::string& text) {
    const auto b = bytes(text);
    // at() throws if the text gives fewer than two bytes; further bytes are ignored.
    return {b.at(0), b.at(1)};
}

TEST(ModuleAddress, WorkedAddressesEncodeAndReadBack) {
    struct Row {
        const char* text;
        const char* payload;
        const char* readBack;
    };
    // Leading zeros count as digits, so 5 and 005 differ: FF F5 against F0 05. 2F5 is stored as F2
    // F5, and the F before the 5 then reads as fill, leaving 5.
    const std::vector<Row> rows{
        {"5", "FF F5", "5"},   {"12", "FF 12", "12"},   {"123", "F1 23", "123"}, {"1234", "12 34", "1234"},
        {"05", "FF 05", "05"}, {"005", "F0 05", "005"}, {"a", "FF FA", "A"},     {"F", "FF FF", "F"},
        {"F5", "FF F5", "5"},  {"2F5", "F2 F5", "5"},   {"12F4", "12 F4", "4"},  {"F234", "F2 34", "234"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const ModuleAddress encoded = EncodeModuleAddress(row.text);
        EXPECT_EQ(hex({encoded.begin(), encoded.end()}), row.payload);
        EXPECT_EQ(DecodeModuleAddress(moduleAddress(row.payload)), row.readBack);
    }
}

TEST(ModuleAddress, DecodesRepliesThatNoFieldWrote) {
    EXPECT_EQ(DecodeModuleAddress(moduleAddress("00 00")), "0000");
    // The last digit is kept even when it is F, so the result is not empty.
    EXPECT_EQ(DecodeModuleAddress(moduleAddress("FF FF")), "F");
}

TEST(ModuleAddress, ATextThatIsNoHexNumberNamesItselfWithTheDollar) {
    for (const std::string text : {"G", "1 2", "-1", "12g"}) {
        SCOPED_TRACE(text);
        try {
            EncodeModuleAddress(text);
            // Reached when no exception came, which would mean that the text was accepted.
            ADD_FAILURE() << "converted";
        } catch (const ConversionError& e) {
            EXPECT_EQ(std::string(e.what()), "'$" + text + "' is not a valid integer value.");
        }
    }
}

// Read back unchanged in upper case, unless an F stands before the last character: then the part
// behind the right-most such F.
std::string expectedReadBack(const std::string& text) {
    std::string upper;
    for (char c : text) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The search starts at the last character but one: in 2F5 it finds index 1 and leaves 5. For a
    // single character the start wraps to a huge position, and the size test below discards the
    // result.
    const auto fill = upper.find_last_of('F', upper.size() - 2);
    return upper.size() > 1 && fill != std::string::npos ? upper.substr(fill + 1) : upper;
}

TEST(ModuleAddressRoundTrip, EveryHexTextOfOneToFourCharacters) {
    const std::string digits = "0123456789ABCDEFabcdef";
    std::vector<std::string> texts{""};
    int failures = 0;
    for (std::size_t length = 1; length <= 4; ++length) {
        std::vector<std::string> longer;
        for (const auto& prefix : texts)
            for (char d : digits) longer.push_back(prefix + d);
        // 22 characters give 22 + 484 + 10,648 + 234,256 = 245,410 texts, mixed case included.
        for (const auto& text : longer) {
            const std::string readBack = DecodeModuleAddress(EncodeModuleAddress(text));
            if (readBack != expectedReadBack(text) && ++failures <= 5)
                ADD_FAILURE() << text << " came back as " << readBack;
        }
        texts = std::move(longer);
    }
    EXPECT_EQ(failures, 0);
}

TEST(ModuleAddress, AShortReplyReadsItsMissingBytesAsZero) {
    EXPECT_EQ(DecodeModuleAddress(bytes("")), "0000");
    EXPECT_EQ(DecodeModuleAddress(bytes("12")), "1200") << "the one byte is the high one";
    EXPECT_EQ(DecodeModuleAddress(bytes("F1 23 45")), "123") << "a third byte is not read";
}

}  // namespace
}  // namespace accesscfg::testing
