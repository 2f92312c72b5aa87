// The window logic on a real UDP link to the simulator on 127.0.0.1 while a stranger on 127.0.0.2
// floods the tool's port: random bytes, forged replies with correct checksums, empty datagrams and
// datagrams longer than the receive buffer. Genuine replies must land in their fields, forged ones
// nowhere, and no exchange may outlast its wait.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fake_window.h"
#include "form_logic.h"
#include "frame.h"
#include "link_port.h"
#include "messages.h"
#include "sim_process.h"
#include "udp_link.h"

namespace accesscfg {
namespace {

using namespace std::chrono_literals;
using testing::FakeWindow;
using testing::LoopbackSocket;
using testing::SimProcess;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// Shorter than the tool's 4000 ms so a reply lost to a full socket queue costs little; what is
// tested is that the flood never stretches a wait, not the wait's length.
constexpr auto kReceiveTimeout = 1000ms;
// Scheduling on a loaded machine with the flood running, never a second wait.
constexpr auto kSlack = 500ms;
// The stranger's limits: it stops by itself at whichever comes first.
constexpr int kMaxHostileDatagrams = 400'000;
constexpr auto kMaxHostileTime = 90s;

// A reply as the device would send it, from the wrong address: the tool must not take it.
Bytes forgedReply(Command code, Bytes payload) {
    payload.insert(payload.begin(), frame::kStatusOk);
    return buildFrame(kAddressFixed, frame::kDirectionReply, static_cast<std::uint8_t>(code), payload);
}

// The forged values; no genuine exchange of the test ever carries them.
const std::vector<Bytes> kForgeries{
    forgedReply(Command::ReadUnlockingTime, {7}),
    forgedReply(Command::ReadDelayUnlockingTime, {199}),
    forgedReply(Command::ReadModuleAddress, {0xFF, 0xF7}),
    forgedReply(Command::ReadSystemType, {0x01}),
    forgedReply(Command::ReadDeviceAddress, {0x21, 0x99, 0x9F, 0xFF, 0xFF, 0xFF}),  // wall station 1999
    forgedReply(Command::ReadSoftwareVersion, Bytes(23, 'F')),
    forgedReply(Command::ReadCardTotals, {0xBE, 0xEF, 0xBE, 0xEF}),
};

// Sends to the tool's port from 127.0.0.2 as fast as it can, until told to stop or its limits.
class Stranger {
  public:
    explicit Stranger(std::uint16_t target) : thread_([this, target] { run(target); }) {}
    ~Stranger() { stop(); }

    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    long sent() const { return sent_; }

  private:
    void run(std::uint16_t target) {
        LoopbackSocket socket("127.0.0.2");
        std::mt19937 random(20240611);
        std::uniform_int_distribution<int> byte(0, 255);
        const auto until = Clock::now() + kMaxHostileTime;
        for (int i = 0; i < kMaxHostileDatagrams && !stop_ && Clock::now() < until; ++i) {
            Bytes datagram;
            switch (i % 10) {
                case 0:
                    break;  // empty
                case 1:
                    datagram.assign(9000, 0xA5);  // longer than the link's receive buffer
                    break;
                case 2:
                case 3:
                case 4:
                case 5:
                    datagram = kForgeries[static_cast<std::size_t>(i / 10) % kForgeries.size()];
                    break;
                default:
                    datagram.resize(static_cast<std::size_t>(1 + byte(random)));
                    for (auto& b : datagram) b = static_cast<std::uint8_t>(byte(random));
                    break;
            }
            try {
                socket.sendTo("127.0.0.1", target, datagram);
                ++sent_;
            } catch (const std::runtime_error&) {
                // A full send buffer: the flood goes on with the next datagram.
            }
        }
    }

    std::atomic<bool> stop_ = false;
    std::atomic<long> sent_ = 0;
    std::thread thread_;
};

// One read: the button, the fields it fills, and what they must hold afterwards.
struct Reading {
    std::string button;
    std::vector<std::pair<std::string, std::string>> expected;
    std::string radio;  // the radio button it must select, if any
};

class FloodTest : public ::testing::Test {
  protected:
    void SetUp() override {
        sim = std::make_unique<SimProcess>(std::vector<std::string>{"--bind", "127.0.0.1", "--port", "0"});
        window.setText("Edit4", "127.0.0.1");
        window.setText("Edit5", std::to_string(sim->listeningPort()));
        window.setText("Edit6", "0");
        form.Button32Click();
        ASSERT_TRUE(form.LinkOpen) << ::testing::PrintToString(window.messages);
    }

    // Presses a button and checks that its exchange ended within the wait.
    void press(const std::string& button) {
        const auto start = Clock::now();
        ASSERT_TRUE(form.click(button));
        const auto took = Clock::now() - start;
        EXPECT_LT(took, kReceiveTimeout + kSlack) << button;
        ++exchanges;
    }

