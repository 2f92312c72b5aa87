#include "udp_exchange.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "test_peer.h"

namespace accesscfg {
namespace {

using namespace std::chrono_literals;
using testing::TestPeer;
using Clock = std::chrono::steady_clock;

const std::vector<std::uint8_t> kRequest{0xAA, 0x55, 0x0A};

struct Exchange : ::testing::Test {
    Exchange() { socket.bind({kIpv4Loopback, 0}); }
    std::optional<Datagram> run(const AcceptDatagram& accept, std::chrono::milliseconds wait = 2000ms) {
        return exchange(socket, {kIpv4Loopback, peer.port()}, kRequest, Clock::now() + wait, accept);
    }
    UdpSocket socket = UdpSocket::create();
    TestPeer peer;  // answers from 127.0.0.1, forges from 127.0.0.2
};

// The predicate sees every datagram in order; the first it takes ends the exchange.
TEST_F(Exchange, TheFirstAcceptedDatagramIsTheReplyAndTheRefusedOnesAreDropped) {
    peer.answerNext({{{0x01}, true}, {{0x02}, false}, {{0x03}, false}});
    std::vector<std::string> seen;
    const auto reply = run([&](const Datagram& d) {
        seen.push_back(std::to_string(d.bytes.at(0)) +
                       (d.source.address == kIpv4Loopback ? " genuine" : " forged"));
        return d.source.address == kIpv4Loopback;
    });

    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->bytes, std::vector<std::uint8_t>{0x02});
    EXPECT_EQ(reply->source.port, peer.port());
    EXPECT_EQ(seen, (std::vector<std::string>{"1 forged", "2 genuine"}));
    ASSERT_EQ(peer.requests().size(), 1u);
    EXPECT_EQ(peer.requests()[0].bytes, kRequest);
}

// Refused datagrams do not stretch the wait: it ends at the deadline set before the send.
TEST_F(Exchange, ARefusedDatagramKeepsTheDeadline) {
    peer.answerNext({{{0x01}, false}});
    int seen = 0;
    const auto start = Clock::now();
    const auto reply = run(
        [&](const Datagram&) {
            ++seen;
            return false;
        },
        300ms);
    const auto waited = Clock::now() - start;

    EXPECT_FALSE(reply);
    EXPECT_EQ(seen, 1);
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 500ms);
}

TEST_F(Exchange, TheSourceFiltersTakeTheDevicesAddressOrAnyone) {
    struct Row {
        const char* name;
        AcceptDatagram accept;
        std::uint8_t expected;
    };
    const std::vector<Row> rows{
        {"from the device's address only", fromAddress(kIpv4Loopback), 0x02},
        {"from anyone, as for a broadcast", fromAnyone(), 0x01},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        peer.answerNext({{{0x01}, true}, {{0x02}, false}});
        const auto reply = run(row.accept);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->bytes, std::vector<std::uint8_t>{row.expected});
        // Whatever the filter left queued would be the next exchange's; empty it for the next row.
        while (socket.waitReadable(Clock::now() + 200ms)) {
            std::uint8_t buffer[16];
            socket.receiveFrom(buffer);
        }
    }
}

// A port nobody listens on: the ICMP port unreachable, asked for with IP_RECVERR, fails the wait.
// The window's link takes that as no reply; the CLI must hear of it to say the host is unreachable.
TEST(ExchangeFailedWait, EndsTheWaitAtOnceOrThrowsAsAsked) {
    struct Row {
        const char* name;
        FailedWait failedWait;
        bool throws;
    };
    const std::vector<Row> rows{
        {"the link's exchange ends without a reply", FailedWait::EndsTheWait, false},
        {"the CLI's exchange hears of the refusal", FailedWait::Throws, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UdpSocket socket = UdpSocket::create();
        socket.bind({kIpv4Loopback, 0});
        const int on = 1;
        ASSERT_EQ(::setsockopt(socket.fd(), IPPROTO_IP, IP_RECVERR, &on, sizeof on), 0);
        std::uint16_t closed = 0;
        {
            UdpSocket probe = UdpSocket::create();
            probe.bind({kIpv4Loopback, 0});
            closed = probe.localEndpoint().port;
        }
        const auto start = Clock::now();
        bool threw = false;
        try {
            const auto reply = exchange(socket, {kIpv4Loopback, closed}, kRequest, Clock::now() + 3000ms,
                                        fromAnyone(), nullptr, row.failedWait);
            EXPECT_FALSE(reply);
        } catch (const SocketError& e) {
            threw = true;
            EXPECT_EQ(e.code().value(), ECONNREFUSED) << e.what();
        }
        EXPECT_EQ(threw, row.throws);
        EXPECT_LT(Clock::now() - start, 1000ms) << "the wait ran on to its deadline";
    }
}

}  // namespace
}  // namespace accesscfg
