// The "Network Setting" page: btn1Click (SetNetworkSetting) and the decoder of ReadNetworkSetting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "form_harness.h"
#include "page_fields.h"

namespace accesscfg::testing {
namespace {

// The worked record: subnet 1, device 192.168.14.3:8602, mask 255.255.255.0, gateway
// 192.168.14.1, server 192.168.14.20:8600, MAC 00-11-22-33-44-55.
const char* const kWorkedRecord =
    "00 01 C0 A8 0E 03 21 9A FF FF FF 00 C0 A8 0E 01 C0 A8 0E 14 21 98 00 11 22 33 44 55";
// The page that belongs to kWorkedRecord, used in both directions: btn1 must turn it into the
// record, and a reply with the record must bring it back.
const FieldValues kWorkedPage = workedNetworkPage();
// What the page held before a reply came in.
const FieldValues kOtherPage{
    {"se1", "7"},    {"edt1", "10"},  {"edt5", "0"},   {"edt7", "0"},   {"edt8", "9"},
    {"edt2", "1"},   {"edt9", "1"},   {"edt10", "2"},  {"edt11", "3"},  {"edt12", "4"},
    {"edt13", "5"},  {"edt14", "6"},  {"edt15", "7"},  {"edt16", "8"},  {"edt17", "9"},
    {"edt18", "10"}, {"edt19", "11"}, {"edt20", "12"}, {"edt3", "2"},   {"edt21", "AA"},
    {"edt22", "BB"}, {"edt23", "CC"}, {"edt24", "DD"}, {"edt25", "EE"}, {"edt26", "FF"},
};

// Numbers of two bytes go high byte first: port 8602 is 21 9A and 8600 is 21 98. The third byte,
// 26 hex, is the length of the whole frame: 8 bytes of header, 28 of record and 2 of checksum make
// 38.
TEST(SetNetworkSetting, SendsTheWorkedRecord) {
    Form f;
    f.fill(kWorkedPage);
    f.click("btn1");
    EXPECT_EQ(f.sentFrames(),
              std::vector<std::string>{"AA 55 26 FF FF FF 00 02 " + std::string(kWorkedRecord) + " 5B A5"});
    EXPECT_TRUE(f.window.errors.empty());
    EXPECT_TRUE(f.window.messages.empty());
}

// A device that takes its new IP at once answers from it: the link takes a reply from that address
// for this one exchange.
TEST(SetNetworkSetting, TakesTheReplyFromTheIpBeingWrittenForThatExchangeOnly) {
    Form f;
    f.fill(kWorkedPage);
    // edt8 is the last octet of the device's IP. 77 is 4D hex, which makes the address being
    // written differ from the worked one and gives the C0A80E4D expected below.
    f.window.setText("edt8", "77");
    f.click("btn1");
    ASSERT_EQ(f.link.sent.size(), 1u);
    EXPECT_EQ(f.link.sent[0].alsoFrom, std::optional<std::uint32_t>(0xC0A80E4D));  // 192.168.14.77
    EXPECT_EQ(f.link.alsoFrom, std::nullopt) << "still set after the exchange";
    // A second exchange shows that the extra address is not carried over to later requests.
    f.click("btn11");
    ASSERT_EQ(f.link.sent.size(), 2u);
    EXPECT_EQ(f.link.sent[1].alsoFrom, std::nullopt);
}

// Fields are converted in wire order: se1, edt1, edt5, edt7, edt8, edt2, edt9..edt20, edt3, edt21..edt26.
TEST(SetNetworkSetting, TheFirstBadFieldInWireOrderStopsItWithNothingSent) {
    // Adds no $ of its own: octets and ports are decimal and are reported as typed, while the MAC
    // rows pass the $ themselves because those fields are hex.
    const auto notInteger = [](const std::string& text) {
        return "'" + text + "' is not a valid integer value.";
    };
    struct Row {
        const char* name;
        FieldValues fields;
        std::string error;    // conversion failure, in the error report
        std::string message;  // range refusal, in the plain message box
    };
    // Each field is converted and range-checked before the next one is looked at. So 300 in edt7
    // is refused although edt2 after it is empty, and the empty edt12 is reported although port
    // 70000 after it is out of range. The rows with two bad fields mostly list the later one
    // first, so the order of filling cannot explain the result.
    const std::vector<Row> rows{
        {"empty octet", {{"edt1", ""}}, notInteger(""), ""},
        {"octet with a letter", {{"edt5", "1a"}}, notInteger("1a"), ""},
        {"empty device port", {{"edt2", ""}}, notInteger(""), ""},
        {"empty server port", {{"edt3", ""}}, notInteger(""), ""},
        {"empty MAC field is named $", {{"edt21", ""}}, notInteger("$"), ""},
        {"MAC g1 is named $g1", {{"edt26", "g1"}}, notInteger("$g1"), ""},
        {"se1 never fails, so edt7 is named", {{"se1", "x"}, {"edt7", "x7"}}, notInteger("x7"), ""},
        {"edt5 before edt2", {{"edt2", "x2"}, {"edt5", "x5"}}, notInteger("x5"), ""},
        {"edt8 before edt2", {{"edt2", "x2"}, {"edt8", "x8"}}, notInteger("x8"), ""},
        {"edt2 before edt9", {{"edt9", "x9"}, {"edt2", "x2"}}, notInteger("x2"), ""},
        {"edt20 before edt3", {{"edt3", "x3"}, {"edt20", "x20"}}, notInteger("x20"), ""},
        {"edt3 before edt21", {{"edt21", "x"}, {"edt3", "x3"}}, notInteger("x3"), ""},
        {"device octet 256", {{"edt8", "256"}}, "", "Access Control IP 0~255！"},
        {"device octet -1", {{"edt1", "-1"}}, "", "Access Control IP 0~255！"},
        {"mask octet 300", {{"edt10", "300"}}, "", "Access Control Mask 0~255！"},
        {"gateway octet 999", {{"edt16", "999"}}, "", "Access Control Gateway 0~255！"},
        {"server octet 256", {{"edt17", "256"}}, "", "Server IP 0~255！"},
        {"device port 65536", {{"edt2", "65536"}}, "", "Access Control Port 0~65535！"},
        {"server port 70000", {{"edt3", "70000"}}, "", "Server Port 0~65535！"},
        {"server port -1", {{"edt3", "-1"}}, "", "Server Port 0~65535！"},
        {"octet 300 before an empty port", {{"edt7", "300"}, {"edt2", ""}}, "", "Access Control IP 0~255！"},
        {"empty octet before port 70000", {{"edt12", ""}, {"edt3", "70000"}}, notInteger(""), ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Form f;
        // A valid page underneath leaves the row's own fields as the only reason to stop.
        f.fill(kWorkedPage);
        f.fill(row.fields);

        f.click("btn1");

        EXPECT_EQ(f.window.errors, row.error.empty() ? std::vector<std::string>{} : std::vector{row.error});
        EXPECT_EQ(f.window.messages,
                  row.message.empty() ? std::vector<std::string>{} : std::vector{row.message});
        EXPECT_TRUE(f.link.sent.empty());
        EXPECT_TRUE(f.window.log.empty());
    }
}

TEST(ReadNetworkSetting, TheReplyFillsAll25Fields) {
    Form f;
    // These values differ from the worked record in every field, so a field the decoder misses
    // cannot pass by chance.
    f.fill(kOtherPage);
    f.fill({{"edt4", "12"}, {"edt35", "123"}});  // other pages keep theirs
    // Built before the click from the window as it is, so edt4 and edt35 are expected to keep
    // their text.
    const auto expected = f.fieldsWith(kWorkedPage);
    f.answer(bytes("AA 55 27 FF FF FF 80 01 01 " + std::string(kWorkedRecord) + " 5B 3A"));

    f.click("btn2");

    EXPECT_EQ(f.window.fields(), expected);
    EXPECT_EQ(f.window.log, (std::vector<std::string>{"Send ：X", "Read ：X  OK!"}));
}

// The datagram ends at 13: 00 05 C0 and the checksum 50 FB are all the record it carries.
TEST(ReadNetworkSetting, AShortReplyReadsTheMissingBytesAsZero) {
    Form f;
    f.fill(kOtherPage);
    f.answer(bytes("AA 55 0E FF FF FF 80 01 01 00 05 C0 50 FB"));

    f.click("btn2");

    // The record starts at byte 9. 00 05 gives subnet 5 and C0 gives 192, then the checksum bytes
    // are read as the next two octets: 50 is 80 and FB is 251. From edt8 on there is no data, and
    // every field is set to zero, the MAC fields with two digits.
    EXPECT_EQ(
        f.window.fields(),
        f.fieldsWith({{"se1", "5"},    {"edt1", "192"}, {"edt5", "80"},  {"edt7", "251"}, {"edt8", "0"},
                      {"edt2", "0"},   {"edt9", "0"},   {"edt10", "0"},  {"edt11", "0"},  {"edt12", "0"},
                      {"edt13", "0"},  {"edt14", "0"},  {"edt15", "0"},  {"edt16", "0"},  {"edt17", "0"},
                      {"edt18", "0"},  {"edt19", "0"},  {"edt20", "0"},  {"edt3", "0"},   {"edt21", "00"},
                      {"edt22", "00"}, {"edt23", "00"}, {"edt24", "00"}, {"edt25", "00"}, {"edt26", "00"}}));
}

TEST(ReadNetworkSetting, RepliesThatAreOnlyLoggedLeaveThePage) {
    struct Row {
        const char* name;
        const char* button;
        const char* datagram;
    };
    // Both datagrams carry the full worked record, so the page would change if either were
    // decoded. The first differs from the reply that fills the page in its address, the second in
    // its code.
    const std::vector<Row> rows{
        {"code 1 from address 00 01 FF", "btn2",
         "AA 55 27 00 01 FF 80 01 01 00 01 C0 A8 0E 03 21 9A FF FF FF 00 C0 A8 0E 01 C0 A8 0E 14 21 98 00 11 "
         "22 33 "
         "44 55 59 39"},
        {"code 2 carrying a whole record", "btn1",
         "AA 55 27 FF FF FF 80 02 01 00 01 C0 A8 0E 03 21 9A FF FF FF 00 C0 A8 0E 01 C0 A8 0E 14 21 98 00 11 "
         "22 33 "
         "44 55 5B 3B"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Form f;
        // The second row clicks btn1, which sends only a page that converts, so these values have
        // to be valid as well as different from the record.
        f.fill(kOtherPage);
        const auto before = f.window.fields();
        f.answer(bytes(row.datagram));

        f.click(row.button);

        // The log proves that the reply did arrive; without this check a time-out would leave the
        // page unchanged too.
        EXPECT_EQ(f.window.log, (std::vector<std::string>{"Send ：X", "Read ：X  OK!"}));
        EXPECT_EQ(f.window.fields(), before);
    }
}

}  // namespace
}  // namespace accesscfg::testing
