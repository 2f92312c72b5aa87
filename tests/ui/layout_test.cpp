#include "layout.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <climits>
#include <optional>

#include "accesscfg_version.h"
#include "form_fixture.h"
#include "spin_field.h"
#include "typing_filter.h"

namespace accesscfg::testing {
namespace {

using Layout = FormTest;

// ---- the window frame and its bands ----------------------------------------------------------------

TEST_F(Layout, FrameHasTheTitleACloseButtonAndNoSizeButtons) {
    EXPECT_EQ(form->objectName(), QStringLiteral("Form1"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Access Control Configuration Tool-V04"));
    const Qt::WindowFlags flags = form->windowFlags();
    // Each hint is tested as a single bit, so other flags may be set on the window without failing
    // the test.
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(form->font().pointSize(), 8);
}

// The window was only given a minimum size: it could be maximised (60 % of it empty), and at its
// start size of 715 px the page control (721 px) and the log band (737 px) lost their right edges.
TEST_F(Layout, WindowHasOneFixedSizeThatShowsEveryBandWhole) {
    // Equal minimum and maximum sizes are what make a Qt window fixed; the explicit 737 x 717
    // below then pins which size that is.
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_EQ(form->size(), form->minimumSize());
    EXPECT_EQ(form->size(), QSize(737, 717));
    for (const char* band : {"GroupBox4", "pgc1", "grp2", "StatusLine", "FramesButton"}) {
        SCOPED_TRACE(band);
        // Both rectangles are in the form's own coordinates. For grp2 the lower edge is 480 + 209
        // = 689, which fits in the height of 717, and its width of 737 fills the form exactly.
        EXPECT_TRUE(form->rect().contains(find(band)->geometry()));
    }
    EXPECT_EQ(find("GroupBox4")->width(), form->width()) << "the top band spans the window";

    // Both ways of growing the window are tried on a visible window. The pending events are
    // handled before the size is read, so a delayed resize would show up in the check.
    form->showMaximized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), 2000));
    form->resize(1000, 900);
    QApplication::processEvents();
    EXPECT_EQ(form->size(), QSize(737, 717)) << "neither maximising nor resizing changes it";
    // The page control must keep its place as well, which proves that the attempts above did not
    // trigger a new arrangement of the bands.
    EXPECT_EQ(find("pgc1")->geometry(), QRect(0, 88, 721, 393));
}

TEST_F(Layout, BandsStandTopToBottomWithTheirCaptions) {
    auto* panel = find<QGroupBox>("GroupBox4");
    auto* pages = find<QTabWidget>("pgc1");
    auto* log = find<QGroupBox>("grp2");
    EXPECT_EQ(panel->title(), QStringLiteral("Communication Setting"));
    EXPECT_EQ(log->title(), QStringLiteral("Communication Data"));
    EXPECT_EQ(panel->geometry(), QRect(0, 0, form->width(), 89)) << "the top band spans the window";
    // Neighbouring bands share one pixel row: the panel ends at 0 + 89 = 89 while the pages start
    // at 88, and the pages end at 88 + 393 = 481 while the log starts at 480. A strict no-overlap
    // check between bands would therefore fail.
    EXPECT_EQ(pages->geometry(), QRect(0, 88, 721, 393));
    EXPECT_EQ(log->geometry(), QRect(0, 480, 737, 209));
    EXPECT_EQ(find("Memo1")->geometry(), QRect(16, 24, 609, 169));
    EXPECT_EQ(find<QPlainTextEdit>("Memo1")->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(find<QPushButton>("Button1")->geometry(), QRect(640, 88, 65, 25));

    // An assertion, not an expectation: with fewer pages, widget(i) would return null in the loop
    // below and the test would crash.
    ASSERT_EQ(pages->count(), 3);
    const char* const pageNames[] = {"ts1", "ts2", "ts3"};
    const char* const pageCaptions[] = {"Network Setting", "Module Type And Address", "Other Data"};
    // Name and caption are checked at the same index, so swapping two pages fails even if each
    // page keeps its own caption.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pages->widget(i)->objectName(), QString::fromLatin1(pageNames[i]));
        EXPECT_EQ(pages->tabText(i), QString::fromLatin1(pageCaptions[i]));
    }
}

// ---- every field's limits, filter and start value ----------------------------------------------------

struct FieldRow {
    const char* name;
    int maxLength;  // 0: none
    // Name of the key filter as keyFilterName() returns it, or "none" for a field without a
    // TypingFilter child.
    const char* filter;
    const char* start;
};

// Shared by the two tests below. The fields of one dotted address have separate rows, because each
// one carries its own limit and filter.
const FieldRow kTextFields[] = {
    {"Edit3", 0, "none", kInjectedAddress},
    {"Edit6", 5, "Edit6KeyPress", "8600"},
    {"Edit4", 15, "Edit4KeyPress", "192.168.14.3"},
    {"Edit5", 5, "Edit5KeyPress", "8602"},
    // "Network Setting"
    {"edt1", 3, "edt1KeyPress", ""},
    {"edt5", 3, "edt1KeyPress", ""},
    {"edt7", 3, "edt1KeyPress", ""},
    {"edt8", 3, "edt1KeyPress", ""},
    {"edt2", 5, "Edit6KeyPress", ""},
    {"edt9", 3, "edt1KeyPress", ""},
    {"edt10", 3, "edt1KeyPress", ""},
    {"edt11", 3, "edt1KeyPress", ""},
    {"edt12", 3, "edt1KeyPress", ""},
    {"edt13", 3, "edt1KeyPress", ""},
    {"edt14", 3, "edt1KeyPress", ""},
    {"edt15", 3, "edt1KeyPress", ""},
    {"edt16", 3, "edt1KeyPress", ""},
    {"edt17", 3, "edt1KeyPress", ""},
    {"edt18", 3, "edt1KeyPress", ""},
    {"edt19", 3, "edt1KeyPress", ""},
    {"edt20", 3, "edt1KeyPress", ""},
    {"edt3", 5, "Edit6KeyPress", ""},
    {"edt21", 2, "edt21KeyPress", ""},
    {"edt22", 2, "edt21KeyPress", ""},
    {"edt23", 2, "edt21KeyPress", ""},
    {"edt24", 2, "edt21KeyPress", ""},
    {"edt25", 2, "edt21KeyPress", ""},
    {"edt26", 2, "edt21KeyPress", ""},
    // "IP System"
    {"edt4", 3, "edt1KeyPress", ""},
    {"edt6", 2, "edt1KeyPress", ""},
    {"edt27", 2, "edt1KeyPress", ""},
    {"edt28", 4, "edt1KeyPress", ""},
    {"edt29", 3, "edt1KeyPress", ""},
    {"edt30", 2, "edt1KeyPress", ""},
    {"edt32", 2, "edt1KeyPress", ""},
    {"edt33", 2, "edt1KeyPress", ""},
    {"edt31", 1, "edt1KeyPress", ""},
    // "Analog System"
    {"edt34", 1, "edt1KeyPress", ""},
    {"edt35", 4, "none", ""},
    // "Other Data"
    {"edt37", 0, "none", ""},
    {"edt38", 0, "none", ""},
    {"edt36", 23, "none", ""},
};

TEST_F(Layout, TextFieldsHaveTheirLengthFilterAndStartText) {
    // QLineEdit's default maximum length, which a field reports when no limit was set. A maxLength
    // of 0 in the table is translated to this number.
    constexpr int kQtNoLimit = 32767;
    for (const FieldRow& row : kTextFields) {
        SCOPED_TRACE(row.name);
        auto* edit = find<QLineEdit>(row.name);
        EXPECT_EQ(edit->maxLength(), row.maxLength ? row.maxLength : kQtNoLimit);
        // The filter is found as a child object of the edit, so one attached to the field but
        // owned by another object would count as "none" here.
        const auto* filter = edit->findChild<TypingFilter*>();
        // The name is wrapped in std::string so that the comparison with the table goes by content
        // and not by pointer.
        EXPECT_EQ(filter ? std::string(keyFilterName(filter->filter())) : "none", row.filter);
        EXPECT_EQ(edit->text().toStdString(), row.start);
        // Checked in both directions: Edit3 must be read-only, and each other field in the table
        // must be editable.
        EXPECT_EQ(edit->isReadOnly(), std::string_view(row.name) == "Edit3");
    }
}

// The read-only Local Address looks read-only: grey like the two port fields.
TEST_F(Layout, OnlyTheTwoPortFieldsAndTheReadOnlyFieldHaveTheFaceColour) {
    // The window's own background colour is taken from the live palette, so the test holds under
    // any colour scheme in which fields and window differ.
    const QColor face = form->palette().color(QPalette::Window);
    for (const FieldRow& row : kTextFields) {
        SCOPED_TRACE(row.name);
        const std::string_view name = row.name;
        const bool grey = name == "edt2" || name == "edt3" || name == "Edit3";
        // Comparing two booleans also catches the opposite error: a field outside the three names
        // fails if its background equals the window colour.
        EXPECT_EQ(find(row.name)->palette().color(QPalette::Base) == face, grey);
    }
}

struct SpinRow {
    const char* name;
    // The bounds are 64-bit and inclusive, so 0 to 200 accepts both ends; start is compared
    // through the text shown in the field.
    std::int64_t minimum, maximum, start;
    // Compared with the spin field's own value as it stands. Unlike FieldRow, a 0 here is not
    // translated to Qt's default limit.
    int maxLength;
};

const SpinRow kSpinFields[] = {
    {"SpinEdit7", 0, 65535, 1, 0},
    {"se1", 0, 65535, 1, 0},
    {"se3", 0, 9, 0, 1},
    {"se2", 0, 200, 0, 3},
};

TEST_F(Layout, SpinFieldsHaveTheirRangeLengthAndStartValue) {
    for (const SpinRow& row : kSpinFields) {
        SCOPED_TRACE(row.name);
        auto* spin = find<SpinField>(row.name);
        EXPECT_EQ(spin->minimum(), row.minimum);
        EXPECT_EQ(spin->maximum(), row.maximum);
        // The displayed text is compared, so a start value with padding or a suffix would fail
        // even if the number behind it were right.
        EXPECT_EQ(spin->text(), QString::number(row.start));
        EXPECT_EQ(spin->maxLength(), row.maxLength);
    }
}

struct CaptionRow {
    // Object name for the lookup, paired with a UTF-8 caption that must match character for
    // character.
    const char* name;
    const char* caption;
};

// Trailing blanks, full-width colons and the odd spellings are part of the captions.
const CaptionRow kButtonCaptions[] = {
    {"Button32", "Open"},
    {"Button1", "Clear"},
    {"btn2", "Read"},
    {"btn1", "Set"},
    {"btn5", "Factory Default In Network Setting    "},
    {"btn9", "Read Address"},
    {"btn8", "Set Address"},
    {"btn7", "Read Type"},
    {"btn6", "Set Type"},
    {"btn4", "Read Address"},
    {"btn3", "Set Address"},
    {"btn11", "Read"},
    {"btn10", "Set"},
    {"btn12", "Read"},
    {"btn13", "Enter Mode"},
    {"btn14", "Exit  Mode"},
    {"btn15", "Factory Default   "},
    {"btn17", "Set"},
    {"btn16", "Read"},
    {"btn18", "Management Card Registering Mode"},
    {"btn19", "Delete All The Management Cards   "},
    {"btn20", "Read"},
    {"Button2", "Enter Roof Access Control Mode"},
    {"Button3", "Exit Roof Access Control Mode"},
    {"rb1", "Outdoor Panel ："},
    {"rb2", "Wall Station ："},
    {"rb3", "Small Door："},
};

TEST_F(Layout, ButtonsCarryTheirExactCaptions) {
    for (const CaptionRow& row : kButtonCaptions) {
        SCOPED_TRACE(row.name);
        // QAbstractButton is the common base of push and radio buttons, so one table serves both.
        // The captions are decoded as UTF-8 because of the full-width colons.
        EXPECT_EQ(find<QAbstractButton>(row.name)->text(), QString::fromUtf8(row.caption));
    }
}

TEST_F(Layout, GroupCaptions) {
    // An empty caption is an expectation too: a title added to one of these groups would fail.
    const CaptionRow groups[] = {
        {"grp1", ""}, {"grp3", "IP System"}, {"grp4", "Analog System"}, {"grp5", ""}, {"grp6", ""}};
    for (const CaptionRow& row : groups) EXPECT_EQ(find<QGroupBox>(row.name)->title(), QString(row.caption));
}

// ---- rows: each row's items on one line, left to right; rows top to bottom --------------------------

// An item of a row: a control by name, or a label by its caption.
struct Item {
    // One of the two pointers is set and the other is null. locate() tests name first and reads
    // caption when name is null.
    const char* name = nullptr;
    const char* caption = nullptr;
};
// Makes an item for a control, found by its object name.
Item n(const char* name) {
    return {name, nullptr};
}
// Makes an item for a label, found by its text. This allows unnamed labels and repeated ones, such
// as the dots between octets.
Item t(const char* caption) {
    return {nullptr, caption};
}

struct GroupRows {
    const char* group;
    // Outer order is top to bottom, inner order is left to right; both orders are checked.
    std::vector<std::vector<Item>> rows;
};

const GroupRows kGroupRows[] = {
    {"GroupBox4",
     {{t("Local Address"), t("Local Port"), t("Remote Address"), t("Remote Port "), t("Subnet Address")},
      {n("Edit3"), n("Edit6"), n("Edit4"), n("Edit5"), n("SpinEdit7"), n("Button32"), n("FindDevicesButton")},
      {t("Begin Automatically Acquiring    "), n("CommissionButton")}}},
    {"grp1",
     {{t("Subnet Address:"), n("se1")},
      {t("Access Control IP :"), n("edt1"), t("."), n("edt5"), t("."), n("edt7"), t("."), n("edt8")},
      {t("Access Control Port :"), n("edt2")},
      {t("Access Control Mask :"), n("edt9"), t("."), n("edt10"), t("."), n("edt11"), t("."), n("edt12")},
      {t("Access Control Gateway :"), n("edt13"), t("."), n("edt14"), t("."), n("edt15"), t("."), n("edt16")},
      {t("Server IP :"), n("edt17"), t("."), n("edt18"), t("."), n("edt19"), t("."), n("edt20")},
      {t("Server Port :"), n("edt3")},
      {t("Access Control MAC :"), n("edt21"), t("-"), n("edt22"), t("-"), n("edt23"), t("-"), n("edt24"),
       t("-"), n("edt25"), t("-"), n("edt26")},
      {n("btn2"), n("btn1"), n("btn5")}}},
    {"grp3",
     {{n("rb1"), n("edt4"), t("Build NO."), n("edt6"), t("Unit NO."), n("edt27"), t("Serial NO.")},
      {n("rb2"), n("edt28"), t("Wall Station NO.")},
      {n("rb3"), n("edt29"), t("Build NO."), n("edt30"), t("Unit NO."), n("edt32"), t("Floor NO.")},
      {n("edt33"), t("Room NO."), n("edt31"), t("Serial NO.")},
      {n("btn4"), n("btn3")}}},
    {"grp4",
     {{t("System Type："), n("edt34"), t("Digits(6Digits Or 8Digits)")},
      {n("btn7"), n("btn6")},
      {t("Module Address："), n("edt35")},
      {n("btn9"), n("btn8")}}},
    {"grp5",
     {{t("Unlocking Time："), n("se3")},
      {n("btn11"), n("btn10")},
      {t("Delay Trigger Unlocking Time：     "), n("se2"), t("S(0~200S)")},
      {n("btn16"), n("btn17")},
      {t("Total Card Quantity："), n("edt37"), t("Card")},
      {t("Total Registered Card ："), n("edt38"), t("Card")},
      {n("btn20")},
      {t("Software Version No："), n("edt36")},
      {n("btn12")}}},
    {"grp6",
     {{t("Card To Management Sofeware："), n("btn13")},
      {n("btn14")},
      {t("Management Card："), n("btn18")},
      {n("btn19")},
      {t("Back To Standby Mode If Dont Swipe   ")},
      {t("The Card To Access Card Reader In 8S ")},
      {t("Roof Access Control："), n("Button2")},
      {n("Button3")},
      {t("Factory Setting："), n("btn15")}}},
};

// How far the vertical centres of one row's controls may differ, in pixels.
constexpr int kLineSlack = 4;

// Adds the search for a row item to the fixture, so that tables can describe rows by captions
// without coordinates.
class Rows : public FormTest {
  protected:
    // The item's widget: a named control, or the leftmost label with that caption right of `after`
    // (and on the row's line, once the row has one).
    QWidget* locate(QGroupBox* group, const Item& item, int after, std::optional<int> line) {
        // A named control is returned wherever it stands; that it belongs to this group and
        // follows the previous item is left to the caller's checks.
        if (item.name) return find(item.name);
        QWidget* best = nullptr;
        // Direct children only, so a label inside a nested widget is not mistaken for one of the
        // group's own.
        for (QLabel* label : group->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
            // Skipping labels left of `after` is what tells equal captions apart: once edt5 is
            // placed, the dot between edt1 and edt5 lies too far left, and the next dot is taken.
            if (label->text() != QString::fromUtf8(item.caption) || label->x() < after) continue;
            // The line separates equal captions in different rows. "Serial NO." stands in the
            // first and the fourth row of grp3, and without this check the wrong one could be
            // chosen. A row's first item has no line yet, so for it the vertical position is
            // ignored.
            if (line && std::abs(label->geometry().center().y() - *line) > kLineSlack) continue;
            // The leftmost match wins whatever order findChildren returns. With no match, best
            // stays null and the caller reports it.
            if (!best || label->x() < best->x()) best = label;
        }
        return best;
    }
};

TEST_F(Rows, EachRowStandsOnOneLineInItsOrderAndRowsGoDown) {
    for (const GroupRows& g : kGroupRows) {
        SCOPED_TRACE(g.group);
        auto* group = find<QGroupBox>(g.group);
        // First pixel row below the previous row; 0 lets the first row start at the group's upper
        // edge.
        int previousBottom = 0;
        int items = 0;
        for (const auto& row : g.rows) {
            // Reset for each row, since a new row starts again at the left edge.
            int right = 0;
            std::optional<int> line;  // the row's vertical centre
            int top = INT_MAX, bottom = 0;
            for (const Item& item : row) {
                SCOPED_TRACE(item.name ? item.name : item.caption);
                QWidget* w = locate(group, item, right, line);
                // A null widget ends the whole test here, because the lines below use its
                // geometry.
                ASSERT_NE(w, nullptr) << "not found right of x=" << right;
                EXPECT_EQ(w->parentWidget(), group);
                const QRect r = w->geometry();
                EXPECT_GE(r.left(), right) << "out of order in its row";
                // QRect::right() is the last pixel inside, so 1 is added to get the first free
                // one. A control at x = 16 with width 50 has right() = 65, and the next item may
                // start at 66.
                right = r.right() + 1;
                // The first item fixes the line for the whole row. Later items are compared with
                // it and not with their neighbour, so small offsets cannot add up: with a line of
                // 30, centres from 26 to 34 pass.
                if (!line) line = r.center().y();
                // Labels above the fields of the connection panel form a row of their own; the rest
                // share a line with their fields.
                EXPECT_LE(std::abs(r.center().y() - *line), kLineSlack) << "off the row's line";
                // The row's extent is that of its tallest items together, and bottom is exclusive
                // like right, so two rows may touch but not share a pixel.
                top = std::min(top, r.top());
                bottom = std::max(bottom, r.bottom() + 1);
                ++items;
            }
            EXPECT_GE(top, previousBottom) << "row overlaps the row above";
            previousBottom = bottom;
        }
        const auto children = group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        // Catches what the loops above cannot: a child that no row lists. It works as a count
        // because each listed item was matched to a child of this group.
        EXPECT_EQ(children.size(), items) << "controls in the group that no row names";
    }
}

TEST_F(Rows, ManagementCardNoteStandsUnderItsButtons) {
    const QRect button = find("btn19")->geometry();
    for (const char* note : {"noteLine1", "noteLine2"}) {
        const QRect r = find(note)->geometry();
        // The note has to begin no higher than the button's last pixel row and, sideways, between
        // its left edge and its centre.
        EXPECT_GE(r.top(), button.bottom());
        EXPECT_GE(r.left(), button.left());
        EXPECT_LE(r.left(), button.center().x());
    }
}

// ---- focus order: the real tab chain of each group ----------------------------------------------------

struct FocusRow {
    const char* group;
    // Object names in the order in which Tab should reach them.
    std::vector<const char*> order;
};

const FocusRow kFocusOrders[] = {
    {"GroupBox4",
     {"Button32", "Edit3", "Edit6", "Edit4", "Edit5", "SpinEdit7", "FindDevicesButton", "CommissionButton"}},
    {"grp1", {"se1",   "edt1",  "edt5",  "edt7",  "edt8",  "edt2",  "btn5",  "edt9",  "edt10", "edt11",
              "edt12", "edt13", "edt14", "edt15", "edt16", "edt17", "edt18", "edt19", "edt20", "edt3",
              "edt21", "edt22", "edt23", "edt24", "edt25", "edt26", "btn1",  "btn2"}},
    {"grp3",
     {"rb1", "rb2", "rb3", "edt4", "edt6", "edt27", "edt28", "edt29", "btn3", "btn4", "edt30", "edt31",
      "edt32", "edt33"}},
    {"grp4", {"edt34", "btn7", "btn6", "btn8", "btn9", "edt35"}},
    {"grp5", {"btn10", "se3", "btn11", "btn12", "edt36", "se2", "btn16", "btn17", "edt38", "edt37", "btn20"}},
    {"grp6", {"btn13", "btn14", "btn15", "btn18", "btn19", "Button2", "Button3"}},
    {"grp2", {"Memo1", "Button1"}},
};

TEST_F(Layout, TabChainVisitsEachGroupInItsFocusOrder) {
    for (const FocusRow& row : kFocusOrders) {
        SCOPED_TRACE(row.group);
        QWidget* group = find(row.group);
        std::vector<std::string> visited;
        QWidget* w = form.get();
        // The focus chain is a ring that contains the form itself. Starting and stopping at the
        // form visits each widget once, and do-while is needed because the stop condition is
        // already true at the start.
        do {
            w = w->nextInFocusChain();
            // The chain also holds labels, containers and inner helper widgets. Keeping direct
            // children of the group that accept Tab leaves the controls, in chain order.
            if (w->parentWidget() == group && (w->focusPolicy() & Qt::TabFocus))
                visited.push_back(w->objectName().toStdString());
        } while (w != form.get());
        // Whole lists are compared, so a missing, extra or misplaced control fails and both
        // sequences are printed.
        EXPECT_EQ(visited, std::vector<std::string>(row.order.begin(), row.order.end()));
    }
}

// ---- the drawing: nothing overlaps, nothing is cut off ------------------------------------------------

// The width a control needs to show its whole caption in the window's font and style.
int captionWidth(QWidget* w) {
    // For a push button the width is added up by hand from text, margin and frame, and not taken
    // from sizeHint(), which can include a style's minimum button width. With a text of 60, a
    // margin of 6 and a frame of 2 the result is 60 + 6 + 2 * 2 = 70.
    if (auto* button = qobject_cast<QPushButton*>(w)) {
        QStyleOptionButton option;
        option.initFrom(button);
        const QStyle* style = button->style();
        const int margins = style->pixelMetric(QStyle::PM_ButtonMargin, &option, button) +
                            2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, button);
        // horizontalAdvance() counts trailing blanks as well, so captions that end in blanks need
        // room for them.
        return button->fontMetrics().horizontalAdvance(button->text()) + margins;
    }
    if (qobject_cast<QRadioButton*>(w) || qobject_cast<QLabel*>(w)) return w->sizeHint().width();
    // Other widgets have no caption to measure; 0 makes the caller's width check pass for them.
    return 0;
}

