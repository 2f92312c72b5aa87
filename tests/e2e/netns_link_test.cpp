// The window logic over the real UDP link to the simulator, with the window's own default settings
// (device 192.168.14.3:8602, local port 8600), and the broadcast path for real. Everything runs in
// a network namespace of its own: nothing here can reach the machine's network.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "fake_window.h"
#include "form_logic.h"
#include "link_port.h"
#include "messages.h"
#include "netns.h"
#include "sim_process.h"
#include "test_peer.h"
#include "udp_link.h"

namespace accesscfg {
namespace {

using namespace std::chrono_literals;
using testing::FakeWindow;
namespace netns = testing::netns;

// The simulator on every address of the namespace at the device's port, ready to answer.
struct SimDevice {
    SimDevice() { sim.listeningPort(); }
    testing::SimProcess sim{{"--bind", "0.0.0.0", "--port", std::to_string(netns::kDevicePort)}};
};

// The window logic on a real link, wired as the application wires it.
struct Tool {
    Tool() : port(link), form(window, port) {}

    FakeWindow window;
    UdpLink link;
    LinkPortFor<UdpLink> port;
    FormLogic form;
};

// ReadUnlockingTime, and the device's answer "3 seconds".
const std::vector<std::uint8_t> kReadUnlockingTime{0xAA, 0x55, 0x0A, 0x00, 0x01,
                                                   0xFF, 0x00, 0x0A, 0x57, 0xB9};
const std::vector<std::uint8_t> kReadUnlockingTimeReply{0xAA, 0x55, 0x0C, 0x00, 0x01, 0xFF,
                                                        0x80, 0x0A, 0x01, 0x03, 0x57, 0x33};

std::vector<std::string> readLines(const FakeWindow& window) {
    return {window.log.begin(), window.log.end()};
}

TEST(NetnsLink, ReadOnTheNetworkPageBroadcastsAndFillsItsFields) {
    netns::runIsolated(netns::deviceSegment(), [] {
        const SimDevice sim;
        Tool tool;
        tool.form.Button32Click();  // Open with the window's defaults
        ASSERT_TRUE(tool.form.LinkOpen) << "messages: " << ::testing::PrintToString(tool.window.messages);
        EXPECT_EQ(tool.link.boundPort(), 8600);

        tool.form.btn2Click();
        EXPECT_EQ(readLines(tool.window), (std::vector<std::string>{msg::kLogSend, msg::kLogReadOk}));
        EXPECT_TRUE(tool.window.messages.empty()) << ::testing::PrintToString(tool.window.messages);
        EXPECT_FALSE(tool.link.broadcastEnabled()) << "broadcast mode stays on after the read";
        // The simulator's own network record: 192.168.14.3 port 8602.
        EXPECT_EQ(tool.window.text("edt1"), "192");
        EXPECT_EQ(tool.window.text("edt5"), "168");
        EXPECT_EQ(tool.window.text("edt7"), "14");
        EXPECT_EQ(tool.window.text("edt8"), "3");
        EXPECT_EQ(tool.window.text("edt2"), "8602");
        EXPECT_EQ(tool.window.text("se1"), "1");
        for (const char* mac : {"edt21", "edt22", "edt23", "edt24", "edt25", "edt26"})
            EXPECT_EQ(tool.window.text(mac).size(), 2u) << mac << " holds '" << tool.window.text(mac) << "'";

        tool.form.Button32Click();  // Close
        EXPECT_FALSE(tool.form.LinkOpen);
        EXPECT_FALSE(tool.link.active());
    });
}

TEST(NetnsLink, UnicastCommandsReachTheDeviceAddress) {
    netns::runIsolated(netns::deviceSegment(), [] {
        const SimDevice sim;
        Tool tool;
        tool.form.Button32Click();
        ASSERT_TRUE(tool.form.LinkOpen);

        tool.window.setText("se3", "7");
        tool.form.btn10Click();  // SetUnlockingTime 7
        tool.window.setText("se3", "0");
        tool.form.btn11Click();  // ReadUnlockingTime
        EXPECT_EQ(readLines(tool.window),
                  (std::vector<std::string>{msg::kLogSend, msg::kLogReadOk, msg::kLogSend, msg::kLogReadOk}));
        EXPECT_EQ(tool.window.text("se3"), "7") << "the device kept the time it was given";
        EXPECT_TRUE(tool.window.messages.empty()) << ::testing::PrintToString(tool.window.messages);

        // Broadcast and unicast on the same open link, in either order.
        tool.form.btn2Click();
        tool.form.btn11Click();
        EXPECT_EQ(tool.window.log.size(), 8u);
        EXPECT_EQ(tool.window.log.back(), msg::kLogReadOk);
    });
}

// A remote address that does not resolve is taken at Open; unicast commands then fail with the
// communication error after their "Send" line, while the broadcast read needs no address.
TEST(NetnsLink, UnusableRemoteAddressFailsUnicastButNotTheBroadcastRead) {
    netns::runIsolated(netns::deviceSegment(), [] {
        const SimDevice sim;
        Tool tool;
        tool.window.setText("Edit4", "no-such-host..invalid");  // refused by the resolver itself
        tool.form.Button32Click();
        ASSERT_TRUE(tool.form.LinkOpen);

        tool.form.btn11Click();
        EXPECT_EQ(readLines(tool.window), std::vector<std::string>{msg::kLogSend});
        EXPECT_EQ(tool.window.messages, std::vector<std::string>{msg::kCommunicationError});
        EXPECT_EQ(tool.window.caption("Button32"), "Close");

        tool.form.btn2Click();
        EXPECT_EQ(readLines(tool.window),
                  (std::vector<std::string>{msg::kLogSend, msg::kLogSend, msg::kLogReadOk}));
        EXPECT_EQ(tool.window.text("edt8"), "3");
    });
}

// Nobody at the device address: the command waits the whole receive time-out, then ends without
// a message or a second log line.
TEST(NetnsLink, SilentDeviceEndsTheCommandAfterTheTimeout) {
    netns::runIsolated(netns::deviceSegment(), [] {
        Tool tool;
        tool.form.Button32Click();
        ASSERT_TRUE(tool.form.LinkOpen);
        const auto start = std::chrono::steady_clock::now();
        tool.form.btn11Click();
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        std::cout << "window command with a silent device took " << waited.count() << " ms\n";
        EXPECT_GE(waited, 4000ms);
        EXPECT_LT(waited, 4100ms);
        EXPECT_EQ(readLines(tool.window), std::vector<std::string>{msg::kLogSend});
        EXPECT_TRUE(tool.window.messages.empty()) << ::testing::PrintToString(tool.window.messages);
    });
}

// The link's broadcast permission: off unless broadcast mode is on, on for a broadcast send, and
// back to the mode afterwards. A unicast send to 255.255.255.255 shows it, since the system refuses
// it without the permission.
TEST(NetnsLink, BroadcastPermissionFollowsBroadcastMode) {
    netns::runIsolated(netns::deviceSegment(), [] {
        const SimDevice sim;
        UdpLink link(1000ms);
        link.open("255.255.255.255", netns::kDevicePort, 0);
        EXPECT_THROW(link.exchangeFrame(kReadUnlockingTime), SocketError)
            << "sent a broadcast without permission";

        link.setBroadcastEnabled(true);
        const auto reply = link.exchangeFrame(kReadUnlockingTime);
        ASSERT_FALSE(reply.empty()) << "no answer to the broadcast";
        EXPECT_EQ(reply[7], 0x0A);

        link.setBroadcastEnabled(false);
        EXPECT_THROW(link.exchangeFrame(kReadUnlockingTime), SocketError) << "permission stayed on";
    });
}

// In broadcast mode any device may answer: a reply is taken whatever address it comes from, while
// in a unicast exchange the same reply from another address than the device's is dropped.
TEST(NetnsLink, BroadcastTakesAReplyFromAnyAddress) {
    netns::runIsolated(netns::deviceSegment(), [] {
        testing::TestPeer device("0.0.0.0", netns::kDevicePort);  // answers from 127.0.0.2
        UdpLink link(500ms);
        link.open("192.168.14.3", netns::kDevicePort, 0);

        link.setBroadcastEnabled(true);
        device.answerNext({{kReadUnlockingTimeReply, true}});
        EXPECT_EQ(link.exchangeFrame(kReadUnlockingTime), kReadUnlockingTimeReply);

        link.setBroadcastEnabled(false);
        device.answerNext({{kReadUnlockingTimeReply, true}});
        EXPECT_TRUE(link.exchangeFrame(kReadUnlockingTime).empty());
        ASSERT_EQ(device.requests().size(), 2u);
    });
}

}  // namespace
}  // namespace accesscfg

