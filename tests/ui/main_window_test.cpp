/*
 * Drives the form as an operator would, with clicks and keys, and checks what comes back: message
 * boxes, log text, status line, enabled fields and focus. In most tests a fake link records opens
 * and sent frames while recording boxes collect messages and give preset answers, so nothing
 * blocks and no frame leaves the program. Button32 switches the link between open and closed, and
 * tests of commands that must get past the closed-link guard click it first. One test uses a real
 * UDP link to meet a port that is already taken.
 */
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <memory>

#include "accesscfg_version.h"
#include "form_fixture.h"
#include "spin_field.h"
#include "test_peer.h"
#include "udp_link.h"

namespace accesscfg::testing {
namespace {

// Decoded once as UTF-8 for comparison with the recorded box titles.
const QString kTitleText = QString::fromUtf8(kTitle);

using MainWindow = FormTest;

TEST_F(MainWindow, StartsFromTheLayoutValues) {
    EXPECT_EQ(find<QPushButton>("Button32")->text(), QStringLiteral("Open"));
    EXPECT_EQ(find<QLineEdit>("Edit3")->text(), QString::fromLatin1(kInjectedAddress));
    EXPECT_EQ(find<QLineEdit>("Edit4")->text(), QStringLiteral("192.168.14.3"));
    EXPECT_EQ(find<QLineEdit>("Edit5")->text(), QStringLiteral("8602"));
    EXPECT_EQ(find<QLineEdit>("Edit6")->text(), QStringLiteral("8600"));
    EXPECT_EQ(form->spinValue("SpinEdit7"), 1);
    EXPECT_EQ(form->spinValue("se1"), 1);
    EXPECT_EQ(form->spinValue("se2"), 0);
    EXPECT_EQ(form->spinValue("se3"), 0);
    EXPECT_EQ(find<QTabWidget>("pgc1")->currentWidget()->objectName(), QStringLiteral("ts1"));
    EXPECT_TRUE(find<QPlainTextEdit>("Memo1")->toPlainText().isEmpty());
    EXPECT_TRUE(find<QRadioButton>("rb1")->isChecked());
    EXPECT_FALSE(find<QRadioButton>("rb2")->isChecked());
    EXPECT_FALSE(find<QRadioButton>("rb3")->isChecked());
    // Building the form must have no side effects: no box shown and no attempt to open the link.
    EXPECT_TRUE(boxes->shown.empty());
    EXPECT_EQ(link.opens, 0);
}

TEST_F(MainWindow, RadioButtonsAreOneExclusiveGroup) {
    // The group is tried both ways, by a mouse click and by the form's own check(), since each
    // must uncheck the other buttons.
    QTest::mouseClick(find<QRadioButton>("rb3"), Qt::LeftButton);
    EXPECT_TRUE(form->isChecked("rb3"));
    EXPECT_FALSE(form->isChecked("rb1"));
    form->check("rb2");
    EXPECT_TRUE(find<QRadioButton>("rb2")->isChecked());
    EXPECT_FALSE(find<QRadioButton>("rb3")->isChecked());
}

// The fake link stands in for the socket: Open binds nothing and sends nothing.
TEST_F(MainWindow, OpenLocksTheConnectionFieldsAndCloseUnlocksThem) {
    // The fields that are locked while the link is open. Other controls, such as btn2 and edt1
    // below, must stay usable.
    const char* const connectionFields[] = {"Edit3", "Edit4", "Edit5", "Edit6", "SpinEdit7"};
    auto* button = find<QPushButton>("Button32");

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(link.opens, 1);
    // Shows which field feeds which value: Edit4 the host, Edit5 the remote port and Edit6 the
    // local port. The two ports differ, 8602 and 8600, so swapping them would be noticed.
    EXPECT_EQ(link.host, "192.168.14.3");
    EXPECT_EQ(link.remotePort, 8602);
    EXPECT_EQ(link.localPort, 8600);
    EXPECT_EQ(button->text(), QStringLiteral("Close"));
    for (const char* field : connectionFields) EXPECT_FALSE(find(field)->isEnabled()) << field;
    EXPECT_TRUE(find("btn2")->isEnabled());
    EXPECT_TRUE(find("edt1")->isEnabled());

    // The same button closes the link again, and its caption tells which action the next click
    // performs.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(link.active);
    EXPECT_EQ(button->text(), QStringLiteral("Open"));
    for (const char* field : connectionFields) EXPECT_TRUE(find(field)->isEnabled()) << field;
    EXPECT_TRUE(link.sent.empty());
}

TEST_F(MainWindow, FailedOpenShowsErrorInThePlainBox) {
    // Has to be set before the click, because the open is attempted while the click is being
    // handled.
    link.failOpen = true;
    QTest::mouseClick(find<QPushButton>("Button32"), Qt::LeftButton);
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].kind, ShownBox::Message);
    EXPECT_EQ(boxes->shown[0].title, kTitleText);
    EXPECT_EQ(boxes->shown[0].text, QStringLiteral("Error!"));
    // A failed open must leave the form as it was, with the button still offering Open and the
    // address still editable.
    EXPECT_EQ(find<QPushButton>("Button32")->text(), QStringLiteral("Open"));
    EXPECT_TRUE(find("Edit4")->isEnabled());
}

