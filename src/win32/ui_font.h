#pragma once

// The window's font. Its labels, log, boxes and a device's Chinese version text hold the
// full-width "：" (U+FF1A) and "！" (U+FF01), which Tahoma and Segoe UI lack; whether Windows then
// borrows them from a linked font depends on the system's font links (Wine has none by default).
// So the window asks for a face that has them itself.
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace accesscfg::win32 {

// The marks the window's texts need.
inline constexpr wchar_t kFullWidthMarks[] = L"\xFF1A\xFF01";

// The layout table's text height at 96 dpi, in pixels (8 points).
inline constexpr int kLayoutFontHeight = 11;

struct UiFont {
    HFONT handle = nullptr;
    std::wstring face;      // the face GDI gave for the one asked for
    bool hasMarks = false;  // false: no face on this system has them; they show as boxes
};

// The faces tried, in order: the system's message font first, then faces known to hold the marks
// (Windows' Chinese and Japanese UI fonts, and the WenQuanYi font that Linux brings to Wine).
std::vector<std::wstring> uiFontCandidates(UINT dpi);

// True when the font has a glyph of its own for every character of text.
bool hasGlyphs(HFONT font, std::wstring_view text);

// The first candidate that has the marks, at the layout's height scaled to dpi; the message
// font's face (or Tahoma) when none does. The caller owns the handle.
UiFont pickUiFont(UINT dpi);

}  // namespace accesscfg::win32
