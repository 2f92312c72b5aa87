#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "exchange_watcher.h"
#include "form_logic.h"
#include "frame_log.h"
#include "link_port.h"
#include "message_boxes.h"
#include "window.h"

class QCloseEvent;
class QDialog;

namespace accesscfg {

class FrameView;

// The tool's one window, Form1. It builds its controls from the layout table, names each after its
// row, and hands every button's click to FormLogic; all it does itself is show things. As the
// link's watcher it keeps the frame view's rows and the status line, and keeps painting while an
// exchange waits, with the operator's input discarded.
class TForm1 : public QWidget, public Window, public ExchangeWatcher {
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
    void showStatus(std::string_view text) override;
    void focus(std::string_view field) override;

    // ExchangeWatcher
    void sent(std::span<const std::uint8_t> datagram, Ipv4Endpoint to) override;
    void received(std::span<const std::uint8_t> datagram, Ipv4Endpoint from, bool taken) override;
    void waiting(std::chrono::milliseconds left) override;
    void timedOut() override;

    const FrameLog& frames() const { return frames_; }
    // A new device list, searching at once; it closes itself when a device is chosen.
    QDialog* showDeviceList();
    // The frame view, made when first asked for.
    QWidget* showFrameView();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void build();
    void chainFocus();
    void fixSize();
    QWidget* control(std::string_view name) const;
    template <class T>
    T* controlAs(std::string_view name) const;

    void showStatusText(const QString& text);

    std::unique_ptr<BoxPresenter> boxes_;
    std::map<std::string, QWidget*, std::less<>> controls_;
    int busyDepth_ = 0;
    std::unique_ptr<QObject> inputDiscarder_;
    FrameLog frames_;
    FrameView* frameView_ = nullptr;
    QString awaited_;  // what the running exchange waits for, as the status line says it
    FormLogic logic_;
};

}  // namespace accesscfg
