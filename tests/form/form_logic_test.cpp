// What every command button shares: the frames on the wire, the link guard and "Sure?", broadcast
// mode, SendDataDeal, ReceiveDeal's validation and routing, and the connection panel's button.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "form_harness.h"
#include "page_fields.h"
#include "reply_decoders.h"
#include "worked_replies.h"

namespace accesscfg::testing {
namespace {

// Fields that let every one of the 22 handlers pass its own checks.
const FieldValues kCompleteFields = withFields(workedNetworkPage(), {{"edt4", "12"},
                                                                     {"edt6", "3"},
                                                                     {"edt27", "5"},
                                                                     {"edt34", "6"},
                                                                     {"edt35", "123"},
                                                                     {"se3", "5"},
                                                                     {"se2", "120"}});

// One row for each command button. The length is both the size of the whole frame and its byte 2:
// eight header bytes, the payload and two checksum bytes. So 10 means no payload, and the 38 of
// SetNetworkSetting leaves 28 payload bytes.
struct CommandButton {
    const char* button;
    // Goes into the trace text only; no check compares it.
    const char* command;
    std::uint8_t code;
    std::uint8_t length;
    // Bytes 3 to 5 of the frame. Codes 1 and 2 use FF FF FF; the other rows expect 00 01 FF, where
    // the first two bytes are the subnet number, high byte first.
    const char* address;
    bool asksSure;
};

// Rows follow the codes 1 to 22, not the button numbers: btn2 carries code 1 and btn1 code 2. A
// new command button needs a row here, because the three tests that walk this table check its link
// guard, header and confirmation.
const std::vector<CommandButton> kCommandButtons{
    {"btn2", "ReadNetworkSetting", 1, 10, "FF FF FF", false},
    {"btn1", "SetNetworkSetting", 2, 38, "FF FF FF", false},
    {"btn5", "NetworkFactoryDefault", 3, 10, "00 01 FF", true},
    {"btn9", "ReadModuleAddress", 4, 10, "00 01 FF", false},
    {"btn8", "SetModuleAddress", 5, 12, "00 01 FF", false},
    {"btn7", "ReadSystemType", 6, 10, "00 01 FF", false},
    {"btn6", "SetSystemType", 7, 11, "00 01 FF", false},
    {"btn4", "ReadDeviceAddress", 8, 10, "00 01 FF", false},
    {"btn3", "SetDeviceAddress", 9, 16, "00 01 FF", false},
    {"btn11", "ReadUnlockingTime", 10, 10, "00 01 FF", false},
    {"btn10", "SetUnlockingTime", 11, 11, "00 01 FF", false},
    {"btn12", "ReadSoftwareVersion", 12, 10, "00 01 FF", false},
    {"btn13", "EnterCardToSoftwareMode", 13, 10, "00 01 FF", false},
    {"btn14", "ExitCardToSoftwareMode", 14, 10, "00 01 FF", false},
    {"btn15", "FactoryDefault", 15, 10, "00 01 FF", true},
    {"btn17", "SetDelayUnlockingTime", 16, 11, "00 01 FF", false},
    {"btn16", "ReadDelayUnlockingTime", 17, 10, "00 01 FF", false},
    {"btn18", "EnterManagementCardRegistering", 18, 10, "00 01 FF", false},
    {"btn19", "DeleteAllManagementCards", 19, 10, "00 01 FF", true},
    {"btn20", "ReadCardTotals", 20, 10, "00 01 FF", false},
    {"Button2", "EnterRoofAccessMode", 21, 10, "00 01 FF", false},
    {"Button3", "ExitRoofAccessMode", 22, 10, "00 01 FF", false},
};

std::string rowName(const CommandButton& b) {
    return std::string(b.button) + " sends " + b.command;
}

// The link guard has to come before everything else a handler does. Complete fields and a waiting
// "yes" remove the other reasons for a handler to stop, so only the guard can explain that nothing
// was sent.
TEST(CommandButtons, WithTheLinkClosedOnlyAskToOpenIt) {
    for (const CommandButton& b : kCommandButtons) {
        SCOPED_TRACE(rowName(b));
        Form f;
        f.logic.LinkOpen = false;
        f.fill(kCompleteFields);
        f.window.answers = {true};
        const auto before = f.window.fields();

        f.click(b.button);

        EXPECT_EQ(f.window.messages, std::vector<std::string>{"Please Open The Web！"});
        EXPECT_TRUE(f.window.questions.empty());
        EXPECT_TRUE(f.window.errors.empty());
        EXPECT_TRUE(f.window.log.empty());
        EXPECT_TRUE(f.link.sent.empty());
        // This matters for btn2, which must not switch broadcast mode on before it has found the
        // link open.
        EXPECT_EQ(f.link.broadcastSwitches, 0);
        // The buffer must still be as a fresh Form has it; a handler that built its request ahead
        // of the guard would fail here.
        EXPECT_EQ(f.logic.RequestBuffer, RequestImage{});
        EXPECT_EQ(f.window.fields(), before);
    }
}

TEST(CommandButtons, SendTheirHeaderAndAskSureOnlyForCodes3_15_19) {
    for (const CommandButton& b : kCommandButtons) {
        SCOPED_TRACE(rowName(b));
        Form f;
        f.fill(kCompleteFields);
        f.window.answers = {true};

        f.click(b.button);

        // ASSERT here and for the size, because the checks below index sent[0] and read the first
        // eight bytes of its frame.
        ASSERT_EQ(f.link.sent.size(), 1u);
        const auto& frame = f.link.sent[0].frame;
        ASSERT_EQ(frame.size(), b.length);
        // The eight header bytes are AA 55, the length, three address bytes, a direction byte that
        // is 00 in a request and 80 in a reply, and the code. ReadUnlockingTime gives AA 55 0A 00
        // 01 FF 00 0A.
        EXPECT_EQ(hex({frame.begin(), frame.begin() + 8}),
                  hex(bytes("AA 55")) + " " + hex({b.length}) + " " + b.address + " 00 " + hex({b.code}));
        EXPECT_EQ(f.window.questions,
                  b.asksSure ? std::vector<std::string>{"Sure?"} : std::vector<std::string>{});
        // The address FF FF FF does not by itself make a broadcast: SetNetworkSetting carries it
        // too and still goes out as unicast.
        EXPECT_EQ(f.link.sent[0].broadcast, b.code == 1);
        // No outcome was queued on the fake link, so the exchange ends like a time-out: the log
        // stops after the send line and no box appears.
        EXPECT_EQ(f.window.log, kSendOnly);
        EXPECT_TRUE(f.window.messages.empty());
        EXPECT_TRUE(f.window.errors.empty());
    }
}

TEST(CommandButtons, AnsweringNoToSureSendsAndLogsNothing) {
    for (const CommandButton& b : kCommandButtons) {
        if (!b.asksSure) continue;
        SCOPED_TRACE(rowName(b));
        Form f;
        f.fill(kCompleteFields);
        f.window.answers = {false};

        f.click(b.button);

        EXPECT_EQ(f.window.questions, std::vector<std::string>{"Sure?"});
        EXPECT_TRUE(f.link.sent.empty());
        EXPECT_TRUE(f.window.log.empty());
        // The question comes before the request is built, so after a "no" the buffer is still
        // untouched.
        EXPECT_EQ(f.logic.RequestBuffer, RequestImage{});
        EXPECT_TRUE(f.window.messages.empty());
    }
}

// Broadcast mode is on for the one exchange of "Read" on the network page, whatever its outcome.
TEST(CommandButtons, OnlyReadNetworkSettingIsBroadcastAndTheNextCommandIsUnicast) {
    // The three ways an exchange can end. An empty outcome is a time-out, and true as its second
    // member makes the transport fail.
    const std::vector<std::pair<const char*, FakeLink::Outcome>> outcomes{
        {"after a reply",
         {reply(1, "00 01 C0 A8 0E 03 21 9A FF FF FF 00 C0 A8 0E 01 C0 A8 0E 14 21 98 00 11 22 33 44 55", 1,
                "FF FF FF")}},
        {"after a time-out", {}},
        {"after a transport failure", {{}, true}},
    };
    for (const auto& [name, outcome] : outcomes) {
        SCOPED_TRACE(name);
        Form f;
        f.link.outcomes.push_back(outcome);

        f.click("btn2");
        // Checked between the two clicks, so the mode has to be off when the first handler is
        // done, not just by the time the next command sends. The failure row demands this on the
        // error path as well.
        EXPECT_FALSE(f.link.broadcastEnabled());
        f.click("btn11");

        ASSERT_EQ(f.link.sent.size(), 2u);
        EXPECT_TRUE(f.link.sent[0].broadcast);
        EXPECT_EQ(f.link.sent[0].broadcastPort, 8602);
        EXPECT_FALSE(f.link.sent[1].broadcast);
    }
}

// The Remote Port reaches the link once, at Open: a broadcast goes there whatever the field holds
// afterwards (the field is locked while the link is open; here it is changed behind the lock).
TEST(CommandButtons, ABroadcastGoesToTheRemotePortGivenAtOpen) {
    Form f;
    // A fresh Form counts as open. With the flag cleared, the click on Button32 opens the link and
    // hands it port 9000 instead of closing it.
    f.logic.LinkOpen = false;
    f.fill({{"Edit5", "9000"}});
    f.click("Button32");
    ASSERT_TRUE(f.logic.LinkOpen);
    // Open refuses an empty port, so a handler that read this field again could not arrive at
    // 9000.
    f.fill({{"Edit5", ""}});

    f.click("btn2");

    ASSERT_EQ(f.link.sent.size(), 1u);
    EXPECT_TRUE(f.link.sent[0].broadcast);
    EXPECT_EQ(f.link.sent[0].broadcastPort, 9000);
    EXPECT_EQ(f.window.log, kSendOnly);
    EXPECT_TRUE(f.window.messages.empty());
    EXPECT_FALSE(f.link.broadcastEnabled());
}

// The box says only "Communication Error！"; the status line says what failed.
TEST(CommandButtons, AFailedExchangeTellsWhyInTheStatusLine) {
    Form f;
    f.link.outcomes.push_back({{}, true});
    f.click("btn11");
    EXPECT_EQ(f.window.messages, std::vector<std::string>{"Communication Error！"});
    EXPECT_EQ(f.window.status, "Communication failed: sendto failed");
    // A failed exchange leaves the link open, so the next command can be sent without another
    // click on "Open".
    EXPECT_TRUE(f.logic.LinkOpen);
}

// Every worked frame, each produced by its button from the fields a user would fill in.
TEST(WorkedFrames, AreSentByteForByte) {
    struct Row {
        const char* name;
        const char* button;
        FieldValues fields;
        const char* radio;
        // Ends with the checksum: the sum of all bytes before it XOR 55AA, high byte first.
        // ReadUnlockingTime adds up to 0213, which gives 57 B9.
        const char* expected;
    };
    // The rows also fix how field text becomes bytes. System types 6 and 8 travel as 00 and 01.
    // Module address 123 becomes F1 23, one digit to a half byte with F in front. Wall station
    // 1234 becomes 21 23 4F FF FF FF: a leading 2, the digits, then F to the end. Subnet 258 is 01
    // 02 at offsets 3 and 4.
    const std::vector<Row> rows{
        {"ReadUnlockingTime", "btn11", {}, "rb1", "AA 55 0A 00 01 FF 00 0A 57 B9"},
        {"SetUnlockingTime 5 s", "btn10", {{"se3", "5"}}, "rb1", "AA 55 0B 00 01 FF 00 0B 05 57 B0"},
        {"ReadNetworkSetting", "btn2", {}, "rb1", "AA 55 0A FF FF FF 00 01 51 AD"},
        {"ExitRoofAccessMode", "Button3", {}, "rb1", "AA 55 0A 00 01 FF 00 16 57 B5"},
        {"FactoryDefault", "btn15", {}, "rb1", "AA 55 0A 00 01 FF 00 0F 57 B2"},
        {"SetDelayUnlockingTime 120 s", "btn17", {{"se2", "120"}}, "rb1", "AA 55 0B 00 01 FF 00 10 78 57 38"},
        {"ReadSystemType", "btn7", {}, "rb1", "AA 55 0A 00 01 FF 00 06 57 A5"},
        {"SetSystemType 6", "btn6", {{"edt34", "6"}}, "rb1", "AA 55 0B 00 01 FF 00 07 00 57 BB"},
        {"SetSystemType 8", "btn6", {{"edt34", "8"}}, "rb1", "AA 55 0B 00 01 FF 00 07 01 57 B8"},
        {"ReadModuleAddress", "btn9", {}, "rb1", "AA 55 0A 00 01 FF 00 04 57 A7"},
        {"SetModuleAddress 123", "btn8", {{"edt35", "123"}}, "rb1", "AA 55 0C 00 01 FF 00 05 F1 23 56 8E"},
        {"ReadDeviceAddress", "btn4", {}, "rb1", "AA 55 0A 00 01 FF 00 08 57 BB"},
        {"SetDeviceAddress outdoor 12-3-5",
         "btn3",
         {{"edt4", "12"}, {"edt6", "3"}, {"edt27", "5"}},
         "rb1",
         "AA 55 10 00 01 FF 00 09 12 03 99 05 FF FF 51 63"},
        {"SetDeviceAddress wall station 1234",
         "btn3",
         {{"edt28", "1234"}},
         "rb2",
         "AA 55 10 00 01 FF 00 09 21 23 4F FF FF FF 50 02"},
        {"NetworkFactoryDefault to subnet 1",
         "btn5",
         {{"SpinEdit7", "1"}},
         "rb1",
         "AA 55 0A 00 01 FF 00 03 57 A6"},
        {"NetworkFactoryDefault to subnet 258",
         "btn5",
         {{"SpinEdit7", "258"}},
         "rb1",
         "AA 55 0A 01 02 FF 00 03 57 A4"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Form f;
        f.fill(row.fields);
        // The radio button decides which fields SetDeviceAddress encodes: edt4, edt6 and edt27
        // with rb1, edt28 with rb2. The rows for other commands simply pass rb1.
        f.window.check(row.radio);
        // Used by the factory-default rows, which ask "Sure?"; without it they would have no "yes"
        // to go on with.
        f.window.answers = {true};

        f.click(row.button);

        EXPECT_EQ(f.sentFrames(), std::vector<std::string>{row.expected});
    }
}

// The frame alone is capped; the handler's length byte stays in RequestBuffer.
TEST(Framing, CapsARequestAt200Bytes) {
    Form f;
    // No button builds a request longer than 38 bytes, so the test fills the buffer by hand and
    // calls SendDataDeal directly. It leaves bytes 0 and 1 alone, yet the frame must start with AA
    // 55.
    f.logic.RequestBuffer[2] = 250;
    const auto header = bytes("00 01 FF 00 0A");
    std::copy(header.begin(), header.end(), f.logic.RequestBuffer.begin() + 3);
    f.logic.RequestBuffer[197] = 0x01;  // last byte of the capped frame's body
    f.logic.RequestBuffer[198] = 0x02;  // the checksum's place: never sent
    f.logic.RequestBuffer[199] = 0x03;

    f.logic.SendDataDeal();

    std::vector<std::uint8_t> expected = bytes("AA 55 C8 00 01 FF 00 0A");
    // Offsets 8 to 196 are zeros; then come 01 at 197 and the checksum at 198 and 199. The sum is
    // taken with the capped length C8 (200), not with the 250 in the buffer: it is 02D2, and XOR
    // 55AA gives 57 78.
    expected.resize(197, 0x00);
    for (std::uint8_t b : bytes("01 57 78")) expected.push_back(b);
    ASSERT_EQ(f.link.sent.size(), 1u);
    EXPECT_EQ(hex(f.link.sent[0].frame), hex(expected));
    EXPECT_EQ(f.logic.RequestBuffer[2], 250);
}

// RequestBuffer keeps the longer request's bytes at 8 to 35; they must not leak into the short one.
TEST(Framing, AShortRequestAfterALongOneSendsOnlyItsOwnBytes) {
    Form f;
    f.fill(kCompleteFields);
    f.click("btn1");
    f.click("btn11");

    ASSERT_EQ(f.link.sent.size(), 2u);
    // Shows that the long request really went out first; without it the next check would prove
    // nothing about leftovers.
    EXPECT_EQ(f.link.sent[0].frame.size(), 38u);
    EXPECT_EQ(hex(f.link.sent[1].frame), "AA 55 0A 00 01 FF 00 0A 57 B9");
}

// Each row is the datagram that answers "Read" of the unlocking time (se3 at 0, se2 at 0).
TEST(ReceiveDeal, ValidatesLogsAndRoutesAReply) {
    const auto good = bytes("AA 55 0C 00 01 FF 80 0A 01 03 57 33");
    // The added zeros lie beyond the length byte 0C, which puts the checksum at offsets 10 and 11,
    // so they take no part in the sum. The rows of 200 and 201 bytes therefore differ only in
    // datagram size, and that alone decides between decoded and dropped.
    const auto padded = [&](std::size_t size) {
        auto out = good;
        out.resize(size, 0x00);
        return out;
    };
    // 80 bytes, length byte 80, its real sum at 78 and 79.
    auto length80 = bytes("AA 55 50 00 01 FF 80 0A 01 03");
    // The checksum is right for the stated length: the sum is 02DD, giving 57 77. The datagram is
    // dropped all the same, because a length above 78 is taken as 78 and the checksum is then
    // looked for at offsets 76 and 77, where this one has zeros.
    length80.resize(78, 0x00);
    length80.push_back(0x57);
    length80.push_back(0x77);
    // 80 bytes, length byte C8, and at 76 and 77 the sum of the first 76 bytes with 4E (78) at offset 2.
    auto length200 = bytes("AA 55 C8 00 01 FF 80 0A 01 03");
    length200.resize(76, 0x00);
    // With 78 counted in place of 200 the sum is 02DB, giving 57 71. The bytes 12 34 come after
    // the 78 that are checked and must not matter.
    for (std::uint8_t b : bytes("57 71 12 34")) length200.push_back(b);

    const std::string ok = "Read ：X  OK!";
    struct Row {
        const char* name;
        std::vector<std::uint8_t> datagram;
        // Empty when the datagram is dropped: the user then sees the send line and nothing more.
        std::vector<std::string> logAfterSend;
        FieldValues changes;
    };
    // A wrong header, size or checksum drops the datagram unlogged. One that passes is logged by
    // its status byte at offset 8, where 01 is OK. Decoding also needs direction 80 and the
    // request's address, and goes by the reply's own code, so a delay reply sets se2 whatever was
    // asked. In the rows with length 4 and 0, 55 AA is the checksum of an empty sum, and even that
    // must not let them through.
    const std::vector<Row> rows{
        {"good reply logs OK and sets se3", good, {ok}, {{"se3", "3"}}},
        {"status 0 logs Response error and changes nothing",
         bytes("AA 55 0C 00 01 FF 80 0A 00 03 57 32"),
         {"Read ：X  Response error!"},
         {}},
        {"status 4 logs Response error too",
         bytes("AA 55 0C 00 01 FF 80 0A 04 03 57 36"),
         {"Read ：X  Response error!"},
         {}},
        {"high checksum byte altered is dropped", bytes("AA 55 0C 00 01 FF 80 0A 01 03 58 33"), {}, {}},
        {"low checksum byte altered is dropped", bytes("AA 55 0C 00 01 FF 80 0A 01 03 57 34"), {}, {}},
        {"header 55 AA is dropped", bytes("55 AA 0C 00 01 FF 80 0A 01 03 57 33"), {}, {}},
        {"201-byte datagram is dropped", padded(201), {}, {}},
        {"200-byte datagram starting with the good reply is decoded", padded(200), {ok}, {{"se3", "3"}}},
        {"80-byte reply with length 80 is dropped", length80, {}, {}},
        {"length byte above 78 is checked as 78", length200, {ok}, {{"se3", "3"}}},
        {"direction 00 is logged, not decoded", bytes("AA 55 0C 00 01 FF 00 0A 01 03 57 B3"), {ok}, {}},
        {"address 00 02 FF is logged, not decoded", bytes("AA 55 0C 00 02 FF 80 0A 01 03 57 30"), {ok}, {}},
        {"a delay reply to an unlocking-time request sets se2",
         bytes("AA 55 0C 00 01 FF 80 11 01 FA 56 3D"),
         {ok},
         {{"se2", "200"}}},
        {"length byte 4 never passes", bytes("AA 55 04 55 AA"), {}, {}},
        {"length byte 0 never passes", bytes("AA 55 00 55 AA 00 00 00 00 00"), {}, {}},
        {"1-byte datagram is dropped", bytes("AA"), {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Form f;
        f.answer(row.datagram);
        const auto expectedFields = f.fieldsWith(row.changes);

        f.click("btn11");

        // The send line stands in every row, since the request has gone out before the reply is
        // judged.
        auto expectedLog = kSendOnly;
        expectedLog.insert(expectedLog.end(), row.logAfterSend.begin(), row.logAfterSend.end());
        EXPECT_EQ(f.window.log, expectedLog);
        EXPECT_EQ(f.window.fields(), expectedFields);
        EXPECT_TRUE(f.window.messages.empty());
        EXPECT_TRUE(f.window.errors.empty());
    }
}

TEST(SendDataDeal, LogsTheSendLineFirstAndIsBusyOnlyAroundTheExchange) {
    struct Row {
        const char* name;
        FakeLink::Outcome outcome;
        std::vector<std::string> log;
        std::vector<std::string> messages;
    };
    const std::vector<Row> rows{
        {"reply", {bytes("AA 55 0C 00 01 FF 80 0A 01 03 57 33")}, {"Send ：X", "Read ：X  OK!"}, {}},
        {"time-out is silent", {}, {"Send ：X"}, {}},
        {"transport failure", {{}, true}, {"Send ：X"}, {"Communication Error！"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Form f;
        f.link.outcomes.push_back(row.outcome);
        std::vector<std::string> logDuring;
        std::vector<bool> busyDuring;
        // Runs inside the exchange and copies the log and the busy changes as they are at that
        // moment. Looking only after the click could not show that the send line and the busy
        // state came first.
        f.link.duringExchange = [&] {
            logDuring = f.window.log;
            busyDuring = f.window.busyChanges;
        };

        f.click("btn11");

        EXPECT_EQ(logDuring, kSendOnly);
        EXPECT_EQ(busyDuring, std::vector<bool>{true});
        // The closing false is required after a transport failure too; a path that skipped it
        // would leave the window busy.
        EXPECT_EQ(f.window.busyChanges, (std::vector<bool>{true, false}));
        EXPECT_EQ(f.window.log, row.log);
        EXPECT_EQ(f.window.messages, row.messages);
        EXPECT_TRUE(f.window.errors.empty());
        EXPECT_TRUE(f.logic.LinkOpen);
    }
}

// ---- the connection panel's "Open" / "Close" ---------------------------------------------------

const std::vector<std::string> kConnectionFields{"Edit3", "Edit4", "Edit5", "Edit6", "SpinEdit7"};

struct ClosedForm : Form {
    // Clears the flag alone, which is enough for the next click on Button32 to open the link.
    ClosedForm() { logic.LinkOpen = false; }
    // True only if every connection field is in the given state, so a half-locked panel fails
    // whether the test asks for locked or unlocked.
    bool allConnectionFieldsEnabled(bool enabled) const {
        for (const auto& field : kConnectionFields)
            if (window.isEnabled(field) != enabled) return false;
        return true;
    }
};

TEST(Button32Click, OpenBindsTheTypedPortsAndLocksTheConnectionFields) {
    ClosedForm f;
    // Local port 0 is within the accepted range; binding to it lets the system choose a free port.
    f.fill({{"Edit4", "10.1.2.3"}, {"Edit5", "9000"}, {"Edit6", "0"}});

    f.click("Button32");

    EXPECT_TRUE(f.logic.LinkOpen);
    EXPECT_EQ(f.window.caption("Button32"), "Close");
    EXPECT_TRUE(f.allConnectionFieldsEnabled(false));
    EXPECT_TRUE(f.link.active);
    EXPECT_EQ(f.link.host, "10.1.2.3");
    EXPECT_EQ(f.link.remotePort, 9000);
    EXPECT_EQ(f.link.localPort, 0);
    EXPECT_TRUE(f.link.sent.empty());
    EXPECT_TRUE(f.window.messages.empty());
}

TEST(Button32Click, AFailedOpenShowsErrorAndLeavesTheLinkClosed) {
    struct Row {
        const char* name;
        FieldValues fields;
        bool bindFails;
        const char* status;   // the reason under the log
        const char* focused;  // the field the focus goes to
    };
    // 65536 is the first number past the range, and 86O2 holds a capital letter O, not a zero. In
    // the last row the ports are good and the bind itself fails, so no field gets the focus.
    const std::vector<Row> rows{
        {"empty remote port",
         {{"Edit5", ""}},
         false,
         "Open failed: Remote Port '' is no port number from 0 to 65535.",
         "Edit5"},
        {"empty local port",
         {{"Edit6", ""}},
         false,
         "Open failed: Local Port '' is no port number from 0 to 65535.",
         "Edit6"},
        {"remote port not a number",
         {{"Edit5", "86O2"}},
         false,
         "Open failed: Remote Port '86O2' is no port number from 0 to 65535.",
         "Edit5"},
        {"remote port above 65535",
         {{"Edit5", "65536"}},
         false,
         "Open failed: Remote Port '65536' is no port number from 0 to 65535.",
         "Edit5"},
        {"local port above 65535",
         {{"Edit6", "99999"}},
         false,
         "Open failed: Local Port '99999' is no port number from 0 to 65535.",
         "Edit6"},
        {"local port refused by the system", {}, true, "Open failed: bind failed", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ClosedForm f;
        f.fill(row.fields);
        f.link.failOpen = row.bindFails;

        f.click("Button32");

        EXPECT_EQ(f.window.messages, std::vector<std::string>{"Error!"});
        EXPECT_TRUE(f.window.errors.empty());
        EXPECT_EQ(f.window.caption("Button32"), "Open");
        EXPECT_TRUE(f.allConnectionFieldsEnabled(true));
        EXPECT_FALSE(f.logic.LinkOpen);
        EXPECT_FALSE(f.link.active);
        // Holds in every row, also where the port text was refused: a failed open switches the
        // link off whichever step failed. The lower bound lets it be switched off more than once.
        EXPECT_GE(f.link.deactivations, 1);
        EXPECT_EQ(f.window.status, row.status);
        EXPECT_EQ(f.window.focused, row.focused);
    }
}

TEST(Button32Click, OpenSucceedsOnceTheRefusedPortIsFree) {
    ClosedForm f;
    f.link.failOpen = true;
    f.click("Button32");
    // The same form tries again with no field edited, so the failed attempt must leave nothing
    // behind that blocks the second one.
    f.link.failOpen = false;
    f.click("Button32");

    EXPECT_TRUE(f.logic.LinkOpen);
    EXPECT_EQ(f.window.caption("Button32"), "Close");
    EXPECT_EQ(f.link.localPort, 8600);
    // Still the one box from the first click; a successful open shows none.
    EXPECT_EQ(f.window.messages, std::vector<std::string>{"Error!"});
}

TEST(Button32Click, CloseUnlocksTheFieldsAndCommandsAreGuardedAgain) {
    ClosedForm f;
    f.click("Button32");
    // The button toggles: the first click opened the link, this one closes it.
    f.click("Button32");

    EXPECT_FALSE(f.logic.LinkOpen);
    EXPECT_EQ(f.window.caption("Button32"), "Open");
    EXPECT_TRUE(f.allConnectionFieldsEnabled(true));
    EXPECT_FALSE(f.link.active);
    EXPECT_TRUE(f.window.messages.empty());

    // A command clicked after closing meets the same guard as on a link that was never opened.
    f.click("btn11");
    EXPECT_EQ(f.window.messages, std::vector<std::string>{"Please Open The Web！"});
    EXPECT_TRUE(f.link.sent.empty());
}

TEST(FormClose, ClosesTheSocketAndTouchesNothingElse) {
    ClosedForm f;
    f.click("Button32");
    f.logic.FormClose();

    EXPECT_FALSE(f.link.active);
    // A click on "Close" would reset LinkOpen, the caption and the locked fields; FormClose leaves
    // all three and only makes the link inactive.
    EXPECT_TRUE(f.logic.LinkOpen);
    EXPECT_EQ(f.window.caption("Button32"), "Close");
    EXPECT_TRUE(f.allConnectionFieldsEnabled(false));
}

TEST(Button1Click, ClearsTheLogWithTheLinkOpenOrClosed) {
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "open" : "closed");
        Form f;
        // Must run while the link is open. With the flag already false, btn11 would show the
        // guard's box and write no log line, and there would be nothing to clear.
        f.click("btn11");
        f.logic.LinkOpen = open;

        f.click("Button1");

        EXPECT_TRUE(f.window.log.empty());
        EXPECT_TRUE(f.window.messages.empty());
    }
}

// The same worked replies as the real window's test: the fake window must fill the same fields.
TEST(ReceiveDeal, WorkedRepliesFillTheirFields) {
    for (const WorkedReply& row : workedReplies()) {
        SCOPED_TRACE(row.name);
        Form f;
        // Placeholder text keeps a field that already held the right value from passing without
        // the decoder having written it.
        for (const auto& [field, text] : row.fields) f.window.setText(field, "untouched");
        // Likewise for the radio buttons: with none checked, the one found checked later must have
        // been set by the reply.
        if (row.radio) f.window.uncheckAll();
        f.answer(bytes(row.frame));
        const auto expected = f.fieldsWith(row.fields);  // and nothing else changes

        f.click(row.button);

        // The queued reply must have been used up; if it is still there, the click never reached
        // the link and the other checks mean little.
        EXPECT_TRUE(f.link.outcomes.empty()) << "no exchange ran";
        EXPECT_EQ(f.window.fields(), expected);
        if (row.radio) {
            EXPECT_EQ(f.window.checkedRadio(), row.radio);
        }
        EXPECT_EQ(f.window.log, (std::vector<std::string>{"Send ：X", "Read ：X  OK!"}));
    }
}

// Routing and decoding agree: a reply is routed exactly when its command has a reply size, and
// then a decoder takes it.
TEST(ReceiveDeal, EveryRoutedCommandHasADecoderAndNoOtherDoes) {
    for (const CommandInfo& info : kCommands) {
        SCOPED_TRACE(std::string(info.name));
        // Compares both ways: a command with a reply size but no decoder fails, and so does a
        // decoder for a command whose reply size is 0.
        EXPECT_EQ(hasReplyDecoder(info.code), info.replyPayload > 0);
    }
}

}  // namespace
}  // namespace accesscfg::testing
