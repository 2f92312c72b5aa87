// Bad input through the window, one table over every field a command reads: empty texts, lone
// and misplaced signs, letters, pasted texts that are no hexadecimal number, and the extremes that
// a field's length limit allows. Each row either gives its message or conversion failure and
// sends nothing, or sends exactly one frame.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fake_link.h"
#include "fake_window.h"
#include "form_logic.h"
#include "messages.h"
#include "page_fields.h"

namespace accesscfg {
namespace {

using testing::FakeLink;
using testing::FakeWindow;
using testing::withFields;
using testing::workedNetworkPage;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Every page filled with texts that every command sends as they are.
const Fields kGoodPage = withFields(workedNetworkPage(), {{"edt4", "12"},
                                                          {"edt6", "3"},
                                                          {"edt27", "5"},
                                                          {"edt28", "1234"},
                                                          {"edt29", "123"},
                                                          {"edt30", "45"},
                                                          {"edt32", "07"},
                                                          {"edt33", "89"},
                                                          {"edt31", "6"},
                                                          {"edt34", "6"},
                                                          {"edt35", "123"},
                                                          {"se2", "120"},
                                                          {"se3", "5"}});

enum class Outcome {
    Sends,       // one frame goes out, no box
    Message,     // the plain message box with `text`, nothing sent
    Conversion,  // the error report "'<text>' is not a valid integer value.", nothing sent
};

struct Row {
    std::string name;
    std::string button;
    std::string radio;  // the device kind for "Set Address"
    Fields fields;      // over the good page
    Outcome outcome;
    std::string text;  // the message, or the converted text
    std::optional<std::pair<std::size_t, std::uint8_t>> sentByte = std::nullopt;  // offset, value
};

std::string notInteger(const std::string& converted) {
    return "'" + converted + "' is not a valid integer value.";
}

const std::string kFullWidthOne = "\xEF\xBC\x91";  // "１", pasted from a full-width input method

// clang-format off
const std::vector<Row> kRows{
    // "Network Setting", "Set" (btn1): octets and ports are decimal, MAC bytes hexadecimal.
    {"octet holding a lone minus", "btn1", "", {{"edt1", "-"}}, Outcome::Conversion, "-"},
    {"octet holding a lone plus", "btn1", "", {{"edt9", "+"}}, Outcome::Conversion, "+"},
    {"octet with a plus sign is that number", "btn1", "", {{"edt13", "+7"}}, Outcome::Sends, "", {{20, 7}}},
    {"octet -0 is 0", "btn1", "", {{"edt17", "-0"}}, Outcome::Sends, "", {{24, 0}}},
    {"octet with a sign behind the digits", "btn1", "", {{"edt14", "7-"}}, Outcome::Conversion, "7-"},
    {"octet of letters", "btn1", "", {{"edt18", "ab"}}, Outcome::Conversion, "ab"},
    {"octet with a full-width digit", "btn1", "", {{"edt19", kFullWidthOne}}, Outcome::Conversion, kFullWidthOne},
    {"octet 255 at its three digits", "btn1", "", {{"edt20", "255"}}, Outcome::Sends, "", {{27, 255}}},
    {"octet 000 at its three digits", "btn1", "", {{"edt20", "000"}}, Outcome::Sends, "", {{27, 0}}},
    {"port 99999 at its five digits", "btn1", "", {{"edt2", "99999"}}, Outcome::Message, "Access Control Port 0~65535！"},
    {"server port 65535 at its limit", "btn1", "", {{"edt3", "65535"}}, Outcome::Sends, "", {{29, 0xFF}}},
    {"port with a sign only", "btn1", "", {{"edt3", "-"}}, Outcome::Conversion, "-"},
    {"port written as C hex", "btn1", "", {{"edt2", "0x21"}}, Outcome::Conversion, "0x21"},
    {"MAC with a minus sign", "btn1", "", {{"edt22", "-1"}}, Outcome::Conversion, "$-1"},
    {"MAC with a plus sign", "btn1", "", {{"edt23", "+1"}}, Outcome::Conversion, "$+1"},
    {"MAC pasted with its separator", "btn1", "", {{"edt24", "3-"}}, Outcome::Conversion, "$3-"},
    {"MAC with a leading blank", "btn1", "", {{"edt25", " 4"}}, Outcome::Conversion, "$ 4"},
    {"MAC written as C hex", "btn1", "", {{"edt21", "0x"}}, Outcome::Conversion, "$0x"},
    {"MAC ff at its two digits", "btn1", "", {{"edt26", "ff"}}, Outcome::Sends, "", {{35, 0xFF}}},
    {"se1 of letters reads as 0", "btn1", "", {{"se1", "abc"}}, Outcome::Sends, "", {{9, 0}}},
    {"se1 with a lone minus reads as 0", "btn1", "", {{"se1", "-"}}, Outcome::Sends, "", {{9, 0}}},
    // "Factory Default In Network Setting" (btn5): the connection panel's spin field never fails.
    {"SpinEdit7 of letters reads as 0", "btn5", "", {{"SpinEdit7", "x"}}, Outcome::Sends, "", {{4, 0}}},

    // "IP System", "Set Address" (btn3): every number is read as hexadecimal.
    {"outdoor building with a lone minus", "btn3", "rb1", {{"edt4", "-"}}, Outcome::Conversion, "$-"},
    {"outdoor building with a plus sign", "btn3", "rb1", {{"edt4", "+1"}}, Outcome::Conversion, "$+1"},
    {"outdoor unit with a full-width digit", "btn3", "rb1", {{"edt6", kFullWidthOne}}, Outcome::Conversion, "$" + kFullWidthOne},
    {"outdoor serial with a minus sign", "btn3", "rb1", {{"edt27", "-1"}}, Outcome::Conversion, "$-1"},
    {"outdoor serial 09 at its two digits", "btn3", "rb1", {{"edt27", "09"}}, Outcome::Sends, "", {{11, 0x09}}},
    {"outdoor building 999 at its three digits", "btn3", "rb1", {{"edt4", "999"}}, Outcome::Sends, "", {{8, 0x99}}},
    {"wall station with a lone plus", "btn3", "rb2", {{"edt28", "+"}}, Outcome::Conversion, "$+"},
    {"wall station with a minus sign", "btn3", "rb2", {{"edt28", "-56"}}, Outcome::Conversion, "$-56"},
    {"wall station 9999 at its four digits", "btn3", "rb2", {{"edt28", "9999"}}, Outcome::Sends, "", {{8, 0x29}}},
    {"small door building with a plus sign", "btn3", "rb3", {{"edt29", "+12"}}, Outcome::Conversion, "$+12"},
    {"small door unit with a blank", "btn3", "rb3", {{"edt30", " 5"}}, Outcome::Conversion, "$ 5"},
    {"small door floor with a minus sign", "btn3", "rb3", {{"edt32", "-1"}}, Outcome::Conversion, "$-1"},
    {"small door room written as C hex", "btn3", "rb3", {{"edt33", "0x"}}, Outcome::Conversion, "$0x"},
    {"small door serial with a sign", "btn3", "rb3", {{"edt31", "-"}}, Outcome::Conversion, "$-"},
    {"small door serial 9 at its limit", "btn3", "rb3", {{"edt31", "9"}}, Outcome::Sends, "", {{8, 0x91}}},
    {"small door serial pasted as f", "btn3", "rb3", {{"edt31", "f"}}, Outcome::Message, msg::kSmallDoorSerialRange},

    // "Analog System": the system type is compared as text, the module address read as hexadecimal.
    {"system type with a plus sign", "btn6", "", {{"edt34", "+6"}}, Outcome::Message, msg::kSystemTypeInvalid},
    {"system type full-width", "btn6", "", {{"edt34", "\xEF\xBC\x96"}}, Outcome::Message, msg::kSystemTypeInvalid},
    {"system type with a blank", "btn6", "", {{"edt34", " "}}, Outcome::Message, msg::kSystemTypeInvalid},
    {"module address with a lone minus", "btn8", "", {{"edt35", "-"}}, Outcome::Conversion, "$-"},
    {"module address with a plus sign", "btn8", "", {{"edt35", "+123"}}, Outcome::Conversion, "$+123"},
    {"module address written as C hex", "btn8", "", {{"edt35", "0x12"}}, Outcome::Conversion, "$0x12"},
    {"module address with a full-width digit", "btn8", "", {{"edt35", kFullWidthOne}}, Outcome::Conversion, "$" + kFullWidthOne},
    {"module address with a blank", "btn8", "", {{"edt35", "12 "}}, Outcome::Conversion, "$12 "},
    {"module address ffff at its four characters", "btn8", "", {{"edt35", "ffff"}}, Outcome::Sends, "", {{8, 0xFF}}},

    // "Other Data": a spin field's text that is no number reads as its minimum 0.
    {"unlocking time empty sends 0", "btn10", "", {{"se3", ""}}, Outcome::Sends, "", {{8, 0}}},
    {"unlocking time with a lone minus sends 0", "btn10", "", {{"se3", "-"}}, Outcome::Sends, "", {{8, 0}}},
    {"unlocking time of letters sends 0", "btn10", "", {{"se3", "x"}}, Outcome::Sends, "", {{8, 0}}},
    {"unlocking time with a plus sign", "btn10", "", {{"se3", "+9"}}, Outcome::Sends, "", {{8, 9}}},
    {"delay with a decimal separator sends 0", "btn17", "", {{"se2", "1,5"}}, Outcome::Sends, "", {{8, 0}}},
    {"delay 200 at its limit", "btn17", "", {{"se2", "200"}}, Outcome::Sends, "", {{8, 200}}},
    {"delay 999 at its three digits", "btn17", "", {{"se2", "999"}}, Outcome::Message, msg::kDelayUnlockingTimeRange},
};
// clang-format on

TEST(BadInput, EachFieldGivesItsMessageOrConversionFailureOrSendsOneFrame) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        FakeWindow window;
        FakeLink link;
        FormLogic form(window, link);
        form.FormCreate("127.0.0.1");
        form.Button32Click();
        ASSERT_TRUE(form.LinkOpen);
        for (const auto& [field, text] : kGoodPage) window.setText(field, text);
        for (const auto& [field, text] : row.fields) window.setText(field, text);
        if (!row.radio.empty()) window.check(row.radio);
        window.answers = {true};  // "Sure?" for btn5

