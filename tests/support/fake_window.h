#pragma once

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "field_conversions.h"
#include "layout.h"
#include "window.h"

namespace accesscfg::testing {

// A window without a screen: the controls of the layout table as entries in tables, boxes
// recorded, and "Sure?" answered from a script (No when the script is empty). Like the real
// window it throws std::logic_error for a control it does not have or of another kind, so a
// misspelt name fails here too.
class FakeWindow : public Window {
  public:
    struct Range {
        std::int64_t min, max;
    };

    FakeWindow() {
        for (const ControlRow& row : formLayout()) {
            kinds_[std::string(row.name)] = row.kind;
            if (row.kind == ControlKind::Text) texts_[std::string(row.name)] = row.caption;
            if (row.kind == ControlKind::Button || row.kind == ControlKind::Radio)
                captions_[std::string(row.name)] = row.caption;
            if (row.kind == ControlKind::Spin) {
                texts_[std::string(row.name)] = std::to_string(row.initial);
                ranges_[std::string(row.name)] = {row.minimum, row.maximum};
            }
        }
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
        return texts_.at(named(field, {ControlKind::Text, ControlKind::Spin}));
    }
    void setText(std::string_view field, std::string_view text) override {
        texts_[named(field, {ControlKind::Text, ControlKind::Spin})] = text;
    }

    std::int64_t spinValue(std::string_view field) const override {
        return spinTextValue(text(field), range(field).min);
    }
    void setSpinValue(std::string_view field, std::int64_t value) override {
        const Range r = range(field);
        setText(field, std::to_string(std::clamp(value, r.min, r.max)));
    }

    bool isChecked(std::string_view radio) const override {
        return checked_ == named(radio, {ControlKind::Radio});
    }
    void check(std::string_view radio) override { checked_ = named(radio, {ControlKind::Radio}); }

    void setEnabled(std::string_view control, bool enabled) override {
        const std::string name = named(control, {});
        if (enabled)
            disabled_.erase(name);
        else
            disabled_.insert(name);
    }
    bool isEnabled(std::string_view control) const { return !disabled_.count(named(control, {})); }

    std::string caption(std::string_view button) const override {
        return captions_.at(named(button, {ControlKind::Button, ControlKind::Radio}));
    }
    void setCaption(std::string_view button, std::string_view caption) override {
        captions_[named(button, {ControlKind::Button, ControlKind::Radio})] = caption;
    }

    void appendLog(std::string_view line) override { log.emplace_back(line); }
    void clearLog() override { log.clear(); }
    void setBusy(bool busy) override { busyChanges.push_back(busy); }
    void showStatus(std::string_view text) override { status = text; }
    void focus(std::string_view field) override { focused = field; }

    std::string checkedRadio() const { return checked_; }
    // No radio button selected, which the operator cannot do: lets a test see that a reply selects one.
    void uncheckAll() { checked_.clear(); }
    // Everything the operator sees in the text and spin fields, for "nothing changed" checks.
    std::map<std::string, std::string> fields() const { return texts_; }

    std::vector<std::string> messages, questions, errors, log;
    std::vector<bool> busyChanges;
    std::string status, focused;
    std::deque<bool> answers;

  private:
    // The control's name when it exists and is of one of the kinds (any kind when none is given).
    std::string named(std::string_view control, std::initializer_list<ControlKind> kinds) const {
        const auto it = kinds_.find(std::string(control));
        if (it == kinds_.end()) throw std::logic_error("no control named " + std::string(control));
        if (kinds.size() && std::find(kinds.begin(), kinds.end(), it->second) == kinds.end())
            throw std::logic_error("control " + std::string(control) + " is not of the kind asked for");
        return it->first;
    }
    Range range(std::string_view field) const { return ranges_.at(named(field, {ControlKind::Spin})); }

    std::map<std::string, ControlKind> kinds_;
    std::map<std::string, std::string> texts_;
    std::map<std::string, Range> ranges_;
    std::map<std::string, std::string> captions_;
    std::set<std::string> disabled_;
    std::string checked_;
};

}  // namespace accesscfg::testing
