#include "main_window.h"

#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>
#include <stdexcept>

#include "accesscfg_version.h"
#include "controls.h"
#include "dpi.h"
#include "field_conversions.h"
#include "key_filters.h"
#include "ui_font.h"

namespace accesscfg::win32 {

namespace {

constexpr wchar_t kFormClass[] = L"AccesscfgForm";
constexpr wchar_t kPanelClass[] = L"AccesscfgPage";
constexpr int kFirstId = 1000;
constexpr UINT_PTR kFieldSubclass = 1;

RECT rectOf(const Place& p) {
    return {p.left, p.top, p.left + p.width, p.top + p.height};
}

std::uint8_t decimalSeparator() {
    wchar_t separator[4] = {};
    // The count includes the terminator, so 2 means exactly one character. A longer separator, or
    // one beyond 8 bits, cannot be compared with a typed code, and the dot stands in for it.
    if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, separator, 4) == 2 && separator[0] <= 0xFF)
        return static_cast<std::uint8_t>(separator[0]);
    return '.';
}

struct Style {
    const wchar_t* windowClass;
    DWORD style;
    DWORD exStyle = 0;
};

Style styleOf(const ControlRow& row) {
    constexpr DWORD child = WS_CHILD | WS_VISIBLE;
    switch (row.kind) {
        case ControlKind::Group:
            return {L"BUTTON", child | BS_GROUPBOX | WS_CLIPSIBLINGS};
        case ControlKind::PageControl:
            return {WC_TABCONTROLW, child | WS_TABSTOP | WS_CLIPSIBLINGS};
        case ControlKind::Label:
            return {L"STATIC", child | SS_LEFT | SS_NOPREFIX};
        case ControlKind::Text:
        case ControlKind::Spin:
            return {L"EDIT", child | WS_TABSTOP | ES_AUTOHSCROLL | (row.readOnly ? ES_READONLY : 0u),
                    WS_EX_CLIENTEDGE};
        case ControlKind::Radio:
            // Not the automatic kind: a click changes nothing by itself, and onCommand() calls
            // check(), which clears the buttons in other boxes too.
            return {L"BUTTON", child | WS_TABSTOP | BS_RADIOBUTTON};
        case ControlKind::Button:
            return {L"BUTTON", child | WS_TABSTOP | BS_PUSHBUTTON};
        case ControlKind::Status:
            return {L"STATIC", child | SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_CENTERIMAGE | SS_SUNKEN};
        case ControlKind::Log:
            return {L"EDIT", child | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN,
                    WS_EX_CLIENTEDGE};
        case ControlKind::Page:
            break;
    }
    throw std::logic_error("no native control for this kind");
}

// The client area holds every control outside a group or page, as the Qt window sizes itself.
SIZE clientSize() {
    SIZE size{kClientWidth, kClientHeight};
    for (const ControlRow& row : formLayout()) {
        // A row with a parent lies inside it, and an alignTop row takes its width from this very
        // result in placeOf(), so neither counts.
        if (!row.parent.empty() || row.alignTop) continue;
        size.cx = std::max<LONG>(size.cx, row.place.left + row.place.width);
        size.cy = std::max<LONG>(size.cy, row.place.top + row.place.height);
    }
    return size;
}

// The user's Documents folder, where a plan made from the device list is saved.
std::string documentsFolder() {
    wchar_t path[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path) == S_OK)
        return utf8(path);
    return ".";
}

std::wstring windowText(HWND hwnd) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

}  // namespace

void registerWindowClasses(HINSTANCE instance) {
    static const bool registered = [instance] {
        const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                            ICC_TAB_CLASSES | ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&controls);
        WNDCLASSEXW form{};
        form.cbSize = sizeof form;
        form.lpfnWndProc = &DefWindowProcW;
        form.hInstance = instance;
        form.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        form.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));  // the program's own, if it has one
        if (!form.hIcon) form.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
        form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        WNDCLASSEXW panel = form;
        form.lpszClassName = kFormClass;
        panel.lpszClassName = kPanelClass;
        return RegisterClassExW(&form) != 0 && RegisterClassExW(&panel) != 0;
    }();
    if (!registered) throw std::runtime_error("cannot register the window classes");
}

