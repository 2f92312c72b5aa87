#include "card_totals.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hex.h"

namespace accesscfg::testing {
namespace {

// Totals both ways: the payload decodes to the numbers and the numbers encode to the payload.
struct WorkedTotals {
    const char* name;
    const char* payload;
    CardTotals totals;
};
const std::vector<WorkedTotals> kWorkedTotals{
    {"300 registered of 1000 (reply AA 55 0F 00 01 FF 80 14 01 01 2C 03 E8 56 11)",
     "01 2C 03 E8",
     {300, 1000}},
    {"none registered", "00 00 03 E8", {0, 1000}},
    {"the high byte is the first", "01 00 00 01", {256, 1}},
    {"the largest totals", "FF FF FF FF", {65535, 65535}},
};

TEST(CardTotals, RegisteredThenTotalHighByteFirst) {
    for (const WorkedTotals& worked : kWorkedTotals) {
        SCOPED_TRACE(worked.name);
        EXPECT_EQ(decodeCardTotals(bytes(worked.payload)), worked.totals);
        EXPECT_EQ(hex(encodeCardTotals(worked.totals)), worked.payload);
    }
}

TEST(CardTotals, MissingBytesReadAsZero) {
    EXPECT_EQ(decodeCardTotals({}), (CardTotals{0, 0}));
    EXPECT_EQ(decodeCardTotals(bytes("01 2C 03")), (CardTotals{300, 0x0300}));
    EXPECT_EQ(decodeCardTotals(bytes("01 2C 03 E8 FF")), (CardTotals{300, 1000}))
        << "a fifth byte is not read";
}

TEST(CardTotalsRoundTrip, EveryCountInEitherPlace) {
    for (unsigned n = 0; n <= 0xFFFF; ++n) {
        const auto count = static_cast<std::uint16_t>(n);
        const auto other = static_cast<std::uint16_t>(~n);
        for (const CardTotals totals : {CardTotals{count, other}, CardTotals{other, count}}) {
            if (decodeCardTotals(encodeCardTotals(totals)) != totals) {
                ADD_FAILURE() << totals.registered << " of " << totals.total << " came back otherwise";
                return;
            }
        }
    }
}

}  // namespace
}  // namespace accesscfg::testing
