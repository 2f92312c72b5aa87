// Every page's buttons through the window logic, the real UDP link and the simulator on
// 127.0.0.1: what a set writes, the matching read brings back into the fields.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake_window.h"
#include "form_logic.h"
#include "link_port.h"
#include "messages.h"
#include "sim_process.h"
#include "udp_link.h"

namespace accesscfg {
namespace {

using testing::FakeWindow;
using testing::SimProcess;

// The complete log of one answered command. press compares the whole log with it, so a command
// that gets no reply, reports an error status or sends twice does not match.
const std::vector<std::string> kOneGoodExchange{msg::kLogSend, msg::kLogReadOk};

// The window logic with a real link, opened to a simulator of its own on 127.0.0.1.
class WindowWithSimulator : public ::testing::Test {
  protected:
    // Virtual, so that a derived fixture can pass its own options to start. The overrides do not
    // call this one, which keeps it to one simulator per test.
    void SetUp() override { start({}); }

    // The order matters: port 0 leaves the choice of a free port to the system, so the simulator
    // must be listening before its real port can be written to Edit5, and Button32Click reads the
    // fields only once they are all set. Edit6 is 0 for the same reason, so no fixed local port
    // has to be free.
    void start(std::vector<std::string> simOptions) {
        simOptions.insert(simOptions.begin(), {"--bind", "127.0.0.1", "--port", "0"});
        sim = std::make_unique<SimProcess>(simOptions);
        const std::uint16_t port = sim->listeningPort();
        window.setText("Edit4", "127.0.0.1");
        window.setText("Edit5", std::to_string(port));
        window.setText("Edit6", "0");
        form.Button32Click();
        // A fatal failure here returns from start only, but GoogleTest then skips the test body
        // because SetUp has failed.
        ASSERT_TRUE(form.LinkOpen) << ::testing::PrintToString(window.messages);
    }

    // Presses a button and expects one exchange answered with OK, and no box.
    void press(std::string_view button) {
        // Dropping the lines of earlier commands lets the comparison below cover this button
        // alone.
        window.log.clear();
        // ASSERT leaves only press when it fails; the calling test goes on with its next
        // statement.
        ASSERT_TRUE(form.click(button));
        EXPECT_EQ(window.log, kOneGoodExchange) << button;
        EXPECT_TRUE(window.messages.empty()) << button << ": " << ::testing::PrintToString(window.messages);
        EXPECT_TRUE(window.errors.empty()) << button << ": " << ::testing::PrintToString(window.errors);
        window.messages.clear();
    }

