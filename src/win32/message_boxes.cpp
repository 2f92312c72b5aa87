#include "message_boxes.h"

#include "box_font.h"

namespace accesscfg::win32 {

void MessageBoxes::message(HWND owner, const std::wstring& title, const std::wstring& text) {
    messageBoxInUiFont(owner, text, title, MB_OK);
}

void MessageBoxes::error(HWND owner, const std::wstring& title, const std::wstring& text) {
    messageBoxInUiFont(owner, text, title, MB_OK | MB_ICONERROR);
}

bool MessageBoxes::confirm(HWND owner, const std::wstring& title, const std::wstring& text) {
    return messageBoxInUiFont(owner, text, title, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON1) == IDYES;
}

std::wstring wide(std::string_view text) {
    if (text.empty()) return {};
    // The first call only measures, the second fills. As the length is passed in, no terminating
    // null is counted: the two bytes of "é" give size 1. Length 0 is an error to this function,
    // hence the early return.
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

std::string utf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

}  // namespace accesscfg::win32
