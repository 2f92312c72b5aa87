// The "Module Type And Address" page: "IP System" (btn3Click, btn4Click and the code-8 decoder) and
// "Analog System" (btn6Click to btn9Click and the code-4 and code-6 decoders).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "form_harness.h"

namespace accesscfg::testing {
namespace {

// The conversion error quotes the text that was converted, not the field's. Callers here pass it
// with a leading $, the hexadecimal prefix, because these fields are read as hex digits: 12 in a
// field becomes the byte 12 in the frame.
std::string notInteger(const std::string& text) {
    return "'" + text + "' is not a valid integer value.";
}

// Each row starts from a page that would be sent and spoils one or more fields. Rows with two or
// three bad fields fix the order of the checks: first empty fields, then the serial's conversion
// and range, then the other fields one by one.
TEST(AddressPage, RefusalsShowTheirMessageInOrderAndSendNothing) {
    const std::string outdoorIncomplete = "Please Enter The Coplete Parameters Of The Door Machine！";
    const std::string outdoorSerial = "Outdoor Serial NO.01~09！";
    const std::string smallDoorIncomplete = "Please Enter Small Door Full Data！";
    const std::string smallDoorSerial = "Small Door Serial NO.1~9！";
    // A complete outdoor panel: building 12, unit 3, serial 5. Rows replace single fields of it,
    // so a refusal can only come from what the row changes.
    const FieldValues outdoor{{"edt4", "12"}, {"edt6", "3"}, {"edt27", "5"}};
    // A complete small door: building 123, unit 45, floor 07, room 89 and serial 6, listed in the
    // order of the address and not of the field names.
    const FieldValues smallDoor{
        {"edt29", "123"}, {"edt30", "45"}, {"edt32", "07"}, {"edt33", "89"}, {"edt31", "6"}};
    // A refusal shows up in one of two places, so each row fills either message or error. The one
    // left empty means that nothing may appear there.
    struct Row {
        const char* name;
        const char* button;
        const char* radio;
        FieldValues base;
        FieldValues fields;
        std::string message;  // plain message box
        std::string error;    // conversion failure in the error report
    };
    // The serial is a number by the time its range is checked: a converts to 10 and gets the range
    // message, while "3 " with its trailing blank fails to convert and gets the error. An empty
    // unit beside serial 10 still reports incomplete data, as emptiness is tested first.
    const std::vector<Row> rows{
        // btn3Click, outdoor panel
        {"outdoor building empty", "btn3", "rb1", outdoor, {{"edt4", ""}}, outdoorIncomplete, ""},
        {"outdoor unit empty whatever the serial holds",
         "btn3",
         "rb1",
         outdoor,
         {{"edt6", ""}, {"edt27", "10"}},
         outdoorIncomplete,
         ""},
        {"outdoor serial empty", "btn3", "rb1", outdoor, {{"edt27", ""}}, outdoorIncomplete, ""},
        {"outdoor serial 10", "btn3", "rb1", outdoor, {{"edt27", "10"}}, outdoorSerial, ""},
        {"outdoor serial 0", "btn3", "rb1", outdoor, {{"edt27", "0"}}, outdoorSerial, ""},
        {"outdoor serial 00", "btn3", "rb1", outdoor, {{"edt27", "00"}}, outdoorSerial, ""},
        {"outdoor pasted serial a", "btn3", "rb1", outdoor, {{"edt27", "a"}}, outdoorSerial, ""},
        {"outdoor serial converted before the building",
         "btn3",
         "rb1",
         outdoor,
         {{"edt4", "1x"}, {"edt6", "2y"}, {"edt27", "3 "}},
         "",
         notInteger("$3 ")},
        {"outdoor building converted before the unit",
         "btn3",
         "rb1",
         outdoor,
         {{"edt4", "1x"}, {"edt6", "2y"}},
         "",
         notInteger("$1x")},
        {"outdoor unit converted", "btn3", "rb1", outdoor, {{"edt6", "-2"}}, "", notInteger("$-2")},
        // btn3Click, wall station
        {"wall station empty", "btn3", "rb2", {}, {{"edt28", ""}}, "Please Enter Wall Station NO.！", ""},
        {"wall station pasted text", "btn3", "rb2", {}, {{"edt28", "12.4"}}, "", notInteger("$12.4")},
        // btn3Click, small door
        {"small door building empty", "btn3", "rb3", smallDoor, {{"edt29", ""}}, smallDoorIncomplete, ""},
        {"small door unit empty", "btn3", "rb3", smallDoor, {{"edt30", ""}}, smallDoorIncomplete, ""},
        {"small door serial empty", "btn3", "rb3", smallDoor, {{"edt31", ""}}, smallDoorIncomplete, ""},
        {"small door floor empty", "btn3", "rb3", smallDoor, {{"edt32", ""}}, smallDoorIncomplete, ""},
        {"small door room empty before a pasted building",
         "btn3",
         "rb3",
         smallDoor,
         {{"edt33", ""}, {"edt29", "x"}},
         smallDoorIncomplete,
         ""},
        {"small door serial 0", "btn3", "rb3", smallDoor, {{"edt31", "0"}}, smallDoorSerial, ""},
        {"small door serial converted first",
         "btn3",
         "rb3",
         smallDoor,
         {{"edt31", "s"}, {"edt29", "b"}, {"edt30", "u"}},
         "",
         notInteger("$s")},
        {"small door building converted before the unit",
         "btn3",
         "rb3",
         smallDoor,
         {{"edt29", "1 "}, {"edt30", "u"}},
         "",
         notInteger("$1 ")},
        {"small door unit converted before the floor",
         "btn3",
         "rb3",
         smallDoor,
         {{"edt30", "u"}, {"edt32", "l"}},
         "",
         notInteger("$u")},
        {"small door floor converted before the room",
         "btn3",
         "rb3",
         smallDoor,
         {{"edt32", "l"}, {"edt33", "r"}},
         "",
         notInteger("$l")},
        {"small door room converted", "btn3", "rb3", smallDoor, {{"edt33", "r"}}, "", notInteger("$r")},
        // btn6Click
        {"system type empty", "btn6", "rb1", {}, {{"edt34", ""}}, "Please Enter System Type！", ""},
        {"system type 7", "btn6", "rb1", {}, {{"edt34", "7"}}, "Can Only Be Set Up To 6 Or 8 System！", ""},
        {"system type 06 is compared, not converted",
         "btn6",
         "rb1",
         {},
         {{"edt34", "06"}},
         "Can Only Be Set Up To 6 Or 8 System！",
         ""},
        // btn8Click
        {"module address empty", "btn8", "rb1", {}, {{"edt35", ""}}, "Please Enter Mode Address！", ""},
        {"module address G", "btn8", "rb1", {}, {{"edt35", "G"}}, "", notInteger("$G")},
        {"module address with a blank", "btn8", "rb1", {}, {{"edt35", "1 2"}}, "", notInteger("$1 2")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Form f;
        f.window.check(row.radio);
        // The order matters: the row's fields must replace those of the base, not be replaced by
        // them.
        f.fill(row.base);
        f.fill(row.fields);

        f.click(row.button);

        // The whole list is compared, so a second message after the right one fails too, as does a
        // message box shown beside a conversion error.
        EXPECT_EQ(f.window.messages,
                  row.message.empty() ? std::vector<std::string>{} : std::vector{row.message});
        EXPECT_EQ(f.window.errors, row.error.empty() ? std::vector<std::string>{} : std::vector{row.error});
        // A refusal comes before the exchange, so there is neither a frame nor a "Send" line in
        // the log.
        EXPECT_TRUE(f.link.sent.empty());
        EXPECT_TRUE(f.window.log.empty());
    }
}

// All nine address fields first get values that the checks would refuse, then the row repairs
// those of the selected kind. If btn3 looked at a field of another kind, a message or an error
// would appear.
TEST(SetDeviceAddress, SendsTheSelectedKindOnly) {
    const FieldValues junk{{"edt4", "x"}, {"edt6", ""},   {"edt27", "0"}, {"edt28", ""}, {"edt29", "x"},
                           {"edt30", ""}, {"edt31", "0"}, {"edt32", "x"}, {"edt33", ""}};
    struct Row {
        const char* name;
        const char* radio;
        FieldValues fields;
        const char* frame;
    };
    // The six bytes before the last two carry the address as hex digits. An outdoor panel is
    // building, unit, 99, serial, padded with F: 12 03 99 09 FF FF. A wall station is a 2, four
    // digits and F, so 0 becomes 20 00 0F. A small door begins with its serial, then a three-digit
    // building, unit, floor and room: 4, 012, 03, 05, 06 gives 40 12 03 05 06.
    const std::vector<Row> rows{
        {"outdoor serial 9",
         "rb1",
         {{"edt4", "12"}, {"edt6", "03"}, {"edt27", "9"}},
         "AA 55 10 00 01 FF 00 09 12 03 99 09 FF FF 51 67"},
        {"outdoor serial 09 is sent like 9",
         "rb1",
         {{"edt4", "12"}, {"edt6", "3"}, {"edt27", "09"}},
         "AA 55 10 00 01 FF 00 09 12 03 99 09 FF FF 51 67"},
        {"wall station 0 with the other kinds' fields empty or bad",
         "rb2",
         {{"edt28", "0"}},
         "AA 55 10 00 01 FF 00 09 20 00 0F FF FF FF 50 EE"},
        {"small door 12-03-05-06-4 with the other kinds' fields empty or bad",
         "rb3",
         {{"edt29", "12"}, {"edt30", "03"}, {"edt32", "05"}, {"edt33", "06"}, {"edt31", "4"}},
         "AA 55 10 00 01 FF 00 09 40 12 03 05 06 FF 56 DD"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Form f;
        // The junk must go in first; filled afterwards it would overwrite the valid fields of the
        // selected kind.
        f.fill(junk);
        f.fill(row.fields);
        f.window.check(row.radio);

        f.click("btn3");

        // Comparing the whole list also proves that one click sends one frame.
        EXPECT_EQ(f.sentFrames(), std::vector<std::string>{row.frame});
        EXPECT_TRUE(f.window.messages.empty());
        EXPECT_TRUE(f.window.errors.empty());
    }
}

// Before each reply the page shows an outdoor panel and text in every field of the group.
TEST(ReadDeviceAddress, TheReplySelectsTheKindFillsItsFieldsAndEmptiesTheOthers) {
    // Every field holds text, so one that the decoder should empty but skips keeps its old value
    // and fails the comparison.
    const FieldValues before{{"edt4", "9"},     {"edt6", "99"},   {"edt27", "99"},
                             {"edt28", "9999"}, {"edt29", "999"}, {"edt30", "99"},
                             {"edt31", "9"},    {"edt32", "99"},  {"edt33", "99"}};
    struct Row {
        const char* name;
        std::vector<std::uint8_t> datagram;
        const char* radio;
        FieldValues fields;  // the group's nine fields afterwards
    };
    const FieldValues noneFilled{{"edt4", ""},  {"edt6", ""},  {"edt27", ""}, {"edt28", ""}, {"edt29", ""},
                                 {"edt30", ""}, {"edt31", ""}, {"edt32", ""}, {"edt33", ""}};
    // Starts from nine empty fields and puts in the given ones. A name outside the nine is ignored
    // without an error, so a mistyped field here shows up only as an unexpected difference later.
    const auto filled = [&](const FieldValues& values) {
        FieldValues out = noneFilled;
        for (auto& [field, text] : out)
            for (const auto& [name, value] : values)
                if (name == field) text = value;
        return out;
    };
    // The digits are split without regard to byte borders: 00 50 19 90 1F FF reads as 005, 01, 99,
    // 01 and padding, so a three-digit building shifts all that follows by one digit. 61 23 45 07
    // 89 reads as serial 6, building 123, unit 45, floor 07, room 89. The last row repeats the
    // wall station's data, so only the address can be why the page stays as it was.
    const std::vector<Row> rows{
        {"outdoor panel 12-03-05", bytes("AA 55 11 00 01 FF 80 08 01 12 03 99 05 FF FF 50 E0"), "rb1",
         filled({{"edt4", "12"}, {"edt6", "03"}, {"edt27", "05"}})},
        {"outdoor panel with building 005", reply(8, "00 50 19 90 1F FF"), "rb1",
         filled({{"edt4", "005"}, {"edt6", "01"}, {"edt27", "01"}})},
        {"wall station 0056", reply(8, "20 05 6F FF FF FF"), "rb2", filled({{"edt28", "0056"}})},
        {"all FF is the wall station FFFF", reply(8, "FF FF FF FF FF FF"), "rb2",
         filled({{"edt28", "FFFF"}})},
        {"small door 123-45-07-89-6", reply(8, "61 23 45 07 89 FF"), "rb3",
         filled({{"edt29", "123"}, {"edt30", "45"}, {"edt32", "07"}, {"edt33", "89"}, {"edt31", "6"}})},
        {"all 00 fits no kind and changes nothing", reply(8, "00 00 00 00 00 00"), "rb1", before},
        {"from address 00 02 FF changes nothing", reply(8, "20 05 6F FF FF FF", 1, "00 02 FF"), "rb1",
         before},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Form f;
        f.fill(before);
        // Taken before the click and over the whole window, so a change to a field outside the
        // address group fails as well.
        const auto expected = f.fieldsWith(row.fields);
        f.answer(row.datagram);

        f.click("btn4");

        EXPECT_EQ(f.window.checkedRadio(), row.radio);
        EXPECT_EQ(f.window.fields(), expected);
        // The log is the same for all rows: a reply that changes nothing on the page is still
        // logged as read.
        EXPECT_EQ(f.window.log, (std::vector<std::string>{"Send ：X", "Read ：X  OK!"}));
    }
}

// The field starts at 7, which no reply can produce, so an untouched field is told apart from one
// set to 6 or 8.
TEST(ReadSystemType, The0Shows6The1Shows8AndOtherValuesNothing) {
    struct Row {
        const char* name;
        std::vector<std::uint8_t> datagram;
        const char* edt34;
    };
    const std::vector<Row> rows{
        {"0 is a 6-digit system", reply(6, "00"), "6"},
        {"1 is an 8-digit system", bytes("AA 55 0C 00 01 FF 80 06 01 01 57 39"), "8"},
        {"2 leaves the field", reply(6, "02"), "7"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Form f;
        f.fill({{"edt34", "7"}});
        f.answer(row.datagram);

        f.click("btn7");

        EXPECT_EQ(f.window.text("edt34"), row.edt34);
    }
}

TEST(ReadModuleAddress, EveryReplyOverwritesTheField) {
    struct Row {
        const char* name;
        std::vector<std::uint8_t> datagram;
        const char* edt35;
    };
    // Leading F digits are padding: F1 23 shows 123. Zeros are kept, so 00 00 shows all four, and
    // FF FF comes down to a single F, not to an empty field.
    const std::vector<Row> rows{
        {"123", bytes("AA 55 0D 00 01 FF 80 04 01 F1 23 56 0F"), "123"},
        {"00 00 is 0000", reply(4, "00 00"), "0000"},
        {"FF FF is F", reply(4, "FF FF"), "F"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Form f;
        // zz is no hex text, so it cannot be taken for a decoded address.
        f.fill({{"edt35", "zz"}});
        f.answer(row.datagram);

        f.click("btn9");

        EXPECT_EQ(f.window.text("edt35"), row.edt35);
    }
}

}  // namespace
}  // namespace accesscfg::testing
