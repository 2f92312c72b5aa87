#pragma once

#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "link_port.h"

namespace accesscfg::testing {

// A link that records what it is asked to send and answers from a script.
class FakeLink : public LinkPort {
  public:
    struct Sent {
        std::vector<std::uint8_t> frame;
        bool broadcast;
        std::uint16_t broadcastPort;  // the remote port of the open for a broadcast, else 0
    };
    // One scripted outcome per exchange: reply bytes (empty = time-out), or a transport failure.
    struct Outcome {
        std::vector<std::uint8_t> reply;
        bool fail = false;
    };

    void open(const std::string& host, std::uint16_t remotePort, std::uint16_t localPort) override {
        if (failOpen) throw std::runtime_error("bind failed");
        this->host = host;
        this->remotePort = remotePort;
        this->localPort = localPort;
        active = true;
        ++opens;
    }
    void deactivate() override {
        active = false;
        ++deactivations;
    }
    void setBroadcastEnabled(bool enabled) override { broadcast_ = enabled; }
    bool broadcastEnabled() const override { return broadcast_; }
    std::vector<std::uint8_t> exchangeFrame(std::span<const std::uint8_t> frame) override {
        sent.push_back(
            {{frame.begin(), frame.end()}, broadcast_, broadcast_ ? remotePort : std::uint16_t{0}});
        if (outcomes.empty()) return {};
        Outcome next = outcomes.front();
        outcomes.pop_front();
        if (next.fail) throw std::runtime_error("sendto failed");
        return next.reply;
    }

    std::vector<Sent> sent;
    std::deque<Outcome> outcomes;
    bool failOpen = false;
    bool active = false;
    int opens = 0, deactivations = 0;
    std::string host;
    std::uint16_t remotePort = 0, localPort = 0;

  private:
    bool broadcast_ = false;
};

}  // namespace accesscfg::testing
