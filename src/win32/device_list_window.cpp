#include "device_list_window.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <stdexcept>

#include "dpi.h"
#include "message_boxes.h"
#include "popup_windows.h"

namespace accesscfg::win32 {

namespace {

constexpr wchar_t kListClass[] = L"AccesscfgDeviceList";
constexpr UINT_PTR kLookTimer = 1;
constexpr UINT kLookEveryMs = 50;
enum : int { kListId = 100, kProgressId, kCancelId, kSaveId, kCloseId };
constexpr int kClientWidth = 820, kClientHeight = 360;

// The order must match kDeviceColumnTitles and DeviceColumn, as one number picks the title, the
// cell and the sort column. Callers must pass 0 to 7: 0 gives the MAC, 7 the flags.
const std::string& cellText(const DeviceRow& d, int column) {
    const std::string* texts[] = {&d.mac, &d.ip, &d.port, &d.mask, &d.gateway, &d.subnet, &d.cards, &d.flags};
    return *texts[column];
}

// What compareRows needs, passed by address as the sort's extra parameter. It can live on sortBy's
// stack because the list view sorts before the call returns.
struct SortKey {
    const std::vector<DeviceRow>* rows;
    DeviceColumn column;
    bool descending;
};

// The items' lParam is their row's index; the finder's order decides.
int CALLBACK compareRows(LPARAM a, LPARAM b, LPARAM key) {
    const auto& k = *reinterpret_cast<const SortKey*>(key);
    const DeviceRow& x = (*k.rows)[static_cast<std::size_t>(a)];
    const DeviceRow& y = (*k.rows)[static_cast<std::size_t>(b)];
    // rowBefore is asked both ways: if neither row goes first the result is 0. Descending order
    // flips the sign, so -1 becomes 1 and equal rows stay equal.
    const int order = rowBefore(x, y, k.column) ? -1 : rowBefore(y, x, k.column) ? 1 : 0;
    return k.descending ? -order : order;
}

}  // namespace

DeviceListWindow::DeviceListWindow(HWND owner, HFONT font, Window& window,
                                   std::unique_ptr<DeviceFinder> finder, AskPath askPath)
    : owner_(owner),
      window_(window),
      finder_(std::move(finder)),
      askPath_(askPath ? std::move(askPath) : AskPath([](HWND over) { return askCsvPath(over); })) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    registerPopupClass(kListClass);
    constexpr DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    constexpr DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    RECT frame = scaled(RECT{0, 0, kClientWidth, kClientHeight}, dpiOf(owner_));
    adjustFrame(frame, style, exStyle, dpiOf(owner_));
    RECT at{};
    GetWindowRect(owner_, &at);
    hwnd_ = CreateWindowExW(exStyle, kListClass, L"Find Devices", style, at.left + 40, at.top + 40,
                            frame.right - frame.left, frame.bottom - frame.top, owner_, nullptr, instance,
                            nullptr);
    if (!hwnd_) throw std::runtime_error("cannot create the device list");
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DeviceListWindow::windowProc));
    build(font);
    EnableWindow(owner_, FALSE);  // modal: the main window waits until the list is closed
    ShowWindow(hwnd_, IsWindowVisible(owner_) ? SW_SHOW : SW_HIDE);
    finder_->start();
    SetTimer(hwnd_, kLookTimer, kLookEveryMs, nullptr);
    look();
}

DeviceListWindow::~DeviceListWindow() {
    close();
}

