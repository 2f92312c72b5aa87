#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "line_output.h"
#include "net_interfaces.h"
#include "options.h"
#include "responder.h"
#include "udp_socket.h"

namespace accesscfg::sim {

// The devices on their UDP sockets: the one serving loop, on the platform's UdpSocket.
//
// One socket serves every device: several sockets on one port with SO_REUSEPORT would share out
// unicast datagrams among themselves. It is bound to the single device's address (or the
// wildcard), or, for several devices, to the wildcard; IP_PKTINFO tells each datagram's
// destination, which picks the device: its own address goes to that device, a broadcast to every
// device, anything else to none. Each reply goes out FROM the device's address; a device on the
// wildcard answers from the address the request was sent to, for a broadcast the receiving
// card's own address.
//
// Where a socket bound to a unicast address gets no broadcasts (Linux), a single device bound to
// its own address has a second socket bound to 255.255.255.255 on its port (SO_REUSEADDR, so that
// several simulators on one port each hear it). It takes only the broadcasts that come in on the
// card that holds the device's address, as a device on that segment would hear them: a device on
// 127.0.0.1 hears none from the machine's other networks.
class UdpServer {
  public:
    // Binds the sockets and prints "listening on ADDR:PORT" per device; throws std::system_error.
    UdpServer(const SimOptions& options, LineOutput& out, LineOutput& err);
    UdpServer(const UdpServer&) = delete;
    UdpServer& operator=(const UdpServer&) = delete;

    // Serves until `stopRequested` says so, looking at it after every wait and at least every tenth
    // of a second (a Windows console event does not end a wait). At the end it reports on standard
    // error what it had to drop.
    void run(bool (*stopRequested)());

  private:
    // Takes one queued datagram from `socket` and answers it; false when none was queued.
    bool receiveOne(UdpSocket& socket);
    // The address a reply to a datagram for `destination` that came in on `card` leaves from, where
    // the system did not say: the destination when it is one of the PC's, else the card's own.
    std::uint32_t localFor(unsigned card, std::uint32_t destination) const;
    void sendDue();
    void send(const Pending& reply);

    static constexpr int kReceiveBatch = 64;  // datagrams taken per socket and wait at most

    UdpSocket socket_;            // every device's unicast socket; replies leave from it
    UdpSocket replySocket_;       // --reply-port: the socket replies leave from
    UdpSocket broadcastSocket_;   // the limited broadcast, for a single device bound to its address
    unsigned broadcastCard_ = 0;  // the card it must come in on; 0: any
    std::uint32_t bound_ = 0;     // socket_'s address, host order: the device's own, or 0
    std::vector<NetInterface> cards_;
    std::optional<Responder> responder_;
    bool verbose_;
    LineOutput& out_;
    LineOutput& err_;
    std::array<std::uint8_t, 8192> buffer_;  // larger than any frame: an oversized one is refused
};

}  // namespace accesscfg::sim
