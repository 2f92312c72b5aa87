// The Commission window against simulated devices behind a card of the test's own namespace
// (device_site.h): the rows from the device list, a bad cell marked, the check, a run with its
// progress and live outcomes while the window keeps painting, Stop, the close that asks first,
// and 200 rows in the window against the command line's apply on the same devices.
// With ACCESSCFG_SCREENSHOT_DIR set, each step is saved there as commission-STEP.png.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli.h"
#include "commission_dialog.h"
#include "device_list_dialog.h"
#include "device_site.h"
#include "fake_link.h"
#include "fake_window.h"
#include "main_window.h"
#include "netns.h"

namespace accesscfg {
namespace {

namespace netns = accesscfg::testing::netns;
using accesscfg::testing::DeviceSide;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Unlike netns::deviceSegment(), this sets no default route and puts no device address on lo.
// Tests that need devices build a DeviceSide, and the first test manages with lo alone because its
// window is given 127.0.0.1.
const std::vector<netns::IpCommand> kToolSegment{{"link", "set", "lo", "up"}};

// The table's column of a plan column: the MAC first, then after the Outcome the others.
int col(std::string_view name) {
    // The Outcome column sits second in the table and pushes each plan column after the MAC one
    // place right. For example "ip" is plan column 2 and table column 3, and "unlock_time" is plan
    // column 11 and table column 12. Going back from a table column past the Outcome to the plan's
    // index therefore takes 1 off.
    for (std::size_t i = 0; i < kCommissionColumns.size(); ++i)
        if (kCommissionColumns[i] == name) return i == 0 ? 0 : static_cast<int>(i) + 1;
    // An unknown name fails the test but does not end it: the caller carries on with column 0, the
    // MAC, so later failures in the same test may only follow from this one.
    ADD_FAILURE() << "no column " << name;
    return 0;
}
const int kOutcome = CommissionDialog::kOutcomeColumn;
const int kReason = CommissionDialog::kReasonColumn;

// Built on the first call, which each test makes inside the body given to runIsolated. The
// instance thus belongs to the forked child, and the parent process that forks for the next test
// has none. The child leaves through _exit, so the static instance is not destroyed at the end.
QApplication& app() {
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so all three
    // are static like the instance itself.
    static int argc = 1;
    static char name[] = "commission_dialog_test";
    static char* argv[] = {name, nullptr};
    static QApplication instance(argc, argv);
    return instance;
}

// A temporary folder that lives as long as the object. Tests declare it before the dialog that
// works in it, so that on leaving the scope the dialog is destroyed first and the folder removed
// after it.
struct Folder {
    std::string path;
    Folder() {
        // mkdtemp replaces the six X in place, so the name has to be a writable array and not a
        // string literal.
        char name[] = "/tmp/accesscfg-commission-ui-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~Folder() { std::filesystem::remove_all(path); }
};

// Settings for the dialog's model. One `wait` serves both its discovery and its requests, and
// `cli0` is the card that DeviceSide number 0 sits behind. The default folder is the test's own,
// so what is put there goes away with it.
CommissionModel::Options optionsFor(const Folder& folder, int jobs, milliseconds wait) {
    CommissionModel::Options options;
    options.settings.interfaceName = "cli0";
    options.settings.discovery.wait = wait;
    options.settings.wait = wait;
    options.settings.jobs = jobs;
    options.defaultFolder = folder.path;
    return options;
}

// Settings for the search that fills rows from the device list. They are separate from the
// discovery settings in optionsFor, which sets the wait there and leaves the repeat count at its
// default.
DiscoveryOptions searchFor(milliseconds wait) {
    DiscoveryOptions search;
    search.wait = wait;
    search.repeat = 2;
    return search;
}

// With `reasons`, the table scrolled right first, where the Reason column is.
void screenshot(QWidget& widget, const char* step, bool reasons = false) {
    // Without the variable this returns before it scrolls or runs any events, so an ordinary run
    // is not disturbed by the screenshots.
    const char* dir = std::getenv("ACCESSCFG_SCREENSHOT_DIR");
    if (!dir) return;
    auto* table = widget.findChild<QTableWidget*>("CommissionTable");
    const int scrolled = table->horizontalScrollBar()->value();
    if (reasons) table->horizontalScrollBar()->setValue(table->horizontalScrollBar()->maximum());
    // Lets pending layout and scrolling take effect before the grab. When called during a run, the
    // grab and the writing of the PNG hold the UI thread, and that time counts in the gap
    // watchUntil measures.
    QApplication::processEvents();
    widget.grab().save(QString::fromUtf8(dir) + QStringLiteral("/commission-") + QString::fromUtf8(step) +
                       QStringLiteral(".png"));
    // Puts the scroll position back, so that a shot of the reasons does not change what the next
    // one shows.
    table->horizontalScrollBar()->setValue(scrolled);
}

// The UI thread's longest pause between two ticks of a 5 ms timer, and the table's paints, while
// the event loop runs until `done` or the deadline.
struct Responsiveness {
    // Whole milliseconds, taken at each tick from the time since the one before. An idle event
    // loop gives about 5; a handler that holds the thread for 100 ms gives at least 100.
    milliseconds longestGap{0};
    int paints = 0;
    int ticks = 0;
};

// Paints of `within` or a widget inside it.
class PaintCounter : public QObject {
  public:
    // Holds a plain pointer and does not own the widget, which must outlive the counter.
    explicit PaintCounter(QWidget* within) : within_(within) {}
    int paints = 0;
    // Installed on the application object, this sees the events of all widgets on the UI thread,
    // so the type is tested first and the ancestry only for paints. One paint event counts once,
    // however many cells it redraws.
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            if (auto* widget = qobject_cast<QWidget*>(object);
                widget && (widget == within_ || within_->isAncestorOf(widget)))
                ++paints;
        // False passes the event on to its receiver; true would swallow it, and the window would
        // stop painting while it is being watched.
        return false;
    }

