#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace accesscfg {

// What the window logic needs of the window. Controls are named as in the layout ("edt21",
// "se1", "rb1", "Button32"); texts are UTF-8. The Qt and Win32 windows implement it; tests use a fake.
class Window {
  public:
    virtual ~Window() = default;

    // Modal boxes.
    virtual void showMessage(std::string_view text) = 0;
    virtual bool confirm(std::string_view question) = 0;  // true only when Yes is pressed
    virtual void showError(std::string_view text) = 0;

    // Text fields.
    virtual std::string text(std::string_view field) const = 0;
    virtual void setText(std::string_view field, std::string_view text) = 0;

    // Spin fields: the value is the text as a decimal integer, or the minimum when it is none;
    // a written value is pulled into the field's range.
    virtual std::int64_t spinValue(std::string_view field) const = 0;
    virtual void setSpinValue(std::string_view field, std::int64_t value) = 0;

    // Radio buttons of the one exclusive group.
    virtual bool isChecked(std::string_view radio) const = 0;
    virtual void check(std::string_view radio) = 0;

    virtual void setEnabled(std::string_view control, bool enabled) = 0;
    virtual std::string caption(std::string_view button) const = 0;
    virtual void setCaption(std::string_view button, std::string_view caption) = 0;

    // The communication log.
    virtual void appendLog(std::string_view line) = 0;
    virtual void clearLog() = 0;

    // The exchange blocks the window; this shows the operator that it waits.
    virtual void setBusy(bool busy) = 0;
    // Called during the wait, every ExchangeWatcher::kWatchInterval: the window repaints and
    // answers what is sent to it, and drops the operator's input (dropsWhileWaiting). A window
    // without a screen has nothing to do.
    virtual void serveWhileWaiting() {}

    // The status line under the log: why an Open or an exchange failed, beyond the box's fixed text.
    virtual void showStatus(std::string_view text) = 0;
    // Gives the keyboard focus to a field.
    virtual void focus(std::string_view field) = 0;
};

}  // namespace accesscfg
