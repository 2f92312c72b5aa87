#include "device_address.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "hex.h"

namespace accesscfg::testing {
namespace {

using enum DeviceKind;

// The text must hold no more bytes than a DeviceAddress, as the copy checks no bound; a shorter
// one leaves zeros at the end.
DeviceAddress address(const std::string& text) {
    DeviceAddress out{};
    const auto b = bytes(text);
    std::copy(b.begin(), b.end(), out.begin());
    return out;
}

struct Worked {
    const char* name;
    DeviceAddressTexts typed;
    // Read it as twelve hex digits. Outdoor 5-1-1 gives 5, 01, 99, 01, then F to the end: 50 19 90
    // 1F FF FF. Wall station 56 gives 2, 0056, then F. Small door 12-03-05-06-4 puts the serial 4
    // first, then 012, 03, 05, 06 and FF.
    const char* payload;
    // Differs from the typed texts where a field has a fixed width: unit 1 returns as 01.
    std::vector<std::string> readBack;
};

// texts: outdoor building, unit, serial; wall station; small door building, unit, floor, room, serial
const std::vector<Worked> kWorked{
    {"outdoor building 5 unit 1 serial 1",
     {OutdoorPanel, {"5", "1", "1"}},
     "50 19 90 1F FF FF",
     {"5", "01", "01"}},
    {"outdoor building 05 keeps its length",
     {OutdoorPanel, {"05", "1", "1"}},
     "05 01 99 01 FF FF",
     {"05", "01", "01"}},
    {"outdoor building 005 keeps its length",
     {OutdoorPanel, {"005", "1", "1"}},
     "00 50 19 90 1F FF",
     {"005", "01", "01"}},
    {"outdoor 123-45-06", {OutdoorPanel, {"123", "45", "06"}}, "12 34 59 90 6F FF", {"123", "45", "06"}},
    {"outdoor 12-3-5", {OutdoorPanel, {"12", "3", "5"}}, "12 03 99 05 FF FF", {"12", "03", "05"}},
    {"wall station 1234", {WallStation, {"1234"}}, "21 23 4F FF FF FF", {"1234"}},
    {"wall station 56 reads back as 0056", {WallStation, {"56"}}, "20 05 6F FF FF FF", {"0056"}},
    {"wall station 0 reads back as 0000", {WallStation, {"0"}}, "20 00 0F FF FF FF", {"0000"}},
    {"small door 123-45-07-89-6",
     {SmallDoor, {"123", "45", "07", "89", "6"}},
     "61 23 45 07 89 FF",
     {"123", "45", "07", "89", "6"}},
    {"small door building 12 reads back as 12",
     {SmallDoor, {"12", "03", "05", "06", "4"}},
     "40 12 03 05 06 FF",
     {"12", "03", "05", "06", "4"}},
};

TEST(DeviceAddress, WorkedAddressesEncodeAndReadBack) {
    for (const Worked& row : kWorked) {
        SCOPED_TRACE(row.name);
        const DeviceAddress encoded = EncodeDeviceAddress(row.typed);
        EXPECT_EQ(hex({encoded.begin(), encoded.end()}), row.payload);

        // Decodes the bytes of the table, not those just encoded, so a wrong encoder does not
        // disturb the check of the decoder.
        const auto decoded = DecodeDeviceAddress(address(row.payload));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, (DeviceAddressTexts{row.typed.kind, row.readBack}));
    }
}

// A wall station has F as its sixth digit, an outdoor panel has F as its tenth, and a small door
// has FF in byte 5. All FF would fit each of these and must come out as a wall station.
TEST(DeviceAddress, DecodesRepliesThatNoFieldWrote) {
    struct Row {
        const char* name;
        const char* payload;
        std::optional<DeviceAddressTexts> expected;
    };
    const std::vector<Row> rows{
        {"all FF is the wall station FFFF", "FF FF FF FF FF FF", DeviceAddressTexts{WallStation, {"FFFF"}}},
        {"all 00 fits no layout", "00 00 00 00 00 00", std::nullopt},
        {"N0 of a wall station is not examined", "30 12 3F FF FF FF",
         DeviceAddressTexts{WallStation, {"0123"}}},
        {"letters come back in upper case", "1A BC DE F0 12 FF",
         DeviceAddressTexts{SmallDoor, {"ABC", "DE", "F0", "12", "1"}}},
        {"small door building 005 reads back as 05", "60 05 45 07 89 FF",
         DeviceAddressTexts{SmallDoor, {"05", "45", "07", "89", "6"}}},
        {"no fill in N5, N9 or byte 5", "12 34 56 78 90 12", std::nullopt},
        {"byte 5 F0 is no small door", "61 23 45 07 89 F0", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DecodeDeviceAddress(address(row.payload)), row.expected);
    }
}

// ---- exhaustive round trips: every digit text a field takes --------------------------------------

// A text as typed and as a reply writes it back.
struct Digits {
    std::string typed, readBack;
};

// Every text of 1 to maxLength digits; read back in `readBack`'s digit count.
std::vector<Digits> digitTexts(std::size_t maxLength, std::string (*readBack)(const std::string&)) {
    std::vector<Digits> out;
    // Holds the texts one digit shorter than those being built. The empty text only seeds the
    // first pass and does not enter the result.
    std::vector<std::string> previous{""};
    for (std::size_t length = 1; length <= maxLength; ++length) {
        std::vector<std::string> next;
        for (const auto& prefix : previous)
            for (char d = '0'; d <= '9'; ++d) next.push_back(prefix + d);
        // Shorter texts stay in the result, so 5, 05 and 005 are separate cases: maxLength 3 gives
        // 10 + 100 + 1000 = 1110 texts.
        for (const auto& text : next) out.push_back({text, readBack(text)});
        previous = std::move(next);
    }
    return out;
}

std::string padded(const std::string& text, std::size_t digits) {
    // Comparing first keeps the unsigned subtraction from wrapping to a huge count. A text that is
    // long enough comes back whole: 5 padded to 3 is 005, 123 padded to 2 is 123.
    return std::string(digits > text.size() ? digits - text.size() : 0, '0') + text;
}
std::string asTyped(const std::string& text) {
    return text;
}
std::string twoDigits(const std::string& text) {
    return padded(text, 2);
}
std::string fourDigits(const std::string& text) {
    return padded(text, 4);
}
// Small-door building: three digits, the first dropped when it is 0.
std::string smallDoorBuilding(const std::string& text) {
    // Padding first makes 5, 05 and 005 alike, and all come back as 05. At most one zero goes, so
    // 000 gives 00.
    const std::string three = padded(text, 3);
    return three[0] == '0' ? three.substr(1) : three;
}

// Encodes, decodes and compares; counts mismatches instead of asserting each of a million cases.
class RoundTrip {
  public:
    explicit RoundTrip(DeviceKind kind) : typed_{kind, {}} {}
    // The fields in the order of DeviceAddressTexts::texts.
    void check(std::initializer_list<std::reference_wrapper<const Digits>> fields) {
        typed_.texts.resize(fields.size());
        readBack_.resize(fields.size());
        std::size_t i = 0;
        for (const Digits& digits : fields) {
            typed_.texts[i] = digits.typed;
            readBack_[i++] = digits.readBack;
        }
        // A refused decode, a wrong kind and a wrong text all count as one failure.
        const auto decoded = DecodeDeviceAddress(EncodeDeviceAddress(typed_));
        if (decoded && decoded->kind == typed_.kind && decoded->texts == readBack_) return;
        // Counts each mismatch but prints the first five, so a broken codec does not flood the
        // log.
        if (++failures_ <= 5) {
            std::string typedText;
            for (const auto& t : typed_.texts) typedText += t + " ";
            ADD_FAILURE() << "typed " << typedText << "did not come back";
        }
    }
    int failures() const { return failures_; }