        ASSERT_TRUE(form.click(row.button));

        switch (row.outcome) {
            case Outcome::Sends:
                EXPECT_TRUE(window.messages.empty()) << ::testing::PrintToString(window.messages);
                EXPECT_TRUE(window.errors.empty()) << ::testing::PrintToString(window.errors);
                ASSERT_EQ(link.sent.size(), 1u);
                if (row.sentByte) {
                    const auto& [offset, value] = *row.sentByte;
                    ASSERT_LT(offset, link.sent[0].frame.size());
                    EXPECT_EQ(link.sent[0].frame[offset], value) << "at offset " << offset;
                }
                break;
            case Outcome::Message:
                EXPECT_EQ(window.messages, std::vector<std::string>{row.text});
                EXPECT_TRUE(window.errors.empty());
                EXPECT_TRUE(link.sent.empty());
                EXPECT_TRUE(window.log.empty());
                break;
            case Outcome::Conversion:
                EXPECT_EQ(window.errors, std::vector<std::string>{notInteger(row.text)});
                EXPECT_TRUE(window.messages.empty());
                EXPECT_TRUE(link.sent.empty());
                EXPECT_TRUE(window.log.empty());
                break;
        }
    }
}

// The connection panel: Open reads the two port fields; any failure there is "Error!" and the
// link stays closed. The Remote Address is not examined at Open.
TEST(BadInput, APortThatIsNoUsablePortKeepsTheLinkClosed) {
    const Fields rows{{"Edit5", ""}, {"Edit5", "-"},     {"Edit5", "-1"}, {"Edit5", "x"},
                      {"Edit6", ""}, {"Edit6", "99999"}, {"Edit6", "+"},  {"Edit6", kFullWidthOne}};
    for (const auto& [field, text] : rows) {
        SCOPED_TRACE(field + " '" + text + "'");
        FakeWindow window;
        FakeLink link;
        FormLogic form(window, link);
        window.setText(field, text);

        form.Button32Click();

        EXPECT_FALSE(form.LinkOpen);
        EXPECT_EQ(window.messages, std::vector<std::string>{msg::kOpenError});
        EXPECT_EQ(window.caption("Button32"), "Open");
        EXPECT_FALSE(link.active);
        EXPECT_TRUE(link.sent.empty());
    }
}

}  // namespace
}  // namespace accesscfg
