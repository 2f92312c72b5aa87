#include "dpi.h"

namespace accesscfg::win32 {

namespace {

// Windows 10's per-monitor functions, looked up at run time so the program still starts on 7.
template <typename Function>
Function user32(const char* name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using GetDpiForSystemFn = UINT(WINAPI*)();
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
using SystemParametersInfoForDpiFn = BOOL(WINAPI*)(UINT, UINT, void*, UINT, UINT);

}  // namespace

UINT systemDpi() {
    static const auto forSystem = user32<GetDpiForSystemFn>("GetDpiForSystem");
    if (forSystem) return forSystem();
    const HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : kLayoutDpi;
}

UINT dpiOf(HWND window) {
    static const auto forWindow = user32<GetDpiForWindowFn>("GetDpiForWindow");
    if (forWindow && window)
        if (const UINT dpi = forWindow(window); dpi > 0) return dpi;
    return systemDpi();
}

RECT scaled(const RECT& units, UINT dpi) {
    return {scaled(units.left, dpi), scaled(units.top, dpi), scaled(units.right, dpi),
            scaled(units.bottom, dpi)};
}

void adjustFrame(RECT& client, DWORD style, DWORD exStyle, UINT dpi) {
    static const auto forDpi = user32<AdjustWindowRectExForDpiFn>("AdjustWindowRectExForDpi");
    if (!forDpi || !forDpi(&client, style, FALSE, exStyle, dpi))
        AdjustWindowRectEx(&client, style, FALSE, exStyle);
}

LOGFONTW messageFont(UINT dpi) {
    static const auto forDpi = user32<SystemParametersInfoForDpiFn>("SystemParametersInfoForDpi");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (forDpi && forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi))
        return metrics.lfMessageFont;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return LOGFONTW{};
    // These metrics are at the system's DPI.
    metrics.lfMessageFont.lfHeight =
        MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi), static_cast<int>(systemDpi()));
    return metrics.lfMessageFont;
}

}  // namespace accesscfg::win32
