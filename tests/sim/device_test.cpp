#include "device.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "frame.h"
#include "hex.h"

namespace accesscfg::sim {
namespace {

using accesscfg::testing::bytes;
using accesscfg::testing::hex;

constexpr std::array<std::uint8_t, 3> kAll{0xFF, 0xFF, 0xFF};
// Default address of request(). The set and read of the network record in SetThenRead use it too,
// so the device has to take those codes from this address as well as from FF FF FF.
constexpr std::array<std::uint8_t, 3> kFixed{0x00, 0x01, 0xFF};

// The frame adds 10 bytes to the payload: header, length, address, direction and code before it,
// checksum after it.
std::vector<std::uint8_t> request(std::uint8_t code, std::vector<std::uint8_t> payload = {},
                                  std::array<std::uint8_t, 3> address = kFixed) {
    return buildFrame(address, frame::kDirectionRequest, code, payload);
}

// Turns a missing reply into a text of its own, so one string comparison covers both silence and a
// wrong reply.
std::string answer(SimDevice& device, const std::vector<std::uint8_t>& datagram) {
    const auto reply = device.handle(datagram);
    return reply ? hex(*reply) : "no reply";
}

// Test names may hold just letters, digits and underscores, so 9..36 becomes 9__36. Two rows of a
// suite that differ in punctuation alone would get the same name, which the framework rejects.
std::string rowName(const std::string& name) {
    std::string out;
    for (char c : name) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return out;
}

// Every code of a fresh device, request and reply written out byte for byte; the expected
// checksums were worked out apart from the code under test.
struct Exchange {
    std::string name;
    std::string request;
    std::string reply;
};

// Found by the test framework through the namespace of Exchange; failure messages then show the
// row's name instead of a dump of the object.
void PrintTo(const Exchange& row, std::ostream* out) {
    *out << row.name;
}

class EveryCode : public ::testing::TestWithParam<Exchange> {};

TEST_P(EveryCode, IsAnsweredWithItsReplyFrame) {
    // A new device for each row keeps the start values in the expected replies valid, such as
    // unlocking time 03 for code 0A.
    SimDevice device;
    EXPECT_EQ(answer(device, bytes(GetParam().request)), GetParam().reply);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Sim, EveryCode, ::testing::Values(
    Exchange{"read network setting gives the 28-byte record at 9..36", "AA 55 0A FF FF FF 00 01 51 AD",
     "AA 55 27 FF FF FF 80 01 01 00 01 C0 A8 0E 03 21 9A FF FF FF 00 C0 A8 0E 01 C0 A8 0E 14 21 98 00 11 22 33 44 55 5B 3A"},
    Exchange{"set network setting", "AA 55 26 FF FF FF 00 02 00 02 0A 00 00 05 1F 40 FF FF 00 00 0A 00 00 01 0A 00 00 02 1F 41 0A 0B 0C 0D 0E 0F 52 FE",
     "AA 55 0B FF FF FF 80 02 01 51 20"},
    Exchange{"network factory default", "AA 55 0A 00 01 FF 00 03 57 A6", "AA 55 0B 00 01 FF 80 03 01 57 24"},
    Exchange{"read module address", "AA 55 0A 00 01 FF 00 04 57 A7", "AA 55 0D 00 01 FF 80 04 01 FF F1 51 2B"},
    Exchange{"set module address", "AA 55 0C 00 01 FF 00 05 F1 23 56 8E", "AA 55 0B 00 01 FF 80 05 01 57 3A"},
    Exchange{"read system type", "AA 55 0A 00 01 FF 00 06 57 A5", "AA 55 0C 00 01 FF 80 06 01 00 57 38"},
    Exchange{"set system type", "AA 55 0B 00 01 FF 00 07 01 57 B8", "AA 55 0B 00 01 FF 80 07 01 57 38"},
    Exchange{"read device address", "AA 55 0A 00 01 FF 00 08 57 BB", "AA 55 11 00 01 FF 80 08 01 10 19 90 1F FF FF 50 C5"},
    Exchange{"set device address", "AA 55 10 00 01 FF 00 09 21 23 4F FF FF FF 50 02", "AA 55 0B 00 01 FF 80 09 01 57 3E"},
    Exchange{"read unlocking time", "AA 55 0A 00 01 FF 00 0A 57 B9", "AA 55 0C 00 01 FF 80 0A 01 03 57 33"},
    Exchange{"set unlocking time", "AA 55 0B 00 01 FF 00 0B 05 57 B0", "AA 55 0B 00 01 FF 80 0B 01 57 3C"},
    Exchange{"read software version gives 23 bytes at 9..31", "AA 55 0A 00 01 FF 00 0C 57 BF",
     "AA 55 22 00 01 FF 80 0C 01 53 49 4D 2D 56 31 2E 30 30 00 00 00 00 00 00 00 00 00 00 00 00 00 00 51 73"},
    Exchange{"enter card to software mode", "AA 55 0A 00 01 FF 00 0D 57 BC", "AA 55 0B 00 01 FF 80 0D 01 57 32"},
    Exchange{"exit card to software mode", "AA 55 0A 00 01 FF 00 0E 57 BD", "AA 55 0B 00 01 FF 80 0E 01 57 33"},
    Exchange{"factory default", "AA 55 0A 00 01 FF 00 0F 57 B2", "AA 55 0B 00 01 FF 80 0F 01 57 30"},
    Exchange{"set delay unlocking time", "AA 55 0B 00 01 FF 00 10 78 57 38", "AA 55 0B 00 01 FF 80 10 01 57 31"},
    Exchange{"read delay unlocking time", "AA 55 0A 00 01 FF 00 11 57 B0", "AA 55 0C 00 01 FF 80 11 01 00 57 37"},
    Exchange{"enter management card registering", "AA 55 0A 00 01 FF 00 12 57 B1", "AA 55 0B 00 01 FF 80 12 01 57 37"},
    Exchange{"delete all management cards", "AA 55 0A 00 01 FF 00 13 57 B6", "AA 55 0B 00 01 FF 80 13 01 57 34"},
    Exchange{"read card totals gives registered then total", "AA 55 0A 00 01 FF 00 14 57 B7",
     "AA 55 0F 00 01 FF 80 14 01 00 00 03 E8 56 24"},
    Exchange{"enter roof access mode", "AA 55 0A 00 01 FF 00 15 57 B4", "AA 55 0B 00 01 FF 80 15 01 57 0A"},
    Exchange{"exit roof access mode", "AA 55 0A 00 01 FF 00 16 57 B5", "AA 55 0B 00 01 FF 80 16 01 57 0B"}),
    [](const auto& info) { return rowName(info.param.name); });

// Requests the device answers but not as a plain command: unknown codes and short payloads get
// Status 0, the address bytes come back as they were sent, a 200-byte frame is still taken.
class OddRequest : public ::testing::TestWithParam<Exchange> {};

TEST_P(OddRequest, GetsItsReply) {
    SimDevice device;
    EXPECT_EQ(answer(device, bytes(GetParam().request)), GetParam().reply);
    // The settings are compared as a whole, so a short payload that was partly stored before the
    // refusal would be noticed.
    EXPECT_EQ(device.settings(), DeviceSettings{}) << "a refused request must change nothing";
}

// A refusal is still a full reply with status 00. The network record of 10 bytes makes a frame of
// 20, hence length 14, and is well formed; just its payload falls short of the 28 bytes the code
// needs.
INSTANTIATE_TEST_SUITE_P(Sim, OddRequest, ::testing::Values(
    Exchange{"code 0 is unknown", "AA 55 0A 00 01 FF 00 00 57 A3", "AA 55 0B 00 01 FF 80 00 00 57 20"},
    Exchange{"code 23 is unknown", "AA 55 0A 00 01 FF 00 17 57 8A", "AA 55 0B 00 01 FF 80 17 00 57 0B"},
    Exchange{"code 255 is unknown", "AA 55 0A 00 01 FF 00 FF 56 A2", "AA 55 0B 00 01 FF 80 FF 00 56 23"},
    Exchange{"network record of 10 bytes is short", "AA 55 14 FF FF FF 00 02 00 01 02 03 04 05 06 07 08 09 51 95",
     "AA 55 0B FF FF FF 80 02 00 51 23"},
    Exchange{"unlocking time without its byte is short", "AA 55 0A 00 01 FF 00 0B 57 BE", "AA 55 0B 00 01 FF 80 0B 00 57 3F"},
    Exchange{"device address of 5 bytes is short", "AA 55 0F 00 01 FF 00 09 01 02 03 04 05 57 8C",
     "AA 55 0B 00 01 FF 80 09 00 57 39"},
    Exchange{"read to FF FF FF is answered with FF FF FF", "AA 55 0A FF FF FF 00 08 51 A4",
     "AA 55 11 FF FF FF 80 08 01 10 19 90 1F FF FF 52 C6"}),
    [](const auto& info) { return rowName(info.param.name); });
// clang-format on

TEST(SimDevice, Answers200ByteRequestAndIgnoresPayloadItDoesNotRead) {
    SimDevice device;
    // 190 payload bytes and the 10 of the frame give exactly 200, the largest size taken; the
    // BadFrames rows show that 201 is not. Code 10 needs no payload, so the reply is the usual
    // one.
    const auto padded = request(10, std::vector<std::uint8_t>(190, 0x5A));
    ASSERT_EQ(padded.size(), 200u);
    EXPECT_EQ(answer(device, padded), "AA 55 0C 00 01 FF 80 0A 01 03 57 33");
}

// Set, then read: the read returns exactly the bytes the set carried.
struct RoundTrip {
    std::string name;
    // Set and read codes are paired by hand because they follow no fixed distance: 2 goes with 1,
    // 11 with 10, but 16 with 17.
    std::uint8_t setCode;
    std::string payload;
    std::uint8_t readCode;
    std::string readBack;  // the reply payload from offset 9
};

void PrintTo(const RoundTrip& row, std::ostream* out) {
    *out << row.name;
}

class SetThenRead : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(SetThenRead, ReturnsWhatWasSet) {
    const RoundTrip& row = GetParam();
    SimDevice device;
    const auto setReply = device.handle(request(row.setCode, bytes(row.payload)));
    ASSERT_TRUE(setReply);
    // Stops here if the set was refused, since the read would then return start values and hide
    // the real cause.
    ASSERT_EQ((*setReply)[frame::kStatus], 1);

