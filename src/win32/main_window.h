#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commission_model.h"
#include "commission_window.h"
#include "device_finder.h"
#include "device_list_window.h"
#include "frame_log.h"
#include "frames_window.h"
#include "layout.h"
#include "link_port.h"
#include "message_boxes.h"
#include "presenter.h"
#include "window.h"

namespace accesscfg::win32 {

// The main window on the Win32 API: standard controls built from the layout table, each button's
// click handed to the presenter, and the window operations it needs. Behaviour lives in src/form.
//
// Controls inside a page sit on a page panel of their own over the tab control's display area, so
// that the tab control never paints over them; a group box is drawn around its controls, which
// are placed by adding the group's position to theirs.
class TForm1 final : public Window {
  public:
    TForm1(LinkPort& link, std::string_view localAddress, std::unique_ptr<BoxPresenter> boxes = nullptr);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    HWND handle() const { return hwnd_; }
    // The native control of a layout row, for tests and the screenshots.
    HWND control(std::string_view name) const;
    // Brings a page ("ts1", "ts2", "ts3") to the front.
    void showPage(std::string_view page);
    FormLogic& logic() { return presenter_.logic(); }
    // The link's watcher (UdpLink::setWatcher): frame rows, status line, countdown.
    Presenter& presenter() { return presenter_; }
    // Every frame of the exchanges, once the presenter watches the link.
    FrameLog& frames() { return presenter_.frames(); }
    // The frame view, once "Frames" was pressed; nullptr before.
    FramesWindow* framesView() const { return framesWindow_.get(); }
    // Where the frame view's "Save as CSV" writes; tests put in a path that needs no box.
    void setFramesPathAsker(FramesWindow::AskPath ask) { askFramesPath_ = std::move(ask); }
    // What "Find Devices" searches with; tests put in a finder that needs no network.
    using FinderMaker = std::function<std::unique_ptr<DeviceFinder>(const DiscoveryOptions&)>;
    void setFinderMaker(FinderMaker maker) { makeFinder_ = std::move(maker); }
    // Opens the device list over the window, as "Find Devices" does; the last one stays readable.
    DeviceListWindow& showDeviceList();
    DeviceListWindow* deviceList() const { return deviceList_.get(); }
    // Makes the model of "Commission..." from the options the window chose (the search's port,
    // the default folder); tests put in a model on a card of their own.
    using CommissionMaker = std::function<std::unique_ptr<CommissionModel>(CommissionModel::Options)>;
    void setCommissionMaker(CommissionMaker maker) { makeCommission_ = std::move(maker); }
    // What the Commission window asks outside its controls; tests put in answers.
    void setCommissionAsks(CommissionWindow::Asks asks) { commissionAsks_ = std::move(asks); }
    // Opens the Commission window over this one, as "Commission..." does.
    CommissionWindow& showCommission();
    CommissionWindow* commissionWindow() const { return commission_.get(); }
    CommissionModel* commissionModel() const { return commissionModel_.get(); }
    // The keys the message loop hands to the windows before it dispatches: Tab and Shift+Tab
    // through the layout's focus chain (out of the log too), Ctrl+Tab and Ctrl+PgDn (with Shift,
    // or Ctrl+PgUp: back) to the next page, the keys of the device list and the Commission window,
    // then the dialog keys.
    // True when the message was used up.
    bool preTranslate(MSG& message);

    // Window, on EDIT controls and their up-down arrows
    std::string text(std::string_view field) const override;
    void setText(std::string_view field, std::string_view text) override;
    std::int64_t spinValue(std::string_view field) const override;
    void setSpinValue(std::string_view field, std::int64_t value) override;
    void appendLog(std::string_view line) override;
    void clearLog() override;
    // on BUTTON controls
    bool isChecked(std::string_view radio) const override;
    void check(std::string_view radio) override;
    std::string caption(std::string_view button) const override;
    void setCaption(std::string_view button, std::string_view caption) override;
    // on the message boxes of BoxPresenter
    void showMessage(std::string_view text) override;
    bool confirm(std::string_view question) override;
    void showError(std::string_view text) override;
    // on any control, and the window during an exchange
    void setEnabled(std::string_view control, bool enabled) override;
    void focus(std::string_view field) override;
    void showStatus(std::string_view text) override;
    void setBusy(bool busy) override;
    void serveWhileWaiting() override;

  private:
    struct Control {
        const ControlRow* row = nullptr;
        HWND hwnd = nullptr;
        HWND upDown = nullptr;  // a spin field's arrows
    };

    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK panelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK fieldProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                      DWORD_PTR data);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    void build();
    HWND create(const ControlRow& row, HWND host, RECT place, int id);
    HWND addPage(const ControlRow& row, HWND tabs);
    // The window a row's control goes on and its position there.
    std::pair<HWND, RECT> placeOf(const ControlRow& row) const;
    // The layout again at another DPI (dpi_change.cpp), the window where Windows suggests.
    void rescale(UINT dpi, const RECT* suggested);
    void onCommand(int id, int code);
    bool onNotify(const NMHDR& header, LRESULT& result);
    bool filterCharacter(const Control& field, wchar_t character) const;
    void clampSpin(const Control& field);
    void showFrames();
    void moveFocus(bool backwards);
    void turnPage(bool backwards);
    const Control& find(std::string_view name) const;
    const Control& findKind(std::string_view name, ControlKind kind) const;

    std::unique_ptr<BoxPresenter> boxes_;
    Presenter presenter_;
    std::unique_ptr<FramesWindow> framesWindow_;
    FramesWindow::AskPath askFramesPath_;
    FinderMaker makeFinder_;
    std::unique_ptr<DeviceListWindow> deviceList_;
    CommissionMaker makeCommission_;
    CommissionWindow::Asks commissionAsks_;
    std::unique_ptr<CommissionModel> commissionModel_;  // outlives its window while a run ends
    std::unique_ptr<CommissionWindow> commission_;
    HWND hwnd_ = nullptr;
    HFONT font_ = nullptr;
    UINT dpi_ = 96;                          // the layout's 96-dpi units are scaled to this
    SIZE layoutClient_{};                    // the client area at 96 dpi
    std::vector<HFONT> retiredFonts_;        // the fonts of earlier DPIs
    static constexpr int kUpDownWidth = 17;  // a spin field's arrows, at 96 dpi
    HBRUSH face_ = nullptr;
    std::vector<Control> controls_;  // in layout order; a control's id is its index + kFirstId
    std::map<std::string, std::size_t, std::less<>> byName_;
    std::vector<std::size_t> pages_;  // indices of the page panels, in tab order
    int busyDepth_ = 0;
};

// Registers the window classes and loads the common controls; once per process.
void registerWindowClasses(HINSTANCE instance);

}  // namespace accesscfg::win32