// The box says only "Error!"; the status line says why, and the focus goes to the field at fault.
TEST_F(MainWindow, FailedOpenTellsWhyInTheStatusLineAndFocusesTheField) {
    struct Row {
        // name labels the trace; field is the control that receives text and must hold the focus
        // afterwards.
        const char* name;
        const char* field;
        const char* text;
        const char* status;
    };
    const Row rows[] = {
        {"an empty Remote Port", "Edit5", "",
         "Open failed: Remote Port '' is no port number from 0 to 65535."},
        {"a Remote Port above 65535", "Edit5", "70000",
         "Open failed: Remote Port '70000' is no port number from 0 to 65535."},
        {"an empty Local Port", "Edit6", "", "Open failed: Local Port '' is no port number from 0 to 65535."},
    };
    // A widget has keyboard focus only in an active window, so the focus check below depends on
    // this call.
    showActive();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both ports are made valid before one is spoiled, so each row has a single fault and the
        // previous row's bad value does not carry over.
        form->setText("Edit5", "8602");
        form->setText("Edit6", "8600");
        form->setText(row.field, row.text);
        // Emptied for each row, as the assertion below expects exactly one box from this click.
        boxes->shown.clear();
        QTest::mouseClick(find<QPushButton>("Button32"), Qt::LeftButton);
        ASSERT_EQ(boxes->shown.size(), 1u);
        EXPECT_EQ(boxes->shown[0].text, QStringLiteral("Error!"));
        EXPECT_EQ(find<QLabel>("StatusLine")->text().toStdString(), row.status);
        // Focus may change with a later event, so the test waits up to two seconds for it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return find(row.field)->hasFocus(); }, 2000));
        // The port text is rejected before the link is asked to open, so the count stays 0 through
        // all rows and reaches 1 with the good values below.
        EXPECT_EQ(link.opens, 0);
    }
    form->setText("Edit5", "8602");
    form->setText("Edit6", "8600");
    QTest::mouseClick(find<QPushButton>("Button32"), Qt::LeftButton);
    EXPECT_EQ(link.opens, 1);
    EXPECT_TRUE(find<QLabel>("StatusLine")->text().isEmpty()) << "a good Open clears the reason";
}

// A port that another program holds, for real: only a bind, nothing is sent.
TEST(MainWindowOpen, ATakenLocalPortIsNamedInTheStatusLine) {
    // Declared first and so destroyed last, which keeps the port taken for the whole test. The
    // form is destroyed before the link it was given, and the link before the UDP object.
    LoopbackSocket holder("127.0.0.1");
    UdpLink udp;
    LinkPortFor<UdpLink> link(udp);
    TForm1 form(link, kInjectedAddress, std::make_unique<RecordingBoxes>());
    // The port number comes from the holder and is typed into Edit6, so the test does not depend
    // on a fixed port being free.
    const std::string port = std::to_string(holder.port());
    form.setText("Edit6", port);
    QTest::mouseClick(form.findChild<QPushButton*>("Button32"), Qt::LeftButton);
    EXPECT_EQ(form.caption("Button32"), "Open");
    EXPECT_EQ(form.findChild<QLabel*>("StatusLine")->text().toStdString(),
              "Open failed: local port " + port + " is taken by another program.");
    EXPECT_FALSE(udp.active());
}