namespace accesscfg {
namespace {

// What "Set" writes and "Read" must bring back: the device keeps 192.168.14.3:8602 so that it stays
// reachable, everything else changes.
const std::vector<std::pair<std::string, std::string>> kNewNetworkSetting{
    {"se1", "258"},   {"edt1", "192"},  {"edt5", "168"},  {"edt7", "14"},   {"edt8", "3"},
    {"edt2", "8602"}, {"edt9", "255"},  {"edt10", "255"}, {"edt11", "0"},   {"edt12", "0"},
    {"edt13", "192"}, {"edt14", "168"}, {"edt15", "14"},  {"edt16", "254"}, {"edt17", "10"},
    {"edt18", "1"},   {"edt19", "2"},   {"edt20", "3"},   {"edt3", "9000"}, {"edt21", "0A"},
    {"edt22", "BC"},  {"edt23", "DE"},  {"edt24", "F0"},  {"edt25", "12"},  {"edt26", "34"}};

void wipeNetworkPage(FakeWindow& window) {
    for (const auto& [field, text] : kNewNetworkSetting) window.setText(field, field == "se1" ? "0" : "");
}

TEST(NetnsNetworkPage, SetThenReadByBroadcastRoundTripsEveryFieldAndFactoryDefaultRestoresThem) {
    netns::runIsolated(netns::deviceSegment(), [] {
        const SimDevice sim;
        Tool tool;
        tool.form.Button32Click();
        ASSERT_TRUE(tool.form.LinkOpen);
        tool.form.btn2Click();
        const auto factory = tool.window.fields();

        for (const auto& [field, text] : kNewNetworkSetting) tool.window.setText(field, text);
        tool.form.btn1Click();
        wipeNetworkPage(tool.window);
        tool.form.btn2Click();
        for (const auto& [field, text] : kNewNetworkSetting)
            EXPECT_EQ(tool.window.text(field), text) << field;

        tool.window.answers = {true};
        tool.form.btn5Click();  // addressed by SpinEdit7, which still holds 1
        wipeNetworkPage(tool.window);
        tool.form.btn2Click();
        EXPECT_EQ(tool.window.fields(), factory);
        EXPECT_EQ(tool.window.log.size(), 10u);
        EXPECT_TRUE(tool.window.messages.empty()) << ::testing::PrintToString(tool.window.messages);
    });
}

// Two devices answer one broadcast: the first reply fills the page at once; the second waits on the
// socket and is the reply of the next exchange that takes it, here the next broadcast read.
TEST(NetnsNetworkPage, ASecondDevicesAnswerIsTheReplyOfTheNextRead) {
    netns::runIsolated(netns::deviceSegment(), [] {
        testing::SimProcess sim{
            {"--bind", "0.0.0.0", "--port", std::to_string(netns::kDevicePort), "--second-device"}};
        sim.listeningPort();
        Tool tool;
        tool.form.Button32Click();
        ASSERT_TRUE(tool.form.LinkOpen);

        tool.form.btn2Click();
        EXPECT_EQ(tool.window.text("edt8"), "3");
        EXPECT_EQ(tool.window.text("edt26"), "55");

        // Wipe the page so that only a decoded reply can fill it again.
        wipeNetworkPage(tool.window);
        tool.form.btn2Click();
        EXPECT_EQ(tool.window.text("edt8"), "4") << "the second device's queued answer";
        EXPECT_EQ(tool.window.text("edt26"), "66");
        EXPECT_EQ(tool.window.log,
                  (std::vector<std::string>{msg::kLogSend, msg::kLogReadOk, msg::kLogSend, msg::kLogReadOk}));
    });
}

}  // namespace
}  // namespace accesscfg
