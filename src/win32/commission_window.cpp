#include "commission_window.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <stdexcept>

#include "device_list_window.h"
#include "dpi.h"
#include "message_boxes.h"
#include "popup_windows.h"

namespace accesscfg::win32 {

namespace {

constexpr wchar_t kCommissionClass[] = L"AccesscfgCommission";
constexpr wchar_t kReplaceClass[] = L"AccesscfgReplace";
constexpr UINT_PTR kLookTimer = 1;
constexpr UINT kLookEveryMs = 50;
enum : int { kListId = 100, kEditId, kProgressId, kFirstButtonId = 200 };
constexpr int kClientWidth = 1000, kClientHeight = 560;
constexpr int kMargin = 8, kButtonWidth = 96, kButtonGap = 3, kButtonHeight = 26;
constexpr int kPadding = 16, kMaxColumnWidth = 200;
constexpr COLORREF kBadGround = RGB(255, 205, 205), kBadText = RGB(140, 0, 0);
constexpr COLORREF kRowGround = RGB(222, 234, 250);
constexpr COLORREF kDoneText = RGB(0, 110, 0), kFailedText = RGB(170, 0, 0);

constexpr const wchar_t* kButtonCaptions[] = {
    L"Open plan...",   L"From device list", L"Save plan...",      L"Check", L"Apply", L"Stop",
    L"Save report...", L"Undo last run",    L"Replace device...", L"Close"};
constexpr int kButtonCount = static_cast<int>(std::size(kButtonCaptions));

// A cell the engine refuses keeps its text, after a mark that shows without colour too.
std::string shownCell(const CommissionRowView& row, std::size_t column) {
    if (column == static_cast<std::size_t>(CommissionWindow::kOutcomeColumn)) return row.outcome;
    if (column == static_cast<std::size_t>(CommissionWindow::kReasonColumn)) {
        std::string reason = row.reason;
        for (std::size_t at = reason.find('\n'); at != std::string::npos; at = reason.find('\n', at))
            reason.replace(at, 1, "; ");
        return reason;
    }
    return row.problems[column].empty() ? row.cells[column] : "! " + row.cells[column];
}

// The outcome shows beside the MAC, in front of the plan's columns, so that a run's end needs no
// scrolling; the list's columns keep their numbers, only their places change.
std::vector<int> displayOrder() {
    std::vector<int> order{0, CommissionWindow::kOutcomeColumn};
    for (int c = 1; c < CommissionWindow::kOutcomeColumn; ++c) order.push_back(c);
    order.push_back(CommissionWindow::kReasonColumn);
    return order;
}

std::string columnTitle(int column) {
    if (column == CommissionWindow::kOutcomeColumn) return "outcome";
    if (column == CommissionWindow::kReasonColumn) return "reason";
    return std::string(kCommissionColumns[static_cast<std::size_t>(column)]);
}

std::wstring windowText(HWND hwnd) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::wstring askOpenCsv(HWND owner, const wchar_t* title) {
    wchar_t path[MAX_PATH] = {};
    OPENFILENAMEW box{};
    box.lStructSize = sizeof box;
    box.hwndOwner = owner;
    box.lpstrFilter = L"CSV files (*.csv)\0*.csv\0All files\0*.*\0";
    box.lpstrFile = path;
    box.nMaxFile = MAX_PATH;
    box.lpstrTitle = title;
    box.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    return GetOpenFileNameW(&box) ? std::wstring(path) : std::wstring();
}

// The replacement's choice, a small modal box of its own: the old device from the backup's MACs,
// the new one from the devices found or typed.
struct ReplaceBox {
    HWND hwnd = nullptr, oldMac = nullptr, newMac = nullptr;
    bool done = false, taken = false;
    std::string oldText, newText;
};

LRESULT CALLBACK replaceProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* box = reinterpret_cast<ReplaceBox*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (box && message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        box->taken = LOWORD(wParam) == IDOK;
        box->oldText = utf8(windowText(box->oldMac));
        box->newText = utf8(windowText(box->newMac));
        box->done = true;
        return 0;
    }
    if (box && message == WM_CLOSE) {
        box->done = true;
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

std::optional<CommissionWindow::Asks::Replacement> askReplacement(HWND owner,
                                                                  const std::vector<std::string>& backup,
                                                                  const std::vector<std::string>& found) {
    registerPopupClass(kReplaceClass);
    // The owner's font, as its list has it (a window of our own class keeps none).
    const auto font = reinterpret_cast<HFONT>(
        SendMessageW(FindWindowExW(owner, nullptr, WC_LISTVIEWW, nullptr), WM_GETFONT, 0, 0));
    constexpr DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    constexpr DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    const UINT dpi = dpiOf(owner);
    RECT frame = scaled(RECT{0, 0, 360, 132}, dpi);
    adjustFrame(frame, style, exStyle, dpi);
    RECT at{};
    GetWindowRect(owner, &at);
    ReplaceBox box;
    box.hwnd = CreateWindowExW(exStyle, kReplaceClass, L"Replace device", style, at.left + 80, at.top + 80,
                               frame.right - frame.left, frame.bottom - frame.top, owner, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    if (!box.hwnd) return std::nullopt;
    SetWindowLongPtrW(box.hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&box));
    SetWindowLongPtrW(box.hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&replaceProc));
    childControl(box.hwnd, L"STATIC", L"Old device (in the backup):", SS_LEFT, {10, 14, 150, 20}, 0, font);
    box.oldMac = childControl(box.hwnd, WC_COMBOBOXW, L"", WS_TABSTOP | CBS_DROPDOWN | WS_VSCROLL,
                              {170, 10, 180, 200}, 10, font);
    childControl(box.hwnd, L"STATIC", L"New device (its MAC):", SS_LEFT, {10, 48, 150, 20}, 0, font);
    box.newMac = childControl(box.hwnd, WC_COMBOBOXW, L"", WS_TABSTOP | CBS_DROPDOWN | WS_VSCROLL,
                              {170, 44, 180, 200}, 11, font);
    for (const std::string& mac : backup)
        SendMessageW(box.oldMac, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(mac).c_str()));
    for (const std::string& mac : found)
        SendMessageW(box.newMac, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(mac).c_str()));
    if (!backup.empty()) SendMessageW(box.oldMac, CB_SETCURSEL, 0, 0);
    childControl(box.hwnd, L"BUTTON", L"Replace", WS_TABSTOP | BS_DEFPUSHBUTTON, {170, 94, 86, 26}, IDOK,
                 font);
    childControl(box.hwnd, L"BUTTON", L"Cancel", WS_TABSTOP | BS_PUSHBUTTON, {264, 94, 86, 26}, IDCANCEL,
                 font);
    EnableWindow(owner, FALSE);
    ShowWindow(box.hwnd, SW_SHOW);
    SetFocus(box.newMac);
    MSG message;
    while (!box.done && GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE) {
            box.done = true;
            continue;
        }
        if (IsDialogMessageW(box.hwnd, &message)) continue;  // Tab, and Enter presses Replace
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    EnableWindow(owner, TRUE);
    SetWindowLongPtrW(box.hwnd, GWLP_USERDATA, 0);
    DestroyWindow(box.hwnd);
    if (!box.taken) return std::nullopt;
    return CommissionWindow::Asks::Replacement{box.oldText, box.newText};
}

}  // namespace

