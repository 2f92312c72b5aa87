/*
 * Drives the form's spin fields by key, mouse, clipboard and program calls, and checks the text
 * shown, the number read and the bytes sent. Typed text may lie outside the range until the focus
 * leaves the field; only then is it pulled to the nearer bound. The order of steps therefore
 * matters: typeInto() focuses the field and replaces its text, another control takes the focus,
 * and the text or the frame is read after that. The sending tests read their frames from the fake
 * `link` and the messages from `boxes`.
 */
#include "spin_field.h"

#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "form_fixture.h"
#include "page_fields.h"

namespace accesscfg::testing {
namespace {

class SpinFields : public FormTest {
  protected:
    // Leaving a field is a focus event, and Qt gives the keyboard focus to widgets of the active
    // window, so the form is shown before a test body runs.
    void SetUp() override { showActive(); }

    // Selects the field's text and types over it, as the operator would.
    SpinField* typeInto(const char* name, const char* typed) {
        auto* spin = find<SpinField>(name);
        spin->setFocus(Qt::MouseFocusReason);
        // With the whole text selected the first key replaces it, so a typed "\b" empties the
        // field instead of removing one character.
        spin->selectAll();
        QTest::keyClicks(spin, QString::fromLatin1(typed));
        return spin;
    }
};

// The shown text and the number are separate columns because they can differ: "+42" stays as typed
// and reads as 42, while "-" stays and reads as 0. The length limit acts before the range does:
// "99999999999" in se2 is cut to "999" while typing and becomes 200 on leaving.
struct LeaveRow {
    const char* name;
    const char* field;
    const char* typed;
    const char* shownAfterLeaving;
    std::int64_t value;
};

// The neighbour that takes the focus is a control of the same page, so no page switch is involved.
const LeaveRow kLeaveRows[] = {
    {"250 in se2 becomes 200", "se2", "250", "200", 200},
    {"a number above 65535 in SpinEdit7 becomes 65535", "SpinEdit7", "70000", "65535", 65535},
    {"a minus alone in SpinEdit7 stays and reads as 0", "SpinEdit7", "-", "-", 0},
    {"-5 in se1 becomes 0", "se1", "-5", "0", 0},
    {"a number in range is left as typed", "se1", "+42", "+42", 42},
    {"an emptied se3 stays empty and reads as 0", "se3", "\b", "", 0},
    {"a second digit in se3 is refused by the length", "se3", "73", "7", 7},
    {"letters are dropped while typing", "se1", "1a2b", "12", 12},
    {"eleven digits in SpinEdit7 become 65535", "SpinEdit7", "99999999999", "65535", 65535},
    {"eleven digits in se1 become 65535", "se1", "99999999999", "65535", 65535},
    {"eleven digits with a minus in se1 become 0", "se1", "-99999999999", "0", 0},
    {"eleven digits typed into se2 stop at three and become 200", "se2", "99999999999", "200", 200},
    {"eleven digits typed into se3 stop at one", "se3", "99999999999", "9", 9},
};

TEST_F(SpinFields, LeavingTheFieldPullsANumberIntoItsRange) {
    for (const LeaveRow& row : kLeaveRows) {
        SCOPED_TRACE(row.name);
        SpinField* spin = typeInto(row.field, row.typed);
        // Whichever push button is found first under the same parent will do, since it only has to
        // take the focus.
        QWidget* next = qobject_cast<QWidget*>(spin->parent())->findChild<QPushButton*>();
        ASSERT_NE(next, nullptr);
        focusThenLeave(spin, next);
        EXPECT_EQ(spin->text().toStdString(), row.shownAfterLeaving);
        EXPECT_EQ(form->spinValue(row.field), row.value);
    }
}

struct StepRow {
    const char* name;
    const char* field;
    const char* start;
    Qt::Key key;
    const char* after;
};

// In the last row "-" counts as the minimum 0, so one step up gives 1.
const StepRow kStepRows[] = {
    {"Up steps by one", "se1", "41", Qt::Key_Up, "42"},
    {"Down steps by one", "se2", "41", Qt::Key_Down, "40"},
    {"Up stops at the maximum", "se3", "9", Qt::Key_Up, "9"},
    {"Down stops at the minimum", "SpinEdit7", "0", Qt::Key_Down, "0"},
    {"Up from a text that is no number starts at the minimum", "se2", "-", Qt::Key_Up, "1"},
};

TEST_F(SpinFields, UpAndDownStepWithinTheRange) {
    for (const StepRow& row : kStepRows) {
        SCOPED_TRACE(row.name);
        auto* spin = find<SpinField>(row.field);
        // setText() puts the start text in without key events, so a text such as "-" arrives whole
        // and the step is the only key tested.
        spin->setText(QString::fromLatin1(row.start));
        QTest::keyClick(spin, row.key);
        EXPECT_EQ(spin->text().toStdString(), row.after);
    }
}

TEST_F(SpinFields, ArrowButtonsStepWithinTheRange) {
    auto* spin = find<SpinField>("se3");
    // Both points lie 4 pixels inside the right edge, one near the top and one near the bottom. In
    // a field 60 wide and 22 high they would be (56, 4) and (56, 18).
    const QPoint upArrow(spin->width() - 4, 4);
    const QPoint downArrow(spin->width() - 4, spin->height() - 4);
    spin->setValue(8);
    QTest::mouseClick(spin, Qt::LeftButton, {}, upArrow);
    EXPECT_EQ(spin->text(), QStringLiteral("9"));
    QTest::mouseClick(spin, Qt::LeftButton, {}, upArrow);
    EXPECT_EQ(spin->text(), QStringLiteral("9"));
    // The step down from 9 has to give 8. A field that had counted on to 10 behind its text would
    // still show 9 here.
    QTest::mouseClick(spin, Qt::LeftButton, {}, downArrow);
    EXPECT_EQ(spin->text(), QStringLiteral("8"));
}

TEST_F(SpinFields, SettingAValuePullsItIntoTheRange) {
    // No focus change is needed on this path: the value is pulled in while it is written, 250 to
    // 200 and -1 to 0.
    form->setSpinValue("se2", 250);
    EXPECT_EQ(find<SpinField>("se2")->text(), QStringLiteral("200"));
    form->setSpinValue("se3", -1);
    EXPECT_EQ(find<SpinField>("se3")->text(), QStringLiteral("0"));
    form->setSpinValue("SpinEdit7", 4660);
    EXPECT_EQ(form->spinValue("SpinEdit7"), 4660);
}

TEST_F(SpinFields, PastedTextIsNotFiltered) {
    QApplication::clipboard()->setText(QStringLiteral("x7"));
    auto* spin = find<SpinField>("se1");
    spin->selectAll();
    QTest::keyClick(spin, Qt::Key_V, Qt::ControlModifier);
    // The focus is still in the field, so the pasted text stands as it came; it is no number and
    // reads as 0.
    EXPECT_EQ(spin->text(), QStringLiteral("x7"));
    EXPECT_EQ(form->spinValue("se1"), 0);
}

// An 11-digit number once read as "no number": NetworkFactoryDefault went out with subnet 00 00
// and SetNetworkSetting carried 00 00. Now both carry the field's bound.
TEST_F(SpinFields, ALongNumberGoesOutAsTheFieldsBound) {
    // Typing into se1 takes the focus from SpinEdit7, which pulls that field to 65535. se1 itself
    // is pulled in when a button is clicked.
    typeInto("SpinEdit7", "99999999999");
    typeInto("se1", "99999999999");
    for (const NetworkPageField& field : networkPage())
        if (field.offset != 0) form->setText(field.name, field.hex ? "0A" : "1");  // all but se1
    QTest::mouseClick(find<QPushButton>("Button32"), Qt::LeftButton);  // fake link: nothing leaves
    // The answer is queued before btn5 is clicked, because the confirmation is asked during the
    // click.
    boxes->answers = {true};
    QTest::mouseClick(find<QPushButton>("btn5"), Qt::LeftButton);
    QTest::mouseClick(find<QPushButton>("btn1"), Qt::LeftButton);
    // The frames lie in click order, btn5's first and btn1's second. 65535 is 0xFFFF, so both
    // subnet bytes must be 0xFF in each.
    ASSERT_EQ(link.sent.size(), 2u);
    const std::vector<std::uint8_t>& factoryDefault = link.sent[0].frame;
    ASSERT_EQ(factoryDefault.size(), 10u);
    EXPECT_EQ(factoryDefault[3], 0xFF);  // subnet high
    EXPECT_EQ(factoryDefault[4], 0xFF);  // subnet low
    EXPECT_EQ(factoryDefault[7], 3);     // NetworkFactoryDefault
    const std::vector<std::uint8_t>& setNetwork = link.sent[1].frame;
    ASSERT_GE(setNetwork.size(), 10u);
    EXPECT_EQ(setNetwork[7], 2);  // SetNetworkSetting
    EXPECT_EQ(setNetwork[8], 0xFF);
    EXPECT_EQ(setNetwork[9], 0xFF);
}

}  // namespace
}  // namespace accesscfg::testing

