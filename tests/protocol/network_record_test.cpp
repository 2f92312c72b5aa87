#include "network_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "hex.h"

namespace accesscfg::testing {
namespace {

NetworkRecordBytes recordBytes(const std::string& text) {
    // Starts at zero, so a short text would leave zeros behind it; a text of more than 28 bytes
    // would write past the end.
    NetworkRecordBytes out{};
    const auto b = bytes(text);
    std::copy(b.begin(), b.end(), out.begin());
    return out;
}

// Each row both ways: the bytes decode to the numbers, and the numbers encode to the bytes.
TEST(NetworkRecord, NumbersAndBytesBothWays) {
    struct Row {
        const char* name;
        const char* bytes;
        NetworkRecord record;
    };
    // The fields take 2, 4, 2, 4, 4, 4, 2 and 6 bytes, 28 in all. Port bytes 21 9A read as 0x219A
    // = 8602. In the second row no two bytes are equal, so any swap changes a number.
    const std::vector<Row> rows{
        {"worked record: subnet 1, 192.168.14.3:8602, mask 255.255.255.0, gateway 192.168.14.1, "
         "server 192.168.14.20:8600, MAC 00-11-22-33-44-55",
         "00 01 C0 A8 0E 03 21 9A FF FF FF 00 C0 A8 0E 01 C0 A8 0E 14 21 98 00 11 22 33 44 55",
         {1,
          0xC0A80E03,
          8602,
          0xFFFFFF00,
          0xC0A80E01,
          0xC0A80E14,
          8600,
          {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}}},
        {"every byte its own value: each number high byte first, in its own place",
         "01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C",
         {0x0102,
          0x03040506,
          0x0708,
          0x090A0B0C,
          0x0D0E0F10,
          0x11121314,
          0x1516,
          {0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C}}},
        {"all zeros",
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
         {}},
        {"all ones at their maxima",
         "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF",
         {0xFFFF,
          0xFFFFFFFF,
          0xFFFF,
          0xFFFFFFFF,
          0xFFFFFFFF,
          0xFFFFFFFF,
          0xFFFF,
          {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(decodeNetworkRecord(recordBytes(row.bytes)), row.record);
        // Encodes the record of the row, not the decoded one, so each direction fails by itself.
        const NetworkRecordBytes encoded = encodeNetworkRecord(row.record);
        EXPECT_EQ(hex({encoded.begin(), encoded.end()}), row.bytes);
    }
}

// Every value of every byte comes back unchanged, so no byte is lost or moved by the codec.
TEST(NetworkRecord, EveryByteValueInEveryPlaceRoundTrips) {
    for (std::size_t at = 0; at < kNetworkRecordSize; ++at) {
        for (unsigned value = 0; value < 256; ++value) {
            NetworkRecordBytes bytes{};
            // The other 27 bytes hold a known non-zero value, so a change that spills into a
            // neighbour shows up as well.
            bytes.fill(0x5A);
            bytes[at] = static_cast<std::uint8_t>(value);
            // Ends the test at the first mismatch, with the position and value in the message; 28
            // * 256 = 7168 cases run otherwise.
            ASSERT_EQ(encodeNetworkRecord(decodeNetworkRecord(bytes)), bytes)
                << "byte " << at << " = " << value;
        }
    }
}

// A reply cut anywhere reads as the whole record with zeros from the cut on; nothing past the
// record is read.
TEST(NetworkRecord, ACutRecordReadsItsMissingBytesAsZero) {
    const std::vector<std::uint8_t> whole =
        bytes("00 01 C0 A8 0E 03 21 9A FF FF FF 00 C0 A8 0E 01 C0 A8 0E 14 21 98 00 11 22 33 44 55 77");
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        NetworkRecordBytes padded{};
        std::copy_n(whole.begin(), std::min(cut, padded.size()), padded.begin());
        EXPECT_EQ(encodeNetworkRecord(decodeNetworkRecord(std::span(whole).first(cut))), padded)
            << cut << " bytes";
    }
    EXPECT_EQ(decodeNetworkRecord({}), NetworkRecord{});
}

}  // namespace
}  // namespace accesscfg::testing
