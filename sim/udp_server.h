#pragma once

#include <netinet/in.h>
#include <signal.h>

#include <csignal>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "line_output.h"
#include "options.h"
#include "responder.h"

namespace accesscfg::sim {

// The devices on their UDP sockets.
//
// One socket serves every device: several sockets on one port with SO_REUSEPORT would share out
// unicast datagrams among themselves. It is bound to the single device's address (or the
// wildcard), or, for several devices, to the wildcard; IP_PKTINFO tells each datagram's
// destination, which picks the device: its own address goes to that device, a broadcast to every
// device, anything else to none. Each reply goes out FROM the device's address (sendmsg with
// ipi_spec_dst); a device on the wildcard answers from the address the request was sent to, for a
// broadcast the receiving interface's own address.
//
// A socket bound to a unicast address gets no broadcasts on Linux, so a single device bound to
// its own address has a second socket bound to 255.255.255.255 on its port (SO_REUSEADDR, so that
// several simulators on one port each hear it). It takes only the broadcasts that come in on the
// interface that holds the device's address, as a device on that segment would hear them: a
// device on 127.0.0.1 hears none from the machine's other networks.
class UdpServer {
  public:
    // Binds the sockets and prints "listening on ADDR:PORT" per device; throws std::system_error.
    UdpServer(const SimOptions& options, LineOutput& out, LineOutput& err);
    ~UdpServer();
    UdpServer(const UdpServer&) = delete;
    UdpServer& operator=(const UdpServer&) = delete;

    // Serves until `stop` is set. The caller keeps the stop signals blocked; `waitMask` lets them
    // through only while waiting, so a signal between the test of `stop` and the wait is not lost.
    // At the end it reports on standard error what it had to drop.
    void run(const sigset_t& waitMask, const volatile std::sig_atomic_t& stop);

  private:
    struct Received;

    void openBroadcastSocket(std::uint16_t port, std::uint32_t deviceAddress);
    void openReplySocket(std::uint16_t port);
    // Takes one queued datagram from `fd` and answers it; false when none was queued.
    bool receiveOne(int fd);
    void report(const Taken& taken, std::span<const std::uint8_t> request, const std::string& route);
    void sendDue();
    void send(const Pending& reply);

    static constexpr int kReceiveBatch = 64;  // datagrams taken per socket and wait at most

    int fd_ = -1;                      // every device's unicast socket; replies leave from it
    int replyFd_ = -1;                 // --reply-port: the socket replies leave from
    int broadcastFd_ = -1;             // the limited broadcast, for a single device bound to its address
    unsigned broadcastInterface_ = 0;  // the interface it must come in on; 0: any
    std::uint32_t bound_ = 0;          // fd_'s address, host order: the device's own, or 0
    std::optional<Responder> responder_;
    bool verbose_;
    LineOutput& out_;
    LineOutput& err_;
};

}  // namespace accesscfg::sim
