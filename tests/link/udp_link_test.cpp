/*
 * Runs UdpLink against a peer on the loopback interface, with real sockets and real waits. A test
 * opens the link to the peer, queues the peer's answers and then calls exchangeFrame, which sends
 * the request and blocks until a datagram from the peer's address arrives or the time-out passes.
 * An empty result stands for no reply, while socket and resolver failures are thrown. Further
 * tests cover opening, closing and reopening, datagrams from a stranger, and descriptors left
 * open.
 */
#include "udp_link.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

#include "test_peer.h"

namespace accesscfg {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackSocket;
using testing::TestPeer;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// ReadUnlockingTime and a reply to it: the link does not look inside, any bytes would do.
const Bytes kRequest{0xAA, 0x55, 0x0A, 0x00, 0x01, 0xFF, 0x00, 0x0A, 0x57, 0xB9};
// The two replies differ so that a test can tell which datagram an exchange returned.
const Bytes kReply{0xAA, 0x55, 0x0C, 0x00, 0x01, 0xFF, 0x80, 0x0A, 0x01, 0x03, 0x57, 0x33};
const Bytes kOtherReply{0xAA, 0x55, 0x0C, 0x00, 0x01, 0xFF, 0x80, 0x11, 0x01, 0x07, 0x57, 0x3E};
// An empty label cannot be put into a DNS query, so the resolver refuses this name without
// asking any name server.
const std::string kUnresolvableHost = "no-such-host..invalid";

// Keeps the tests that wait for silence quick, while a reply over loopback still has ample time.
constexpr auto kShortTimeout = 300ms;
// How late a wait may end: scheduling on a loaded machine, never a second poll period.
constexpr auto kSlack = 100ms;

// The cast cuts off fractions, so a wait of 299.9 ms counts as 299 ms and fails a lower bound of
// 300 ms.
std::chrono::milliseconds elapsedSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// Counts the entries of Linux's /proc/self/fd. The iterator's own descriptor is counted as well,
// but equally in each call, so two counts can be compared.
std::size_t openDescriptors() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                  std::filesystem::directory_iterator()));
}

// Gives each test a fresh peer. Links are locals of the test bodies, so they are gone before the
// peer is.
class UdpLinkTest : public ::testing::Test {
  protected:
    // A link to the peer on a port of the system's choice.
    void openToPeer(UdpLink& link, const std::string& host = "127.0.0.1") { link.open(host, peer.port(), 0); }

    TestPeer peer;
};

// Opening and closing send nothing: the peer has seen a single request after two opens and two
// closes, and that one came from the port the link reports.
TEST_F(UdpLinkTest, OpenBindsWithoutSendingAndCloseEndsIt) {
    UdpLink link(kShortTimeout);
    EXPECT_FALSE(link.active());
    openToPeer(link);
    EXPECT_TRUE(link.active());
    link.deactivate();
    EXPECT_FALSE(link.active());
    EXPECT_EQ(link.boundPort(), 0);
    link.deactivate();  // closing a closed link does nothing
    EXPECT_FALSE(link.active());

    openToPeer(link);
    peer.replyNext(kReply);
    EXPECT_EQ(link.exchangeFrame(kRequest), kReply);
    ASSERT_EQ(peer.requests().size(), 1u) << "open and close sent something";
    EXPECT_EQ(peer.requests()[0].bytes, kRequest);
    EXPECT_EQ(peer.requests()[0].sourcePort, link.boundPort());
}

TEST_F(UdpLinkTest, LocalPortZeroTakesAPortOfTheSystemsChoice) {
    UdpLink link(kShortTimeout);
    openToPeer(link);
    EXPECT_NE(link.boundPort(), 0);
}

TEST_F(UdpLinkTest, PortInUseThrowsAndOpensOnceFreed) {
    std::uint16_t port;
    UdpLink link(kShortTimeout);
    {
        // The holder keeps its port until the end of this block, so the first open must fail and
        // the same port is free for the second.
        const LoopbackSocket holder("127.0.0.1");
        port = holder.port();
        EXPECT_THROW(link.open("127.0.0.1", peer.port(), port), SocketError);
        EXPECT_FALSE(link.active());
    }
    link.open("127.0.0.1", peer.port(), port);
    EXPECT_TRUE(link.active());
    EXPECT_EQ(link.boundPort(), port);
}

TEST_F(UdpLinkTest, ExchangeOnAClosedLinkThrows) {
    UdpLink link(kShortTimeout);
    EXPECT_THROW(link.exchangeFrame(kRequest), std::logic_error);
}