TForm1::TForm1(LinkPort& link, std::string_view localAddress, std::unique_ptr<BoxPresenter> boxes)
    : boxes_(boxes ? std::move(boxes) : std::make_unique<MessageBoxes>()), presenter_(*this, link) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    registerWindowClasses(instance);
    // A fixed dialog frame: no resizing, no maximizing.
    constexpr DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    constexpr DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    const SIZE client = layoutClient_ = clientSize();
    RECT frame = scaled(RECT{0, 0, client.cx, client.cy}, dpi_ = systemDpi());
    adjustFrame(frame, style, exStyle, dpi_);
    const std::wstring title = wide(std::string(kTitle) + '-' + kCaptionVersion);
    hwnd_ = CreateWindowExW(exStyle, kFormClass, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                            frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance,
                            nullptr);
    if (!hwnd_) throw std::runtime_error("cannot create the main window");
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TForm1::windowProc));
    // On a monitor of another DPI than the system's, the window takes that monitor's size.
    if (const UINT monitor = dpiOf(hwnd_); monitor != dpi_) {
        frame = scaled(RECT{0, 0, client.cx, client.cy}, dpi_ = monitor);
        adjustFrame(frame, style, exStyle, dpi_);
        SetWindowPos(hwnd_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    font_ = pickUiFont(dpi_).handle;
    face_ = GetSysColorBrush(COLOR_BTNFACE);
    build();
    logic().FormCreate(localAddress);
}

TForm1::~TForm1() {
    deviceList_.reset();
    commission_.reset();
    commissionModel_.reset();
    while (busyDepth_ > 0) setBusy(false);
    presenter_.frames().added = nullptr;
    framesWindow_.reset();
    if (IsWindow(hwnd_)) {
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
    }
    if (font_) DeleteObject(font_);
    for (const HFONT font : retiredFonts_) DeleteObject(font);
}

void TForm1::build() {
    for (const ControlRow& row : formLayout()) {
        const int id = kFirstId + static_cast<int>(controls_.size());
        Control control{&row};
        if (row.kind == ControlKind::Page) {
            control.hwnd = addPage(row, find(row.parent).hwnd);
            pages_.push_back(controls_.size());
        } else {
            const auto [host, place] = placeOf(row);
            control.hwnd = create(row, host, place, id);
            if (row.kind == ControlKind::Spin) {
                control.upDown =
                    CreateWindowExW(0, UPDOWN_CLASSW, L"", WS_CHILD | WS_VISIBLE | UDS_ARROWKEYS,
                                    place.right - scaled(kUpDownWidth, dpi_), place.top,
                                    scaled(kUpDownWidth, dpi_), place.bottom - place.top, host,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
                SendMessageW(control.upDown, UDM_SETRANGE32, 0, 100);  // up counts up
            }
        }
        byName_.emplace(std::string(row.name), controls_.size());
        controls_.push_back(control);
        if (row.kind == ControlKind::Spin) setSpinValue(row.name, row.initial);
    }
    // Group boxes and the tab control stay beneath what they frame, and do not paint over it.
    for (const Control& control : controls_)
        if (control.row->kind == ControlKind::Group || control.row->kind == ControlKind::PageControl)
            SetWindowPos(control.hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    showPage(controls_[pages_.front()].row->name);
}

// A page is a tab of its page control and a panel over the tab's display area.
HWND TForm1::addPage(const ControlRow& row, HWND tabs) {
    const std::wstring caption = wide(row.caption);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(caption.c_str());
    // A new tab goes to the end, so its number equals the page's position in pages_. showPage()
    // and onNotify() count on this, which ties the pages to a single page control.
    const int index = TabCtrl_GetItemCount(tabs);
    SendMessageW(tabs, TCM_INSERTITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    RECT area{};
    GetClientRect(tabs, &area);
    // From the tab control's client area to the part its tabs leave free, and then into the main
    // window's coordinates, since the panel is a child of hwnd_ and merely lies over the tab
    // control.
    TabCtrl_AdjustRect(tabs, FALSE, &area);
    MapWindowPoints(tabs, hwnd_, reinterpret_cast<POINT*>(&area), 2);
    const HWND panel = CreateWindowExW(WS_EX_CONTROLPARENT, kPanelClass, L"", WS_CHILD | WS_CLIPSIBLINGS,
                                       area.left, area.top, area.right - area.left, area.bottom - area.top,
                                       hwnd_, nullptr, nullptr, nullptr);
    SetWindowLongPtrW(panel, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TForm1::panelProc));
    SetWindowPos(panel, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return panel;
}

std::pair<HWND, RECT> TForm1::placeOf(const ControlRow& row) const {
    RECT place = rectOf(row.place);
    if (row.alignTop) place.right = place.left + clientSize().cx;
    for (std::string_view parent = row.parent; !parent.empty();) {
        const Control& host = find(parent);
        if (host.row->kind == ControlKind::Page) return {host.hwnd, scaled(place, dpi_)};
        OffsetRect(&place, host.row->place.left, host.row->place.top);
        parent = host.row->parent;
    }
    return {hwnd_, scaled(place, dpi_)};
}

HWND TForm1::create(const ControlRow& row, HWND host, RECT place, int id) {
    const Style style = styleOf(row);
    const bool label = row.kind == ControlKind::Label;
    const std::wstring caption = wide(row.caption);
    if (label && row.place.width == 0) {  // as wide and high as its caption
        const HDC dc = GetDC(host);
        const HGDIOBJ old = SelectObject(dc, font_);
        SIZE size{};
        GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
        SelectObject(dc, old);
        ReleaseDC(host, dc);
        place.right = place.left + size.cx + 2;
        place.bottom = place.top + size.cy;
    }
    if (row.kind == ControlKind::Spin) place.right -= scaled(kUpDownWidth, dpi_);
    const HWND hwnd =
        CreateWindowExW(style.exStyle, style.windowClass, caption.c_str(), style.style, place.left, place.top,
                        place.right - place.left, place.bottom - place.top, host,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    if (!hwnd) throw std::runtime_error("cannot create control " + std::string(row.name));
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    if (row.kind == ControlKind::Text || row.kind == ControlKind::Spin) {
        if (row.maxLength > 0) SendMessageW(hwnd, EM_SETLIMITTEXT, static_cast<WPARAM>(row.maxLength), 0);
        SetWindowSubclass(hwnd, &TForm1::fieldProc, kFieldSubclass, reinterpret_cast<DWORD_PTR>(this));
    }
    if (row.kind == ControlKind::Log) SendMessageW(hwnd, EM_SETLIMITTEXT, 0, 0);  // no limit
    return hwnd;
}

// ---- messages -----------------------------------------------------------------------------------

LRESULT CALLBACK TForm1::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<TForm1*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Ahead of the look at self, because the destructor clears the pointer before DestroyWindow
    // and the message loop has to end in that case too.
    if (message == WM_DESTROY) PostQuitMessage(0);
    return self ? self->handleMessage(message, wParam, lParam)
                : DefWindowProcW(hwnd, message, wParam, lParam);
}

// The page panels hand what their controls tell them to the main window.
LRESULT CALLBACK TForm1::panelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The panel is a child of the main window, so its parent is the window whose handleMessage()
    // knows the ids. The colour question is passed on as well, or face-coloured fields on a page
    // would get the default colour.
    if (message == WM_COMMAND || message == WM_NOTIFY || message == WM_CTLCOLOREDIT)
        return SendMessageW(GetParent(hwnd), message, wParam, lParam);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT TForm1::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            onCommand(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case WM_NOTIFY: {
            LRESULT result = 0;
            if (onNotify(*reinterpret_cast<const NMHDR*>(lParam), result)) return result;
            break;
        }
        case WM_CTLCOLOREDIT: {
            const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) - kFirstId;
            if (id >= 0 && static_cast<std::size_t>(id) < controls_.size() && controls_[id].row->faceColour) {
                SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_BTNFACE));
                return reinterpret_cast<LRESULT>(face_);
            }
            break;
        }
        case WM_DPICHANGED:
            rescale(HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
            return 0;
        case WM_SETCURSOR:
            if (busyDepth_ > 0) {
                SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
                return TRUE;
            }
            break;
        case WM_CLOSE:
            if (busyDepth_ > 0 && dropsWhileWaiting(InputKind::Close)) return 0;
            logic().FormClose();
            DestroyWindow(hwnd_);
            return 0;
        default:
            break;
    }
    return DefWindowProcW(hwnd_, message, wParam, lParam);
}

void TForm1::onCommand(int id, int code) {
    const int index = id - kFirstId;
    if (index < 0 || static_cast<std::size_t>(index) >= controls_.size()) return;
    const Control& control = controls_[static_cast<std::size_t>(index)];
    const std::string_view name = control.row->name;
    if (code == BN_CLICKED && control.row->kind == ControlKind::Button) {
        const ButtonAction action = presenter_.click(name);
        if (action == ButtonAction::ShowDeviceList) showDeviceList();
        if (action == ButtonAction::ShowFrames) showFrames();
        if (action == ButtonAction::ShowCommission) showCommission();
    }
    if (code == BN_CLICKED && control.row->kind == ControlKind::Radio) check(name);
    if (code == EN_KILLFOCUS && control.row->kind == ControlKind::Spin) clampSpin(control);
}

bool TForm1::onNotify(const NMHDR& header, LRESULT& result) {
    if (header.code == TCN_SELCHANGE) {
        const int selected = TabCtrl_GetCurSel(header.hwndFrom);
        if (selected >= 0 && static_cast<std::size_t>(selected) < pages_.size())
            showPage(controls_[pages_[static_cast<std::size_t>(selected)]].row->name);
        return true;
    }
    if (header.code == UDN_DELTAPOS) {
        const auto& change = reinterpret_cast<const NMUPDOWN&>(header);
        const Control& field = controls_[static_cast<std::size_t>(header.idFrom) - kFirstId];
        // One step per notification, whatever size the arrows report when held down, so a delta of
        // 5 adds 1. setSpinValue() stops at the row's limits.
        setSpinValue(field.row->name, spinValue(field.row->name) + (change.iDelta > 0 ? 1 : -1));
        SendMessageW(field.hwnd, EM_SETSEL, 0, -1);
        result = TRUE;  // the arrows keep no position of their own
        return true;
    }
    return false;
}

DeviceListWindow& TForm1::showDeviceList() {
    const DiscoveryOptions options = presenter_.deviceSearch();
    std::unique_ptr<DeviceFinder> finder =
        makeFinder_ ? makeFinder_(options) : std::make_unique<DeviceFinder>(options);
    deviceList_.reset();
    deviceList_ = std::make_unique<DeviceListWindow>(hwnd_, font_, *this, std::move(finder));
    return *deviceList_;
}

// A model of its own each time, as the search's port may have changed; one whose run is still
// ending (the window was closed during it) is shown again instead.
CommissionWindow& TForm1::showCommission() {
    if (!commissionModel_ || !commissionModel_->running()) {
        CommissionModel::Options options;
        options.settings.discovery = presenter_.deviceSearch();
        options.defaultFolder = documentsFolder() + "\\accesscfg";
        commissionModel_.reset();
        commissionModel_ = makeCommission_ ? makeCommission_(std::move(options))
                                           : std::make_unique<CommissionModel>(std::move(options));
    }
    commission_.reset();
    const DiscoveryOptions search = presenter_.deviceSearch();
    commission_ = std::make_unique<CommissionWindow>(
        hwnd_, font_, *this, *commissionModel_,
        [this, search] { return makeFinder_ ? makeFinder_(search) : std::make_unique<DeviceFinder>(search); },
        commissionAsks_);
    return *commission_;
}

// The field's own filter sees each typed character as a code of the 8-bit code page; a character
// beyond it is refused. Control characters typed with Ctrl (copy, paste, cut, select all) only edit.
bool TForm1::filterCharacter(const Control& field, wchar_t character) const {
    // Ctrl+C comes as code 3 and Ctrl+V as 22: they pass straight to the edit control. Backspace,
    // Enter and Escape go on to the checks below.
    if (character < 0x20 && character != kBackspace && character != L'\r' && character != 27) return true;
    // Enter and Escape have codes that Ctrl can type as well (Ctrl+M is 13), so with Ctrl held
    // they count as editing. Backspace goes to the filter either way.
    if (character < 0x20 && character != kBackspace && GetKeyState(VK_CONTROL) < 0) return true;
    if (character > 0xFF) return false;
    const auto code = static_cast<std::uint8_t>(character);
    if (field.row->kind == ControlKind::Spin) return spinFieldAccepts(code, decimalSeparator());
    return accepts(field.row->filter, code);
}

LRESULT CALLBACK TForm1::fieldProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                   DWORD_PTR data) {
    // Text pasted or set by the program comes by other messages and is not filtered.
    if (message == WM_CHAR) {
        const auto* self = reinterpret_cast<const TForm1*>(data);
        const int index = GetDlgCtrlID(hwnd) - kFirstId;
        const Control& field = self->controls_[static_cast<std::size_t>(index)];
        if (!self->filterCharacter(field, static_cast<wchar_t>(wParam))) {
            if (field.row->kind == ControlKind::Spin) MessageBeep(MB_OK);
            return 0;
        }
    }
    return DefSubclassProc(hwnd, message, wParam, lParam);
}

