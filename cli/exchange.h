#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands.h"
#include "frame.h"
#include "trace.h"
#include "udp_socket.h"

namespace accesscfg::cli {

// The framed request of a command: its header from the command table (address bytes FF FF FF,
// 00 01 FF, or the subnet for NetworkFactoryDefault), then the payload, then the checksum.
std::vector<std::uint8_t> requestFrame(Command code, std::span<const std::uint8_t> payload = {},
                                       std::uint16_t subnet = 0);

struct Reply {
    enum class Kind { Ok, ErrorStatus, NoAnswer };
    Kind kind = Kind::NoAnswer;
    WorkFrame frame{};  // the validated frame for Ok and ErrorStatus
    std::span<const std::uint8_t> payload(std::size_t size) const {
        return std::span(frame).subspan(frame::kReplyPayload, size);
    }
};

// One unicast request and its reply on a socket. A reply is taken only from the device's address
// and only when it answers the command sent (direction 80, same code, and for the read commands
// the address bytes their decoder expects); anything else is traced and the wait goes on to the
// same deadline. Socket failures throw SocketError.
class Channel {
  public:
    Channel(UdpSocket& socket, std::string interfaceName, std::chrono::milliseconds wait, Tracer& tracer)
        : socket_(socket), interfaceName_(std::move(interfaceName)), wait_(wait), tracer_(tracer) {}

    Reply exchange(Ipv4Endpoint device, Command code, std::span<const std::uint8_t> frame);

  private:
    UdpSocket& socket_;
    std::string interfaceName_;
    std::chrono::milliseconds wait_;
    Tracer& tracer_;
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(8192);
};

// Receives one datagram; a datagram too long for the buffer is dropped (nullopt) instead of
// failing the whole run, as any stranger's datagram may be.
std::optional<UdpSocket::Received> receiveOne(UdpSocket& socket, std::span<std::uint8_t> buffer);

}  // namespace accesscfg::cli