CommissionWindow::CommissionWindow(HWND owner, HFONT font, Window& window, CommissionModel& model,
                                   FinderMaker makeFinder, Asks asks)
    : owner_(owner),
      window_(window),
      model_(model),
      makeFinder_(std::move(makeFinder)),
      asks_(std::move(asks)) {
    if (!asks_.openPath) asks_.openPath = askOpenCsv;
    if (!asks_.savePath)
        asks_.savePath = [](HWND over, const wchar_t* name, const wchar_t* title) {
            return askCsvPath(over, name, title);
        };
    if (!asks_.replacement) asks_.replacement = askReplacement;
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    registerPopupClass(kCommissionClass);
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    constexpr DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    constexpr DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    // The boxes are in pixels at 96 dpi; the frame and the controls (childControl) are scaled.
    const UINT dpi = dpiOf(owner_);
    RECT frame = scaled(RECT{0, 0, kClientWidth, kClientHeight}, dpi);
    adjustFrame(frame, style, exStyle, dpi);
    RECT at{};
    GetWindowRect(owner_, &at);
    hwnd_ = CreateWindowExW(exStyle, kCommissionClass, L"Commission", style, at.left + 20, at.top + 20,
                            frame.right - frame.left, frame.bottom - frame.top, owner_, nullptr, instance,
                            nullptr);
    if (!hwnd_) throw std::runtime_error("cannot create the Commission window");
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CommissionWindow::windowProc));
    if (!font) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    build(font);
    EnableWindow(owner_, FALSE);  // modal: the main window waits until this one is closed
    ShowWindow(hwnd_, IsWindowVisible(owner_) ? SW_SHOW : SW_HIDE);
    SetTimer(hwnd_, kLookTimer, kLookEveryMs, nullptr);
    look();
    SetFocus(list_);
}

