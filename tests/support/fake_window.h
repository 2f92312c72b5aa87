#pragma once

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "conversions.h"
#include "window.h"

namespace accesscfg::testing {

// A window without a screen: controls are entries in tables, boxes are recorded, and "Sure?" is
// answered from a script (No when the script is empty).
class FakeWindow : public Window {
public:
    struct Range {
        std::int64_t min, max;
    };

    FakeWindow() {
        texts_ = {{"Edit3", ""}, {"Edit4", "192.168.14.3"}, {"Edit5", "8602"}, {"Edit6", "8600"},
                  {"SpinEdit7", "1"}, {"se1", "1"}, {"se2", "0"}, {"se3", "0"}};
        ranges_ = {{"SpinEdit7", {0, 65535}}, {"se1", {0, 65535}}, {"se2", {0, 200}}, {"se3", {0, 9}}};
        captions_ = {{"Button32", "Open"}};
    }

    void showMessage(std::string_view text) override { messages.emplace_back(text); }
    bool confirm(std::string_view question) override {
        questions.emplace_back(question);
        if (answers.empty()) return false;
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    void showError(std::string_view text) override { errors.emplace_back(text); }

    std::string text(std::string_view field) const override {
        const auto it = texts_.find(std::string(field));
        return it == texts_.end() ? std::string() : it->second;
    }
    void setText(std::string_view field, std::string_view text) override { texts_[std::string(field)] = text; }

    std::int64_t spinValue(std::string_view field) const override {
        return spinTextValue(text(field), range(field).min);
    }
    void setSpinValue(std::string_view field, std::int64_t value) override {
        const Range r = range(field);
        setText(field, std::to_string(std::clamp(value, r.min, r.max)));
    }

    bool isChecked(std::string_view radio) const override { return checked_ == radio; }
    void check(std::string_view radio) override { checked_ = radio; }

    void setEnabled(std::string_view control, bool enabled) override {
        if (enabled)
            disabled_.erase(std::string(control));
        else
            disabled_.insert(std::string(control));
    }
    bool isEnabled(std::string_view control) const { return !disabled_.count(std::string(control)); }

    std::string caption(std::string_view button) const override {
        const auto it = captions_.find(std::string(button));
        return it == captions_.end() ? std::string() : it->second;
    }
    void setCaption(std::string_view button, std::string_view caption) override {
        captions_[std::string(button)] = caption;
    }

    void appendLog(std::string_view line) override { log.emplace_back(line); }
    void clearLog() override { log.clear(); }
    void setBusy(bool busy) override { busyChanges.push_back(busy); }
    void showStatus(std::string_view text) override { status = text; }
    void focus(std::string_view field) override { focused = field; }

    std::string checkedRadio() const { return checked_; }
    // Everything the operator sees, for "nothing changed" checks.
    std::map<std::string, std::string> fields() const { return texts_; }

    std::vector<std::string> messages, questions, errors, log;
    std::vector<bool> busyChanges;
    std::string status, focused;
    std::deque<bool> answers;

private:
    Range range(std::string_view field) const {
        const auto it = ranges_.find(std::string(field));
        if (it == ranges_.end()) throw std::logic_error("no spin field " + std::string(field));
        return it->second;
    }
    std::map<std::string, std::string> texts_;
    std::map<std::string, Range> ranges_;
    std::map<std::string, std::string> captions_;
    std::set<std::string> disabled_;
    std::string checked_;
};

}  // namespace accesscfg::testing