  private:
    DeviceAddressTexts typed_;
    std::vector<std::string> readBack_;
    int failures_ = 0;
};

// 1110 buildings, 110 units and 18 serial texts make 2,197,800 addresses. The building goes
// through asTyped because its digit count must survive.
TEST(DeviceAddressRoundTrip, EveryOutdoorPanelAddress) {
    // The handler sends serials 1 to 9 only, typed with one digit or two.
    std::vector<Digits> serials;
    for (char d = '1'; d <= '9'; ++d) {
        serials.push_back({std::string(1, d), std::string("0") + d});
        serials.push_back({std::string("0") + d, std::string("0") + d});
    }
    const auto units = digitTexts(2, twoDigits);
    RoundTrip roundTrip(OutdoorPanel);
    for (const auto& building : digitTexts(3, asTyped))
        for (const auto& unit : units)
            for (const auto& serial : serials) roundTrip.check({building, unit, serial});
    EXPECT_EQ(roundTrip.failures(), 0);
}

TEST(DeviceAddressRoundTrip, EveryWallStationAddress) {
    RoundTrip roundTrip(WallStation);
    for (const auto& station : digitTexts(4, fourDigits)) roundTrip.check({station});
    EXPECT_EQ(roundTrip.failures(), 0);
}

// Crossing all five fields would take over 14 billion cases. Two sweeps of 976,800 and 484,000
// vary some fields fully while the rest stay at a few values.
TEST(DeviceAddressRoundTrip, EverySmallDoorFieldWithTheOthersAtAFewValues) {
    const auto buildings = digitTexts(3, smallDoorBuilding);
    const auto pairs = digitTexts(2, twoDigits);
    const auto serials = digitTexts(1, asTyped);
    // One building starts with 0 once padded and one does not, so both outcomes of
    // smallDoorBuilding meet each floor, room and serial.
    const std::vector<Digits> fewBuildings{{"5", "05"}, {"120", "120"}};
    const std::vector<Digits> fewPairs{{"9", "09"}, {"00", "00"}};
    const std::vector<Digits> fewSerials{{"1", "1"}, {"9", "9"}};
    RoundTrip roundTrip(SmallDoor);
    // every building with every unit
    for (const auto& building : buildings)
        for (const auto& unit : pairs)
            for (const auto& floor : fewPairs)
                for (const auto& room : fewPairs)
                    for (const auto& serial : fewSerials)
                        roundTrip.check({building, unit, floor, room, serial});
    // every floor with every room and every serial digit
    for (const auto& floor : pairs)
        for (const auto& room : pairs)
            for (const auto& serial : serials)
                for (const auto& building : fewBuildings)
                    for (const auto& unit : fewPairs) roundTrip.check({building, unit, floor, room, serial});
    EXPECT_EQ(roundTrip.failures(), 0);
}

// A reply cut anywhere reads as its bytes with zeros from the cut on: a wall station's three bytes
// are all it needs, an outdoor panel without its fill bytes is no layout.
TEST(DeviceAddress, ACutReplyReadsItsMissingBytesAsZero) {
    for (const char* payload : {"21 23 4F FF FF FF 00", "12 03 99 05 FF FF", "61 23 45 07 89 FF"}) {
        const std::vector<std::uint8_t> whole = bytes(payload);
        for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
            DeviceAddress padded{};
            std::copy_n(whole.begin(), std::min(cut, padded.size()), padded.begin());
            EXPECT_EQ(DecodeDeviceAddress(std::span(whole).first(cut)), DecodeDeviceAddress(padded))
                << payload << " cut after " << cut;
        }
    }
    EXPECT_EQ(DecodeDeviceAddress(bytes("21 23 4F")), (DeviceAddressTexts{WallStation, {"1234"}}));
    EXPECT_EQ(DecodeDeviceAddress(bytes("12 03 99 05")), std::nullopt);
}

}  // namespace
}  // namespace accesscfg::testing