CommissionWindow::~CommissionWindow() {
    destroy();
}

void CommissionWindow::build(HFONT font) {
    const int width = kClientWidth - 2 * kMargin;
    // WS_CLIPSIBLINGS: the list never paints over a control placed over it.
    list_ = childControl(
        hwnd_, WC_LISTVIEWW, L"",
        WS_BORDER | WS_TABSTOP | WS_CLIPSIBLINGS | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
        {kMargin, kMargin, width, 360}, kListId, font);
    ListView_SetExtendedListViewStyle(list_, LVS_EX_GRIDLINES);
    for (int c = 0; c <= kReasonColumn; ++c) {
        std::wstring title = wide(columnTitle(c));
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.pszText = title.data();
        column.cx = ListView_GetStringWidth(list_, title.c_str()) + scaled(kPadding, dpiOf(hwnd_));
        ListView_InsertColumn(list_, c, &column);
    }
    std::vector<int> order = displayOrder();
    ListView_SetColumnOrderArray(list_, static_cast<int>(order.size()), order.data());
    cellLabel_ = childControl(hwnd_, L"STATIC", L"", SS_LEFT | SS_NOPREFIX | SS_CENTERIMAGE,
                              {kMargin, 376, 300, 22}, 0, font);
    edit_ = childControl(hwnd_, L"EDIT", L"", WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, {316, 376, 300, 22},
                         kEditId, font);
    cellLine_ =
        childControl(hwnd_, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, {kMargin, 404, width, 34}, 0, font);
    for (int b = 0; b < kButtonCount; ++b)
        buttons_.push_back(
            childControl(hwnd_, L"BUTTON", kButtonCaptions[b], WS_TABSTOP | BS_PUSHBUTTON,
                         {kMargin + b * (kButtonWidth + kButtonGap), 444, kButtonWidth, kButtonHeight},
                         kFirstButtonId + b, font));
    progress_ =
        childControl(hwnd_, PROGRESS_CLASSW, L"", PBS_SMOOTH, {kMargin, 480, width, 16}, kProgressId, font);
    status_ = childControl(hwnd_, L"STATIC", L"", SS_LEFT | SS_NOPREFIX | SS_SUNKEN,
                           {kMargin, 502, width, 50}, 0, font);
}

HWND CommissionWindow::button(Button which) const {
    return buttons_[static_cast<std::size_t>(which)];
}

LRESULT CALLBACK CommissionWindow::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<CommissionWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    return self ? self->handleMessage(message, wParam, lParam)
                : DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CommissionWindow::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_TIMER:
            if (wParam == kLookTimer) look();
            return 0;
        case WM_COMMAND:
            if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) >= kFirstButtonId) {
                onButton(LOWORD(wParam) - kFirstButtonId);
                return 0;
            }
            break;
        case WM_NOTIFY: {
            LRESULT result = 0;
            if (onNotify(*reinterpret_cast<const NMHDR*>(lParam), result)) return result;
            break;
        }
        case WM_CLOSE:
            close();
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hwnd_, message, wParam, lParam);
}