  private:
    QWidget* within_;
};

// Runs the event loop itself through qWaitFor, so timers, paints and the model's signals are
// handled while it waits. `done` is called again and again in between and may do work of its own,
// as the progress screenshot does.
Responsiveness watchUntil(QWidget& painted, const std::function<bool()>& done, milliseconds limit) {
    Responsiveness out;
    // Every paint the window's widgets get, counted where the application hands them out.
    PaintCounter counter(&painted);
    QApplication::instance()->installEventFilter(&counter);
    QTimer tick;
    // Set before the timer starts, so the first gap also covers the start-up until the first tick.
    auto last = Clock::now();
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        out.longestGap = std::max(out.longestGap, std::chrono::duration_cast<milliseconds>(now - last));
        last = now;
        ++out.ticks;
    });
    tick.start(5);
    // The result is dropped on purpose: a time-out looks like a normal end from here, and the
    // caller has to check afterwards that what it waited for has happened.
    [[maybe_unused]] const bool ended = QTest::qWaitFor(done, static_cast<int>(limit.count()));
    QApplication::instance()->removeEventFilter(&counter);
    out.paints = counter.paints;
    return out;
}

// A cell that was never given an item reads as empty text, so callers may compare any cell without
// testing for null first.
QString cellText(QTableWidget* table, int row, int column) {
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

// Adds the comparison as 0 or 1 for each row. The whole text must match, so "partial" does not
// count towards "done".
int countOutcome(QTableWidget* table, const QString& outcome) {
    int n = 0;
    for (int r = 0; r < table->rowCount(); ++r) n += cellText(table, r, kOutcome) == outcome;
    return n;
}

// Needs no simulated device: the link is a fake and no search is awaited. It covers the button,
// the column order and the close without a run.
TEST(CommissionDialog, CommissionOpensBesideFindDevicesAndOnlyWhileTheLinkIsClosed) {
    netns::runIsolated(kToolSegment, [] {
        app();
        testing::FakeLink link;
        TForm1 form(link, "127.0.0.1");
        form.show();
        auto* commission = form.findChild<QPushButton*>("CommissionButton");
        ASSERT_TRUE(commission);
        EXPECT_EQ(commission->text(), "Commission...");
        EXPECT_TRUE(commission->isEnabled());
        QTest::mouseClick(commission, Qt::LeftButton);
        // A QPointer turns null when the dialog is destroyed. The test waits for exactly that
        // below, where a plain pointer would be left dangling.
        QPointer<CommissionDialog> dialog = form.findChild<CommissionDialog*>("Commission");
        ASSERT_TRUE(dialog);
        auto* table = dialog->findChild<QTableWidget*>("CommissionTable");
        QStringList headers;
        for (int c = 0; c < table->columnCount(); ++c) headers << table->horizontalHeaderItem(c)->text();
        // Pins the layout that col() computes: thirteen plan columns, with Outcome put in second
        // place and Reason last. A new or moved plan column has to be changed here too.
        EXPECT_EQ(headers.join(","),
                  "mac,Outcome,subnet,ip,port,mask,gateway,server_ip,server_port,address,"
                  "system_type,module_address,unlock_time,delay_time,Reason");
        dialog->reject();
        // The dialog may be deleted from the event loop after reject() returns, so the loop gets
        // up to 2 s. The check on the next line reports a time-out.
        [[maybe_unused]] const bool gone = QTest::qWaitFor([&] { return dialog.isNull(); }, 2000);
        EXPECT_TRUE(dialog.isNull()) << "closed without a run, it asked nothing and went";
        QTest::mouseClick(form.findChild<QPushButton*>("Button32"), Qt::LeftButton);  // Open
        EXPECT_FALSE(commission->isEnabled()) << "Commission... beside an open link";
    });
}

TEST(CommissionDialog, OpenedAfterTheDeviceListItsRowsAreTheDevicesThatListFound) {
    netns::runIsolated(kToolSegment, [] {
        app();
        DeviceSide side(0, 3, {"--bind", "10.77.1.10", "--devices", "3"});
        testing::FakeLink link;
        TForm1 form(link, "10.77.1.1");
        form.show();
        QTest::mouseClick(form.findChild<QPushButton*>("FindDevicesButton"), Qt::LeftButton);
        QPointer<DeviceListDialog> list = form.findChild<DeviceListDialog*>("DeviceList");
        ASSERT_TRUE(list);
        // The list is closed only after its search has finished; closed earlier, it could hand
        // over fewer than three devices.
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->finder().finished(); }, 10000));
        list->reject();
        QTest::mouseClick(form.findChild<QPushButton*>("CommissionButton"), Qt::LeftButton);
        auto* dialog = form.findChild<CommissionDialog*>("Commission");
        ASSERT_TRUE(dialog);
        auto* table = dialog->findChild<QTableWidget*>("CommissionTable");
        // Read straight after the click, with no wait: the rows have to be there when the dialog
        // opens, taken from the finished list and not from a new search.
        ASSERT_EQ(table->rowCount(), 3);
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(cellText(table, r, col("ip")).toStdString(), "10.77.1.1" + std::to_string(r));
        dialog->reject();
    });
}