// Only a number outside the range is replaced; a text that is no number stays as it is.
void TForm1::clampSpin(const Control& field) {
    // With a range of 1 to 100, 250 becomes 100 and 50 is not rewritten. setSpinValue() does the
    // clamping, so the raw value is passed.
    const std::int64_t value = spinValue(field.row->name);
    if (std::clamp(value, field.row->minimum, field.row->maximum) != value)
        setSpinValue(field.row->name, value);
}

// ---- controls -------------------------------------------------------------------------------------

const TForm1::Control& TForm1::find(std::string_view name) const {
    const auto it = byName_.find(name);
    if (it == byName_.end()) throw std::logic_error("no control named " + std::string(name));
    return controls_[it->second];
}

const TForm1::Control& TForm1::findKind(std::string_view name, ControlKind kind) const {
    const Control& control = find(name);
    if (control.row->kind != kind)
        throw std::logic_error("control " + std::string(name) + " is not of the kind asked for");
    return control;
}

HWND TForm1::control(std::string_view name) const {
    return find(name).hwnd;
}

void TForm1::showPage(std::string_view page) {
    for (std::size_t i = 0; i < pages_.size(); ++i) {
        const Control& panel = controls_[pages_[i]];
        const bool shown = panel.row->name == page;
        // Moves the tab along when the page is chosen by code, as focus() does. It sends no
        // TCN_SELCHANGE, so onNotify() is not entered again.
        if (shown) TabCtrl_SetCurSel(find(panel.row->parent).hwnd, static_cast<int>(i));
        ShowWindow(panel.hwnd, shown ? SW_SHOW : SW_HIDE);
    }
}

