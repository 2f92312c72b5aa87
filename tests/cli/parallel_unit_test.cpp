// The piece of a parallel apply that needs no network: the IPv4/UDP packet sent by MAC (the lanes
// and their pool are tested with the commissioning engine).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hex.h"
#include "ipv4_udp.h"

namespace accesscfg::cli {
namespace {

using accesscfg::testing::bytes;
using accesscfg::testing::hex;

struct PacketRow {
    std::string name;
    Ipv4Endpoint from, to;
    std::string payload;
    std::uint16_t id;
    std::string packet;  // worked out apart from the code under test
};

TEST(Ipv4UdpPacket, HeadersAndBothChecksumsAreThoseWorkedOutByHand) {
    const std::vector<PacketRow> rows{
        {"a read to the factory address, even payload",
         {0xC0A80E01, 50000},
         {0xC0A80E03, 8602},
         "AA 55 0A 00 01 FF 00 0A 57 B9",
         0x1234,
         "45 00 00 26 12 34 40 00 40 11 8B 3E C0 A8 0E 01 C0 A8 0E 03 "
         "C3 50 21 9A 00 12 6F 72 AA 55 0A 00 01 FF 00 0A 57 B9"},
        {"a write of odd length pads the UDP sum with a zero byte",
         {0x0A4D0101, 40000},
         {0x0A4D010A, 8602},
         "AA 55 0B 00 01 FF 00 0B 05 57 B0",
         1,
         "45 00 00 27 00 01 40 00 40 11 24 21 0A 4D 01 01 0A 4D 01 0A "
         "9C 40 21 9A 00 13 BE 91 AA 55 0B 00 01 FF 00 0B 05 57 B0"},
        {"a UDP sum that comes out 0 goes as FF FF, since 0 means none",
         {0x7F000001, 1},
         {0x7F000001, 2},
         "01 D5",
         7,
         "45 00 00 1E 00 07 40 00 40 11 3C C6 7F 00 00 01 7F 00 00 01 00 01 00 02 00 0A FF FF 01 D5"},
    };
    for (const PacketRow& row : rows) {
        const auto packet = ipv4UdpPacket(row.from, row.to, bytes(row.payload), row.id);
        EXPECT_EQ(hex(packet), row.packet) << row.name;
        // A receiver's check: the header with its sum in place sums to zero.
        EXPECT_EQ(internetChecksum(std::span(packet).first(20)), 0) << row.name;
        // And what the card's frame watch reads back out of it.
        const auto parsed = parseIpv4Udp(packet);
        ASSERT_TRUE(parsed) << row.name;
        EXPECT_EQ(parsed->source, row.from) << row.name;
        EXPECT_EQ(parsed->destination, row.to) << row.name;
        EXPECT_EQ(hex({parsed->payload.begin(), parsed->payload.end()}), row.payload) << row.name;
    }
}

// Frames off the wire that hold no whole UDP datagram: each is refused, never read past its end.
TEST(Ipv4UdpDatagram, RefusesWhatIsNotAWholeUdpDatagram) {
    const auto good = ipv4UdpPacket({0x0A4D0101, 40000}, {0x0A4D010A, 8602}, bytes("AA 55 0A"), 1);
    const auto changed = [&](std::size_t at, std::uint8_t value) {
        auto packet = good;
        packet[at] = value;
        return packet;
    };
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> rows{
        {"cut inside the IPv4 header", std::vector<std::uint8_t>(good.begin(), good.begin() + 19)},
        {"cut inside the UDP header", std::vector<std::uint8_t>(good.begin(), good.begin() + 26)},
        {"not IPv4", changed(0, 0x65)},
        {"a header length below 20 bytes", changed(0, 0x44)},
        {"a header longer than the packet", changed(0, 0x4F)},
        {"TCP, not UDP", changed(9, 6)},
        {"more fragments follow", changed(6, 0x20)},
        {"a fragment's offset", changed(7, 0x01)},
        {"a total length past the bytes", changed(3, static_cast<std::uint8_t>(good.size() + 1))},
        {"a UDP length past the packet", changed(25, static_cast<std::uint8_t>(good.size()))},
        {"a UDP length below its header", changed(25, 7)},
    };
    for (const auto& [name, packet] : rows) EXPECT_FALSE(parseIpv4Udp(packet)) << name;
    ASSERT_TRUE(parseIpv4Udp(good));
    const auto payload = parseIpv4Udp(good)->payload;
    EXPECT_EQ(hex({payload.begin(), payload.end()}), "AA 55 0A");
}

TEST(InternetChecksum, FoldsCarriesAndPadsAnOddByte) {
    const std::vector<std::tuple<std::string, std::string, std::uint16_t>> rows{
        {"four words whose sum carries", "00 01 F2 03 F4 F5 F6 F7", 0x220D},
        {"one byte is the high half of a word", "01", 0xFEFF},
        {"nothing sums to zero", "", 0xFFFF},
        {"all ones stays all ones", "FF FF FF FF", 0x0000},
    };
    for (const auto& [name, data, sum] : rows) EXPECT_EQ(internetChecksum(bytes(data)), sum) << name;
}

}  // namespace
}  // namespace accesscfg::cli