    // Declaration order is construction order: link exists before port, and window and port before
    // form. Destruction runs backwards, so the simulator outlives the link that talks to it. It is
    // a pointer because its options are known only in start.
    std::unique_ptr<SimProcess> sim;
    FakeWindow window;
    UdpLink link;
    LinkPortFor<UdpLink> port{link};
    FormLogic form{window, port};
};

TEST_F(WindowWithSimulator, EveryLoggedOnlyCommandIsAnsweredAndChangesNoField) {
    window.answers = {true, true};  // the two resets that ask "Sure?"
    // Taking all fields, not just those of one page, also catches a reply decoded into an
    // unrelated field.
    const auto before = window.fields();
    for (std::string_view button : {"btn13", "btn14", "btn15", "btn18", "btn19", "Button2", "Button3"})
        press(button);
    EXPECT_EQ(window.fields(), before);
}

// The answer must be queued before the press, and comparing the whole question list proves that
// the box came up exactly once.
TEST_F(WindowWithSimulator, NetworkFactoryDefaultIsAnsweredAfterSure) {
    window.answers = {true};
    press("btn5");
    EXPECT_EQ(window.questions, std::vector<std::string>{msg::kSure});
}

// The functions receive the window as an argument and capture nothing, so one constant table can
// serve whichever window the fixture creates.
struct RoundTrip {
    std::string name;
    std::function<void(FakeWindow&)> fill;  // what the operator types before "Set"
    std::string setButton, readButton;
    std::function<void(FakeWindow&)> check;  // what "Read" must bring back after the fields were wiped
};

// Clears what a read could fill, so that old input cannot pass for a decoded reply. The prefix
// test is case-sensitive and spares Edit4 to Edit6, which hold the connection settings. The spin
// fields get 0, a value no row expects back.
void wipeEverything(FakeWindow& w) {
    for (const auto& [name, text] : w.fields())
        if (name.rfind("edt", 0) == 0) w.setText(name, "");
    w.setText("se2", "0");
    w.setText("se3", "0");
    w.uncheckAll();
}

const std::vector<RoundTrip> kRoundTrips{
    {"unlocking time 7 s", [](FakeWindow& w) { w.setText("se3", "7"); }, "btn10", "btn11",
     [](FakeWindow& w) { EXPECT_EQ(w.text("se3"), "7"); }},
    {"delay trigger unlocking time 120 s", [](FakeWindow& w) { w.setText("se2", "120"); }, "btn17", "btn16",
     [](FakeWindow& w) { EXPECT_EQ(w.text("se2"), "120"); }},
    {"8-digit system", [](FakeWindow& w) { w.setText("edt34", "8"); }, "btn6", "btn7",
     [](FakeWindow& w) { EXPECT_EQ(w.text("edt34"), "8"); }},
    {"6-digit system", [](FakeWindow& w) { w.setText("edt34", "6"); }, "btn6", "btn7",
     [](FakeWindow& w) { EXPECT_EQ(w.text("edt34"), "6"); }},
    {"module address 005 keeps its length", [](FakeWindow& w) { w.setText("edt35", "005"); }, "btn8", "btn9",
     [](FakeWindow& w) { EXPECT_EQ(w.text("edt35"), "005"); }},
    {"module address 1234", [](FakeWindow& w) { w.setText("edt35", "1234"); }, "btn8", "btn9",
     [](FakeWindow& w) { EXPECT_EQ(w.text("edt35"), "1234"); }},
    {"outdoor panel 123-45-06",
     [](FakeWindow& w) {
         w.check("rb1");
         w.setText("edt4", "123");
         w.setText("edt6", "45");
         w.setText("edt27", "06");
     },
     "btn3", "btn4",
     [](FakeWindow& w) {
         EXPECT_TRUE(w.isChecked("rb1"));
         EXPECT_EQ(w.text("edt4"), "123");
         EXPECT_EQ(w.text("edt6"), "45");
         EXPECT_EQ(w.text("edt27"), "06");
     }},
    {"outdoor panel building 05 unit 7 serial 9",
     [](FakeWindow& w) {
         w.check("rb1");
         w.setText("edt4", "05");
         w.setText("edt6", "7");
         w.setText("edt27", "9");
     },
     "btn3", "btn4",
     [](FakeWindow& w) {
         EXPECT_EQ(w.text("edt4"), "05");
         // The unit and serial come back padded to two digits: 7 was typed and 07 returns, 9
         // becomes 09.
         EXPECT_EQ(w.text("edt6"), "07");
         EXPECT_EQ(w.text("edt27"), "09");
     }},
    {"wall station 56 reads back as 0056",
     [](FakeWindow& w) {
         w.check("rb2");
         w.setText("edt28", "56");
     },
     "btn3", "btn4",
     [](FakeWindow& w) {
         EXPECT_TRUE(w.isChecked("rb2"));
         EXPECT_EQ(w.text("edt28"), "0056");
     }},
    {"small door 123-45-07-89 serial 6",
     [](FakeWindow& w) {
         w.check("rb3");
         w.setText("edt29", "123");
         w.setText("edt30", "45");
         w.setText("edt32", "07");
         w.setText("edt33", "89");
         w.setText("edt31", "6");
     },
     "btn3", "btn4",
     [](FakeWindow& w) {
         EXPECT_TRUE(w.isChecked("rb3"));
         EXPECT_EQ(w.text("edt29"), "123");
         EXPECT_EQ(w.text("edt30"), "45");
         EXPECT_EQ(w.text("edt32"), "07");
         EXPECT_EQ(w.text("edt33"), "89");
         // Unlike the outdoor panel's serial, this one stays a single digit.
         EXPECT_EQ(w.text("edt31"), "6");
     }},
};

// All rows share one simulator, so a later row also shows that a set replaces what an earlier one
// stored, as 6 digits after 8 digits does.
TEST_F(WindowWithSimulator, WhatASetWritesTheReadBringsBack) {
    for (const RoundTrip& row : kRoundTrips) {
        SCOPED_TRACE(row.name);
        row.fill(window);
        press(row.setButton);
        wipeEverything(window);
        press(row.readButton);
        row.check(window);
    }
}

TEST_F(WindowWithSimulator, AReadOfAnotherKindEmptiesTheFieldsOfTheOthers) {
    window.check("rb2");
    window.setText("edt28", "1234");
    press("btn3");
    // Typed after the set, one field for each of the other two kinds, so only the read can have
    // emptied them.
    window.setText("edt4", "9");
    window.setText("edt29", "12");
    press("btn4");
    EXPECT_TRUE(window.isChecked("rb2"));
    EXPECT_EQ(window.text("edt28"), "1234");
    EXPECT_EQ(window.text("edt4"), "");
    EXPECT_EQ(window.text("edt29"), "");
}

class WindowWithTunedSimulator : public WindowWithSimulator {
  protected:
    void SetUp() override { start({"--version-text", "V2.31-B7", "--cards", "300,1000"}); }
};

TEST_F(WindowWithTunedSimulator, VersionAndCardTotalsComeFromTheDevice) {
    press("btn12");
    EXPECT_EQ(window.text("edt36"), "V2.31-B7");
    press("btn20");
    // The pair 300,1000 has two different numbers, so swapped totals would show: the first belongs
    // in edt38, the second in edt37.
    EXPECT_EQ(window.text("edt38"), "300");
    EXPECT_EQ(window.text("edt37"), "1000");
}

class WindowWithFailingSimulator : public WindowWithSimulator {
  protected:
    void SetUp() override { start({"--status", "0"}); }
};

TEST_F(WindowWithFailingSimulator, AnErrorStatusIsLoggedAndDecodesNothing) {
    window.setText("se3", "5");
    // Called directly because press demands an OK line. The 5 typed beforehand is a marker that
    // would change if the reply were decoded despite its status.
    form.btn11Click();
    EXPECT_EQ(window.log, (std::vector<std::string>{msg::kLogSend, msg::kLogReadError}));
    EXPECT_EQ(window.text("se3"), "5");
}

}  // namespace
}  // namespace accesscfg
