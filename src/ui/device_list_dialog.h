#pragma once

#include <QDialog>
#include <QTimer>
#include <memory>
#include <vector>

#include "device_finder.h"
#include "window.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace accesscfg {

// The device list: a search runs while it is open, its progress under the table; choosing a device
// (double-click or Enter) fills the connection panel and closes the list. All it does itself is
// show the finder's rows and pass the operator's choice on.
class DeviceListDialog : public QDialog {
    Q_OBJECT
  public:
    DeviceListDialog(Window& window, std::unique_ptr<DeviceFinder> finder, QWidget* parent = nullptr);
    ~DeviceListDialog() override;

    const DeviceFinder& finder() const { return *finder_; }

  private:
    void look();
    void fill();
    void choose(int row);
    void saveCsv();

    Window& window_;
    std::unique_ptr<DeviceFinder> finder_;
    std::vector<DeviceRow> rows_;
    QLabel* progress_;
    QTableWidget* table_;
    QPushButton* cancel_;
    QPushButton* save_;
    QTimer timer_;
};

}  // namespace accesscfg
