#pragma once

// The window's scale: the layout table is in pixels at 96 dpi, the screen may be at 144 (150%),
// 192 (200%) or anything else, and a window aware of it draws at its monitor's DPI.
#include <windows.h>

namespace accesscfg::win32 {

inline constexpr UINT kLayoutDpi = 96;

// The DPI of the monitor that holds the window where Windows 10's GetDpiForWindow exists, else the
// system's DPI (GetDpiForSystem, or the screen's LOGPIXELSX before Windows 10).
UINT dpiOf(HWND window);
UINT systemDpi();

// Layout units at 96 dpi in pixels at dpi.
inline int scaled(int units, UINT dpi) {
    return MulDiv(units, static_cast<int>(dpi), static_cast<int>(kLayoutDpi));
}
RECT scaled(const RECT& units, UINT dpi);

// AdjustWindowRectEx at dpi (AdjustWindowRectExForDpi where it exists).
void adjustFrame(RECT& client, DWORD style, DWORD exStyle, UINT dpi);

// The system's message font as it is at dpi (SystemParametersInfoForDpi where it exists).
LOGFONTW messageFont(UINT dpi);

}  // namespace accesscfg::win32