namespace accesscfg::testing {
namespace {

// The operator types a value beyond the range and clicks "Set": the click moves the focus to the
// button, the field pulls the value in first, and the request carries the bound without the range
// message. An emptied field sends its minimum.
TEST_F(SpinFields, ClickingSetAfterTypingSendsTheValueTheFieldShows) {
    struct Row {
        const char* name;
        const char* field;
        const char* button;
        const char* typed;
        std::uint8_t sent;
    };
    const Row rows[] = {
        {"250 typed into se2 is sent as 200", "se2", "btn17", "250", 200},
        {"an emptied se3 is sent as 0", "se3", "btn10", "\b", 0},
    };
    showActive();
    // Widgets on a hidden tab cannot take the focus, so the page of these fields and buttons is
    // made current before typing.
    find<QTabWidget>("pgc1")->setCurrentWidget(find("ts3"));
    QTest::mouseClick(find<QPushButton>("Button32"), Qt::LeftButton);  // fake link: nothing leaves
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both records are emptied for each row, so the single frame and the absence of boxes
        // belong to this row alone.
        link.sent.clear();
        boxes->shown.clear();
        typeInto(row.field, row.typed);
        QTest::mouseClick(find<QPushButton>(row.button), Qt::LeftButton);
        ASSERT_EQ(link.sent.size(), 1u);
        ASSERT_EQ(link.sent[0].frame.size(), 11u);
        EXPECT_EQ(link.sent[0].frame[8], row.sent);
        // The streamed part is evaluated only when the check fails, so front() is never called on
        // an empty list.
        EXPECT_TRUE(boxes->shown.empty()) << boxes->shown.front().text.toStdString();
    }
}

}  // namespace
}  // namespace accesscfg::testing