void DeviceListWindow::build(HFONT font) {
    list_ = childControl(hwnd_, WC_LISTVIEWW, L"",
                         WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                         {8, 8, 804, 272}, kListId, font);
    ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    for (std::size_t c = 0; c < kDeviceColumnTitles.size(); ++c) {
        std::wstring title = wide(kDeviceColumnTitles[c]);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = title.data();
        column.cx = scaled(c == 0 ? 120 : 90, dpiOf(hwnd_));
        ListView_InsertColumn(list_, static_cast<int>(c), &column);
    }
    progress_ =
        childControl(hwnd_, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, {8, 286, 804, 34}, kProgressId, font);
    cancel_ = childControl(hwnd_, L"BUTTON", L"Cancel", WS_TABSTOP | BS_PUSHBUTTON, {8, 326, 90, 26},
                           kCancelId, font);
    save_ = childControl(hwnd_, L"BUTTON", L"Save as CSV", WS_TABSTOP | BS_PUSHBUTTON, {624, 326, 90, 26},
                         kSaveId, font);
    close_ = childControl(hwnd_, L"BUTTON", L"Close", WS_TABSTOP | BS_PUSHBUTTON, {722, 326, 90, 26},
                          kCloseId, font);
    EnableWindow(save_, FALSE);
}

LRESULT CALLBACK DeviceListWindow::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null once close() has cleared it, so what DestroyWindow sends goes to the default procedure
    // and not to an object in the middle of its teardown.
    auto* self = reinterpret_cast<DeviceListWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    return self ? self->handleMessage(message, wParam, lParam)
                : DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT DeviceListWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_TIMER:
            if (wParam == kLookTimer) look();
            return 0;
        case WM_COMMAND:
            if (HIWORD(wParam) != BN_CLICKED) break;
            // Cancelling leaves the window open; the timer runs on until the finder reports
            // finished, and the table then shows the rows it has.
            if (LOWORD(wParam) == kCancelId) finder_->cancel();
            if (LOWORD(wParam) == kSaveId) saveCsv();
            if (LOWORD(wParam) == kCloseId) close();
            return 0;
        case WM_NOTIFY:
            if (onNotify(*reinterpret_cast<const NMHDR*>(lParam))) return 0;
            break;
        case WM_CLOSE:
            close();
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hwnd_, message, wParam, lParam);
}

bool DeviceListWindow::onNotify(const NMHDR& header) {
    if (header.hwndFrom != list_) return false;
    switch (header.code) {
        case LVN_COLUMNCLICK:
            sortBy(reinterpret_cast<const NMLISTVIEW&>(header).iSubItem);
            return true;
        case NM_DBLCLK:
            // The item is -1 when the double-click hits no row; choose() ignores it. The same
            // holds for Enter with nothing selected.
            choose(reinterpret_cast<const NMITEMACTIVATE&>(header).iItem);
            return true;
        case NM_RETURN:
            choose(ListView_GetNextItem(list_, -1, LVNI_SELECTED));
            return true;
        case LVN_KEYDOWN:
            if (reinterpret_cast<const NMLVKEYDOWN&>(header).wVKey == VK_ESCAPE)
                PostMessageW(hwnd_, WM_CLOSE, 0, 0);
            return true;
        default:
            return false;
    }
}

bool DeviceListWindow::preTranslate(const MSG& message) {
    if (message.message == WM_CHAR && (message.wParam == L'\t' || message.wParam == 27)) return true;
    if (message.message != WM_KEYDOWN) return false;
    if (message.wParam == VK_ESCAPE) {
        close();
        return true;
    }
    if (message.wParam != VK_TAB) return false;
    if (const HWND next = GetNextDlgTabItem(hwnd_, GetFocus(), GetKeyState(VK_SHIFT) < 0)) SetFocus(next);
    return true;
}

void DeviceListWindow::look() {
    // A WM_TIMER already queued can still arrive after KillTimer, and filled_ keeps it from
    // filling the table twice.
    if (!hwnd_ || filled_) return;
    SetWindowTextW(progress_, wide(finder_->progressText()).c_str());
    if (!finder_->finished()) return;
    KillTimer(hwnd_, kLookTimer);
    EnableWindow(cancel_, FALSE);
    fill();
}