TEST_F(MainWindow, ClearEmptiesTheLogWithTheLinkClosedAndOpen) {
    auto* memo = find<QPlainTextEdit>("Memo1");
    // The closed state has to come first, because the second pass opens the link and leaves it
    // open.
    for (bool open : {false, true}) {
        SCOPED_TRACE(open ? "link open" : "link closed");
        if (open) QTest::mouseClick(find<QPushButton>("Button32"), Qt::LeftButton);
        form->appendLog("Send ：X");
        form->appendLog("Read ：X  OK!");
        // Checked before clearing, so the final emptiness cannot come from lines that were not
        // added. Each appendLog() call becomes a line of its own.
        EXPECT_EQ(memo->toPlainText(), QStringLiteral("Send ：X\nRead ：X  OK!"));
        QTest::mouseClick(find<QPushButton>("Button1"), Qt::LeftButton);
        EXPECT_TRUE(memo->toPlainText().isEmpty());
    }
}

// All 22 command buttons are bound, and with the link closed each only shows the guard's message.
TEST_F(MainWindow, CommandButtonsBeforeOpenShowOnlyTheGuardMessage) {
    // The buttons are spread over three pages; a new command button has to be added here by hand
    // to be covered.
    const char* const commandButtons[] = {"btn1",  "btn2",  "btn3",    "btn4",   "btn5",  "btn6",
                                          "btn7",  "btn8",  "btn9",    "btn10",  "btn11", "btn12",
                                          "btn13", "btn14", "btn15",   "btn16",  "btn17", "btn18",
                                          "btn19", "btn20", "Button2", "Button3"};
    auto* pages = find<QTabWidget>("pgc1");
    for (const char* name : commandButtons) {
        SCOPED_TRACE(name);
        // Without this the count of boxes would grow with each button and the assertion below
        // would fail at the second one.
        boxes->shown.clear();
        auto* button = find<QPushButton>(name);
        // A button is pressed where the operator sees it: on its own page.
        for (int i = 0; i < pages->count(); ++i)
            if (pages->widget(i)->isAncestorOf(button)) pages->setCurrentIndex(i);
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_EQ(boxes->shown.size(), 1u);
        EXPECT_EQ(boxes->shown[0].kind, ShownBox::Message);
        EXPECT_EQ(boxes->shown[0].title, kTitleText);
        EXPECT_EQ(boxes->shown[0].text, QStringLiteral("Please Open The Web！"));
    }
    // Checked once after the loop, which covers all buttons: a single frame or log line from one
    // of them would still be there.
    EXPECT_TRUE(link.sent.empty());
    EXPECT_TRUE(find<QPlainTextEdit>("Memo1")->toPlainText().isEmpty());
}

TEST_F(MainWindow, ConversionFailureGoesToTheErrorBox) {
    // The link must be open here, or btn1 would stop at the guard's message and not reach the
    // conversion.
    QTest::mouseClick(find<QPushButton>("Button32"), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>("btn1"), Qt::LeftButton);  // "Set" with every octet empty
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].kind, ShownBox::Error);
    EXPECT_EQ(boxes->shown[0].title, kTitleText);
    // The quotes enclose the offending text, which is empty here because the octet fields start
    // empty.
    EXPECT_EQ(boxes->shown[0].text, QStringLiteral("'' is not a valid integer value."));
    // The conversion fails before anything is sent or logged, so a half-filled form leaves no
    // trace.
    EXPECT_TRUE(link.sent.empty());
    EXPECT_TRUE(find<QPlainTextEdit>("Memo1")->toPlainText().isEmpty());
}

TEST_F(MainWindow, SureGoesToTheConfirmBoxAndNoSendsNothing) {
    QTest::mouseClick(find<QPushButton>("Button32"), Qt::LeftButton);
    // Page index 2 is "Other Data", which holds btn15; it is brought forward before the click.
    find<QTabWidget>("pgc1")->setCurrentIndex(2);
    // The answer is set before the click, since the form asks for it while handling the click.
    // False stands for No.
    boxes->answers = {false};
    QTest::mouseClick(find<QPushButton>("btn15"), Qt::LeftButton);
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].kind, ShownBox::Confirm);
    EXPECT_EQ(boxes->shown[0].title, QStringLiteral("Confirm"));
    EXPECT_EQ(boxes->shown[0].text, QStringLiteral("Sure?"));
    EXPECT_TRUE(link.sent.empty());
}

// A link that notes the cursor the operator sees while it waits for a reply.
class CursorWatchingLink : public FakeLink {
  public:
    // Looks at the cursor first and then passes the frame on, so the fake still records it and
    // produces its usual reply.
    std::vector<std::uint8_t> exchangeFrame(std::span<const std::uint8_t> frame) override {
        // Qt returns null when no override cursor is set; that case counts as the normal arrow.
        const QCursor* cursor = QApplication::overrideCursor();
        shapeDuringExchange = cursor ? cursor->shape() : Qt::ArrowCursor;
        return FakeLink::exchangeFrame(frame);
    }
    // Starts as the arrow, so the test cannot pass unless the exchange ran and saw the wait
    // cursor.
    Qt::CursorShape shapeDuringExchange = Qt::ArrowCursor;
};

