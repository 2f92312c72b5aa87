/*
 * Checks the conversion between the page's network texts and the 28-byte record in both
 * directions. Each case starts from one worked page and record and replaces a few texts by field
 * name, so a row lists just what differs. Encoding runs texts through readNetworkTexts and
 * encodeNetworkRecord and compares hex; decoding runs the bytes through decodeNetworkRecord and
 * networkTexts and compares texts. The last test covers a conversion that throws midway and checks
 * which bytes of the record had been written by then.
 */
#include "network_fields.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "conversions.h"
#include "hex.h"
#include "page_fields.h"

namespace accesscfg::testing {
namespace {

// Subnet 1, device 192.168.14.3:8602, mask 255.255.255.0, gateway 192.168.14.1,
// server 192.168.14.20:8600, MAC 00-11-22-33-44-55.
const char* const kWorkedRecord =
    "00 01 C0 A8 0E 03 21 9A FF FF FF 00 C0 A8 0E 01 C0 A8 0E 14 21 98 00 11 22 33 44 55";

// The page's texts in wire order, the worked record's unless replaced.
NetworkTexts pageTexts(const std::map<std::string, std::string>& changes = {}) {
    // The result follows the order of kNetworkFields, not of the map. A page without one of those
    // names makes at() throw, while a replacement under a name that is no network field is
    // ignored, so a mistyped name in a row would test the unchanged page.
    const auto page = workedNetworkPage();
    const std::map<std::string, std::string> worked(page.begin(), page.end());
    NetworkTexts texts;
    for (std::size_t i = 0; i < kNetworkFields.size(); ++i) {
        const std::string name(kNetworkFields[i].name);
        const auto changed = changes.find(name);
        texts[i] = changed != changes.end() ? changed->second : worked.at(name);
    }
    return texts;
}

// The text must give at most 28 bytes, since the copy has no bound of its own. A shorter text
// leaves the rest at zero.
NetworkRecordBytes record(const std::string& text) {
    NetworkRecordBytes out{};
    const auto b = bytes(text);
    std::copy(b.begin(), b.end(), out.begin());
    return out;
}

// The page's texts as the record they give, in its 28 bytes.
std::string recordOfTexts(const NetworkTexts& texts) {
    // Starting from a zeroed record keeps the result independent of earlier rows. A conversion
    // error is not caught here and fails the calling test.
    NetworkRecord out{};
    readNetworkTexts(texts, out);
    const NetworkRecordBytes b = encodeNetworkRecord(out);
    return hex({b.begin(), b.end()});
}

// Numbers go out high byte first: port 8602 is 0x219A and is sent as 21 9A. The octet and port
// rows stay within range, whereas the subnet rows show that this field takes any text without an
// error.
TEST(NetworkFields, TextsEncodeToTheRecord) {
    struct Row {
        const char* name;
        std::map<std::string, std::string> changes;
        const char* record;
    };
    // The subnet row with 70000 works out as 0x11170, whose low 16 bits are 0x1170, hence 11 70 at
    // the front. Empty and "-" both read as 0.
    const std::vector<Row> rows{
        {"worked record", {}, kWorkedRecord},
        {"MAC a and ff",
         {{"edt21", "a"}, {"edt22", "ff"}},
         "00 01 C0 A8 0E 03 21 9A FF FF FF 00 C0 A8 0E 01 C0 A8 0E 14 21 98 0A FF 22 33 44 55"},
        {"MAC 0A and FF",
         {{"edt21", "0A"}, {"edt22", "FF"}},
         "00 01 C0 A8 0E 03 21 9A FF FF FF 00 C0 A8 0E 01 C0 A8 0E 14 21 98 0A FF 22 33 44 55"},
        {"octets and ports at their maxima",
         {{"edt1", "255"}, {"edt2", "65535"}, {"edt3", "65535"}},
         "00 01 FF A8 0E 03 FF FF FF FF FF 00 C0 A8 0E 01 C0 A8 0E 14 FF FF 00 11 22 33 44 55"},
        {"octets and ports at zero",
         {{"edt8", "0"}, {"edt2", "0"}, {"edt3", "00000"}},
         "00 01 C0 A8 0E 00 00 00 FF FF FF 00 C0 A8 0E 01 C0 A8 0E 14 00 00 00 11 22 33 44 55"},
        {"subnet 258 high byte first",
         {{"se1", "258"}},
         "01 02 C0 A8 0E 03 21 9A FF FF FF 00 C0 A8 0E 01 C0 A8 0E 14 21 98 00 11 22 33 44 55"},
        {"empty subnet sends 00 00",
         {{"se1", ""}},
         "00 00 C0 A8 0E 03 21 9A FF FF FF 00 C0 A8 0E 01 C0 A8 0E 14 21 98 00 11 22 33 44 55"},
        {"subnet that is no number sends 00 00",
         {{"se1", "-"}},
         "00 00 C0 A8 0E 03 21 9A FF FF FF 00 C0 A8 0E 01 C0 A8 0E 14 21 98 00 11 22 33 44 55"},
        {"subnet 70000 keeps its low 16 bits",
         {{"se1", "70000"}},
         "11 70 C0 A8 0E 03 21 9A FF FF FF 00 C0 A8 0E 01 C0 A8 0E 14 21 98 00 11 22 33 44 55"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(recordOfTexts(pageTexts(row.changes)), row.record);
    }
}

// The texts are compared exactly, so a number with leading zeros or a MAC byte in lower case would
// fail although its value is right.
TEST(NetworkFields, RecordDecodesToTheTexts) {
    struct Row {
        const char* name;
        const char* record;
        std::map<std::string, std::string> changes;
    };
    // Decoding gives one fixed spelling per value: the encoding test accepts "a" for a MAC byte,
    // but 0A comes back as "0A". An octet of 00 comes back as "0".
    const std::vector<Row> rows{
        {"worked record", kWorkedRecord, {}},
        {"MAC bytes 0A and FF as two upper-case digits",
         "00 01 C0 A8 0E 03 21 9A FF FF FF 00 C0 A8 0E 01 C0 A8 0E 14 21 98 0A FF 22 33 44 55",
         {{"edt21", "0A"}, {"edt22", "FF"}}},
        {"zeros without leading zeros, ports at their maxima",
         "00 00 00 00 00 00 FF FF FF FF FF 00 C0 A8 0E 01 C0 A8 0E 14 FF FF 00 11 22 33 44 55",
         {{"se1", "0"},
          {"edt1", "0"},
          {"edt5", "0"},
          {"edt7", "0"},
          {"edt8", "0"},
          {"edt2", "65535"},
          {"edt3", "65535"}}},
        {"subnet 01 02 is 258",
         "01 02 C0 A8 0E 03 21 9A FF FF FF 00 C0 A8 0E 01 C0 A8 0E 14 21 98 00 11 22 33 44 55",
         {{"se1", "258"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(networkTexts(decodeNetworkRecord(record(row.record))), pageTexts(row.changes));
    }
}

// Each field's number is stored as soon as it converts, so a failure leaves the earlier ones written.
TEST(NetworkFields, AFailureStopsAtTheFieldAfterTheEarlierFieldsAreStored) {
    struct Row {
        const char* name;
        std::map<std::string, std::string> changes;
        std::string message;
        const char* stored;  // the record bytes before the failing field; the rest stays EE
    };
    // The stored bytes end just before the failing field: 6 bytes are subnet and device address,
    // and 24 bytes reach up to the second MAC byte. The empty MAC text is reported as '$' because
    // the hexadecimal conversion puts a dollar in front of it.
    const std::vector<Row> rows{
        {"device port that is no number",
         {{"edt2", ""}},
         "'' is not a valid integer value.",
         "00 01 C0 A8 0E 03"},
        {"device port above 65535",
         {{"edt2", "65536"}},
         "Access Control Port 0~65535！",
         "00 01 C0 A8 0E 03"},
        {"empty MAC",
         {{"edt23", ""}},
         "'$' is not a valid integer value.",
         "00 01 C0 A8 0E 03 21 9A FF FF FF 00 C0 A8 0E 01 C0 A8 0E 14 21 98 00 11"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // EE occurs nowhere in the worked record, so a byte that still reads EE was not written.
        NetworkRecordBytes start;
        start.fill(0xEE);
        NetworkRecord out = decodeNetworkRecord(start);
        // Stays empty if nothing is thrown, which then fails the comparison with the expected
        // message.
        std::string message;
        try {
            readNetworkTexts(pageTexts(row.changes), out);
        } catch (const std::exception& e) {
            message = e.what();
        }
        EXPECT_EQ(message, row.message);
        const auto stored = bytes(row.stored);
        // The expected record is the EE filling with the stored bytes laid over its front, so one
        // comparison checks both that the earlier fields arrived and that the later ones were left
        // alone.
        NetworkRecordBytes expected;
        expected.fill(0xEE);
        std::copy(stored.begin(), stored.end(), expected.begin());
        const NetworkRecordBytes written = encodeNetworkRecord(out);
        EXPECT_EQ(hex({written.begin(), written.end()}), hex({expected.begin(), expected.end()}));
    }
}

}  // namespace
}  // namespace accesscfg::testing