TEST_F(Layout, ControlsNeitherOverlapNorLeaveTheirGroupNorClipTheirCaption) {
    // The window must be on screen before measuring, since the page area gets its final size when
    // the tab widget is laid out.
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), 2000));
    // rect() starts at 0,0, and a group's geometry is relative to its page, so the two can be
    // compared without mapping coordinates.
    const QRect pageArea = find<QTabWidget>("pgc1")->currentWidget()->rect();
    for (auto* group : form->findChildren<QGroupBox*>()) {
        SCOPED_TRACE(group->objectName().toStdString());
        // The log band is wider than the design's client area, as it always was.
        // Only the page in front has been laid out; the others get the same area when they come forward.
        if (group->parentWidget() != form.get()) {
            EXPECT_TRUE(pageArea.contains(group->geometry())) << "outside its page";
        }
        const auto children = group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (qsizetype i = 0; i < children.size(); ++i) {
            QWidget* a = children[i];
            SCOPED_TRACE(a->objectName().toStdString());
            EXPECT_TRUE(group->rect().contains(a->geometry())) << "outside its group";
            // Starting at i + 1 tests each pair once and keeps a widget from being compared with
            // itself. intersects() is false for rectangles that merely touch.
            for (qsizetype j = i + 1; j < children.size(); ++j)
                EXPECT_FALSE(a->geometry().intersects(children[j]->geometry()))
                    << "overlaps " << children[j]->objectName().toStdString();
            EXPECT_GE(a->width(), captionWidth(a)) << "caption cut off";
        }
    }
}

}  // namespace
}  // namespace accesscfg::testing
