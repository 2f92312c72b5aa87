#pragma once

// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commission_model.h"
#include "device_finder.h"
#include "window.h"

namespace accesscfg::win32 {

// The "Commission..." window: the Commission model's table in a report-view list (a row per
// device, the plan's columns, the last run's outcome and reason), an edit box for the selected
// cell, the buttons of the model's actions, a progress bar and a status line. Everything it
// shows it reads from the model on a timer: a run goes on the model's threads, and this window
// never waits for it. It holds the main window disabled while open, as the device list does.
//
// A bad cell shows its text after a mark ("! 300.1.1.1") on a red ground; the line under the
// list says why, for the selected cell. The selected cell is the selected row's cell in the
// column last clicked, or moved to with Left and Right.
class CommissionWindow {
  public:
    // What the window asks the operator outside its own controls; tests put in answers.
    struct Asks {
        // A file to open ("Open plan", the backup of "Replace device"); empty when given up.
        std::function<std::wstring(HWND owner, const wchar_t* title)> openPath;
        // Where to save; `name` is the suggestion. Empty when given up.
        std::function<std::wstring(HWND owner, const wchar_t* name, const wchar_t* title)> savePath;
        // The device to replace (one of the backup's MACs) and its replacement (one of the devices
        // found, or typed); nothing when given up.
        struct Replacement {
            std::string oldMac, newMac;
        };
        std::function<std::optional<Replacement>(HWND owner, const std::vector<std::string>& backupMacs,
                                                 const std::vector<std::string>& foundMacs)>
            replacement;
    };
    // A search as "Find Devices" makes it, for "From device list".
    using FinderMaker = std::function<std::unique_ptr<DeviceFinder>()>;

    // `window` asks the close-during-a-run question. The model outlives the window: a table,
    // its last run and its undo stay for the next time the window opens.
    CommissionWindow(HWND owner, HFONT font, Window& window, CommissionModel& model, FinderMaker makeFinder,
                     Asks asks = {});
    ~CommissionWindow();
    CommissionWindow(const CommissionWindow&) = delete;
    CommissionWindow& operator=(const CommissionWindow&) = delete;

    HWND handle() const { return hwnd_; }
    bool isOpen() const { return hwnd_ != nullptr; }
    HWND list() const { return list_; }
    HWND cellEdit() const { return edit_; }
    HWND cellLine() const { return cellLine_; }
    HWND progressBar() const { return progress_; }
    HWND statusLine() const { return status_; }
    // The buttons, in their order on the window.
    enum class Button {
        OpenPlan,
        FromDevices,
        SavePlan,
        Check,
        Apply,
        Stop,
        SaveReport,
        Undo,
        Replace,
        Close
    };
    HWND button(Button which) const;
    // The list's columns: the plan's, then the outcome and its reason (shown beside the MAC, and
    // last).
    static constexpr int kOutcomeColumn = static_cast<int>(kCommissionColumns.size());
    static constexpr int kReasonColumn = kOutcomeColumn + 1;
    // The selected cell: its row (-1 for none) and its column.
    int selectedRow() const;
    int selectedColumn() const { return column_; }
    void select(int row, int column);

    // Tab and Shift+Tab through the controls, Esc closes (from the cell's edit box: back to the
    // list, the edit given up), Enter edits the selected cell or takes the edit, Left and Right
    // move along the row. True when the message was used up.
    bool preTranslate(const MSG& message);
    // Reads the model (and the search of "From device list") now rather than at the next tick.
    void look();
    // Closes; during a run only once the operator said yes, and then the run is asked to stop.
    // False when the window stays.
    bool close();

  private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void build(HFONT font);
    void onButton(int id);
    bool onNotify(const NMHDR& header, LRESULT& result);
    LRESULT customDraw(NMLVCUSTOMDRAW& draw) const;
    void fill();
    void fitColumns();
    void widenColumns(const std::vector<int>& widest);
    void setColumnWidths(const std::vector<int>& texts, bool growOnly);
    void showSelection();
    void beginEdit();
    void takeEdit();
    void giveUpEdit();
    void enableButtons();
    void openPlan();
    void fromDevices();
    void savePlan();
    void saveReport();
    void replaceDevice();
    void destroy();

    HWND owner_;
    Window& window_;
    CommissionModel& model_;
    FinderMaker makeFinder_;
    Asks asks_;
    std::unique_ptr<DeviceFinder> finder_;  // the search of "From device list", while it goes
    std::vector<CommissionRowView> rows_;   // as shown
    std::uint64_t shownRevision_ = ~std::uint64_t{0};
    int column_ = 1;
    HWND hwnd_ = nullptr;
    HWND list_ = nullptr;
    HWND cellLabel_ = nullptr;
    HWND edit_ = nullptr;
    HWND cellLine_ = nullptr;
    std::vector<HWND> buttons_;
    HWND progress_ = nullptr;
    HWND status_ = nullptr;
};

}  // namespace accesscfg::win32
