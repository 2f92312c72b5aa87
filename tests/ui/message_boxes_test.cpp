/*
 * Opens real QMessageBox dialogs through MessageBoxes and checks the icon, the texts, the buttons
 * and the answer that a key press gives. answerNextBox() starts a timer and then calls the opener,
 * which blocks in the box's own event loop. The timer fires inside that loop, copies what the box
 * shows into a SeenBox and sends the key that ends the box. Each test asserts `seen` first,
 * because the other members hold only their defaults when no box was found.
 */
#include "message_boxes.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "form_fixture.h"

namespace accesscfg::testing {
namespace {

// The real boxes are modal: a timer looks at the box once it is up, records what it shows and
// answers it with a key, so exec() returns. If no box comes up within the deadline, the timer
// stops looking and the test fails on what it recorded.
struct SeenBox {
    bool seen = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title, text, defaultButton;
    int buttons = 0;
};

SeenBox answerNextBox(Qt::Key key, const std::function<void()>& open) {
    SeenBox seen;
    QTimer poll;
    QDeadlineTimer deadline(5000);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            if (deadline.hasExpired()) poll.stop();
            return;
        }
        // The timer stops before the key goes out, so a tick that fires while the key is handled
        // cannot answer a second box.
        poll.stop();
        seen = {true,
                box->icon(),
                box->windowTitle(),
                box->text(),
                box->defaultButton() ? box->defaultButton()->text() : QString(),
                static_cast<int>(box->buttons().size())};
        QTest::keyClick(box, key);
    });
    // The timer has to run before open() is called: open() returns only after the box has been
    // answered.
    poll.start(10);
    open();
    return seen;
}

class RealBoxes : public ::testing::Test {
  protected:
    MessageBoxes boxes;
};

TEST_F(RealBoxes, PlainMessageHasNoIconAndOneButton) {
    const SeenBox seen =
        answerNextBox(Qt::Key_Return, [&] { boxes.message(nullptr, "Tool", "Please Open The Web！"); });
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    EXPECT_EQ(seen.title, QStringLiteral("Tool"));
    EXPECT_EQ(seen.text, QStringLiteral("Please Open The Web！"));
    EXPECT_EQ(seen.buttons, 1);
}

TEST_F(RealBoxes, ErrorReportHasTheErrorIconAndOneButton) {
    const SeenBox seen = answerNextBox(
        Qt::Key_Return, [&] { boxes.error(nullptr, "Tool", "'' is not a valid integer value."); });
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, 1);
}

TEST_F(RealBoxes, ConfirmationDefaultsToYesAndEscapeMeansNo) {
    // Before each box `answer` holds the opposite of the expected result, so a confirm() that
    // returned nothing new would be noticed.
    bool answer = true;
    const SeenBox seen =
        answerNextBox(Qt::Key_Escape, [&] { answer = boxes.confirm(nullptr, "Confirm", "Sure?"); });
    ASSERT_TRUE(seen.seen);
    EXPECT_FALSE(answer);
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    EXPECT_EQ(seen.title, QStringLiteral("Confirm"));
    EXPECT_EQ(seen.buttons, 2);
    EXPECT_EQ(seen.defaultButton, QStringLiteral("&Yes"));

    answer = false;
    ASSERT_TRUE(
        answerNextBox(Qt::Key_Return, [&] { answer = boxes.confirm(nullptr, "Confirm", "Sure?"); }).seen);
    EXPECT_TRUE(answer);
    ASSERT_TRUE(answerNextBox(Qt::Key_N, [&] { answer = boxes.confirm(nullptr, "Confirm", "Sure?"); }).seen);
    EXPECT_FALSE(answer);
}

}  // namespace
}  // namespace accesscfg::testing
