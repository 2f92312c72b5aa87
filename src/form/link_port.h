#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace accesscfg {

// The UDP link as the window logic sees it. Every failure is thrown as an exception.
class LinkPort {
  public:
    virtual ~LinkPort() = default;
    // Creates the socket and binds it on every local address; fails if the port is taken. Every
    // exchange goes to the remote port given here, unicast and broadcast alike.
    virtual void open(const std::string& host, std::uint16_t remotePort, std::uint16_t localPort) = 0;
    // Closes the socket if there is one; queued datagrams go with it.
    virtual void deactivate() = 0;
    virtual void setBroadcastEnabled(bool enabled) = 0;
    virtual bool broadcastEnabled() const = 0;
    // Sends one datagram (to the host, or to 255.255.255.255 in broadcast mode) and returns one
    // reply datagram, or nothing when the wait ends without one.
    virtual std::vector<std::uint8_t> exchangeFrame(std::span<const std::uint8_t> frame) = 0;
};

// Adapts any link class with the same operations, so the link library needs no window headers.
template <class Link>
class LinkPortFor final : public LinkPort {
  public:
    explicit LinkPortFor(Link& link) : link_(link) {}
    void open(const std::string& host, std::uint16_t remotePort, std::uint16_t localPort) override {
        link_.open(host, remotePort, localPort);
    }
    void deactivate() override { link_.deactivate(); }
    void setBroadcastEnabled(bool enabled) override { link_.setBroadcastEnabled(enabled); }
    bool broadcastEnabled() const override { return link_.broadcastEnabled(); }
    std::vector<std::uint8_t> exchangeFrame(std::span<const std::uint8_t> frame) override {
        return link_.exchangeFrame(frame);
    }

  private:
    Link& link_;
};

}  // namespace accesscfg
