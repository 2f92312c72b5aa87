#pragma once

#include <windows.h>

namespace accesscfg::win32 {

// What the main window's two popups, the device list and the frame view, build themselves from.

struct Box {
    int left, top, width, height;
};

// Registers a window class of the face colour under `name` with the list view loaded; a second
// call with the same name does nothing.
void registerPopupClass(const wchar_t* name);

// A control on `parent` with its font; WS_BORDER in `style` asks for the sunken edge of a list.
HWND childControl(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, Box box, int id,
                  HFONT font);

}  // namespace accesscfg::win32
