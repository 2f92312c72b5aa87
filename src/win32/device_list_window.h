#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device_finder.h"
#include "window.h"

namespace accesscfg::win32 {

// The "Find Devices" list: a search runs while it is open, its progress under the table; choosing
// a device (double-click or Enter) fills the connection panel and closes the list. It keeps the
// main window disabled while open. All it does itself is show the finder's rows and pass the
// operator's choice on. The finder's thread never touches a control: a timer on this window reads
// its progress.
class DeviceListWindow {
  public:
    // Asks where to save the CSV; empty when the operator gave up.
    using AskPath = std::function<std::wstring(HWND owner)>;

    DeviceListWindow(HWND owner, HFONT font, Window& window, std::unique_ptr<DeviceFinder> finder,
                     AskPath askPath = nullptr);
    ~DeviceListWindow();
    DeviceListWindow(const DeviceListWindow&) = delete;
    DeviceListWindow& operator=(const DeviceListWindow&) = delete;

    HWND handle() const { return hwnd_; }
    bool isOpen() const { return hwnd_ != nullptr; }
    HWND list() const { return list_; }
    HWND progress() const { return progress_; }
    HWND cancelButton() const { return cancel_; }
    HWND saveButton() const { return save_; }
    HWND closeButton() const { return close_; }
    const DeviceFinder& finder() const { return *finder_; }

    // Tab and Shift+Tab through the list and its buttons, Esc closes, wherever the focus is; true
    // when the message was used up.
    bool preTranslate(const MSG& message);
    // Reads the finder now rather than at the next tick.
    void look();
    void close();

  private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void build(HFONT font);
    void fill();
    void fitColumns();
    void sortBy(int column);
    void choose(int item);
    void saveCsv();
    bool onNotify(const NMHDR& header);

    HWND owner_;
    Window& window_;
    std::unique_ptr<DeviceFinder> finder_;
    AskPath askPath_;
    std::vector<DeviceRow> rows_;
    HWND hwnd_ = nullptr;
    HWND list_ = nullptr;
    HWND progress_ = nullptr;
    HWND cancel_ = nullptr;
    HWND save_ = nullptr;
    HWND close_ = nullptr;
    int sortColumn_ = 0;
    bool descending_ = false;
    bool filled_ = false;
};

// The system's "Save As" box for a CSV file, starting at `name`.
std::wstring askCsvPath(HWND owner, const wchar_t* name = L"devices.csv",
                        const wchar_t* title = L"Save as CSV");

}  // namespace accesscfg::win32