    std::unique_ptr<SimProcess> sim;
    FakeWindow window;
    UdpLink link{kReceiveTimeout};
    LinkPortFor<UdpLink> port{link};
    FormLogic form{window, port};
    int exchanges = 0;
};

TEST_F(FloodTest, GenuineRepliesLandAndForgedOnesDoNotWhileAStrangerFloodsThePort) {
    constexpr int kRounds = 40;
    constexpr int kAttempts = 5;  // a reply may be lost to the flood's full queue; then read again
    constexpr const char* kUnread = "unread";
    int corrupted = 0, lost = 0, readsDone = 0;

    Stranger stranger(link.boundPort());
    // The flood is on before the first exchange.
    const auto floodDeadline = Clock::now() + 10s;
    while (stranger.sent() < 2000 && Clock::now() < floodDeadline) std::this_thread::yield();
    for (int round = 0; round < kRounds && !HasFatalFailure(); ++round) {
        // Known values, none of them a forged one.
        const std::string unlocking = std::to_string(round % 7);   // forged: 7
        const std::string delay = std::to_string(10 + round);      // forged: 199
        const std::string module = std::to_string(1000 + round);   // forged: 7
        const std::string systemType = round % 2 ? "8" : "6";      // forged: 8, so read 6 too
        const std::string station = std::to_string(2000 + round);  // forged: 1999
        window.setText("se3", unlocking);
        window.setText("se2", delay);
        window.setText("edt35", module);
        window.setText("edt34", systemType);
        window.check("rb2");
        window.setText("edt28", station);
        for (const char* set : {"btn10", "btn17", "btn8", "btn6", "btn3"}) press(set);

        const std::vector<Reading> readings{
            {"btn11", {{"se3", unlocking}}, ""},
            {"btn16", {{"se2", delay}}, ""},
            {"btn9", {{"edt35", module}}, ""},
            {"btn7", {{"edt34", systemType}}, ""},
            {"btn4", {{"edt28", station}, {"edt4", ""}, {"edt29", ""}}, "rb2"},
            {"btn12", {{"edt36", "SIM-V1.00"}}, ""},
            {"btn20", {{"edt38", "0"}, {"edt37", "1000"}}, ""},
        };
        for (const Reading& reading : readings) {
            for (int attempt = 0; attempt < kAttempts; ++attempt) {
                for (const auto& [field, value] : reading.expected) window.setText(field, kUnread);
                window.uncheckAll();
                window.log.clear();
                press(reading.button);
                if (window.log.size() < 2) {  // no reply came: the field must be as it was
                    ++lost;
                    for (const auto& [field, value] : reading.expected)
                        if (window.text(field) != kUnread) ++corrupted;
                    continue;
                }
                ++readsDone;
                EXPECT_EQ(window.log.back(), msg::kLogReadOk) << reading.button;
                for (const auto& [field, value] : reading.expected) {
                    if (window.text(field) != value) {
                        ++corrupted;
                        ADD_FAILURE() << reading.button << ": " << field << " holds '" << window.text(field)
                                      << "', the device has '" << value << "'";
                    }
                }
                if (!reading.radio.empty()) {
                    EXPECT_TRUE(window.isChecked(reading.radio)) << reading.button;
                }
                break;
            }
        }
    }
    stranger.stop();

    std::printf(
        "flood: %d exchanges done, %ld hostile datagrams sent, %d replies lost to the full queue, "
        "%d fields corrupted\n",
        exchanges, stranger.sent(), lost, corrupted);
    EXPECT_EQ(corrupted, 0);
    EXPECT_TRUE(window.messages.empty()) << ::testing::PrintToString(window.messages);
    EXPECT_TRUE(window.errors.empty()) << ::testing::PrintToString(window.errors);
    EXPECT_EQ(readsDone, kRounds * 7) << "a read that failed " << kAttempts << " times in a row";
    EXPECT_GT(stranger.sent(), 1000) << "the flood never got going";
}

// A stranger's datagram longer than the receive buffer is someone else's, not a failed reply.
TEST_F(FloodTest, AStrangersOverlongDatagramIsDroppedNotAFailedExchange) {
    LoopbackSocket stranger("127.0.0.2");
    stranger.sendTo("127.0.0.1", link.boundPort(), Bytes(9000, 0xA5));
    window.setText("se3", "unread");
    press("btn11");
    EXPECT_TRUE(window.messages.empty()) << ::testing::PrintToString(window.messages);
    EXPECT_EQ(window.log, (std::vector<std::string>{msg::kLogSend, msg::kLogReadOk}));
    EXPECT_EQ(window.text("se3"), "3");  // the simulator's unlocking time
}

std::size_t openDescriptors() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                  std::filesystem::directory_iterator()));
}

// The "Open"/"Close" button through the window logic, with exchanges between and opens that fail
// because the local port is taken: no descriptor may stay behind.
TEST_F(FloodTest, TenThousandOpenCloseCyclesLeaveNoDescriptorBehind) {
    form.Button32Click();  // close the fixture's link; its descriptors count as before
    ASSERT_FALSE(form.LinkOpen);
    const std::size_t before = openDescriptors();
    {
        const LoopbackSocket holder("127.0.0.1");  // a local port that Open cannot have
        for (int cycle = 0; cycle < 10'000; ++cycle) {
            const bool portTaken = cycle % 50 == 49;
            window.setText("Edit6", portTaken ? std::to_string(holder.port()) : "0");
            form.Button32Click();
            ASSERT_EQ(form.LinkOpen, !portTaken) << "cycle " << cycle;
            if (portTaken) {
                ASSERT_EQ(window.messages, std::vector<std::string>{msg::kOpenError});
                window.messages.clear();
                continue;
            }
            if (cycle % 100 == 0) {
                window.log.clear();
                press("btn11");
                ASSERT_EQ(window.log.size(), 2u) << "cycle " << cycle;
            }
            form.Button32Click();
            ASSERT_FALSE(form.LinkOpen);
        }
    }
    EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
}  // namespace accesscfg
