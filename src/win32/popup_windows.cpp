#include "popup_windows.h"

#include <commctrl.h>

#include <stdexcept>

#include "dpi.h"

namespace accesscfg::win32 {

void registerPopupClass(const wchar_t* name) {
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = &DefWindowProcW;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    cls.lpszClassName = name;
    if (!RegisterClassExW(&cls) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw std::runtime_error("cannot register a window class");
}

HWND childControl(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, Box box, int id,
                  HFONT font) {
    const DWORD exStyle = (style & WS_BORDER) ? WS_EX_CLIENTEDGE : 0;
    const UINT dpi = dpiOf(parent);  // the boxes are at 96 dpi
    HWND hwnd = CreateWindowExW(
        exStyle, cls, text, (style & ~WS_BORDER) | WS_CHILD | WS_VISIBLE, scaled(box.left, dpi),
        scaled(box.top, dpi), scaled(box.width, dpi), scaled(box.height, dpi), parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    if (font) SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return hwnd;
}

}  // namespace accesscfg::win32