TEST(MainWindowBusy, WaitCursorShowsDuringTheExchangeOnly) {
    CursorWatchingLink link;
    TForm1 form(link, kInjectedAddress, std::make_unique<RecordingBoxes>());
    QTest::mouseClick(form.findChild<QPushButton*>("Button32"), Qt::LeftButton);
    QTest::mouseClick(form.findChild<QPushButton*>("btn11"), Qt::LeftButton);  // a read; the fake times out
    // Proves that the exchange took place; otherwise the cursor checks below would say nothing
    // about it.
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.shapeDuringExchange, Qt::WaitCursor);
    // The override must be removed after a timeout too. Qt keeps these cursors on a stack, so null
    // means that each one set has been taken off.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // With no reply the log keeps the Send line and gets no Read line.
    EXPECT_EQ(form.findChild<QPlainTextEdit*>("Memo1")->toPlainText(), QStringLiteral("Send ：X"));
}

// Tab inside the log typed a tab character, so Tab never reached "Clear"; only Shift+Tab left it.
TEST_F(MainWindow, TabMovesThroughTheLogLikeThroughAnyField) {
    struct Row {
        // name labels the trace; from gets the focus, key is pressed there, and to must have the
        // focus afterwards.
        const char* name;
        const char* from;
        Qt::Key key;
        const char* to;
    };
    const Row rows[] = {
        {"Tab in the log moves on to Clear", "Memo1", Qt::Key_Tab, "Button1"},
        {"Shift+Tab from Clear moves back into the log", "Button1", Qt::Key_Backtab, "Memo1"},
        {"Shift+Tab from the log moves back to the pages", "Memo1", Qt::Key_Backtab, "btn2"},
        {"Tab from Clear moves on to the frame view's button", "Button1", Qt::Key_Tab, "FramesButton"},
        {"Tab from the frame view's button starts again at Open", "FramesButton", Qt::Key_Tab, "Button32"},
    };
    showActive();
    // Gives the log some text, so that the last check can tell an inserted tab character from an
    // unchanged log.
    form->appendLog("Send ：X");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget* from = find(row.from);
        // Each row sets its own starting point, so one failed move does not spoil the rows after
        // it.
        from->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return from->hasFocus(); }, 2000));
        // Shift is sent along with Key_Backtab, as on a real keyboard, where Shift+Tab yields this
        // key.
        QTest::keyClick(from, row.key, row.key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return find(row.to)->hasFocus(); }, 2000))
            << "focus is on " << QApplication::focusWidget()->objectName().toStdString();
    }
    EXPECT_EQ(find<QPlainTextEdit>("Memo1")->toPlainText(), QStringLiteral("Send ：X"))
        << "no tab typed into it";
}

TEST_F(MainWindow, EnterOrReturnOnAFocusedButtonPressesIt) {
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        const std::unique_ptr<char[]> keyName(QTest::toString(key));  // QTest hands over a new[] copy
        SCOPED_TRACE(keyName.get());
        boxes->shown.clear();
        // Filled again for each key, so an empty log afterwards proves that this key pressed the
        // button.
        form->appendLog("Send ：X");
        QTest::keyClick(find("Button1"), key);
        EXPECT_TRUE(find<QPlainTextEdit>("Memo1")->toPlainText().isEmpty()) << "Clear was not pressed";
        // The link is closed in this test, so pressing Read shows the guard's box, which serves as
        // visible proof that the key worked.
        QTest::keyClick(find("btn2"), key);
        ASSERT_EQ(boxes->shown.size(), 1u) << "Read was not pressed";
        EXPECT_EQ(boxes->shown[0].text, QStringLiteral("Please Open The Web！"));
    }
}

TEST_F(MainWindow, ClosingTheWindowClosesTheLink) {
    QTest::mouseClick(find<QPushButton>("Button32"), Qt::LeftButton);
    // Without this the last check would also pass if the link had never been opened.
    ASSERT_TRUE(link.active);
    form->show();
    form->close();
    EXPECT_FALSE(link.active);
}

}  // namespace
}  // namespace accesscfg::testing