void TForm1::showFrames() {
    if (!framesWindow_) {
        framesWindow_ = std::make_unique<FramesWindow>(hwnd_, font_, presenter_.frames(), askFramesPath_);
        presenter_.frames().added = [this](const FrameRow& row) { framesWindow_->addRow(row); };
    }
    framesWindow_->show();
}

// ---- keys -----------------------------------------------------------------------------------------

bool TForm1::preTranslate(MSG& message) {
    if (commission_ && commission_->isOpen() &&
        (message.hwnd == commission_->handle() || IsChild(commission_->handle(), message.hwnd)))
        return commission_->preTranslate(message);
    if (deviceList_ && deviceList_->isOpen() &&
        (message.hwnd == deviceList_->handle() || IsChild(deviceList_->handle(), message.hwnd)))
        return deviceList_->preTranslate(message);
    const bool ours = message.hwnd == hwnd_ || IsChild(hwnd_, message.hwnd);
    if (ours && message.message == WM_KEYDOWN) {
        const bool control = GetKeyState(VK_CONTROL) < 0, shift = GetKeyState(VK_SHIFT) < 0;
        const bool pageKey = message.wParam == VK_NEXT || message.wParam == VK_PRIOR;
        if (control && (message.wParam == VK_TAB || pageKey)) {
            turnPage(message.wParam == VK_TAB ? shift : message.wParam == VK_PRIOR);
            return true;
        }
        if (message.wParam == VK_TAB) {
            moveFocus(shift);
            return true;
        }
    }
    if (ours && message.message == WM_CHAR && message.wParam == L'\t')
        return true;                                              // its WM_KEYDOWN moved on
    if (ours) return IsDialogMessageW(hwnd_, &message) != FALSE;  // the arrow keys, Enter, Esc
    if (framesWindow_ && IsChild(framesWindow_->handle(), message.hwnd))
        return IsDialogMessageW(framesWindow_->handle(), &message) != FALSE;
    return false;
}

