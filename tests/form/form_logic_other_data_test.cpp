// The "Other Data" page: the two set-time handlers and the decoders of codes 10, 12, 17 and 20.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "form_harness.h"

namespace accesscfg::testing {
namespace {

// A spin text beyond the range gets there when it is typed and the button is clicked without the
// field losing the focus; the handler refuses it.
TEST(SetTime, AValueBeyondTheRangeIsRefusedAndNothingChanges) {
    // A refusal has to show in three ways: the message box appears, the link gets no new frame,
    // and RequestBuffer keeps the image of the request before it.
    struct Row {
        const char* name;
        const char* button;
        FieldValues fields;
        const char* message;
    };
    // The unlocking time takes 0 to 9 and the delay 0 to 200, so 10 and -1 are the nearest values
    // refused on either side of the first range. Both messages say "Unlocking Time"; the range is
    // what tells them apart.
    const std::vector<Row> rows{
        {"unlocking time 250", "btn10", {{"se3", "250"}}, "Unlocking Time 0~9S！"},
        {"unlocking time 10", "btn10", {{"se3", "10"}}, "Unlocking Time 0~9S！"},
        {"unlocking time -1", "btn10", {{"se3", "-1"}}, "Unlocking Time 0~9S！"},
        {"delay 250", "btn17", {{"se2", "250"}}, "Unlocking Time 0~200S！"},
        {"delay -3", "btn17", {{"se2", "-3"}}, "Unlocking Time 0~200S！"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Form f;
        f.fill(row.fields);
        f.click("btn11");  // leaves its request in RequestBuffer
        // Copied between the two clicks, so the last check can tell whether the refused handler
        // wrote its code or value into the buffer before it looked at the range.
        const RequestImage request = f.logic.RequestBuffer;

        f.click(row.button);

        EXPECT_EQ(f.window.messages, std::vector<std::string>{row.message});
        // The one frame is the read request from btn11; a second would mean that the refused value
        // went out.
        EXPECT_EQ(f.link.sent.size(), 1u);
        EXPECT_EQ(f.logic.RequestBuffer, request);
    }
}

TEST(SetTime, SendsTheSpinValue) {
    struct Row {
        const char* name;
        const char* button;
        FieldValues fields;
        const char* frame;
    };
    // The value is one byte at offset 8, which makes the frame 0B (11) bytes long; an empty field
    // or a lone sign counts as 0. The last two bytes are the sum of the bytes before them XOR
    // 55AA, high byte first: for 9 the sum is 021E, giving 57 B4.
    const std::vector<Row> rows{
        {"unlocking time empty sends 0", "btn10", {{"se3", ""}}, "AA 55 0B 00 01 FF 00 0B 00 57 BF"},
        {"unlocking time - sends 0", "btn10", {{"se3", "-"}}, "AA 55 0B 00 01 FF 00 0B 00 57 BF"},
        {"unlocking time + sends 0", "btn10", {{"se3", "+"}}, "AA 55 0B 00 01 FF 00 0B 00 57 BF"},
        {"unlocking time 9", "btn10", {{"se3", "9"}}, "AA 55 0B 00 01 FF 00 0B 09 57 B4"},
        {"delay 200", "btn17", {{"se2", "200"}}, "AA 55 0B 00 01 FF 00 10 C8 57 48"},
        {"delay empty sends 0", "btn17", {{"se2", ""}}, "AA 55 0B 00 01 FF 00 10 00 57 B0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Form f;
        f.fill(row.fields);

        f.click(row.button);

        EXPECT_EQ(f.sentFrames(), std::vector<std::string>{row.frame});
        EXPECT_TRUE(f.window.messages.empty());
    }
}

// Each reply answers the button's request; the page starts with text in every display field.
TEST(OtherDataReplies, FillThePageFields) {
    struct Row {
        const char* name;
        const char* button;
        std::vector<std::uint8_t> datagram;
        FieldValues changes;
    };
    // Values start at offset 9, after the status byte. A time beyond its spin range appears at the
    // limit: FA is 250 and shows as 200. Card totals are two 16-bit numbers, high byte first,
    // edt38 before edt37. In the short reply they run into the checksum: 01 57 is 343, and 0B with
    // the absent 00 is 2816. The zeros that fill up a version are left out of its text.
    const std::vector<Row> rows{
        {"unlocking time 3", "btn11", bytes("AA 55 0C 00 01 FF 80 0A 01 03 57 33"), {{"se3", "3"}}},
        {"unlocking time 12 shows 9", "btn11", reply(10, "0C"), {{"se3", "9"}}},
        {"delay 250 shows 200", "btn16", bytes("AA 55 0C 00 01 FF 80 11 01 FA 56 3D"), {{"se2", "200"}}},
        {"delay 120", "btn16", reply(17, "78"), {{"se2", "120"}}},
        {"card totals 300 and 1000",
         "btn20",
         bytes("AA 55 0F 00 01 FF 80 14 01 01 2C 03 E8 56 11"),
         {{"edt38", "300"}, {"edt37", "1000"}}},
        {"card totals at their maxima",
         "btn20",
         reply(20, "FF FF FF FF"),
         {{"edt38", "65535"}, {"edt37", "65535"}}},
        // The datagram ends at offset 11: 01 is byte 9, the checksum 57 0B bytes 10 and 11, byte 12 is
        // missing.
        {"short card totals read the missing byte as 0",
         "btn20",
         bytes("AA 55 0C 00 01 FF 80 14 01 01 57 0B"),
         {{"edt38", "343"}, {"edt37", "2816"}}},
        {"version of four letters then zeros",
         "btn12",
         reply(12, "56 30 34 41 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"),
         {{"edt36", "V04A"}}},
        {"version of 23 non-zero bytes",
         "btn12",
         reply(12, "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 52 53 54 55 56 57"),
         {{"edt36", "ABCDEFGHIJKLMNOPQRSTUVW"}}},
        {"version in GBK",
         "btn12",
         reply(12, "56 31 C4 E3 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"),
         {{"edt36", "V1你"}}},
        {"version with a byte that is no GBK",
         "btn12",
         reply(12, "56 FF 31 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"),
         {{"edt36", "V\uFFFD1"}}},
    };
    // These values differ from every result expected above, so a decoder that writes nothing fails
    // its row.
    const FieldValues before{{"se3", "5"}, {"se2", "100"}, {"edt36", "old"}, {"edt37", "1"}, {"edt38", "2"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Form f;
        f.fill(before);
        // Taken before the click, while the fields still hold the old text; this is what catches a
        // decoder that changes a field not listed in its row.
        const auto expected = f.fieldsWith(row.changes);
        f.answer(row.datagram);

        f.click(row.button);

        EXPECT_EQ(f.window.fields(), expected);
        EXPECT_EQ(f.window.log, (std::vector<std::string>{"Send ：X", "Read ：X  OK!"}));
    }
}

}  // namespace
}  // namespace accesscfg::testing