// One long sequence in which each step starts from the table the step before left: search, edit,
// bad cell, check, apply, undo, replace. It gets 150 s in place of the default 45 because its
// devices answer slowly.
TEST(CommissionDialog, RowsFromTheDeviceListABadCellCheckAndARunThatNeverStopsThePainting) {
    netns::runIsolated(
        kToolSegment,
        [] {
            app();
            // Slow devices: a run of some seconds, long enough to watch the window during it.
            DeviceSide side(0, 30, {"--bind", "10.77.1.10", "--devices", "30", "--reply-ms", "80"});
            const Folder folder;
            testing::FakeWindow window;
            CommissionDialog dialog(window, searchFor(milliseconds(500)),
                                    optionsFor(folder, 8, milliseconds(800)));
            dialog.show();
            auto* table = dialog.findChild<QTableWidget*>("CommissionTable");
            auto* apply = dialog.findChild<QPushButton*>("CommissionApply");
            auto* check = dialog.findChild<QPushButton*>("CommissionCheck");
            auto* progress = dialog.findChild<QProgressBar*>("CommissionProgress");
            auto* status = dialog.findChild<QLabel*>("CommissionStatus");
            // findChild gives null for an object name that does not exist. Stopping here turns a
            // renamed widget into a plain failure instead of a crash further down.
            ASSERT_TRUE(table && apply && check && progress && status);
            EXPECT_FALSE(apply->isEnabled()) << "Apply with no rows";

            QTest::mouseClick(dialog.findChild<QPushButton*>("CommissionFromList"), Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return table->rowCount() == 30; }, 10000)) << table->rowCount();
            EXPECT_EQ(cellText(table, 0, col("ip")), "10.77.1.10");
            EXPECT_EQ(cellText(table, 29, col("ip")), "10.77.1.39");
            // Setting an item's text stands for the user's edit; the next line checks that it
            // reached the model.
            for (int r = 0; r < 30; ++r) table->item(r, col("unlock_time"))->setText(QStringLiteral("8"));
            // The model's cells follow the plan's order without the Outcome column, hence the 1
            // taken off: table column 12 is cell 11.
            EXPECT_EQ(dialog.model().row(5).cells[static_cast<std::size_t>(col("unlock_time") - 1)], "8");

            // A bad cell: red, its reason as the tip, and no Apply until it is right.
            table->item(3, col("ip"))->setText(QStringLiteral("10.77.1.300"));
            // Gives the event loop time to check the edited plan and mark the cell, which need not
            // happen inside setText.
            QTest::qWait(80);
            const QTableWidgetItem* bad = table->item(3, col("ip"));
            EXPECT_NE(bad->background().color(), QColor(Qt::white));
            EXPECT_NE(bad->background().style(), Qt::NoBrush);
            EXPECT_TRUE(bad->toolTip().contains(QStringLiteral("line 5, column ip")))
                << bad->toolTip().toStdString();
            EXPECT_FALSE(apply->isEnabled());
            EXPECT_TRUE(status->text().contains(QStringLiteral("refused"))) << status->text().toStdString();
            screenshot(dialog, "bad-cell");
            // Row 3's own address, 10 + 3, so the plan is back to what the search found apart from
            // the unlock times.
            table->item(3, col("ip"))->setText(QStringLiteral("10.77.1.13"));
            QTest::qWait(80);
            EXPECT_EQ(table->item(3, col("ip"))->background().style(), Qt::NoBrush);
            EXPECT_TRUE(apply->isEnabled());
            screenshot(dialog, "plan");

            QTest::mouseClick(check, Qt::LeftButton);
            // Waits for the table and the button as well as for the model. Apply is clicked next,
            // and a click on a disabled button does nothing.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return !dialog.model().running() && countOutcome(table, "planned") == 30 &&
                           apply->isEnabled();
                },
                20000))
                << status->text().toStdString();
            EXPECT_TRUE(cellText(table, 0, kReason).contains(QStringLiteral("unlock-time -> 8")))
                << cellText(table, 0, kReason).toStdString();
            screenshot(dialog, "check", true);

            // A window that is not yet exposed gets no paints, which would make the count of
            // paints below meaningless.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            QTest::mouseClick(apply, Qt::LeftButton);
            // The run must have started by the time the click returns. The later waits for
            // `!running()` rely on this: if the start came later, they could be met before the run
            // began.
            EXPECT_TRUE(dialog.model().running());
            bool sawProgress = false, shotInProgress = false;
            // The condition also samples the progress bar each time it is called. It takes one
            // screenshot once 8 of the 30 rows are through, and ends the watch when the model
            // stops running.
            const Responsiveness seen = watchUntil(
                *table->viewport(),
                [&] {
                    const int value = progress->value();
                    if (value > 0 && value < 30) {
                        sawProgress = true;
                        if (!shotInProgress && value >= 8) {
                            screenshot(dialog, "apply-in-progress");
                            shotInProgress = true;
                        }
                    }
                    return !dialog.model().running();
                },
                milliseconds(60000));
            // watchUntil does not tell a time-out from a finished run, so this is where a run
            // longer than 60 s is caught.
            ASSERT_FALSE(dialog.model().running());
            // Lets the last outcomes and button states reach the widgets before they are read.
            QTest::qWait(100);
            std::printf("30 rows: %d ticks, %d table paints, longest gap on the UI thread %lld ms\n",
                        seen.ticks, seen.paints, static_cast<long long>(seen.longestGap.count()));
            EXPECT_TRUE(sawProgress) << "the progress bar never stood between 0 and 30";
            EXPECT_EQ(progress->value(), 30);
            EXPECT_EQ(progress->maximum(), 30);
            EXPECT_EQ(countOutcome(table, "done"), 30) << status->text().toStdString();
            EXPECT_GT(seen.paints, 5) << "the table was not redrawn during the run";
            // The timer ticks every 5 ms, so a gap of 250 ms means the UI thread was held for some
            // fifty ticks on end, as it would be by waiting for devices itself.
            EXPECT_LT(seen.longestGap, milliseconds(250)) << "the window stopped during the run";
            EXPECT_TRUE(status->text().contains(QStringLiteral("applied"))) << status->text().toStdString();
            EXPECT_TRUE(dialog.findChild<QPushButton*>("CommissionUndo")->isEnabled());
            screenshot(dialog, "outcomes");

            // Undo: its check shows, then Apply writes the old values back.
            QTest::mouseClick(dialog.findChild<QPushButton*>("CommissionUndo"), Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return !dialog.model().running() && countOutcome(table, "planned") == 30 &&
                           apply->isEnabled();
                },
                20000))
                << status->text().toStdString();
            // No value is given after the arrow, because the old one is whatever the device held
            // before the first Apply.
            EXPECT_TRUE(cellText(table, 0, kReason).contains(QStringLiteral("unlock-time -> ")));
            screenshot(dialog, "undo", true);
            QTest::mouseClick(apply, Qt::LeftButton);
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return !dialog.model().running() && apply->isEnabled(); }, 60000));
            QTest::qWait(100);
            // The rows stood at "planned" just before this Apply, so thirty "done" cannot be left
            // over from the first run.
            EXPECT_EQ(countOutcome(table, "done"), 30) << status->text().toStdString();

            // Replace: a backup row of a device that still answers is refused whole; the row of one
            // gone from the network goes onto the new device.
            const std::string present = cellText(table, 0, col("mac")).toStdString();
            const std::string fresh = cellText(table, 29, col("mac")).toStdString();
            // Stands for the device that is gone; its row in the backup differs from the other in
            // all three values, so the table shows which row was taken.
            const std::string failed = "02:00:00:00:99:99";
            const std::string backup = folder.path + "/backup.csv";
            // The unnamed stream is destroyed at the end of the statement, which flushes and
            // closes the file before replaceFrom reads it.
            std::ofstream(backup) << "mac,server_port,unlock_time,delay_time\n"
                                  << present << ",9200,6,60\n"
                                  << failed << ",9300,7,70\n";
            dialog.replaceFrom(QString::fromStdString(backup), QString::fromStdString(present),
                               QString::fromStdString(fresh));
            // The backup has two rows, but only the one of the device being replaced goes into the
            // table.
            ASSERT_EQ(table->rowCount(), 1);
            QTest::mouseClick(apply, Qt::LeftButton);
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return !dialog.model().running() && apply->isEnabled(); }, 20000));
            QTest::qWait(100);
            EXPECT_TRUE(
                status->text().contains(QString::fromStdString(present + " still answers on the network")))
                << status->text().toStdString();
            // An empty outcome shows that the refusal came before any row was tried; the reason
            // stands in the status line instead.
            EXPECT_EQ(cellText(table, 0, kOutcome), "");
            dialog.replaceFrom(QString::fromStdString(backup), QString::fromStdString(failed),
                               QString::fromStdString(fresh));
            ASSERT_EQ(table->rowCount(), 1);
            // The row now carries the new device's MAC with the old device's values: 9300 is from
            // the backup's second row.
            EXPECT_EQ(cellText(table, 0, col("mac")).toStdString(), fresh);
            EXPECT_EQ(cellText(table, 0, col("server_port")), "9300");
            QTest::mouseClick(apply, Qt::LeftButton);
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return !dialog.model().running() && apply->isEnabled(); }, 20000));
            QTest::qWait(100);
            EXPECT_EQ(cellText(table, 0, kOutcome), "done") << cellText(table, 0, kReason).toStdString();
            screenshot(dialog, "replace");
        },
        std::chrono::seconds(150));
}