// The next control of the chain that is shown and enabled, from the focused one, or from the start
// when the focus is on none of them (a page's empty area was clicked).
void TForm1::moveFocus(bool backwards) {
    static const std::vector<std::string_view> chain = focusChain();
    const HWND focused = GetFocus();
    const auto here = std::find_if(chain.begin(), chain.end(), [&](std::string_view name) {
        const HWND hwnd = find(name).hwnd;
        return hwnd == focused || IsChild(hwnd, focused);
    });
    const auto size = static_cast<std::ptrdiff_t>(chain.size());
    std::ptrdiff_t at = here != chain.end() ? here - chain.begin() : backwards ? 0 : size - 1;
    for (std::ptrdiff_t step = 1; step <= size; ++step) {
        at = (at + (backwards ? size - 1 : 1)) % size;
        const HWND next = find(chain[static_cast<std::size_t>(at)]).hwnd;
        if (IsWindowVisible(next) && IsWindowEnabled(next)) {
            focus(chain[static_cast<std::size_t>(at)]);
            return;
        }
    }
}

// Pages turn round, as in the Qt window; a focus left on a page that went behind moves to the tabs.
void TForm1::turnPage(bool backwards) {
    const HWND tabs = find(control::pgc1).hwnd;
    const int count = static_cast<int>(pages_.size());
    const int next = (TabCtrl_GetCurSel(tabs) + (backwards ? count - 1 : 1)) % count;
    showPage(controls_[pages_[static_cast<std::size_t>(next)]].row->name);
    const HWND focused = GetFocus();
    if (!focused || !IsWindowVisible(focused)) SetFocus(tabs);
}

