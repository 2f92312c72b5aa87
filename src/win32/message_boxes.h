#pragma once

#include <windows.h>

#include <string>

namespace accesscfg::win32 {

// The window's modal boxes. Tests put in their own, so that nothing waits for a click.
class BoxPresenter {
  public:
    virtual ~BoxPresenter() = default;
    virtual void message(HWND owner, const std::wstring& title, const std::wstring& text) = 0;
    virtual void error(HWND owner, const std::wstring& title, const std::wstring& text) = 0;
    // True only when Yes is pressed; Escape and the close box answer No.
    virtual bool confirm(HWND owner, const std::wstring& title, const std::wstring& text) = 0;
};

// The system's message boxes.
class MessageBoxes final : public BoxPresenter {
  public:
    void message(HWND owner, const std::wstring& title, const std::wstring& text) override;
    void error(HWND owner, const std::wstring& title, const std::wstring& text) override;
    bool confirm(HWND owner, const std::wstring& title, const std::wstring& text) override;
};

// UTF-8 to and from the window system's UTF-16.
std::wstring wide(std::string_view text);
std::string utf8(std::wstring_view text);

}  // namespace accesscfg::win32
