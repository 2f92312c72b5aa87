#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "frame_log.h"

namespace accesscfg::win32 {

// The frame view: a list with a header, one row per datagram sent or received and per time-out,
// rows added as they come; Copy puts the selected rows (or all) on the clipboard tab-separated,
// Save as CSV writes every row, Clear empties the log. A window of its own, over the main window.
class FramesWindow {
  public:
    // Asks where to save the CSV; empty when the operator gave up.
    using AskPath = std::function<std::wstring(HWND owner)>;

    FramesWindow(HWND owner, HFONT font, FrameLog& log, AskPath askPath = nullptr);
    ~FramesWindow();
    FramesWindow(const FramesWindow&) = delete;
    FramesWindow& operator=(const FramesWindow&) = delete;

    HWND handle() const { return hwnd_; }
    HWND list() const { return list_; }
    HWND copyButton() const { return copy_; }
    HWND saveButton() const { return save_; }
    void show();
    void addRow(const FrameRow& row);
    // The main window's font at a new DPI: every control takes it, and the window is laid out again.
    void setFont(HFONT font);

  private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void layOut();
    void copyRows();
    void saveCsv();
    void clearRows();

    FrameLog& log_;
    AskPath askPath_;
    HWND hwnd_ = nullptr;
    HWND list_ = nullptr;
    HWND copy_ = nullptr;
    HWND save_ = nullptr;
    HWND clear_ = nullptr;
};

}  // namespace accesscfg::win32
