/*
 * Tests the checksum by itself, then whole reply frames from two builders, then which replies are
 * accepted and which decoder they are routed to. The worked frames are written out byte for byte,
 * which holds the builders to values outside the code. The last two tests sweep ranges of header
 * bytes, where a few samples could miss a combination that slips through.
 */
#include "frame.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "hex.h"
#include "reply_frames.h"

namespace accesscfg::testing {
namespace {

TEST(Checksum, IsTheByteSumXor55AAHighByteFirst) {
    struct Row {
        const char* name;
        std::vector<std::uint8_t> summed;
        std::uint16_t checksum;
    };
    // First row: AA + 55 + 0A + 00 + 01 + FF + 00 + 0A = 0213, and 0213 xor 55AA = 57B9. Last row:
    // 198 * 255 is C53A, which still fits 16 bits, and C53A xor 55AA = 9090.
    const std::vector<Row> rows{
        {"ReadUnlockingTime, sum 0213", bytes("AA 55 0A 00 01 FF 00 0A"), 0x57B9},
        {"ReadNetworkSetting, sum 0407 carries into the high byte", bytes("AA 55 0A FF FF FF 00 01"), 0x51AD},
        {"198 bytes of FF, the largest sum", std::vector<std::uint8_t>(198, 0xFF), 0x9090},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(checksum(row.summed), row.checksum);
    }
}

// The simulator builds its replies with buildFrame, these tests with reply(): both must give the
// worked replies.
TEST(ReplyFrames, BuildTheWorkedReplies) {
    struct Row {
        const char* name;
        std::uint8_t code;
        const char* payload;
        const char* frame;
    };
    // The length byte counts the whole frame including the checksum: the first reply has 12 bytes
    // and so carries 0C.
    const std::vector<Row> rows{
        {"unlocking time 3", 0x0A, "03", "AA 55 0C 00 01 FF 80 0A 01 03 57 33"},
        {"delay 250", 0x11, "FA", "AA 55 0C 00 01 FF 80 11 01 FA 56 3D"},
        {"card totals 300 and 1000", 0x14, "01 2C 03 E8", "AA 55 0F 00 01 FF 80 14 01 01 2C 03 E8 56 11"},
        {"device address outdoor 12-03-05", 0x08, "12 03 99 05 FF FF",
         "AA 55 11 00 01 FF 80 08 01 12 03 99 05 FF FF 50 E0"},
        {"module address 123", 0x04, "F1 23", "AA 55 0D 00 01 FF 80 04 01 F1 23 56 0F"},
        {"system type 8", 0x06, "01", "AA 55 0C 00 01 FF 80 06 01 01 57 39"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(hex(reply(row.code, row.payload)), row.frame);
        // buildFrame takes the body as it is sent, so the status byte 01 goes before the payload
        // here, while reply() is given the payload alone.
        const auto body = bytes(std::string("01 ") + row.payload);
        EXPECT_EQ(hex(buildFrame(kAddressFixed, 0x80, row.code, body)), row.frame);
    }
}

// Length 5 would put a checksum at bytes 3 and 4, and 54 AE there does match AA 55 05, as 0104 xor
// 55AA = 54AE. Sweeping both bytes meets such a pair, and the reply must still be dropped.
TEST(CheckReply, ALengthByteBelow5NeverPasses) {
    int passed = 0;
    for (unsigned length = 0; length < 5; ++length)
        for (unsigned b3 = 0; b3 < 256; ++b3)
            for (unsigned b4 = 0; b4 < 256; ++b4) {
                std::vector<std::uint8_t> datagram{0xAA, 0x55, static_cast<std::uint8_t>(length),
                                                   static_cast<std::uint8_t>(b3),
                                                   static_cast<std::uint8_t>(b4)};
                datagram.resize(12, 0x01);
                if (checkReply(datagram).verdict != ReplyVerdict::Dropped) ++passed;
            }
    EXPECT_EQ(passed, 0);
}

// Only the eight read commands have decoders, each behind its own address bytes.
TEST(RouteReply, PicksADecoderByDirectionCodeAndAddress) {
    // Code 1 is absent because its reply has to carry FF FF FF; the condition below treats it
    // separately.
    const std::vector<std::uint8_t> fixedAddressReads{4, 6, 8, 10, 12, 17, 20};
    struct Address {
        const char* bytes;
        bool all, fixed;
    };
    // The last two rows each differ from the fixed address in one byte, which catches a comparison
    // of just part of it.
    const std::vector<Address> addresses{{"FF FF FF", true, false},
                                         {"00 01 FF", false, true},
                                         {"00 02 FF", false, false},
                                         {"00 01 00", false, false}};
    for (unsigned code = 0; code < 256; ++code)
        for (const Address& address : addresses)
            for (std::uint8_t direction : {0x80, 0x00}) {
                SCOPED_TRACE("code " + std::to_string(code) + " from " + address.bytes + " direction " +
                             std::to_string(direction));
                WorkFrame reply{};
                const auto a = bytes(address.bytes);
                std::copy(a.begin(), a.end(), reply.begin() + 3);
                reply[6] = direction;
                reply[7] = static_cast<std::uint8_t>(code);
                const bool isFixedRead = std::find(fixedAddressReads.begin(), fixedAddressReads.end(),
                                                   code) != fixedAddressReads.end();
                // States the routing rule independently of routeReply, for 256 codes, 4 addresses
                // and 2 directions: 2048 cases.
                const bool decoded =
                    direction == 0x80 && ((code == 1 && address.all) || (isFixedRead && address.fixed));
                EXPECT_EQ(routeReply(reply),
                          decoded ? std::optional<Command>(static_cast<Command>(code)) : std::nullopt);
            }
}

}  // namespace
}  // namespace accesscfg::testing
