#pragma once
// What a Win32 control shows, as UTF-8, for the Wine tests to compare.

#include <commctrl.h>
#include <windows.h>

#include <string>

#include "message_boxes.h"

namespace accesscfg::win32 {

inline std::string windowText(HWND hwnd) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
    return utf8(text);
}

// One cell of a report-view list.
inline std::string listText(HWND list, int item, int column) {
    wchar_t text[512] = {};
    ListView_GetItemText(list, item, column, text, 512);
    return utf8(text);
}

}  // namespace accesscfg::win32