// Runs with 2 jobs where the test before has 8, so that most of the 30 rows are still waiting when
// Stop is clicked.
TEST(CommissionDialog, StopEndsTheRestInterruptedAndClosingDuringARunAsksFirst) {
    netns::runIsolated(
        kToolSegment,
        [] {
            app();
            DeviceSide side(0, 30, {"--bind", "10.77.1.10", "--devices", "30", "--reply-ms", "80"});
            const Folder folder;
            testing::FakeWindow window;
            auto* dialog = new CommissionDialog(window, searchFor(milliseconds(500)),
                                                optionsFor(folder, 2, milliseconds(800)));
            QPointer<CommissionDialog> alive = dialog;
            dialog->show();
            auto* table = dialog->findChild<QTableWidget*>("CommissionTable");
            auto* stop = dialog->findChild<QPushButton*>("CommissionStop");
            dialog->fromDeviceList();
            ASSERT_TRUE(QTest::qWaitFor([&] { return table->rowCount() == 30; }, 10000));
            for (int r = 0; r < 30; ++r) table->item(r, col("delay_time"))->setText(QStringLiteral("77"));
            EXPECT_FALSE(stop->isEnabled());
            QTest::mouseClick(dialog->findChild<QPushButton*>("CommissionApply"), Qt::LeftButton);
            // Two finished rows show that the run is well under way, so Stop lands in the middle
            // of it and not before its first write.
            ASSERT_TRUE(QTest::qWaitFor([&] { return countOutcome(table, "done") >= 2; }, 20000));
            EXPECT_TRUE(stop->isEnabled());
            QTest::mouseClick(stop, Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->model().running(); }, 20000));
            QTest::qWait(100);
            int interrupted = 0;
            for (int r = 0; r < table->rowCount(); ++r)
                if (cellText(table, r, kOutcome) == "not-attempted") {
                    EXPECT_TRUE(cellText(table, r, kReason).endsWith(QStringLiteral("interrupted")))
                        << cellText(table, r, kReason).toStdString();
                    ++interrupted;
                }
            // At most 10 of the 30 rows may have been started: two were done when Stop was
            // clicked, and two jobs can have only a few more in hand.
            EXPECT_GE(interrupted, 20);
            // Accounts for all rows: one left blank, or ended with an outcome other than these
            // three, makes the sum fall short of 30.
            EXPECT_EQ(interrupted + countOutcome(table, "done") + countOutcome(table, "partial"), 30);
            EXPECT_FALSE(stop->isEnabled());

            // A close during a run asks; No keeps it going, Yes stops it and closes.
            QTest::mouseClick(dialog->findChild<QPushButton*>("CommissionApply"), Qt::LeftButton);
            ASSERT_TRUE(dialog->model().running());
            window.answers = {false};
            dialog->reject();
            // Counts the questions since the window was made, so it also shows that neither Apply
            // nor Stop asked anything.
            EXPECT_EQ(window.questions.size(), 1u);
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_TRUE(dialog->model().running()) << "No stopped the run";
            window.answers = {true};
            // Times reject() alone. It has to stop the run and return within 2 s, though most rows
            // would still have been waiting for slow devices.
            const auto asked = Clock::now();
            dialog->reject();
            EXPECT_LT(Clock::now() - asked, std::chrono::seconds(2)) << "the close waited for the run";
            EXPECT_FALSE(dialog->isVisible());
            EXPECT_FALSE(dialog->model().running());
            // The dialog was made with new and given no parent, and the checks above still use it
            // after the close, so the test deletes it here.
            delete dialog;
        },
        std::chrono::seconds(120));
}

