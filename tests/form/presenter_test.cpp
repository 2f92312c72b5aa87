// The presenter both windows show: what a button asks of the window, where "Find Devices"
// searches, the status line and countdown of an exchange, the input dropped during the wait, and
// the focus chain from the layout's tab orders.
#include "presenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "fake_link.h"
#include "fake_window.h"
#include "layout.h"

namespace accesscfg::testing {
namespace {

// ReadUnlockingTime (10) as the form frames it, and the device's reply of 3 seconds.
const std::vector<std::uint8_t> kRequest{0xAA, 0x55, 0x0A, 0x00, 0x01, 0xFF, 0x00, 0x0A, 0x5A, 0x31};
// The successful reply, also used as the base of the error reply further down, which changes only
// bytes 8 and 11. Changing this frame means working out that checksum again.
const std::vector<std::uint8_t> kReply{0xAA, 0x55, 0x0C, 0x00, 0x01, 0xFF,
                                       0x80, 0x0A, 0x01, 0x03, 0x57, 0x33};
// The address is one number with its first part in the top byte: C0 A8 0E 03 is 192.168.14.3.
constexpr Ipv4Endpoint kDevice{0xC0A80E03, 8602};  // 192.168.14.3:8602

// Counts the calls that let the window paint during a wait.
class ServedWindow : public FakeWindow {
  public:
    // Keeps the status as it stood at the moment of painting. A presenter that set the text only
    // after this call would leave the right final status but show the operator the previous one.
    void serveWhileWaiting() override {
        ++served;
        statusWhenServed = status;
    }
    int served = 0;
    std::string statusWhenServed;
};

// The window and the link must be declared before the presenter: members are constructed in this
// order, and the presenter is given both.
struct Fixture {
    ServedWindow window;
    FakeLink link;
    Presenter presenter{window, link};
};

TEST(Presenter, AButtonRunsItsHandlerOrNamesWhatTheWindowOpens) {
    struct Row {
        const char* name;
        const char* button;
        ButtonAction action;
        bool logCleared;
    };
    // None is returned both for a button the form handles itself and for a name that is no button.
    // The log tells them apart: only Button1 empties it.
    const Row rows[] = {
        {"Find Devices opens the device list", "FindDevicesButton", ButtonAction::ShowDeviceList, false},
        {"Frames opens the frame view", "FramesButton", ButtonAction::ShowFrames, false},
        {"Commission... opens the Commission window", "CommissionButton", ButtonAction::ShowCommission,
         false},
        {"Clear is the form's own", "Button1", ButtonAction::None, true},
        {"a name of no button does nothing", "Memo1", ButtonAction::None, false},
    };
    for (const Row& row : rows) {
        Fixture f;
        // Without a line in the log beforehand, a cleared log and an untouched one would look the
        // same.
        f.window.appendLog("a line");
        EXPECT_EQ(f.presenter.click(row.button), row.action) << row.name;
        EXPECT_EQ(f.window.log.empty(), row.logCleared) << row.name;
    }
    Fixture f;
    f.presenter.click("btn12");  // a command button before Open: the form's guard speaks
    EXPECT_EQ(f.window.messages, std::vector<std::string>{"Please Open The Web！"});
    EXPECT_TRUE(f.link.sent.empty());
}

TEST(Presenter, TheDeviceSearchUsesRemotePortReadAsOpenReadsIt) {
    struct Row {
        const char* name;
        const char* text;
        std::uint16_t port;
    };
    // Whatever does not give a port from 1 to 65535 falls back to 8602. The value must be checked
    // before it is narrowed to 16 bits: 70000 would otherwise wrap to 4464 and the search would go
    // to a wrong port.
    const Row rows[] = {
        {"a port", "8610", 8610},
        {"leading zeros", "08610", 8610},
        {"a sign", "+8610", 8610},
        {"the highest port", "65535", 65535},
        {"empty: the factory's port", "", 8602},
        {"0 is no port to search", "0", 8602},
        {"above 65535", "70000", 8602},
        {"not a number", "86a0", 8602},
        {"a blank is no digit", " 8610", 8602},
    };
    for (const Row& row : rows) {
        Fixture f;
        f.window.setText("Edit5", row.text);
        EXPECT_EQ(f.presenter.deviceSearch().port, row.port) << row.name;
    }
}

TEST(Presenter, TheStatusLineFollowsTheExchange) {
    Fixture f;
    // sent() comes first because it supplies the command and the address that the later status
    // lines name.
    f.presenter.sent(kRequest, kDevice);
    f.presenter.waiting(std::chrono::milliseconds(4000));
    EXPECT_EQ(f.window.statusWhenServed,
              "Waiting for the reply to ReadUnlockingTime (10) from 192.168.14.3:8602: 4 s left");
    EXPECT_EQ(f.window.served, 1) << "the window paints once per slice of the wait";
    // The argument is the time left, rounded up to whole seconds: 3001 ms shows as 4 s, and the
    // last millisecond still as 1 s, so the countdown does not show 0 while the wait goes on.
    f.presenter.waiting(std::chrono::milliseconds(3001));
    EXPECT_EQ(f.window.status,
              "Waiting for the reply to ReadUnlockingTime (10) from 192.168.14.3:8602: 4 s left")
        << "a second begun counts whole";
    f.presenter.waiting(std::chrono::milliseconds(1));
    EXPECT_EQ(f.window.status,
              "Waiting for the reply to ReadUnlockingTime (10) from 192.168.14.3:8602: 1 s left");
    EXPECT_EQ(f.window.served, 3);

    f.presenter.received(kReply, {0x7F000002, 9000}, false);  // a stranger's datagram leaves the line
    EXPECT_EQ(f.window.status,
              "Waiting for the reply to ReadUnlockingTime (10) from 192.168.14.3:8602: 1 s left");
    f.presenter.received(kReply, kDevice, true);
    EXPECT_EQ(f.window.status, "Reply from 192.168.14.3:8602: OK");
    // The rows are in order of arrival: the request, the stranger's datagram, the device's reply.
    // Index 1 is therefore the ignored one.
    ASSERT_EQ(f.presenter.frames().rows().size(), 3u);
    EXPECT_EQ(f.presenter.frames().rows()[1].verdict, "ignored: from another sender");

    std::vector<std::uint8_t> errorReply = kReply;
    errorReply[8] = 0x00;   // status byte: an error
    errorReply[11] = 0x32;  // the checksum of the changed frame
    f.presenter.sent(kRequest, kDevice);
    f.presenter.received(errorReply, kDevice, true);
    EXPECT_EQ(f.window.status, "Reply from 192.168.14.3:8602: Response error");

    // A broadcast has no single device to wait for, so the line says "any device" and gives the
    // broadcast address in brackets.
    f.presenter.sent(kRequest, {kIpv4Broadcast, 8602});
    f.presenter.timedOut();
    EXPECT_EQ(f.window.status,
              "No reply: waited in vain for a reply to ReadUnlockingTime (10) from any device (broadcast to "
              "255.255.255.255:8602)");
    EXPECT_EQ(f.presenter.frames().rows().back().verdict, "time-out");

    // Byte 7 holds the command code: 0x0A is 10 in kRequest, 0x63 is 99 here. No name is known for
    // 99, so the line shows the bare code.
    const std::vector<std::uint8_t> unknown{0xAA, 0x55, 0x0A, 0x00, 0x01, 0xFF, 0x00, 0x63, 0x00, 0x00};
    f.presenter.sent(unknown, kDevice);
    f.presenter.timedOut();
    EXPECT_EQ(f.window.status, "No reply: waited in vain for the reply to code (99) from 192.168.14.3:8602");
}

TEST(Presenter, DuringTheWaitEveryRequestOfTheOperatorIsDroppedAndAMovePasses) {
    struct Row {
        InputKind kind;
        bool dropped;
    };
    // A request to close is dropped like a click or a key. Only Move and Other pass, so a new
    // input kind needs a decision and a row here.
    const Row rows[] = {{InputKind::Press, true}, {InputKind::Wheel, true}, {InputKind::Key, true},
                        {InputKind::Text, true},  {InputKind::Touch, true}, {InputKind::ContextMenu, true},
                        {InputKind::Drop, true},  {InputKind::Close, true}, {InputKind::Move, false},
                        {InputKind::Other, false}};
    for (const Row& row : rows)
        EXPECT_EQ(dropsWhileWaiting(row.kind), row.dropped) << static_cast<int>(row.kind);
}

TEST(Presenter, TabVisitsTheLayoutByItsTabOrders) {
    const std::vector<std::string_view> chain = focusChain();
    // The connection panel ("Open" has tab order 0 in it), then the page control and the first page.
    const std::vector<std::string_view> start{"Button32",
                                              "Edit3",
                                              "Edit6",
                                              "Edit4",
                                              "Edit5",
                                              "SpinEdit7",
                                              "FindDevicesButton",
                                              "CommissionButton",
                                              "pgc1",
                                              "se1",
                                              "edt1",
                                              "edt5",
                                              "edt7",
                                              "edt8",
                                              "edt2",
                                              "btn5",
                                              "edt9"};
    // Fatal, because the next line steps start.size() places into the chain and would run past the
    // end of a shorter one.
    ASSERT_GE(chain.size(), start.size());
    EXPECT_EQ(std::vector<std::string_view>(chain.begin(), chain.begin() + start.size()), start);
    const std::vector<std::string_view> end{"Memo1", "Button1", "FramesButton"};
    EXPECT_EQ(std::vector<std::string_view>(chain.end() - 3, chain.end()), end);
    // The page "Other Data", left group then right, each by its own orders.
    const auto at = std::find(chain.begin(), chain.end(), "btn10");
    ASSERT_NE(at, chain.end());
    // The page is located by its first control, btn10, so changes to the pages before it do not
    // disturb this list. The controls must follow one another without a gap.
    const std::vector<std::string_view> otherData{"btn10", "se3",   "btn11", "btn12", "edt36",   "se2",
                                                  "btn16", "btn17", "edt38", "edt37", "btn20",   "btn13",
                                                  "btn14", "btn15", "btn18", "btn19", "Button2", "Button3"};
    EXPECT_EQ(std::vector<std::string_view>(at, at + static_cast<std::ptrdiff_t>(otherData.size())),
              otherData);
    // Every control that takes the focus is visited once; groups, pages, labels and the status line never.
    std::set<std::string_view> focusable;
    // A negative tab order means the control takes no focus. Groups and pages can have an order of
    // their own, but it only places their contents in the chain. The page control pgc1 is neither
    // and does get a stop.
    for (const ControlRow& row : formLayout())
        if (row.tabOrder >= 0 && row.kind != ControlKind::Group && row.kind != ControlKind::Page)
            focusable.insert(row.name);
    EXPECT_EQ(std::set<std::string_view>(chain.begin(), chain.end()), focusable);
    // The sets above ignore repeats: a chain visiting Memo1 twice would pass there. Equal sizes
    // rule that out.
    EXPECT_EQ(chain.size(), focusable.size());
}

}  // namespace
}  // namespace accesscfg::testing