// ---- Window ---------------------------------------------------------------------------------------

void TForm1::showMessage(std::string_view text) {
    boxes_->message(hwnd_, wide(kTitle), wide(text));
}

bool TForm1::confirm(std::string_view question) {
    return boxes_->confirm(hwnd_, L"Confirm", wide(question));
}

void TForm1::showError(std::string_view text) {
    boxes_->error(hwnd_, wide(kTitle), wide(text));
}

std::string TForm1::text(std::string_view field) const {
    const Control& control = find(field);
    if (control.row->kind != ControlKind::Text && control.row->kind != ControlKind::Spin)
        throw std::logic_error("no text field named " + std::string(field));
    return utf8(windowText(control.hwnd));
}

// Goes round the key filter and the typing limit, and a spin field's range is not applied either.
void TForm1::setText(std::string_view field, std::string_view text) {
    const Control& control = find(field);
    if (control.row->kind != ControlKind::Text && control.row->kind != ControlKind::Spin)
        throw std::logic_error("no text field named " + std::string(field));
    SetWindowTextW(control.hwnd, wide(text).c_str());
}

std::int64_t TForm1::spinValue(std::string_view field) const {
    const Control& control = findKind(field, ControlKind::Spin);
    return spinTextValue(utf8(windowText(control.hwnd)), control.row->minimum);
}

void TForm1::setSpinValue(std::string_view field, std::int64_t value) {
    const Control& control = findKind(field, ControlKind::Spin);
    const std::int64_t clamped = std::clamp(value, control.row->minimum, control.row->maximum);
    SetWindowTextW(control.hwnd, std::to_wstring(clamped).c_str());
}

