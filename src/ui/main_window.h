#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "frame_log.h"
#include "link_port.h"
#include "message_boxes.h"
#include "presenter.h"
#include "window.h"

class QCloseEvent;
class QDialog;

namespace accesscfg {

class FrameView;

// The tool's one window, Form1. It builds its controls from the layout table, names each after its
// row, and hands every button's click to the presenter; all it does itself is show things. The
// presenter is the link's watcher; during an exchange the window keeps painting, with the
// operator's input discarded.
class TForm1 : public QWidget, public Window {
    Q_OBJECT
  public:
    // `localAddress` is the PC's address that FormCreate shows; boxes default to QMessageBox.
    TForm1(LinkPort& link, std::string_view localAddress, std::unique_ptr<BoxPresenter> boxes = nullptr,
           QWidget* parent = nullptr);
    ~TForm1() override;

    // Window
    void showMessage(std::string_view text) override;
    bool confirm(std::string_view question) override;
    void showError(std::string_view text) override;
    std::string text(std::string_view field) const override;
    void setText(std::string_view field, std::string_view text) override;
    std::int64_t spinValue(std::string_view field) const override;
    void setSpinValue(std::string_view field, std::int64_t value) override;
    bool isChecked(std::string_view radio) const override;
    void check(std::string_view radio) override;
    void setEnabled(std::string_view control, bool enabled) override;
    std::string caption(std::string_view button) const override;
    void setCaption(std::string_view button, std::string_view caption) override;
    void appendLog(std::string_view line) override;
    void clearLog() override;
    void setBusy(bool busy) override;
    void serveWhileWaiting() override;
    void showStatus(std::string_view text) override;
    void focus(std::string_view field) override;

    // The link's watcher: the frame rows, the status line and the countdown of each exchange.
    Presenter& presenter() { return presenter_; }
    const FrameLog& frames() const { return presenter_.frames(); }
    // A new device list, searching at once; it closes itself when a device is chosen.
    QDialog* showDeviceList();
    // The frame view, made when first asked for.
    QWidget* showFrameView();
    // A new Commission window, its rows the devices of the last device list that ended; its plans
    // go to ~/Documents/accesscfg until one is chosen.
    QDialog* showCommission();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void build();
    void chainFocus();
    void fixSize();
    QWidget* control(std::string_view name) const;
    template <class T>
    T* controlAs(std::string_view name) const;

    std::unique_ptr<BoxPresenter> boxes_;
    std::map<std::string, QWidget*, std::less<>> controls_;
    int busyDepth_ = 0;
    std::unique_ptr<QObject> inputDiscarder_;
    FrameView* frameView_ = nullptr;
    std::optional<DiscoveryResult> lastFound_;  // the last device list's, for the Commission window
    Presenter presenter_;
};

}  // namespace accesscfg
