// The "Find Devices" list of the window against simulated devices behind two cards, in a namespace
// of the test's own (two_card_site.h). With ACCESSCFG_SCREENSHOT set, the list is saved there as
// a picture once filled; with ACCESSCFG_WINDOW_SCREENSHOT, the window once a device was chosen.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <cstdlib>

#include "device_list_dialog.h"
#include "fake_link.h"
#include "main_window.h"
#include "netns.h"
#include "spin_field.h"
#include "two_card_site.h"

namespace accesscfg {
namespace {

namespace netns = accesscfg::testing::netns;

// Looks a device up by the exact text in column 0, so the test does not depend on the order of the
// rows. Returns -1 when nothing matches; callers check for that first, because item() gives null
// for a row outside the table.
int rowOf(QTableWidget* table, const QString& mac) {
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->item(r, 0)->text() == mac) return r;
    return -1;
}

TEST(DeviceList, ShowsEveryDeviceAndEnterOnOneFillsTheConnectionPanel) {
    netns::runIsolated({{"link", "set", "lo", "up"}}, [] {
        static int argc = 1;
        static char name[] = "device_list_test";
        static char* argv[] = {name, nullptr};
        QApplication app(argc, argv);
        const testing::TwoCardSite site = testing::buildTwoCardSite();
        // An ASSERT that fails inside runCliOrFail leaves just that helper, so a failed setup has
        // to be caught here, before the window is tested against a half-built site.
        ASSERT_FALSE(::testing::Test::HasFailure());
        testing::FakeLink link;
        TForm1 form(link, "10.77.1.1");
        form.show();
        auto* find = form.findChild<QPushButton*>("FindDevicesButton");
        ASSERT_TRUE(find);
        EXPECT_EQ(find->text(), "Find Devices");
        ASSERT_TRUE(find->isEnabled());
        // Kept to show later that choosing a device leaves this field as it was.
        const QString localPort = form.findChild<QLineEdit*>("Edit6")->text();

        QTest::mouseClick(find, Qt::LeftButton);
        QPointer<DeviceListDialog> dialog = form.findChild<DeviceListDialog*>("DeviceList");
        ASSERT_TRUE(dialog);
        auto* table = dialog->findChild<QTableWidget*>("DeviceTable");
        // Runs the event loop for up to 5 s; a finished search with an empty table does not end
        // the wait.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return dialog->finder().finished() && table->rowCount() > 0; }, 5000));
        EXPECT_EQ(table->rowCount(), 4);
        QStringList headers;
        for (int c = 0; c < table->columnCount(); ++c) headers << table->horizontalHeaderItem(c)->text();
        EXPECT_EQ(headers.join(","), "MAC,IP,Port,Mask,Gateway,Subnet Address,Card,Flags");
        const int moved = rowOf(table, "02:00:00:00:02:01");
        ASSERT_GE(moved, 0);
        EXPECT_EQ(table->item(moved, 7)->text(), "duplicate-ip, other-subnet");
        EXPECT_EQ(table->item(moved, 6)->text(), "cli1");
        EXPECT_EQ(dialog->findChild<QLabel*>("DeviceListProgress")->text(),
                  "4 devices found. 2 devices are flagged; see Flags.");
        if (const char* path = std::getenv("ACCESSCFG_SCREENSHOT")) {
            EXPECT_TRUE(dialog->grab().save(path));
        }

        const int chosen = rowOf(table, "02:00:00:00:02:00");
        ASSERT_GE(chosen, 0);
        table->setFocus();
        table->setCurrentCell(chosen, 0);
        QTest::keyClick(table, Qt::Key_Return);
        // QPointer turns null if the dialog is deleted, so closing by hiding and closing by
        // deletion both pass.
        EXPECT_TRUE(dialog.isNull() || !dialog->isVisible()) << "the list stays open";
        EXPECT_EQ(form.text("Edit4"), "10.77.2.10");
        EXPECT_EQ(form.text("Edit5"), "8602");
        EXPECT_EQ(form.spinValue("SpinEdit7"), 1);
        EXPECT_EQ(form.findChild<QLineEdit*>("Edit6")->text(), localPort);
        if (const char* path = std::getenv("ACCESSCFG_WINDOW_SCREENSHOT")) {
            EXPECT_TRUE(form.grab().save(path));
        }
        // These checks must come before the click on Button32, which opens the link.
        EXPECT_EQ(link.opens, 0) << "the link was opened";
        EXPECT_TRUE(link.sent.empty()) << "the link was used";

        // While the link is open the list cannot be opened.
        QTest::mouseClick(form.findChild<QPushButton*>("Button32"), Qt::LeftButton);
        EXPECT_FALSE(find->isEnabled());
    });
}

}  // namespace
}  // namespace accesscfg
