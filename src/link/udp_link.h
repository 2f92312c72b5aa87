#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "udp_socket.h"

namespace accesscfg {

// The tool's one UDP endpoint towards the device: a socket bound on every local address, a remote
// host kept as text, and one request/reply exchange at a time. Nothing is sent at open or close,
// and the socket is never drained: a datagram that no exchange took is the next exchange's reply.
class UdpLink {
  public:
    // The longest reply an exchange takes. Every datagram is read whole, so a stranger's longer one
    // is dropped by the sender check; only a reply longer than this fails the exchange.
    static constexpr std::size_t kReceiveBufferSize = 8192;

    explicit UdpLink(std::chrono::milliseconds receiveTimeout = std::chrono::milliseconds(4000));

    // Keeps the host text (resolved at every send) and the remote port (unicast and broadcast
    // alike), creates the socket with broadcast permission
    // as broadcastEnabled() says, and binds it to the local port on the wildcard address.
    void open(const std::string& host, std::uint16_t remotePort, std::uint16_t localPort);
    // Closes the socket if there is one; datagrams still queued on it are lost.
    void deactivate();
    // Broadcast mode; the socket's broadcast permission follows at once when the link is open.
    void setBroadcastEnabled(bool enabled);
    bool broadcastEnabled() const { return broadcastEnabled_; }

    // Sends one datagram (unicast to host:remotePort, or 255.255.255.255:remotePort in broadcast
    // mode) and returns at most one datagram received within the receive time-out; empty when
    // nothing came or an empty datagram came. A unicast exchange takes a reply only from the
    // address the request went to; others are dropped and the wait goes on to the same deadline.
    std::vector<std::uint8_t> exchangeFrame(std::span<const std::uint8_t> frame);

    bool active() const { return socket_.isOpen(); }
    // The local port actually bound (the system's choice after open with port 0); 0 when closed.
    std::uint16_t boundPort() const { return active() ? boundPort_ : 0; }

  private:
    Ipv4Endpoint destination() const;

    std::chrono::milliseconds receiveTimeout_;
    UdpSocket socket_;
    std::string host_;
    std::uint16_t remotePort_ = 0;
    std::uint16_t boundPort_ = 0;
    bool broadcastEnabled_ = false;
};

}  // namespace accesscfg
