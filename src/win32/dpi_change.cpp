// The window moved to a monitor of another DPI (WM_DPICHANGED, per-monitor awareness): the same
// layout at the new scale, in a font picked for it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include "dpi.h"
#include "main_window.h"
#include "ui_font.h"

namespace accesscfg::win32 {

void TForm1::rescale(UINT dpi, const RECT* suggested) {
    dpi_ = dpi;
    // The old font stays alive until the window goes: the device list may still use it.
    retiredFonts_.push_back(font_);
    font_ = pickUiFont(dpi_).handle;
    for (Control& control : controls_) {
        const ControlRow& row = *control.row;
        if (row.kind == ControlKind::Page) {  // over its page control's display area, as built
            const HWND tabs = find(row.parent).hwnd;
            RECT area{};
            GetClientRect(tabs, &area);
            TabCtrl_AdjustRect(tabs, FALSE, &area);
            MapWindowPoints(tabs, hwnd_, reinterpret_cast<POINT*>(&area), 2);
            SetWindowPos(control.hwnd, nullptr, area.left, area.top, area.right - area.left,
                         area.bottom - area.top, SWP_NOZORDER | SWP_NOACTIVATE);
            continue;
        }
        SendMessageW(control.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        RECT place = placeOf(row).second;
        if (row.kind == ControlKind::Label && row.place.width == 0) {  // as wide and high as its caption
            std::wstring caption(static_cast<std::size_t>(GetWindowTextLengthW(control.hwnd)), L'\0');
            GetWindowTextW(control.hwnd, caption.data(), static_cast<int>(caption.size()) + 1);
            const HDC dc = GetDC(control.hwnd);
            const HGDIOBJ old = SelectObject(dc, font_);
            SIZE size{};
            GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &size);
            SelectObject(dc, old);
            ReleaseDC(control.hwnd, dc);
            place.right = place.left + size.cx + 2;
            place.bottom = place.top + size.cy;
        }
        if (control.upDown) {
            place.right -= scaled(kUpDownWidth, dpi_);
            SetWindowPos(control.upDown, nullptr, place.right, place.top, scaled(kUpDownWidth, dpi_),
                         place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
        }
        SetWindowPos(control.hwnd, nullptr, place.left, place.top, place.right - place.left,
                     place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (FramesWindow* view = framesView()) view->setFont(font_);
    // The frame for the client area at the new scale, where Windows suggests.
    const DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_EXSTYLE));
    RECT frame = scaled(RECT{0, 0, layoutClient_.cx, layoutClient_.cy}, dpi_);
    adjustFrame(frame, style, exStyle, dpi_);
    RECT at{};
    GetWindowRect(hwnd_, &at);
    if (suggested) at = *suggested;
    SetWindowPos(hwnd_, nullptr, at.left, at.top, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // Where the frame came out otherwise than computed (a system that keeps the old frame metrics
    // until later), the client area still gets its size.
    const SIZE wanted{scaled(layoutClient_.cx, dpi_), scaled(layoutClient_.cy, dpi_)};
    RECT client{};
    GetClientRect(hwnd_, &client);
    if (client.right != wanted.cx || client.bottom != wanted.cy) {
        GetWindowRect(hwnd_, &at);
        SetWindowPos(hwnd_, nullptr, 0, 0, at.right - at.left + wanted.cx - client.right,
                     at.bottom - at.top + wanted.cy - client.bottom,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    RedrawWindow(hwnd_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

}  // namespace accesscfg::win32
