#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands.h"
#include "frame.h"
#include "trace.h"
#include "udp_exchange.h"
#include "udp_socket.h"

namespace accesscfg::commission {

// The framed request of a command: its header from the command table (address bytes FF FF FF,
// 00 01 FF, or the subnet for NetworkFactoryDefault), then the payload, then the checksum.
std::vector<std::uint8_t> requestFrame(Command code, std::span<const std::uint8_t> payload = {},
                                       std::uint16_t subnet = 0);

// Why a datagram does not answer `request`, sent to `to`, or nothing when it does: it must come
// from `to` (any address for a broadcast, but the same port), be a valid frame, direction 80,
// the request's code, the request's address bytes (any for a broadcast) and, with status 1, a
// length byte and a size that hold the whole payload the command's reply carries. `checked` gets
// the validated frame.
std::optional<std::string> rejection(std::span<const std::uint8_t> request, Ipv4Endpoint to, bool broadcast,
                                     Ipv4Endpoint source, std::span<const std::uint8_t> datagram,
                                     CheckedReply& checked);

struct Reply {
    // Unreachable: the device's host said no program listens on the port (ICMP).
    enum class Kind { Ok, ErrorStatus, NoAnswer, Unreachable };
    Kind kind = Kind::NoAnswer;
    WorkFrame frame{};       // the validated frame for Ok and ErrorStatus
    int attempts = 0;        // requests sent, retries included
    bool abandoned = false;  // NoAnswer because a second interruption cut the wait short
    std::span<const std::uint8_t> payload(std::size_t size) const {
        return std::span(frame).subspan(frame::kReplyPayload, size);
    }
};

// One unicast request and its reply on a socket. Datagrams already queued are dropped before the
// request goes out, so a late reply of an earlier exchange is never taken for this one. Only a
// reply that answers the request (see rejection) is taken; anything else is traced and the wait
// goes on to the same deadline. An unanswered request is sent again, `retries` times more: every
// command is idempotent for the device. A port unreachable (ICMP) is Unreachable only for the first
// request: after an unanswered one it is NoAnswer, since that one may have been carried out. Socket failures
// throw SocketError; a failure of the first send leaves Reply::attempts at 0, so the caller knows nothing
// reached the device.
class Channel {
  public:
    Channel(UdpSocket& socket, std::string interfaceName, std::chrono::milliseconds wait, int retries,
            Tracer& tracer);

    // `alsoFrom`: a second address the reply may come from (a network write's: the device may
    // answer from the address it has just been given).
    Reply exchange(Ipv4Endpoint device, Command code, std::span<const std::uint8_t> frame,
                   std::optional<Ipv4Endpoint> alsoFrom = std::nullopt);
    // Further replies to the last request that arrive within `grace`: a second device answering on
    // the same address.
    std::vector<WorkFrame> moreReplies(Ipv4Endpoint device, std::span<const std::uint8_t> frame,
                                       std::chrono::milliseconds grace);
    std::chrono::milliseconds wait() const { return wait_; }
    // Once it says so (an interruption), an unanswered request is not sent again.
    void setStop(std::function<bool()> stop) { stop_ = std::move(stop); }
    // Once it says so (a second interruption), the wait in flight ends at once, as unanswered
    // (Reply::abandoned), and no request goes out.
    void setAbandon(std::function<bool()> abandon) { abandon_ = std::move(abandon); }
    // Sends each request another way (by MAC); the replies still come to the socket.
    using Send = std::function<void(std::span<const std::uint8_t> frame, Ipv4Endpoint to)>;
    void setSend(Send send) { send_ = std::move(send); }
    // Requests sent by the last exchange, even when it threw.
    int lastAttempts() const { return attempts_; }

  private:
    void drain();
    std::optional<Reply> awaitReply(Ipv4Endpoint device, std::span<const std::uint8_t> frame,
                                    std::chrono::steady_clock::time_point deadline,
                                    std::optional<Ipv4Endpoint> alsoFrom = std::nullopt);

    UdpSocket& socket_;
    std::string interfaceName_;
    std::chrono::milliseconds wait_;
    int retries_;
    Tracer& tracer_;
    int attempts_ = 0;
    std::function<bool()> stop_;
    std::function<bool()> abandon_;
    bool abandoned_ = false;
    Send send_;
};

// Asks the system to report an ICMP port-unreachable for a datagram sent on the socket, so that a
// host without the device says so at once instead of running out the wait.
void reportUnreachable(UdpSocket& socket);

}  // namespace accesscfg::commission