    const auto reply = device.handle(request(row.readCode));
    ASSERT_TRUE(reply);
    const std::vector<std::uint8_t> expected = bytes(row.readBack);
    // Nine bytes come before the payload and two checksum bytes after it, so a system type reply
    // has 9 + 1 + 2 = 12. Checking the size first also keeps the iterators below within the reply.
    ASSERT_EQ(reply->size(), frame::kReplyPayload + expected.size() + 2);
    EXPECT_EQ(hex({reply->begin() + frame::kReplyPayload, reply->end() - 2}), hex(expected));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Sim, SetThenRead, ::testing::Values(
    RoundTrip{"network record", 2, "00 02 0A 00 00 05 1F 40 FF FF 00 00 0A 00 00 01 0A 00 00 02 1F 41 0A 0B 0C 0D 0E 0F", 1,
              "00 02 0A 00 00 05 1F 40 FF FF 00 00 0A 00 00 01 0A 00 00 02 1F 41 0A 0B 0C 0D 0E 0F"},
    RoundTrip{"module address", 5, "F1 23", 4, "F1 23"},
    RoundTrip{"system type", 7, "01", 6, "01"},
    RoundTrip{"device address of a wall station", 9, "21 23 4F FF FF FF", 8, "21 23 4F FF FF FF"},
    RoundTrip{"unlocking time", 11, "05", 10, "05"},
    RoundTrip{"delay unlocking time with set 16 and read 17", 16, "78", 17, "78"},
    RoundTrip{"a spare payload byte is not stored", 11, "07 09", 10, "07"}),
    [](const auto& info) { return rowName(info.param.name); });
// clang-format on

// The modes follow the commands that switch them.
struct ModeRow {
    std::string name;
    // Sent in this order to one device, so later codes act on the modes the earlier ones left.
    std::vector<std::uint8_t> codes;
    DeviceModes after;
};

void PrintTo(const ModeRow& row, std::ostream* out) {
    *out << row.name;
}

class Modes : public ::testing::TestWithParam<ModeRow> {};

TEST_P(Modes, FollowTheCommands) {
    SimDevice device;
    // Requires an answer to each command but does not look at its status; a refused command shows
    // in the flags below.
    for (std::uint8_t code : GetParam().codes) ASSERT_TRUE(device.handle(request(code)));
    const DeviceModes& m = device.modes();
    const DeviceModes& want = GetParam().after;
    // Compared flag by flag, so that a failure names the mode that is wrong.
    EXPECT_EQ(m.cardToSoftware, want.cardToSoftware);
    EXPECT_EQ(m.cardRegistering, want.cardRegistering);
    EXPECT_EQ(m.roofAccess, want.roofAccess);
}

// The flags stand in the order card to software, card registering, roof access. In the row 13, 18,
// 21, 14 the first three codes turn on all of them and 14 clears the first, leaving false, true,
// true.
INSTANTIATE_TEST_SUITE_P(
    Sim, Modes,
    ::testing::Values(ModeRow{"13 enters card to software", {13}, {true, false, false}},
                      ModeRow{"14 leaves card to software", {13, 14}, {false, false, false}},
                      ModeRow{"18 enters card registering", {18}, {false, true, false}},
                      ModeRow{"21 enters roof access", {21}, {false, false, true}},
                      ModeRow{"22 leaves roof access", {21, 22}, {false, false, false}},
                      ModeRow{"exits leave the other modes alone", {13, 18, 21, 14}, {false, true, true}},
                      ModeRow{"factory default ends every mode", {13, 18, 21, 15}, {false, false, false}}),
    [](const auto& info) { return rowName(info.param.name); });

// A device with its own start values and every setting changed afterwards.
class FactoryDefaults : public ::testing::Test {
  protected:
    static DeviceSettings start() {
        DeviceSettings s;
        s.network[5] = 0x04;  // 192.168.14.4
        s.network[27] = 0x66;
        s.version = encodeSoftwareVersion("OWN");
        return s;
    }

