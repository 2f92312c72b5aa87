#include "worked_replies.h"

#include <gtest/gtest.h>

#include <QPushButton>

#include "form_fixture.h"

namespace accesscfg::testing {
namespace {

// Every worked reply through the real window: its read button, the fake link's answer, and the
// fields it fills, read back through the window's own operations.
class WorkedReplies : public FormTest {};

TEST_F(WorkedReplies, FillTheRealWindowsFields) {
    QTest::mouseClick(find<QPushButton>("Button32"), Qt::LeftButton);
    ASSERT_TRUE(link.active) << "the window did not open the link";
    for (const WorkedReply& row : workedReplies()) {
        SCOPED_TRACE(row.name);
        for (const auto& [field, text] : row.fields) form->setText(field, "untouched");
        if (row.radio) form->check(std::string_view(row.radio) == "rb2" ? "rb1" : "rb2");
        link.outcomes.push_back({bytes(row.frame)});

        QTest::mouseClick(find<QPushButton>(row.button), Qt::LeftButton);

        EXPECT_TRUE(link.outcomes.empty()) << "no exchange ran";
        for (const auto& [field, text] : row.fields) EXPECT_EQ(form->text(field), text) << field;
        if (row.radio) {
            EXPECT_TRUE(form->isChecked(row.radio));
        }
        EXPECT_TRUE(boxes->shown.empty());
    }
}

}  // namespace
}  // namespace accesscfg::testing