TEST_F(UdpLinkTest, ReplyIsReturnedWhole) {
    UdpLink link(kShortTimeout);
    openToPeer(link);
    peer.replyNext(kReply);
    EXPECT_EQ(link.exchangeFrame(kRequest), kReply);
}

// The peer was given no answer, so the exchange can end only by its time-out. The single request
// seen shows that the link does not send again by itself.
TEST_F(UdpLinkTest, SilenceReturnsEmptyAfterTheConfiguredWait) {
    UdpLink link(kShortTimeout);
    openToPeer(link);
    const auto start = Clock::now();
    EXPECT_TRUE(link.exchangeFrame(kRequest).empty());
    const auto waited = elapsedSince(start);
    EXPECT_GE(waited, kShortTimeout);
    EXPECT_LT(waited, kShortTimeout + kSlack);
    EXPECT_EQ(peer.requests().size(), 1u);
}

// Takes four seconds, because the default wait is measured in full.
TEST_F(UdpLinkTest, DefaultReceiveTimeoutIs4000ms) {
    UdpLink link;
    openToPeer(link);
    const auto start = Clock::now();
    EXPECT_TRUE(link.exchangeFrame(kRequest).empty());
    const auto waited = elapsedSince(start);
    std::cout << "default receive time-out measured: " << waited.count() << " ms\n";
    RecordProperty("measured_timeout_ms", static_cast<int>(waited.count()));
    EXPECT_GE(waited, 4000ms);
    EXPECT_LT(waited, 4100ms);
}

TEST_F(UdpLinkTest, LateReplyIsTakenByTheNextExchange) {
    UdpLink link(kShortTimeout);
    openToPeer(link);
    EXPECT_TRUE(link.exchangeFrame(kRequest).empty());
    // The answer to the first request comes after its exchange gave up.
    peer.genuine().sendTo(link.boundPort(), kReply);
    peer.replyNext(kOtherReply);
    // The link takes the oldest datagram from the peer without matching it to the request, so
    // kReply from the first exchange is returned here and kOtherReply stays queued.
    EXPECT_EQ(link.exchangeFrame(kRequest), kReply);
    EXPECT_EQ(link.exchangeFrame(kRequest), kOtherReply) << "the second answer waits for the third exchange";
}

// An empty datagram and silence both return an empty result, so only the time tells them apart:
// the exchange must end within 1000 ms although the link would wait 2000 ms.
TEST_F(UdpLinkTest, EmptyDatagramEndsTheExchangeAtOnce) {
    UdpLink link(2000ms);
    openToPeer(link);
    peer.replyNext({});
    const auto start = Clock::now();
    EXPECT_TRUE(link.exchangeFrame(kRequest).empty());
    EXPECT_LT(elapsedSince(start), 1000ms);
}

TEST_F(UdpLinkTest, DatagramOfTheBufferSizeIsTakenAndALongerOneThrows) {
    UdpLink link(kShortTimeout);
    openToPeer(link);
    const Bytes fits(UdpLink::kReceiveBufferSize, 0x5A);
    peer.replyNext(fits);
    EXPECT_EQ(link.exchangeFrame(kRequest), fits);

    // The oversized datagram is used up by the failed receive; otherwise the exchange after it
    // would not return kReply.
    peer.replyNext(Bytes(9000, 0x5A));
    EXPECT_THROW(link.exchangeFrame(kRequest), SocketError);
    EXPECT_TRUE(link.active()) << "a failed exchange leaves the link open";
    peer.replyNext(kReply);
    EXPECT_EQ(link.exchangeFrame(kRequest), kReply);
}

TEST_F(UdpLinkTest, ForgedReplyIsDroppedInAUnicastExchange) {
    UdpLink link(kShortTimeout);
    openToPeer(link);
    // The forgery is sent first, so a link that took whatever comes first would return
    // kOtherReply.
    peer.answerNext({{kOtherReply, true}, {kReply, false}});
    EXPECT_EQ(link.exchangeFrame(kRequest), kReply);
    // Nothing of the forgery is left for the next exchange.
    EXPECT_TRUE(link.exchangeFrame(kRequest).empty());
}

// An empty datagram ends an exchange only if it comes from the peer's address; from elsewhere it
// is dropped like other strangers' datagrams.
TEST_F(UdpLinkTest, ForgedEmptyDatagramDoesNotEndTheWait) {
    UdpLink link(kShortTimeout);
    openToPeer(link);
    peer.answerNext({{{}, true}, {kReply, false}});
    EXPECT_EQ(link.exchangeFrame(kRequest), kReply);
}

