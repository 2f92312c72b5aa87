#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fake_link.h"
#include "fake_window.h"
#include "form_logic.h"
#include "hex.h"
#include "reply_frames.h"

namespace accesscfg::testing {

using FieldValues = std::vector<std::pair<std::string, std::string>>;

// The fake link, plus what the fake does not record: how often broadcast mode was switched, and a
// hook that runs inside the exchange (to look at the window while the request is on its way).
class ProbeLink : public FakeLink {
  public:
    void setBroadcastEnabled(bool enabled) override {
        ++broadcastSwitches;
        FakeLink::setBroadcastEnabled(enabled);
    }
    std::vector<std::uint8_t> exchangeFrame(std::span<const std::uint8_t> frame) override {
        if (duringExchange) duringExchange();
        return FakeLink::exchangeFrame(frame);
    }
    int broadcastSwitches = 0;
    std::function<void()> duringExchange;
};

// The main window after start-up (rb1 selected) with the link open on the default remote port.
// Each exchange is answered from link.outcomes, a time-out when they run out.
struct Form {
    Form() {
        logic.FormCreate("192.168.14.10");
        logic.LinkOpen = true;
        link.remotePort = 8602;
    }
    void fill(const FieldValues& values) {
        for (const auto& [field, text] : values) window.setText(field, text);
    }
    void answer(std::vector<std::uint8_t> datagram) { link.outcomes.push_back({std::move(datagram)}); }
    void click(const std::string& button) { ASSERT_TRUE(logic.click(button)) << "no button " << button; }
    std::vector<std::string> sentFrames() const {
        std::vector<std::string> out;
        for (const auto& s : link.sent) out.push_back(hex(s.frame));
        return out;
    }
    // The window's texts as they are now, with some of them replaced.
    std::map<std::string, std::string> fieldsWith(const FieldValues& changes) const {
        auto out = window.fields();
        for (const auto& [field, text] : changes) out[field] = text;
        return out;
    }

    FakeWindow window;
    ProbeLink link;
    FormLogic logic{window, link};
};

inline const std::vector<std::string> kSendOnly{"Send ：X"};

}  // namespace accesscfg::testing
