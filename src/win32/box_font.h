#pragma once

// The system's message box with the window's font. A box takes the system's message font, which
// may lack the full-width "：" and "！" of the window's messages (Tahoma under Wine; on Windows it
// borrows them through the font links, where those have a CJK font): the box's texts are set in
// the font the window picked, and the box grows where that font needs more room.
#include <windows.h>

#include <string>

namespace accesscfg::win32 {

int messageBoxInUiFont(HWND owner, const std::wstring& text, const std::wstring& title, UINT flags);

}  // namespace accesscfg::win32