// The same 200 devices, once through the window (the dialog over its model) and once through
// accesscfg-cli apply, with the same waits and jobs: the window should cost no time of its own.
TEST(CommissionDialog, TwoHundredRowsInTheWindowTakeAsLongAsTheCommandLine) {
    netns::runIsolated(
        kToolSegment,
        [] {
            app();
            DeviceSide side(0, 200, {"--bind", "10.77.1.10", "--devices", "200", "--reply-ms", "20"});
            const Folder folder;
            const milliseconds wait(1000);
            // The two plans differ in both values, 6 and 90 against 5 and 0. Were they the same,
            // the second run would find the devices already set and have nothing to write.
            std::string plan = "mac,unlock_time,delay_time\n";
            std::string back = "mac,unlock_time,delay_time\n";
            {
                // This first dialog serves only to collect the MACs. Its scope ends before the
                // timing starts, so its search and its table do not weigh on either run.
                testing::FakeWindow window;
                CommissionDialog dialog(window, searchFor(milliseconds(800)), optionsFor(folder, 128, wait));
                dialog.fromDeviceList();
                auto* table = dialog.findChild<QTableWidget*>("CommissionTable");
                ASSERT_TRUE(QTest::qWaitFor([&] { return table->rowCount() == 200; }, 10000))
                    << table->rowCount();
                for (int r = 0; r < 200; ++r) {
                    plan += cellText(table, r, col("mac")).toStdString() + ",6,90\n";
                    back += cellText(table, r, col("mac")).toStdString() + ",5,0\n";
                }
            }
            const std::string planPath = folder.path + "/building.csv";
            const std::string backPath = folder.path + "/back.csv";
            // Both streams are temporaries, so each file is complete and closed at the end of its
            // own statement.
            std::ofstream(planPath) << plan;
            std::ofstream(backPath) << back;

            // The command line first, then the window on the same plan with the other values, so
            // that each run writes every device.
            std::ostringstream out, err;
            const auto cliStart = Clock::now();
            // Called as a function in this process, so the time holds no program start. No job
            // count is passed: the 128 given to the dialogs has to match the command's own default
            // for the two times to be comparable.
            const int status = cli::runCli(
                {"apply", planPath, "--interface", "cli0", "--wait-ms", "1000", "--quiet"}, out, err);
            const auto cliTime = std::chrono::duration_cast<milliseconds>(Clock::now() - cliStart);
            EXPECT_EQ(status, 0) << out.str() << err.str();
            EXPECT_NE(out.str().find("200 rows, 200 done"), std::string::npos) << out.str();

            testing::FakeWindow window;
            CommissionDialog dialog(window, searchFor(milliseconds(800)), optionsFor(folder, 128, wait));
            dialog.resize(1180, 700);
            dialog.show();
            dialog.openPlanFile(QString::fromStdString(backPath));
            auto* table = dialog.findChild<QTableWidget*>("CommissionTable");
            ASSERT_EQ(table->rowCount(), 200);
            // Lets the window paint its 200 rows first, so that this work is not counted in the
            // run.
            QTest::qWait(50);
            const auto windowStart = Clock::now();
            QTest::mouseClick(dialog.findChild<QPushButton*>("CommissionApply"), Qt::LeftButton);
            const Responsiveness seen = watchUntil(
                *table->viewport(), [&] { return !dialog.model().running(); }, milliseconds(60000));
            // Taken as soon as the watch ends, before the settling wait below. The bound further
            // down allows a quarter more than the command line plus 500 ms: 4000 ms there allows
            // anything under 5500 ms here.
            const auto windowTime = std::chrono::duration_cast<milliseconds>(Clock::now() - windowStart);
            QTest::qWait(100);
            EXPECT_EQ(countOutcome(table, "done"), 200)
                << dialog.findChild<QLabel*>("CommissionStatus")->text().toStdString();
            // The percentage is the window's extra time over the command line's: 4200 ms against
            // 4000 ms prints +5.0%, and a faster window prints a minus.
            std::printf(
                "200 rows: command line %lld ms, window %lld ms (%+.1f%%); window: %d ticks, %d table "
                "paints, longest gap on the UI thread %lld ms\n",
                static_cast<long long>(cliTime.count()), static_cast<long long>(windowTime.count()),
                100.0 * (static_cast<double>(windowTime.count()) / static_cast<double>(cliTime.count()) - 1),
                seen.ticks, seen.paints, static_cast<long long>(seen.longestGap.count()));
            // Generous bounds for a loaded machine; the figures above are the measure.
            EXPECT_LT(windowTime.count(), cliTime.count() * 5 / 4 + 500);
            EXPECT_LT(seen.longestGap, milliseconds(250));
        },
        std::chrono::seconds(150));
}

}  // namespace
}  // namespace accesscfg
