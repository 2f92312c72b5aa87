// The Windows link on Winsock against the Linux simulator on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "commands.h"
#include "frame.h"
#include "software_version.h"
#include "udp_link.h"
#include "udp_socket.h"
#include "wine_env.h"

namespace accesscfg {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::vector<std::uint8_t> request(Command code) {
    RequestImage image{};
    writeRequestHeader(image, code);
    return frameRequest(image);
}

std::string versionIn(const std::vector<std::uint8_t>& reply) {
    const CheckedReply checked = checkReply(reply);
    EXPECT_EQ(checked.verdict, ReplyVerdict::Ok);
    EXPECT_EQ(routeReply(checked.frame), Command::ReadSoftwareVersion);
    return decodeSoftwareVersion(
        std::span(checked.frame).subspan<frame::kReplyPayload, kSoftwareVersionSize>());
}

TEST(WineLink, UnicastExchangeGetsTheSimulatorsReply) {
    UdpLink link;
    link.open("127.0.0.1", testing::simulatorPort(), 0);
    ASSERT_NE(link.boundPort(), 0);
    EXPECT_EQ(versionIn(link.exchangeFrame(request(Command::ReadSoftwareVersion))), "SIM-V1.00");
    // The next exchange on the same socket is answered too.
    EXPECT_EQ(versionIn(link.exchangeFrame(request(Command::ReadSoftwareVersion))), "SIM-V1.00");
}

// A stranger's datagram queued before the reply is dropped, even one that looks like a reply. The
// device is the second simulator on 127.0.0.2 and the stranger sends from 127.0.0.1: Wine binds a
// socket to a loopback address by its interface, so a Wine socket cannot send from 127.0.0.2.
TEST(WineLink, AStrangersDatagramIsIgnored) {
    UdpLink link;
    link.open("127.0.0.2", testing::secondSimulatorPort(), 0);
    UdpSocket stranger = UdpSocket::create();
    stranger.bind({kIpv4Loopback, 0});
    std::vector<std::uint8_t> statusAndText(1 + kSoftwareVersionSize, 'X');
    statusAndText[0] = 1;
    stranger.sendTo(buildFrame(kAddressFixed, frame::kDirectionReply,
                               static_cast<std::uint8_t>(Command::ReadSoftwareVersion), statusAndText),
                    {kIpv4Loopback, link.boundPort()});
    EXPECT_EQ(versionIn(link.exchangeFrame(request(Command::ReadSoftwareVersion))), "SIM-V1.00");
}

// Wine's timers are coarser than Linux's: a 4000 ms wait was measured at 4096-4236 ms.
TEST(WineLink, AnUnansweredExchangeEndsAtFourSecondsWithWinesMargin) {
    UdpSocket silent = UdpSocket::create();
    silent.bind({kIpv4Loopback, 0});
    UdpLink link(4000ms);
    link.open("127.0.0.1", silent.localEndpoint().port, 0);
    const auto start = Clock::now();
    const std::vector<std::uint8_t> reply = link.exchangeFrame(request(Command::ReadSoftwareVersion));
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_TRUE(reply.empty());
    EXPECT_GE(waited, 4000ms);
    EXPECT_LT(waited, 4500ms);
    // The request did reach the silent peer.
    std::vector<std::uint8_t> buffer(512);
    ASSERT_TRUE(silent.waitReadable(Clock::now() + 1s));
    EXPECT_EQ(silent.receiveFrom(buffer).size, request(Command::ReadSoftwareVersion).size());
}

TEST(WineLink, APortInUseFailsTheOpenAndLeavesNoSocket) {
    UdpSocket holder = UdpSocket::create();
    holder.bind({kIpv4Any, 0});
    UdpLink link;
    EXPECT_THROW(link.open("127.0.0.1", testing::simulatorPort(), holder.localEndpoint().port), SocketError);
    EXPECT_FALSE(link.active());
}

}  // namespace
}  // namespace accesscfg
