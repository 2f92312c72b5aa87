// One socket that serves several addresses, as the simulator's devices share one: each datagram
// tells the address it was sent to, and each reply leaves from the address it names. Only
// UdpSocket is used, so that the Windows build runs the same cases under Wine (WSARecvMsg and
// WSASendMsg with IP_PKTINFO).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "udp_socket.h"

namespace accesscfg {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

UdpSocket servingSocket() {
    UdpSocket socket = UdpSocket::create();
    socket.receivePacketInfo();
    socket.bindAny(0);
    return socket;
}

UdpSocket peerOn(std::uint32_t address) {
    UdpSocket socket = UdpSocket::create();
    socket.bind({address, 0});
    return socket;
}

// Waits for the next datagram and takes it with its destination.
std::optional<UdpSocket::Addressed> nextAddressed(UdpSocket& socket, std::span<std::uint8_t> buffer) {
    if (!socket.waitReadable(Clock::now() + 2s)) return std::nullopt;
    return socket.receiveAddressed(buffer);
}

struct Device {
    std::string name;
    std::uint32_t address;
};

const std::vector<Device> kDevices{
    {"the first loopback address", 0x7F000001},
    {"a second one on the same socket", 0x7F000002},
    {"a third", 0x7F000003},
};

Bytes firstBytes(const Bytes& buffer, std::size_t size) {
    return Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size));
}

// The devices' socket on the wildcard and a peer on 127.0.0.1.
class UdpSocketAddressed : public ::testing::Test {
  protected:
    UdpSocket serving = servingSocket();
    const std::uint16_t port = serving.localEndpoint().port;
    UdpSocket peer = peerOn(kIpv4Loopback);
};

TEST_F(UdpSocketAddressed, EachDatagramTellsTheAddressItWasSentTo) {
    for (const Device& device : kDevices) {
        SCOPED_TRACE(device.name);
        const Bytes request{0xA5, static_cast<std::uint8_t>(device.address)};
        peer.sendTo(request, {device.address, port});
        Bytes buffer(64);
        const auto got = nextAddressed(serving, buffer);
        ASSERT_TRUE(got);
        EXPECT_EQ(firstBytes(buffer, got->size), request);
        EXPECT_EQ(got->source, peer.localEndpoint());
        EXPECT_EQ(got->destination, device.address);
        EXPECT_NE(got->card, 0u);
        EXPECT_FALSE(got->truncated);
        // Where the system names the local address, a unicast's is its destination.
        if (got->local != 0) {
            EXPECT_EQ(got->local, device.address);
        }
    }
}

TEST_F(UdpSocketAddressed, AReplyLeavesFromTheAddressItNames) {
    for (const Device& device : kDevices) {
        SCOPED_TRACE(device.name);
        const Bytes reply{0x5A, static_cast<std::uint8_t>(device.address)};
        serving.sendFrom(reply, peer.localEndpoint(), device.address);
        ASSERT_TRUE(peer.waitReadable(Clock::now() + 2s));
        Bytes answer(64);
        const UdpSocket::Received back = peer.receiveFrom(answer);
        EXPECT_EQ(firstBytes(answer, back.size), reply);
        EXPECT_EQ(back.source, (Ipv4Endpoint{device.address, port})) << formatDottedQuad(back.source.address);
    }
}

TEST_F(UdpSocketAddressed, NothingQueuedGivesNothingAtOnceAndALongDatagramComesCut) {
    Bytes buffer(8);
    const auto before = Clock::now();
    EXPECT_FALSE(serving.receiveAddressed(buffer));
    EXPECT_LT(Clock::now() - before, 100ms);

    peer.sendTo(Bytes(12, 0x33), {kIpv4Loopback, port});
    peer.sendTo(Bytes(3, 0x44), {kIpv4Loopback, port});
    const auto cut = nextAddressed(serving, buffer);
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->truncated);
    EXPECT_EQ(cut->size, 8u);
    EXPECT_EQ(buffer, Bytes(8, 0x33));
    EXPECT_EQ(cut->destination, kIpv4Loopback);
    // The next one is whole.
    const auto whole = nextAddressed(serving, buffer);
    ASSERT_TRUE(whole);
    EXPECT_FALSE(whole->truncated);
    EXPECT_EQ(whole->size, 3u);
}

TEST(UdpSocketReuse, SocketsSharingAPortWithReuseAddressBindSideBySide) {
    UdpSocket first = UdpSocket::create();
    first.setReuseAddress(true);
    first.bind({kIpv4Loopback, 0});
    UdpSocket second = UdpSocket::create();
    second.setReuseAddress(true);
    EXPECT_NO_THROW(second.bind(first.localEndpoint()));
}

}  // namespace
}  // namespace accesscfg