// A stranger's datagram arrives about every 100 ms during a wait of 1000 ms. If each one restarted
// the wait, the exchange would go on for as long as the stranger keeps sending, about 3 seconds,
// and miss the upper bound.
TEST_F(UdpLinkTest, DroppedDatagramsDoNotStretchTheWait) {
    constexpr auto timeout = 1000ms;
    UdpLink link(timeout);
    openToPeer(link);
    std::atomic<bool> done = false;
    // A stranger that keeps sending every 100 ms, at most 30 times.
    std::thread stranger([&] {
        auto next = Clock::now();
        for (int i = 0; i < 30 && !done; ++i) {
            peer.forger().sendTo(link.boundPort(), kOtherReply);
            next += 100ms;
            std::this_thread::sleep_until(next);
        }
    });
    const auto start = Clock::now();
    const Bytes reply = link.exchangeFrame(kRequest);
    const auto waited = elapsedSince(start);
    // Set before the join, which would otherwise last until the stranger had gone through all its
    // rounds.
    done = true;
    stranger.join();
    EXPECT_TRUE(reply.empty());
    EXPECT_GE(waited, timeout);
    EXPECT_LT(waited, timeout + kSlack);
}

TEST_F(UdpLinkTest, HostNameIsResolvedAtSend) {
    UdpLink link(kShortTimeout);
    openToPeer(link, "localhost");
    peer.replyNext(kReply);
    EXPECT_EQ(link.exchangeFrame(kRequest), kReply);
}

// open accepts a name without looking it up, so a wrong name shows only at the exchange. The link
// stays open after that failure and a further exchange tries the name again.
TEST_F(UdpLinkTest, UnresolvableHostThrowsAtExchangeNotAtOpen) {
    UdpLink link(kShortTimeout);
    EXPECT_NO_THROW(openToPeer(link, kUnresolvableHost));
    EXPECT_THROW(link.exchangeFrame(kRequest), std::runtime_error);
    EXPECT_TRUE(link.active());
    EXPECT_THROW(link.exchangeFrame(kRequest), std::runtime_error) << "resolved again at every send";
}

TEST_F(UdpLinkTest, CloseDiscardsQueuedDatagrams) {
    UdpLink link(kShortTimeout);
    openToPeer(link);
    // The link is reopened on this same port. On another port the queued datagram could not arrive
    // anyway and the test would prove nothing.
    const std::uint16_t port = link.boundPort();
    peer.genuine().sendTo(port, kReply);
    link.deactivate();
    link.open("127.0.0.1", peer.port(), port);
    EXPECT_TRUE(link.exchangeFrame(kRequest).empty());
}

// The setting belongs to the link, not to its socket: it can be made before there is a socket and
// still holds after open.
TEST_F(UdpLinkTest, BroadcastModeIsKeptWhileClosed) {
    UdpLink link(kShortTimeout);
    EXPECT_FALSE(link.broadcastEnabled());
    link.setBroadcastEnabled(true);
    EXPECT_TRUE(link.broadcastEnabled());
    openToPeer(link);
    EXPECT_TRUE(link.broadcastEnabled());
    link.setBroadcastEnabled(false);
    EXPECT_FALSE(link.broadcastEnabled());
}

// Goes 200 times through the paths that could lose a descriptor: a normal close, a failed bind and
// a failed name lookup. Each round ends with the link open, so the next open also has to release
// the socket it replaces, and the destructor releases the last one.
TEST_F(UdpLinkTest, NoDescriptorIsLeftBehind) {
    const std::size_t before = openDescriptors();
    {
        UdpLink link(1ms);
        const LoopbackSocket holder("127.0.0.1");
        for (int i = 0; i < 200; ++i) {
            openToPeer(link);
            // One round in ten exchanges a frame, which adds 20 waits of 1 ms in all.
            if (i % 10 == 0) link.exchangeFrame(kRequest);
            link.deactivate();
            EXPECT_THROW(link.open("127.0.0.1", peer.port(), holder.port()), SocketError);
            openToPeer(link, kUnresolvableHost);
            EXPECT_THROW(link.exchangeFrame(kRequest), std::runtime_error);
        }
    }
    // Counted after the block, when the link and the holder are destroyed.
    EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
}  // namespace accesscfg