    void SetUp() override {
        // The first six requests change the settings and the last two turn on card to software and
        // roof access, so a reset has something to undo in both.
        for (const auto& set :
             {request(2, std::vector<std::uint8_t>(28, 0x11), kAll), request(5, {0x12, 0x34}),
              request(7, {1}), request(9, {0x21, 0x23, 0x4F, 0xFF, 0xFF, 0xFF}), request(11, {9}),
              request(16, {200}), request(13), request(21)}) {
            const auto reply = device.handle(set);
            // A fatal failure in SetUp keeps the test body from running, so the resets are not
            // judged on a device that was prepared halfway.
            ASSERT_TRUE(reply && (*reply)[frame::kStatus] == 1) << hex(set);
        }
        // Taken before any reset: it is the state that a partial reset must leave alone.
        changed = device.settings();
        // Guards against an empty test: if the record still equalled the start, restoring it would
        // prove nothing.
        ASSERT_NE(changed.network, start().network);
    }

    SimDevice device{start()};
    DeviceSettings changed;
};

TEST_F(FactoryDefaults, NetworkDefaultRestoresTheRecordOnly) {
    ASSERT_TRUE(device.handle(request(3)));
    // Starting from the changed settings and putting back just the network record makes the
    // comparison fail if the command touches any other setting.
    DeviceSettings expected = changed;
    expected.network = start().network;
    EXPECT_EQ(device.settings(), expected);
    // Code 13 of SetUp turned this mode on, and a network reset must not end it.
    EXPECT_TRUE(device.modes().cardToSoftware);
}

TEST_F(FactoryDefaults, FactoryDefaultRestoresTheDevicesOwnStart) {
    ASSERT_TRUE(device.handle(request(15)));
    // Includes the version text OWN and the altered network bytes, which no request of SetUp or
    // this test supplied.
    EXPECT_EQ(device.settings(), start());
    EXPECT_EQ(device.modes(), DeviceModes{});
}

// Frames the device does not take: no reply, and nothing stored. Each row spoils one thing of the
// valid request "set unlocking time to 7"; a row that changes a byte other than the checksum
// sets the checksum again, so that only the named fault is left.
struct BadFrame {
    std::string name;
    std::vector<std::uint8_t> datagram;
};

// The frame needs at least two bytes, as the last two are taken for the checksum. They are left
// out of the sum and then overwritten, high byte first. For goodSet the sum is 021C, and 021C xor
// 55AA = 57B6, so it ends in 57 B6.
std::vector<std::uint8_t> resummed(std::vector<std::uint8_t> f) {
    const std::uint16_t sum = checksum(std::span(f).first(f.size() - 2));
    f[f.size() - 2] = static_cast<std::uint8_t>(sum >> 8);
    f[f.size() - 1] = static_cast<std::uint8_t>(sum);
    return f;
}

// Eleven bytes: the payload 07 stands at offset 8 and the checksum at offsets 9 and 10.
std::vector<std::uint8_t> goodSet() {
    return request(11, {7});
}

// Pass false for resum when the checksum itself is the fault, because a new sum would repair it.
std::vector<std::uint8_t> changed(std::size_t offset, std::uint8_t value, bool resum = true) {
    auto f = goodSet();
    f[offset] = value;
    return resum ? resummed(f) : f;
}

// Makes a frame whose length byte and checksum both agree with its size, leaving the size as the
// one fault. It works for 5 to 255: the length byte must survive the first resize and hold the
// size.
std::vector<std::uint8_t> sized(std::size_t size) {
    auto f = goodSet();
    // For 9 this keeps seven bytes, AA 55 up to the direction, and the checksum follows at 7 and
    // 8. For 201 zeros are appended, and the old checksum stays inside as payload.
    f.resize(size - 2);
    f[frame::kLength] = static_cast<std::uint8_t>(size);
    f.resize(size);
    return resummed(f);
}

void PrintTo(const BadFrame& row, std::ostream* out) {
    *out << row.name;
}

class BadFrames : public ::testing::TestWithParam<BadFrame> {};

TEST_P(BadFrames, GetNoReplyAndChangeNothing) {
    SimDevice device;
    EXPECT_EQ(answer(device, GetParam().datagram), "no reply");
    // 3 is the start value, and the spoiled request carries 7, so a frame that was stored without
    // a reply would show here.
    EXPECT_EQ(device.settings().unlockingTime, 3);
}

// Control for the rows below: the same request is taken when left alone, so a refusal there comes
// from the spoiled byte or size.
TEST(BadFramesBase, TheUnspoiledRequestIsTaken) {
    SimDevice device;
    EXPECT_EQ(answer(device, goodSet()), "AA 55 0B 00 01 FF 80 0B 01 57 3C");
    EXPECT_EQ(device.settings().unlockingTime, 7);
}

// The true length is 11, so 12 and 10 test a mismatch in both directions. The checksum rows flip
// one bit in either byte, which catches a check of just one half.
INSTANTIATE_TEST_SUITE_P(
    Sim, BadFrames,
    ::testing::Values(BadFrame{"first header byte AB", changed(0, 0xAB)},
                      BadFrame{"second header byte 56", changed(1, 0x56)},
                      BadFrame{"checksum high byte off", changed(9, goodSet()[9] ^ 0x01, false)},
                      BadFrame{"checksum low byte off", changed(10, goodSet()[10] ^ 0x80, false)},
                      BadFrame{"length byte one above the size", changed(2, 12)},
                      BadFrame{"length byte one below the size", changed(2, 10)},
                      BadFrame{"direction 80 of a reply", changed(6, 0x80)},
                      BadFrame{"nine bytes are too short", sized(9)},
                      BadFrame{"201 bytes are too long", sized(201)}, BadFrame{"empty datagram", {}}),
    [](const auto& info) { return rowName(info.param.name); });

}  // namespace
}  // namespace accesscfg::sim
