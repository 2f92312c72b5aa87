#include "box_font.h"

#include <algorithm>
#include <vector>

#include "dpi.h"
#include "ui_font.h"

namespace accesscfg::win32 {

namespace {

// One box at a time per thread: the hook sees the box's activation, which comes after the box has
// laid itself out and before it is first drawn.
thread_local HHOOK tHook = nullptr;
thread_local HFONT tFont = nullptr;

std::wstring classOf(HWND window) {
    wchar_t name[32] = {};
    GetClassNameW(window, name, 32);
    return name;
}

std::wstring textOf(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

RECT rectInParent(HWND child) {
    RECT rect{};
    GetWindowRect(child, &rect);
    MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// The new font on every control of the box; the text grows its label, and the box, by what it
// needs more than it had, the buttons moving down with it.
void refont(HWND box) {
    std::vector<HWND> children;
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    int wider = 0, taller = 0;
    RECT textRect{};
    for (const HWND child : children) {
        const std::wstring text = textOf(child);
        const bool label = classOf(child) == L"Static" && !text.empty() &&
                           (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON;
        if (label) {
            const HDC dc = GetDC(child);
            const HGDIOBJ old = SelectObject(dc, tFont);
            RECT needed{0, 0, 0, 0};
            DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &needed,
                      DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
            SelectObject(dc, old);
            ReleaseDC(child, dc);
            textRect = rectInParent(child);
            wider = std::max(wider, static_cast<int>(needed.right - (textRect.right - textRect.left)));
            taller = std::max(taller, static_cast<int>(needed.bottom - (textRect.bottom - textRect.top)));
            if (wider > 0 || taller > 0)
                SetWindowPos(child, nullptr, 0, 0, textRect.right - textRect.left + std::max(wider, 0),
                             textRect.bottom - textRect.top + std::max(taller, 0), SWP_NOMOVE | SWP_NOZORDER);
        }
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(tFont), FALSE);
    }
    wider = std::max(wider, 0);
    taller = std::max(taller, 0);
    if (wider == 0 && taller == 0) return;
    for (const HWND child : children)
        if (classOf(child) == L"Button") {
            const RECT rect = rectInParent(child);
            SetWindowPos(child, nullptr, rect.left + wider / 2, rect.top + taller, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER);
        }
    RECT frame{};
    GetWindowRect(box, &frame);
    SetWindowPos(box, nullptr, frame.left - wider / 2, frame.top - taller / 2,
                 frame.right - frame.left + wider, frame.bottom - frame.top + taller,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK watch(int code, WPARAM wParam, LPARAM lParam) {
    const LRESULT next = CallNextHookEx(tHook, code, wParam, lParam);
    if (code == HCBT_ACTIVATE && classOf(reinterpret_cast<HWND>(wParam)) == L"#32770") {
        refont(reinterpret_cast<HWND>(wParam));
        UnhookWindowsHookEx(tHook);
        tHook = nullptr;
    }
    return next;
}

}  // namespace

int messageBoxInUiFont(HWND owner, const std::wstring& text, const std::wstring& title, UINT flags) {
    const UiFont font = pickUiFont(dpiOf(owner));
    // The system's own font is best where it has the marks, or where no font has them.
    const LOGFONTW message = messageFont(dpiOf(owner));
    const bool refont = font.hasMarks && font.face != message.lfFaceName && !tHook;
    if (refont) {
        tFont = font.handle;
        tHook = SetWindowsHookExW(WH_CBT, &watch, nullptr, GetCurrentThreadId());
    }
    const int answer = MessageBoxW(owner, text.c_str(), title.c_str(), flags);
    if (tHook) UnhookWindowsHookEx(tHook);
    tHook = nullptr;
    tFont = nullptr;
    if (font.handle) DeleteObject(font.handle);
    return answer;
}

}  // namespace accesscfg::win32
