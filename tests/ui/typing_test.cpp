/*
 * Checks which characters the form's line edits take from the keyboard, and that pasted and
 * program-set text goes past the character filter. A table row names a field and its strokes;
 * type() sends them in order as key events, and the text left in the field is compared as a whole.
 * Two limits act on typing: the filter drops single characters, and the length limit refuses more
 * once the field is full. A paste meets only the length limit and loses its line breaks. Fields
 * are cleared before strokes or a paste, so earlier content cannot mix in.
 */
#include <QClipboard>
#include <QLineEdit>
#include <variant>

#include "form_fixture.h"

namespace accesscfg::testing {
namespace {

// One thing the operator does on the keyboard: type some characters, or press a key.
using Stroke = std::variant<const char*, Qt::Key>;

struct TypingRow {
    const char* name;
    const char* field;
    std::vector<Stroke> strokes;
    const char* expected;
};

// A dropped character takes up no room: in edt26 "gaA" loses the g and both other letters still
// fit into two places. Without a filter only the length counts, so edt35 keeps "a-.Z" of "a-.Zx".
const TypingRow kTypingRows[] = {
    {"Edit5 drops a letter, a minus and a dot", "Edit5", {"1a-.2"}, "12"},
    {"Edit6 drops a letter, a minus and a dot", "Edit6", {"1a-.2"}, "12"},
    {"octet edt1 drops a letter, a minus and a dot", "edt1", {"1a-.2"}, "12"},
    {"Edit4 takes the dot", "Edit4", {"1a-.2"}, "1.2"},
    {"Edit4 takes two dots in a row", "Edit4", {"1..2"}, "1..2"},
    {"device port edt2 takes digits only", "edt2", {"8f.6"}, "86"},
    {"MAC edt21 takes f and F", "edt21", {"fF"}, "fF"},
    {"MAC edt26 takes a and A but not g", "edt26", {"gaA"}, "aA"},
    {"octet edt9 drops f", "edt9", {"fF7"}, "7"},
    {"Edit4 drops F", "Edit4", {"F"}, ""},
    {"wall station number drops letters", "edt28", {"1x2"}, "12"},
    {"system type drops letters", "edt34", {"x6"}, "6"},
    {"fourth digit in an octet is refused by the length", "edt20", {"1234"}, "123"},
    {"octet takes 999: the filter never checks the whole text", "edt13", {"999"}, "999"},
    {"MAC field holds two characters", "edt23", {"abc"}, "ab"},
    {"module address takes any character, up to four", "edt35", {"a-.Zx"}, "a-.Z"},
    {"display field edt36 takes any character", "edt36", {"V1.2-b"}, "V1.2-b"},
    {"Backspace works in an octet", "edt1", {"12", Qt::Key_Backspace}, "1"},
    {"Backspace works in Edit4", "Edit4", {"1.2", Qt::Key_Backspace, Qt::Key_Backspace}, "1"},
    {"Backspace works in a MAC field", "edt22", {"ab", Qt::Key_Backspace}, "a"},
    {"Backspace works in Edit5", "Edit5", {"86", Qt::Key_Backspace}, "8"},
    {"Backspace works in Edit6", "Edit6", {"86", Qt::Key_Backspace}, "8"},
    {"Home and Delete still edit a filtered field", "edt5", {"123", Qt::Key_Home, Qt::Key_Delete}, "23"},
    {"Left arrow moves the cursor in a filtered field", "Edit5", {"12", Qt::Key_Left, "3"}, "132"},
    {"Enter types nothing", "Edit6", {"1", Qt::Key_Return, "2"}, "12"},
};

class Typing : public FormTest {
  protected:
    // The strokes share one cursor and one text, so their order matters: "12", Left, "3" puts the
    // 3 before the 2 and gives "132". get_if() yields null for a stroke that holds a key, which
    // leads to the second branch.
    void type(QLineEdit* edit, const std::vector<Stroke>& strokes) {
        for (const Stroke& stroke : strokes) {
            if (const auto* text = std::get_if<const char*>(&stroke))
                QTest::keyClicks(edit, QString::fromLatin1(*text));
            else
                QTest::keyClick(edit, std::get<Qt::Key>(stroke));
        }
    }
};

TEST_F(Typing, FieldsTakeWhatTheirFilterAndLengthAllow) {
    for (const TypingRow& row : kTypingRows) {
        SCOPED_TRACE(row.name);
        auto* edit = find<QLineEdit>(row.field);
        edit->clear();
        type(edit, row.strokes);
        EXPECT_EQ(edit->text().toStdString(), row.expected);
    }
}

TEST_F(Typing, LettersOfOtherScriptsAreDroppedByEveryFilter) {
    for (const char* field : {"Edit4", "Edit5", "Edit6", "edt1", "edt2", "edt21"}) {
        SCOPED_TRACE(field);
        auto* edit = find<QLineEdit>(field);
        edit->clear();
        // The character travels as the text of the event, since there is no Qt::Key for 中. 中 lies
        // outside Latin-1 and é inside it, so a filter that only refused wide characters would
        // fail on the second one.
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QStringLiteral("中"), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QStringLiteral("é"), Qt::NoModifier);
        EXPECT_EQ(edit->text(), QString());
    }
}

// Only typing is filtered: pasted text and text set by a reply go in as they are, within the length.
TEST_F(Typing, PastedAndProgramTextIsNotFiltered) {
    // Six characters go onto the clipboard and Edit5 holds five, so "ab.c-" remains: the letters
    // and the minus pass, and the length still cuts the 9.
    QApplication::clipboard()->setText(QStringLiteral("ab.c-9"));
    auto* edit5 = find<QLineEdit>("Edit5");
    edit5->clear();
    QTest::keyClick(edit5, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit5->text(), QStringLiteral("ab.c-"));

    // z is no hexadecimal digit, so typing it into this MAC field would leave nothing.
    form->setText("edt21", "zz");
    EXPECT_EQ(find<QLineEdit>("edt21")->text(), QStringLiteral("zz"));
}

// An address copied from a terminal carries its newline; a one-line field keeps the text without it.
TEST_F(Typing, APastedTextLosesItsLineBreaks) {
    struct Row {
        const char* name;
        const char* field;
        const char* clipboard;
        const char* expected;
    };
    const Row rows[] = {
        {"an address with a trailing newline", "Edit4", "192.168.14.3\n", "192.168.14.3"},
        {"a port with a Windows line end", "Edit5", "8602\r\n", "8602"},
        {"two lines join in a field without a filter", "edt36", "V1\n.2", "V1.2"},
        {"a spin field's text", "se1", "12\n", "12"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QApplication::clipboard()->setText(QString::fromLatin1(row.clipboard));
        auto* edit = find<QWidget>(row.field);
        // se1 is a spin field and not a QLineEdit itself, so the cast gives null and the line edit
        // inside it is used for the paste and the check.
        auto* line =
            qobject_cast<QLineEdit*>(edit) ? qobject_cast<QLineEdit*>(edit) : edit->findChild<QLineEdit*>();
        ASSERT_NE(line, nullptr);
        line->clear();
        QTest::keyClick(line, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(line->text().toStdString(), row.expected);
    }
}

}  // namespace
}  // namespace accesscfg::testing
