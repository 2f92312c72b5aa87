#pragma once

#include <QDialog>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "commission_model.h"
#include "device_finder.h"
#include "window.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

namespace accesscfg {

// The Commission window: the model's rows in a table (bad cells red, their reason as the tip), the
// buttons that start its runs, the progress and the status line. A timer looks at the model and
// redraws what moved; the runs go on the model's threads, never on this one. The file choices go
// through the *File functions, so a test needs no file dialog.
class CommissionDialog : public QDialog {
    Q_OBJECT
  public:
    // The table: mac, Outcome, the other plan columns in the model's order, Reason.
    static constexpr int kOutcomeColumn = 1;
    static constexpr int kReasonColumn = static_cast<int>(kCommissionColumns.size()) + 1;

    CommissionDialog(Window& window, DiscoveryOptions search, CommissionModel::Options options,
                     QWidget* parent = nullptr);
    ~CommissionDialog() override;

    CommissionModel& model() { return model_; }
    const DeviceFinder* finder() const { return finder_.get(); }

    // What the buttons do once a file was chosen.
    void openPlanFile(const QString& path);
    void savePlanFile(const QString& path);
    void saveReportFile(const QString& path);
    void replaceFrom(const QString& backupPath, const QString& oldMac, const QString& newMac);
    // "From device list": a search as the device list runs it; its devices become the rows.
    void fromDeviceList();
    // The devices of a search that ended elsewhere (the device list) become the rows.
    void takeDevices(const DiscoveryResult& found);

    // Closing while a run goes asks first (through the window's box); yes stops the run.
    void reject() override;

  private:
    void makeTable();
    void makeControls();
    void connectControls();
    void look();
    void fill();
    void enableButtons();
    void edited(QTableWidgetItem* item);
    void chooseAndOpen();
    void chooseAndSave();
    void chooseAndSaveReport();
    void chooseReplacement();

    Window& window_;
    DiscoveryOptions search_;
    CommissionModel model_;
    std::unique_ptr<DeviceFinder> finder_;
    std::vector<CommissionRowView> shown_;
    std::uint64_t revision_ = ~std::uint64_t{0};
    bool filling_ = false;
    QTableWidget* table_;
    QProgressBar* progress_;
    QLabel* status_;
    QPushButton* open_;
    QPushButton* fromList_;
    QPushButton* save_;
    QPushButton* check_;
    QPushButton* apply_;
    QPushButton* stop_;
    QPushButton* report_;
    QPushButton* undo_;
    QPushButton* replace_;
    QPushButton* close_;
    QTimer timer_;
};

}  // namespace accesscfg
