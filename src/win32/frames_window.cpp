#include "frames_window.h"

#include <commctrl.h>

#include <stdexcept>
#include <vector>

#include "device_list_window.h"
#include "message_boxes.h"
#include "popup_windows.h"

namespace accesscfg::win32 {

namespace {

constexpr wchar_t kFramesClass[] = L"AccesscfgFrames";
enum : int { kListId = 100, kCopyId, kSaveId, kClearId };
constexpr int kCellPadding = 16;
constexpr int kMargin = 8, kButtonWidth = 96, kButtonHeight = 26;

// The clipboard's text has the system's CR LF line ends.
std::wstring withCrLf(const std::string& text) {
    std::wstring out;
    for (const wchar_t c : wide(text)) {
        if (c == L'\n') out += L'\r';
        out += c;
    }
    return out;
}

}  // namespace

FramesWindow::FramesWindow(HWND owner, HFONT font, FrameLog& log, AskPath askPath)
    : log_(log),
      askPath_(askPath ? std::move(askPath)
                       : AskPath([](HWND over) { return askCsvPath(over, L"frames.csv", L"Save frames"); })) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    registerPopupClass(kFramesClass);
    hwnd_ = CreateWindowExW(WS_EX_CONTROLPARENT, kFramesClass, L"Frames", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                            CW_USEDEFAULT, 1100, 360, owner, nullptr, instance, nullptr);
    if (!hwnd_) throw std::runtime_error("cannot create the frame view");
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FramesWindow::windowProc));
    list_ = childControl(hwnd_, WC_LISTVIEWW, L"", WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS,
                         {}, kListId, font);
    ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    for (std::size_t c = 0; c < kFrameColumns.size(); ++c) {
        std::wstring title = wide(kFrameColumns[c]);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = title.data();
        column.cx = ListView_GetStringWidth(list_, title.c_str()) + kCellPadding;
        ListView_InsertColumn(list_, static_cast<int>(c), &column);
    }
    copy_ = childControl(hwnd_, L"BUTTON", L"Copy", WS_TABSTOP | BS_PUSHBUTTON, {}, kCopyId, font);
    save_ = childControl(hwnd_, L"BUTTON", L"Save as CSV...", WS_TABSTOP | BS_PUSHBUTTON, {}, kSaveId, font);
    clear_ = childControl(hwnd_, L"BUTTON", L"Clear", WS_TABSTOP | BS_PUSHBUTTON, {}, kClearId, font);
    layOut();
    for (const FrameRow& row : log_.rows()) addRow(row);
}

FramesWindow::~FramesWindow() {
    if (IsWindow(hwnd_)) {
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
    }
}

void FramesWindow::setFont(HFONT font) {
    for (HWND control : {list_, copy_, save_, clear_})
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    layOut();
}

void FramesWindow::show() {
    ShowWindow(hwnd_, SW_SHOW);
    SetForegroundWindow(hwnd_);
}

void FramesWindow::addRow(const FrameRow& row) {
    const auto fields = frameFields(row);
    std::wstring first = wide(*fields[0]);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = ListView_GetItemCount(list_);
    item.pszText = first.data();
    const int at = ListView_InsertItem(list_, &item);
    for (std::size_t c = 0; c < fields.size(); ++c) {
        std::wstring cell = wide(*fields[c]);
        if (c > 0) ListView_SetItemText(list_, at, static_cast<int>(c), cell.data());
        // Every column as wide as its widest text, as the Qt frame view sizes them.
        const int width = ListView_GetStringWidth(list_, cell.c_str()) + kCellPadding;
        if (width > ListView_GetColumnWidth(list_, static_cast<int>(c)))
            ListView_SetColumnWidth(list_, static_cast<int>(c), width);
    }
    ListView_EnsureVisible(list_, at, FALSE);
}

LRESULT CALLBACK FramesWindow::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<FramesWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    return self ? self->handleMessage(message, wParam, lParam)
                : DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT FramesWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SIZE:
            layOut();
            return 0;
        case WM_COMMAND:
            if (HIWORD(wParam) != BN_CLICKED) break;
            if (LOWORD(wParam) == kCopyId) copyRows();
            if (LOWORD(wParam) == kSaveId) saveCsv();
            if (LOWORD(wParam) == kClearId) clearRows();
            return 0;
        case WM_NOTIFY: {
            const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
            if (header.hwndFrom == list_ && header.code == LVN_KEYDOWN &&
                reinterpret_cast<const NMLVKEYDOWN&>(header).wVKey == 'C' && GetKeyState(VK_CONTROL) < 0) {
                copyRows();
                return 0;
            }
            break;
        }
        case WM_CLOSE:  // kept for the next "Frames": it still shows every row then
            ShowWindow(hwnd_, SW_HIDE);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hwnd_, message, wParam, lParam);
}

// The list fills the window above a row of buttons: Copy and Save at the left, Clear at the right.
void FramesWindow::layOut() {
    RECT area{};
    GetClientRect(hwnd_, &area);
    const int buttonsTop = area.bottom - kMargin - kButtonHeight;
    MoveWindow(list_, kMargin, kMargin, area.right - 2 * kMargin, buttonsTop - 2 * kMargin, TRUE);
    MoveWindow(copy_, kMargin, buttonsTop, kButtonWidth, kButtonHeight, TRUE);
    MoveWindow(save_, 2 * kMargin + kButtonWidth, buttonsTop, kButtonWidth, kButtonHeight, TRUE);
    MoveWindow(clear_, area.right - kMargin - kButtonWidth, buttonsTop, kButtonWidth, kButtonHeight, TRUE);
}

void FramesWindow::copyRows() {
    std::vector<std::size_t> selected;
    for (int i = ListView_GetNextItem(list_, -1, LVNI_SELECTED); i >= 0;
         i = ListView_GetNextItem(list_, i, LVNI_SELECTED))
        selected.push_back(static_cast<std::size_t>(i));
    const std::wstring text = withCrLf(framesText(rowsToCopy(log_.rows(), selected)));
    if (!OpenClipboard(hwnd_)) return;
    EmptyClipboard();
    const SIZE_T bytes = (text.size() + 1) * sizeof(wchar_t);
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        if (void* at = GlobalLock(memory)) {
            CopyMemory(at, text.c_str(), bytes);
            GlobalUnlock(memory);
            if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
        } else {
            GlobalFree(memory);
        }
    }
    CloseClipboard();
}

void FramesWindow::saveCsv() {
    const std::wstring path = askPath_(hwnd_);
    if (path.empty()) return;
    std::string error;
    if (!saveFramesCsv(log_.rows(), utf8(path), error))
        MessageBoxW(hwnd_, wide(error).c_str(), L"Save frames", MB_OK | MB_ICONWARNING);
}

void FramesWindow::clearRows() {
    log_.clear();
    ListView_DeleteAllItems(list_);
}

}  // namespace accesscfg::win32
