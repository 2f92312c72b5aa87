#pragma once

#include <netinet/in.h>
#include <signal.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <deque>
#include <optional>
#include <ostream>
#include <span>
#include <string_view>
#include <vector>

#include "device.h"
#include "faults.h"
#include "options.h"

namespace accesscfg::sim {

// The devices on one UDP socket.
//
// One socket serves every device: a socket bound to a unicast address gets no broadcasts on
// Linux, and several sockets on one port with SO_REUSEPORT would share out unicast datagrams
// among themselves. So the socket is bound to the single device's address (or the wildcard), or,
// for several devices, to the wildcard; IP_PKTINFO tells each datagram's destination, which
// picks the device: its own address goes to that device, a broadcast to every device, anything
// else to none. Each reply goes out FROM the device's address (sendmsg with ipi_spec_dst); a
// device on the wildcard answers from the address the request was sent to, for a broadcast the
// receiving interface's own address.
class UdpServer {
  public:
    // Binds the socket and prints "listening on ADDR:PORT" per device; throws std::system_error.
    UdpServer(const SimOptions& options, std::ostream& out);
    ~UdpServer();
    UdpServer(const UdpServer&) = delete;
    UdpServer& operator=(const UdpServer&) = delete;

    // Serves until `stop` is set. The caller keeps the stop signals blocked; `waitMask` lets them
    // through only while waiting, so a signal between the test of `stop` and the wait is not lost.
    void run(const sigset_t& waitMask, const volatile std::sig_atomic_t& stop);

  private:
    struct Device {
        SimDevice sim;
        in_addr address;  // INADDR_ANY for the one device on the wildcard
    };
    struct Pending {
        std::chrono::steady_clock::time_point due;
        sockaddr_in peer;
        in_addr from;
        std::vector<std::uint8_t> frame;
        int copies;
    };

    // Takes one queued datagram and answers it; false when none was queued.
    bool receiveOne();
    void answer(SimDevice& device, std::size_t index, std::span<const std::uint8_t> request,
                const sockaddr_in& peer, in_addr from, std::string_view route);
    void sendDue();
    void openReplySocket(std::uint16_t port);
    void send(const Pending& reply);
    bool isBroadcast(in_addr destination) const;

    static constexpr int kReceiveBatch = 64;  // datagrams taken per wait at most

    int fd_ = -1;
    int replyFd_ = -1;       // --reply-port: the socket replies leave from
    bool sharedIp_ = false;  // the second device answers every command
    in_addr bound_{};        // the socket's address: the device's own, or INADDR_ANY
    std::vector<Device> devices_;
    std::optional<SimDevice> second_;  // answers the network read beside device 0
    std::vector<in_addr_t> broadcasts_;
    FaultPlan faults_;
    bool verbose_;
    std::ostream& out_;
    // Replies wait here until due; all share one delay, so the oldest is always due first.
    std::deque<Pending> pending_;
};

}  // namespace accesscfg::sim
