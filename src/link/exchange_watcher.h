#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "ipv4_address.h"

namespace accesscfg {

// An onlooker of the link's exchanges, told what happens as it happens: the window's status line
// and frame view. The link calls it on its own thread, inside the exchange; a watcher may let the
// window repaint there, but must not start another exchange.
class ExchangeWatcher {
  public:
    virtual ~ExchangeWatcher() = default;
    // The request went out.
    virtual void sent(std::span<const std::uint8_t> datagram, Ipv4Endpoint to) = 0;
    // A datagram was read during the wait: `taken` as the reply, or dropped by the sender check.
    virtual void received(std::span<const std::uint8_t> datagram, Ipv4Endpoint from, bool taken) = 0;
    // The wait goes on with `left` to its deadline: once as it starts, then every kWatchInterval.
    virtual void waiting(std::chrono::milliseconds left) = 0;
    // The deadline passed with no reply taken.
    virtual void timedOut() = 0;

    static constexpr std::chrono::milliseconds kWatchInterval{100};
};

}  // namespace accesscfg