bool TForm1::isChecked(std::string_view radio) const {
    return SendMessageW(findKind(radio, ControlKind::Radio).hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// All radio buttons of the window form one group, whichever box they sit in.
void TForm1::check(std::string_view radio) {
    // Called for its check alone: a wrong name throws before a button has been changed.
    findKind(radio, ControlKind::Radio);
    for (const Control& control : controls_)
        if (control.row->kind == ControlKind::Radio)
            SendMessageW(control.hwnd, BM_SETCHECK, control.row->name == radio ? BST_CHECKED : BST_UNCHECKED,
                         0);
}

void TForm1::setEnabled(std::string_view name, bool enabled) {
    const Control& control = find(name);
    EnableWindow(control.hwnd, enabled);
    // The arrows are a separate window and would go on changing a disabled field.
    if (control.upDown) EnableWindow(control.upDown, enabled);
}

std::string TForm1::caption(std::string_view button) const {
    return utf8(windowText(findKind(button, ControlKind::Button).hwnd));
}

void TForm1::setCaption(std::string_view button, std::string_view caption) {
    SetWindowTextW(findKind(button, ControlKind::Button).hwnd, wide(caption).c_str());
}

void TForm1::appendLog(std::string_view line) {
    const HWND log = findKind(control::Memo1, ControlKind::Log).hwnd;
    const int end = GetWindowTextLengthW(log);
    const std::wstring text = (end > 0 ? L"\r\n" : L"") + wide(line);
    SendMessageW(log, EM_SETSEL, static_cast<WPARAM>(end), end);
    SendMessageW(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessageW(log, EM_SCROLLCARET, 0, 0);
}

void TForm1::clearLog() {
    SetWindowTextW(findKind(control::Memo1, ControlKind::Log).hwnd, L"");
}

// The exchange holds the message loop: the link's wait calls serveWhileWaiting, which paints and
// drops input. Input that came during the decoding is dropped on the way out.
void TForm1::setBusy(bool busy) {
    if (busy) {
        ++busyDepth_;
        SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
    } else if (busyDepth_ > 0) {
        if (busyDepth_ == 1) serveWhileWaiting();
        if (--busyDepth_ == 0) SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW)));
    }
}

namespace {

InputKind inputKind(const MSG& message) {
    const UINT m = message.message;
    if (m == WM_MOUSEMOVE || m == WM_NCMOUSEMOVE || m == WM_MOUSEHOVER || m == WM_NCMOUSEHOVER)
        return InputKind::Move;
    if (m == WM_MOUSEWHEEL || m == WM_MOUSEHWHEEL) return InputKind::Wheel;
    if ((m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || (m >= WM_NCLBUTTONDOWN && m <= WM_NCXBUTTONDBLCLK))
        return InputKind::Press;
    if (m == WM_CHAR || m == WM_SYSCHAR || m == WM_DEADCHAR || m == WM_UNICHAR ||
        (m >= WM_IME_STARTCOMPOSITION && m <= WM_IME_KEYLAST) || m == WM_IME_CHAR)
        return InputKind::Text;
    if (m >= WM_KEYFIRST && m <= WM_KEYLAST) return InputKind::Key;
    if (m == WM_TOUCH) return InputKind::Touch;
    if (m == WM_CONTEXTMENU) return InputKind::ContextMenu;
    if (m == WM_DROPFILES) return InputKind::Drop;
    if (m == WM_CLOSE || (m == WM_SYSCOMMAND && (message.wParam & 0xFFF0) == SC_CLOSE))
        return InputKind::Close;
    return InputKind::Other;
}

}  // namespace

// Every message waiting is taken: paints and what other threads send are served, the operator's
// input dropped as the presenter says. A quit asked meanwhile is asked again for the main loop.
void TForm1::serveWhileWaiting() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        if (dropsWhileWaiting(inputKind(message))) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void TForm1::showStatus(std::string_view text) {
    SetWindowTextW(findKind(control::StatusLine, ControlKind::Status).hwnd, wide(text).c_str());
}

void TForm1::focus(std::string_view field) {
    const Control& control = find(field);
    // A field on a page behind another can take no focus: its page comes to the front first.
    for (std::string_view parent = control.row->parent; !parent.empty(); parent = find(parent).row->parent)
        if (find(parent).row->kind == ControlKind::Page) showPage(parent);
    SetFocus(control.hwnd);
    if (control.row->kind == ControlKind::Text || control.row->kind == ControlKind::Spin)
        SendMessageW(control.hwnd, EM_SETSEL, 0, -1);
}

}  // namespace accesscfg::win32