// Runs once, from look(), after the finder has finished. It copies the rows, so the indices in the
// items refer to this window's own vector.
void DeviceListWindow::fill() {
    filled_ = true;
    rows_ = finder_->rows();
    ListView_DeleteAllItems(list_);
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        std::wstring text = wide(rows_[r].mac);
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = static_cast<int>(r);
        item.pszText = text.data();
        // The index into rows_, which stays with the item when sorting moves it to another line.
        item.lParam = static_cast<LPARAM>(r);
        const int at = ListView_InsertItem(list_, &item);
        for (int c = 1; c < static_cast<int>(kDeviceColumnTitles.size()); ++c) {
            std::wstring cell = wide(cellText(rows_[r], c));
            ListView_SetItemText(list_, at, c, cell.data());
        }
    }
    descending_ = true;  // sortBy flips it: the list starts in ascending MAC order
    sortColumn_ = 0;
    sortBy(0);
    fitColumns();
    if (!rows_.empty()) {
        ListView_SetItemState(list_, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        ListView_SetSelectionMark(list_, 0);
        SetFocus(list_);
    }
    EnableWindow(save_, !rows_.empty());
}

// Each column as wide as its title or its widest cell, whichever is wider.
void DeviceListWindow::fitColumns() {
    // Room for the cell margins, which the string width leaves out: a widest text of 74 pixels
    // gives a column of 90.
    constexpr int kPadding = 16;
    for (std::size_t c = 0; c < kDeviceColumnTitles.size(); ++c) {
        int width = ListView_GetStringWidth(list_, wide(kDeviceColumnTitles[c]).c_str());
        for (const DeviceRow& row : rows_)
            width = std::max(
                width, ListView_GetStringWidth(list_, wide(cellText(row, static_cast<int>(c))).c_str()));
        ListView_SetColumnWidth(list_, static_cast<int>(c), width + kPadding);
    }
}

// A second click on the same column turns its order round.
void DeviceListWindow::sortBy(int column) {
    if (column < 0 || column >= static_cast<int>(kDeviceColumnTitles.size())) return;
    // With column 0 ascending, a click on column 2 sorts it ascending, a second click descending,
    // and a click back on column 0 starts ascending again.
    descending_ = column == sortColumn_ ? !descending_ : false;
    sortColumn_ = column;
    SortKey key{&rows_, static_cast<DeviceColumn>(column), descending_};
    ListView_SortItems(list_, compareRows, reinterpret_cast<LPARAM>(&key));
}

void DeviceListWindow::choose(int item) {
    if (item < 0) return;
    LVITEMW found{};
    found.mask = LVIF_PARAM;
    found.iItem = item;
    if (!ListView_GetItem(list_, &found)) return;
    const auto row = static_cast<std::size_t>(found.lParam);
    if (row >= rows_.size()) return;
    chooseDevice(window_, rows_[row]);
    // Closed once the list is done telling about the click or key, not from inside it.
    PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

// The finder writes the file and is told nothing of the table's sort order. An empty path means
// the operator gave up, and no message follows.
void DeviceListWindow::saveCsv() {
    const std::wstring path = askPath_(hwnd_);
    if (path.empty()) return;
    std::string error;
    if (!finder_->saveCsv(utf8(path), error))
        MessageBoxW(hwnd_, wide(error).c_str(), L"Save as CSV", MB_OK | MB_ICONWARNING);
}

// The owner comes back first, so that the system gives it the focus and no other program's window.
void DeviceListWindow::close() {
    // A second call, such as the destructor's after the operator has closed the window, ends here.
    if (!hwnd_) return;
    finder_->cancel();
    KillTimer(hwnd_, kLookTimer);
    EnableWindow(owner_, TRUE);
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
    hwnd_ = list_ = progress_ = cancel_ = save_ = close_ = nullptr;
}

std::wstring askCsvPath(HWND owner, const wchar_t* name, const wchar_t* title) {
    wchar_t path[MAX_PATH] = {};
    lstrcpynW(path, name, MAX_PATH);
    OPENFILENAMEW box{};
    box.lStructSize = sizeof box;
    box.hwndOwner = owner;
    box.lpstrFilter = L"CSV files (*.csv)\0*.csv\0";
    box.lpstrFile = path;
    box.nMaxFile = MAX_PATH;
    box.lpstrTitle = title;
    box.lpstrDefExt = L"csv";
    box.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
    return GetSaveFileNameW(&box) ? std::wstring(path) : std::wstring();
}

}  // namespace accesscfg::win32
