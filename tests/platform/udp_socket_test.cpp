#include "udp_socket.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "test_peer.h"

namespace accesscfg {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackSocket;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr auto kSlack = 100ms;

UdpSocket boundToLoopback() {
    UdpSocket socket = UdpSocket::create();
    socket.bind({kIpv4Loopback, 0});
    return socket;
}

TEST(UdpSocketTest, DefaultIsClosedAndCreateOpens) {
    UdpSocket none;
    EXPECT_FALSE(none.isOpen());
    UdpSocket socket = UdpSocket::create();
    EXPECT_TRUE(socket.isOpen());
    socket.close();
    EXPECT_FALSE(socket.isOpen());
}

TEST(UdpSocketTest, MoveHandsTheDescriptorOver) {
    UdpSocket first = UdpSocket::create();
    const int fd = first.fd();
    UdpSocket second = std::move(first);
    EXPECT_FALSE(first.isOpen());
    EXPECT_EQ(second.fd(), fd);
}

TEST(UdpSocketTest, BindReportsTheChosenPortAndAddress) {
    const UdpSocket socket = boundToLoopback();
    const Ipv4Endpoint local = socket.localEndpoint();
    EXPECT_EQ(local.address, kIpv4Loopback);
    EXPECT_NE(local.port, 0);
}

TEST(UdpSocketTest, BroadcastPermissionFollowsTheSetting) {
    UdpSocket socket = UdpSocket::create();
    EXPECT_FALSE(socket.broadcast());
    socket.setBroadcast(true);
    EXPECT_TRUE(socket.broadcast());
    socket.setBroadcast(false);
    EXPECT_FALSE(socket.broadcast());
}

TEST(UdpSocketTest, ReceiveReportsBytesAndSender) {
    UdpSocket receiver = boundToLoopback();
    const LoopbackSocket sender("127.0.0.2");
    const Bytes sent{1, 2, 3, 4, 5};
    sender.sendTo(receiver.localEndpoint().port, sent);
    ASSERT_TRUE(receiver.waitReadable(Clock::now() + 1s));
    Bytes buffer(16);
    const UdpSocket::Received got = receiver.receiveFrom(buffer);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got.size)), sent);
    EXPECT_EQ(got.source, (Ipv4Endpoint{0x7F000002, sender.port()}));
}

TEST(UdpSocketTest, SendToReachesTheDestination) {
    UdpSocket sender = boundToLoopback();
    UdpSocket receiver = boundToLoopback();
    const Bytes sent{0xAA, 0x55};
    sender.sendTo(sent, receiver.localEndpoint());
    ASSERT_TRUE(receiver.waitReadable(Clock::now() + 1s));
    Bytes buffer(2);
    const UdpSocket::Received got = receiver.receiveFrom(buffer);
    EXPECT_EQ(got.size, 2u);
    EXPECT_EQ(buffer, sent);
    EXPECT_EQ(got.source, sender.localEndpoint());
}

TEST(UdpSocketTest, EmptyDatagramIsReceivedAsSizeZero) {
    UdpSocket receiver = boundToLoopback();
    const LoopbackSocket sender("127.0.0.1");
    sender.sendTo(receiver.localEndpoint().port, {});
    ASSERT_TRUE(receiver.waitReadable(Clock::now() + 1s));
    Bytes buffer(8);
    EXPECT_EQ(receiver.receiveFrom(buffer).size, 0u);
}

TEST(UdpSocketTest, DatagramLongerThanTheBufferThrows) {
    UdpSocket receiver = boundToLoopback();
    const LoopbackSocket sender("127.0.0.1");
    sender.sendTo(receiver.localEndpoint().port, Bytes(9, 0x11));
    sender.sendTo(receiver.localEndpoint().port, Bytes(8, 0x22));
    Bytes buffer(8);
    ASSERT_TRUE(receiver.waitReadable(Clock::now() + 1s));
    try {
        receiver.receiveFrom(buffer);
        FAIL() << "a 9-byte datagram fitted an 8-byte buffer";
    } catch (const SocketError& e) {
        EXPECT_EQ(e.code(), std::errc::message_size);
    }
    // The long datagram is gone; the next one is whole.
    ASSERT_TRUE(receiver.waitReadable(Clock::now() + 1s));
    EXPECT_EQ(receiver.receiveFrom(buffer).size, 8u);
    EXPECT_EQ(buffer, Bytes(8, 0x22));
}

TEST(UdpSocketTest, WaitEndsAtTheDeadlineWhenNothingComes) {
    UdpSocket socket = boundToLoopback();
    const auto start = Clock::now();
    EXPECT_FALSE(socket.waitReadable(start + 200ms));
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, 200ms);
    EXPECT_LT(waited, 200ms + kSlack);
}

TEST(UdpSocketTest, WaitWithAPassedDeadlineStillSeesAQueuedDatagram) {
    UdpSocket receiver = boundToLoopback();
    const LoopbackSocket sender("127.0.0.1");
    sender.sendTo(receiver.localEndpoint().port, {1});
    EXPECT_TRUE(receiver.waitReadable(Clock::now() - 1s));
}

std::atomic<int> signalsCaught = 0;
void countSignal(int) {
    ++signalsCaught;
}

TEST(UdpSocketTest, SignalsDuringTheWaitDoNotEndItEarly) {
    struct sigaction action {};
    action.sa_handler = countSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: poll() returns EINTR
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    UdpSocket socket = boundToLoopback();
    const pthread_t waiter = pthread_self();
    std::atomic<bool> waiting = true;
    signalsCaught = 0;
    std::thread interrupter([&] {
        auto next = Clock::now();
        for (int i = 0; i < 5 && waiting; ++i) {
            next += 50ms;
            std::this_thread::sleep_until(next);
            if (waiting) pthread_kill(waiter, SIGUSR1);
        }
    });
    const auto start = Clock::now();
    const bool readable = socket.waitReadable(start + 400ms);
    const auto waited = Clock::now() - start;
    waiting = false;
    interrupter.join();
    sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_FALSE(readable);
    EXPECT_GE(signalsCaught.load(), 1);
    EXPECT_GE(waited, 400ms);
    EXPECT_LT(waited, 400ms + kSlack);
}

TEST(UdpSocketTest, BindToAPortInUseThrowsAddressInUse) {
    const LoopbackSocket holder("127.0.0.1");
    UdpSocket socket = UdpSocket::create();
    try {
        socket.bindAny(holder.port());
        FAIL() << "bound a port in use";
    } catch (const SocketError& e) {
        EXPECT_EQ(e.code(), std::errc::address_in_use);
    }
}

}  // namespace
}  // namespace accesscfg