void CommissionWindow::onButton(int id) {
    switch (static_cast<Button>(id)) {
        case Button::OpenPlan:
            openPlan();
            break;
        case Button::FromDevices:
            fromDevices();
            break;
        case Button::SavePlan:
            savePlan();
            break;
        case Button::Check:
            model_.check();
            break;
        case Button::Apply:
            model_.apply();
            break;
        case Button::Stop:
            if (finder_)
                finder_->cancel();
            else
                model_.stop();
            break;
        case Button::SaveReport:
            saveReport();
            break;
        case Button::Undo:
            model_.undoLastRun();
            break;
        case Button::Replace:
            replaceDevice();
            break;
        case Button::Close:
            close();
            return;
    }
    look();
}

bool CommissionWindow::onNotify(const NMHDR& header, LRESULT& result) {
    if (header.hwndFrom != list_) return false;
    switch (header.code) {
        case NM_CUSTOMDRAW:
            result = customDraw(*reinterpret_cast<NMLVCUSTOMDRAW*>(const_cast<NMHDR*>(&header)));
            return true;
        case NM_CLICK:
        case NM_DBLCLK: {
            // The cell under the pointer: the notification's own subitem is not filled in everywhere.
            LVHITTESTINFO hit{};
            const DWORD at = GetMessagePos();
            hit.pt = {static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
            ScreenToClient(list_, &hit.pt);
            if (ListView_SubItemHitTest(list_, &hit) >= 0 && hit.iItem >= 0) select(hit.iItem, hit.iSubItem);
            if (header.code == NM_DBLCLK) beginEdit();
            return true;
        }
        case LVN_ITEMCHANGED:
            if (reinterpret_cast<const NMLISTVIEW&>(header).uChanged & LVIF_STATE) showSelection();
            return true;
        default:
            return false;
    }
}

// Bad cells on a red ground; the selected row tinted and its selected cell highlighted, so that
// the cell the edit box works on is plain to see; the outcome green when done, red when not.
LRESULT CommissionWindow::customDraw(NMLVCUSTOMDRAW& draw) const {
    const DWORD stage = draw.nmcd.dwDrawStage;
    if (stage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    const auto item = static_cast<int>(draw.nmcd.dwItemSpec);
    if (stage == CDDS_ITEMPREPAINT) {
        draw.nmcd.uItemState &= ~static_cast<UINT>(CDIS_SELECTED | CDIS_FOCUS);  // drawn below instead
        return CDRF_NOTIFYSUBITEMDRAW;
    }
    if (stage != (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) return CDRF_DODEFAULT;
    draw.clrText = GetSysColor(COLOR_WINDOWTEXT);
    draw.clrTextBk = GetSysColor(COLOR_WINDOW);
    if (item < 0 || static_cast<std::size_t>(item) >= rows_.size()) return CDRF_NEWFONT;
    const CommissionRowView& row = rows_[static_cast<std::size_t>(item)];
    const int column = draw.iSubItem;
    const bool selected = item == selectedRow();
    if (selected) draw.clrTextBk = kRowGround;
    if (column < kOutcomeColumn && !row.problems[static_cast<std::size_t>(column)].empty()) {
        draw.clrTextBk = kBadGround;
        draw.clrText = kBadText;
    }
    if (column == kOutcomeColumn && !row.outcome.empty())
        draw.clrText = row.outcome == "done" || row.outcome == "planned"      ? kDoneText
                       : row.outcome == "waiting" || row.outcome == "running" ? GetSysColor(COLOR_GRAYTEXT)
                                                                              : kFailedText;
    if (selected && column == column_) {
        const bool bad = column < kOutcomeColumn && !row.problems[static_cast<std::size_t>(column)].empty();
        draw.clrTextBk = bad ? kBadText : GetSysColor(COLOR_HIGHLIGHT);  // a bad cell stays red when selected
        draw.clrText = bad ? RGB(255, 255, 255) : GetSysColor(COLOR_HIGHLIGHTTEXT);
    }
    return CDRF_NEWFONT;
}

bool CommissionWindow::preTranslate(const MSG& message) {
    const HWND focus = GetFocus();
    if (message.message == WM_CHAR &&
        (message.wParam == L'\t' || message.wParam == 27 || message.wParam == L'\r'))
        return true;  // their WM_KEYDOWN did it
    if (message.message != WM_KEYDOWN) return false;
    switch (message.wParam) {
        case VK_ESCAPE:
            if (focus == edit_)
                giveUpEdit();
            else
                close();
            return true;
        case VK_RETURN:
            if (focus == edit_)
                takeEdit();
            else if (focus == list_)
                beginEdit();
            else if (std::find(buttons_.begin(), buttons_.end(), focus) != buttons_.end())
                SendMessageW(focus, BM_CLICK, 0, 0);
            return true;
        case VK_F2:
            if (focus != list_) return false;
            beginEdit();
            return true;
        case VK_LEFT:
        case VK_RIGHT: {
            if (focus != list_) return false;
            static const std::vector<int> order = displayOrder();
            const auto at = std::find(order.begin(), order.end(), column_) - order.begin();
            const auto next = std::clamp<std::ptrdiff_t>(at + (message.wParam == VK_LEFT ? -1 : 1), 0,
                                                         static_cast<std::ptrdiff_t>(order.size()) - 1);
            select(selectedRow(), order[static_cast<std::size_t>(next)]);
            return true;
        }
        case VK_TAB:
            if (const HWND next = GetNextDlgTabItem(hwnd_, focus, GetKeyState(VK_SHIFT) < 0)) SetFocus(next);
            return true;
        default:
            return false;
    }
}

int CommissionWindow::selectedRow() const {
    return ListView_GetNextItem(list_, -1, LVNI_SELECTED);
}

void CommissionWindow::select(int row, int column) {
    column_ = std::clamp(column, 0, kReasonColumn);
    if (row >= 0 && row < ListView_GetItemCount(list_)) {
        ListView_SetItemState(list_, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        ListView_SetSelectionMark(list_, row);
        ListView_EnsureVisible(list_, row, FALSE);
    }
    showSelection();
    InvalidateRect(list_, nullptr, FALSE);
}

// The label names the cell, the edit box holds its text, the line under them says why the cell
// is refused, or else what the last run made of the row.
void CommissionWindow::showSelection() {
    const int row = selectedRow();
    const bool editable =
        row >= 0 && static_cast<std::size_t>(row) < rows_.size() && column_ < kOutcomeColumn;
    std::string label, line;
    if (row >= 0 && static_cast<std::size_t>(row) < rows_.size()) {
        const CommissionRowView& r = rows_[static_cast<std::size_t>(row)];
        label = columnTitle(column_) + " of " +
                (r.cells[kMacColumn].empty() ? "row " + std::to_string(row + 1) : r.cells[kMacColumn]);
        if (editable) {
            line = r.problems[static_cast<std::size_t>(column_)];
            if (GetFocus() != edit_)
                SetWindowTextW(edit_, wide(r.cells[static_cast<std::size_t>(column_)]).c_str());
        }
        if (line.empty() && r.bad()) {
            for (const std::string& problem : r.problems)
                if (!problem.empty()) {
                    line = problem;
                    break;
                }
        }
        if (line.empty() && !r.outcome.empty()) line = r.outcome + (r.reason.empty() ? "" : ": " + r.reason);
        if (line.empty() && !r.current.empty()) line = "now: " + r.current;
    }
    if (!editable && GetFocus() != edit_) SetWindowTextW(edit_, L"");
    SetWindowTextW(cellLabel_, wide(label).c_str());
    SetWindowTextW(cellLine_, wide(line).c_str());
    EnableWindow(edit_, editable && !model_.running());
}

void CommissionWindow::beginEdit() {
    if (!IsWindowEnabled(edit_)) return;
    SetFocus(edit_);
    SendMessageW(edit_, EM_SETSEL, 0, -1);
}

void CommissionWindow::takeEdit() {
    const int row = selectedRow();
    if (row >= 0 && column_ < kOutcomeColumn)
        model_.setCell(static_cast<std::size_t>(row), static_cast<std::size_t>(column_),
                       utf8(windowText(edit_)));
    SetFocus(list_);
    look();
}

void CommissionWindow::giveUpEdit() {
    SetFocus(list_);
    showSelection();  // the cell's own text back
}

void CommissionWindow::look() {
    if (!hwnd_) return;
    if (finder_) {
        SetWindowTextW(status_, wide(finder_->progressText()).c_str());
        if (finder_->finished()) {
            // A search that found nothing (or was stopped before it did) leaves the table as it
            // was; the line says what the search tried.
            const DiscoveryResult found = finder_->result();
            const std::string outcome = finder_->progressText();
            finder_.reset();
            if (found.devices.empty()) {
                SetWindowTextW(status_, wide(outcome).c_str());
                enableButtons();
                return;
            }
            model_.fromDevices(found);
        }
    }
    const std::uint64_t revision = model_.revision();
    if (revision != shownRevision_) {
        shownRevision_ = revision;
        fill();
        if (!finder_) SetWindowTextW(status_, wide(model_.statusText()).c_str());
    }
    const CommissionProgress progress = model_.progress();
    SendMessageW(progress_, PBM_SETRANGE32, 0, static_cast<LPARAM>(std::max<std::size_t>(progress.total, 1)));
    SendMessageW(progress_, PBM_SETPOS, static_cast<WPARAM>(progress.ended), 0);
    enableButtons();
}

// Only the cells whose text changed are written, so a run's tick does not repaint 200 rows.
void CommissionWindow::fill() {
    std::vector<CommissionRowView> rows = model_.rows();
    const bool sameRows = rows.size() == rows_.size();
    if (!sameRows) ListView_DeleteAllItems(list_);
    std::vector<int> widest(static_cast<std::size_t>(kReasonColumn), 0);  // of the cells changed
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (int c = 0; c <= kReasonColumn; ++c) {
            const std::string text = shownCell(rows[r], static_cast<std::size_t>(c));
            if (sameRows && text == shownCell(rows_[r], static_cast<std::size_t>(c)) &&
                rows[r].problems == rows_[r].problems)
                continue;
            std::wstring cell = wide(text);
            if (sameRows && c < kReasonColumn)
                widest[static_cast<std::size_t>(c)] = std::max(widest[static_cast<std::size_t>(c)],
                                                               ListView_GetStringWidth(list_, cell.c_str()));
            if (c == 0 && !sameRows) {
                LVITEMW item{};
                item.mask = LVIF_TEXT;
                item.iItem = static_cast<int>(r);
                item.pszText = cell.data();
                ListView_InsertItem(list_, &item);
            } else {
                ListView_SetItemText(list_, static_cast<int>(r), c, cell.data());
            }
        }
    }
    const bool firstRows = !sameRows;
    rows_ = std::move(rows);
    if (firstRows)
        fitColumns();
    else
        widenColumns(widest);
    if (firstRows && !rows_.empty()) select(0, column_);
    InvalidateRect(list_, nullptr, FALSE);
    showSelection();
}

// Each column as wide as its title or its widest cell, up to a limit; the reason takes the rest.
void CommissionWindow::fitColumns() {
    std::vector<int> widths(static_cast<std::size_t>(kReasonColumn), 0);
    for (int c = 0; c < kReasonColumn; ++c) {
        int& width = widths[static_cast<std::size_t>(c)];
        width = ListView_GetStringWidth(list_, wide(columnTitle(c)).c_str());
        for (const CommissionRowView& row : rows_)
            width = std::max(width, ListView_GetStringWidth(
                                        list_, wide(shownCell(row, static_cast<std::size_t>(c))).c_str()));
    }
    setColumnWidths(widths, false);
}

// During a run the columns only grow, and only the cells that changed are measured: a tick of a
// 200-row run measures a few cells, not 3000.
void CommissionWindow::widenColumns(const std::vector<int>& widest) {
    setColumnWidths(widest, true);
}

void CommissionWindow::setColumnWidths(const std::vector<int>& texts, bool growOnly) {
    const UINT dpi = dpiOf(hwnd_);
    int used = 0;
    for (int c = 0; c < kReasonColumn; ++c) {
        const int current = ListView_GetColumnWidth(list_, c);
        int width = std::min(texts[static_cast<std::size_t>(c)] + scaled(kPadding, dpi),
                             scaled(kMaxColumnWidth, dpi));
        if (growOnly) width = std::max(width, current);
        if (width != current) ListView_SetColumnWidth(list_, c, width);
        used += width;
    }
    RECT area{};
    GetClientRect(list_, &area);
    const int reason = std::max<int>(area.right - used - 4, scaled(240, dpi));
    if (!growOnly && reason != ListView_GetColumnWidth(list_, kReasonColumn))
        ListView_SetColumnWidth(list_, kReasonColumn, reason);
}

// While a run or a search goes only Stop and Close do anything; a focus left on a button that
// went off moves to the list, so that the keys still work.
void CommissionWindow::enableButtons() {
    const bool busy = model_.running() || finder_ != nullptr;
    const bool rows = !rows_.empty();
    const CommissionProgress progress = model_.progress();
    const bool on[kButtonCount] = {!busy,
                                   !busy,
                                   !busy && rows,
                                   !busy && rows,
                                   !busy && model_.canRun(),
                                   busy,
                                   !busy && progress.kind != CommissionRunKind::None,
                                   !busy && !model_.lastBeforePath().empty(),
                                   !busy,
                                   true};
    for (int b = 0; b < kButtonCount; ++b)
        if ((IsWindowEnabled(buttons_[static_cast<std::size_t>(b)]) != FALSE) != on[b])
            EnableWindow(buttons_[static_cast<std::size_t>(b)], on[b]);
    const int row = selectedRow();
    const bool editable = !busy && row >= 0 && column_ < kOutcomeColumn;
    if ((IsWindowEnabled(edit_) != FALSE) != editable) EnableWindow(edit_, editable);
    const HWND focus = GetFocus();
    if (!focus || (IsChild(hwnd_, focus) && !IsWindowEnabled(focus))) SetFocus(list_);
}

void CommissionWindow::openPlan() {
    const std::wstring path = asks_.openPath(hwnd_, L"Open plan");
    if (!path.empty()) model_.openPlan(utf8(path));
}

void CommissionWindow::fromDevices() {
    if (!makeFinder_) return;
    finder_ = makeFinder_();
    if (!finder_) return;
    finder_->start();
    enableButtons();
}

void CommissionWindow::savePlan() {
    const std::wstring path = asks_.savePath(hwnd_, L"plan.csv", L"Save plan");
    if (path.empty()) return;
    std::string error;
    model_.savePlan(utf8(path), error);
}

void CommissionWindow::saveReport() {
    const std::wstring path = asks_.savePath(hwnd_, L"report.csv", L"Save report");
    if (path.empty()) return;
    std::string error;
    const bool saved = model_.saveReport(utf8(path), error);
    SetWindowTextW(status_, wide(saved ? "report saved to " + utf8(path) : error).c_str());
}

void CommissionWindow::replaceDevice() {
    const std::wstring path = asks_.openPath(hwnd_, L"Open the backup that holds the old device");
    if (path.empty()) return;
    std::string error;
    const std::vector<std::string> macs = CommissionModel::backupMacs(utf8(path), error);
    if (!error.empty()) {
        SetWindowTextW(status_, wide(error).c_str());
        return;
    }
    std::vector<std::string> found;
    for (const DeviceRow& device : model_.devicesFound()) found.push_back(device.mac);
    const auto choice = asks_.replacement(hwnd_, macs, found);
    if (choice) model_.replaceDevice(utf8(path), choice->oldMac, choice->newMac);
}

bool CommissionWindow::close() {
    if (!hwnd_) return true;
    if (model_.running() || finder_) {
        if (!window_.confirm("A run is going. Stop it and close the window? The rows in flight finish, "
                             "the others are not attempted."))
            return false;
        if (finder_) finder_->cancel();
        model_.stop();
    }
    destroy();
    return true;
}

// The owner comes back first, so that the system gives it the focus and no other program's window.
void CommissionWindow::destroy() {
    if (!hwnd_) return;
    finder_.reset();
    KillTimer(hwnd_, kLookTimer);
    EnableWindow(owner_, TRUE);
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
    hwnd_ = list_ = cellLabel_ = edit_ = cellLine_ = progress_ = status_ = nullptr;
    buttons_.clear();
}

}  // namespace accesscfg::win32
