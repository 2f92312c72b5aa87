// The simulator's serving loop on Windows: the devices' Responder on the link's UdpSocket. Winsock
// does not tell which address a datagram was sent to (no IP_PKTINFO on a plain receive), so every
// datagram goes to the one device, and several devices on consecutive addresses stay a Linux
// feature; the --second-device beside it works.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "line_output.h"
#include "responder.h"
#include "serve.h"
#include "udp_socket.h"

namespace accesscfg::sim {

namespace {

std::atomic<bool> stopRequested{false};

// Ctrl+C, Ctrl+Break, closing the console, logoff and shutdown all end the simulator.
BOOL WINAPI requestStop(DWORD) {
    stopRequested = true;
    return TRUE;
}

class Server {
  public:
    Server(const SimOptions& options, LineOutput& out, LineOutput& err)
        : verbose_(options.verbose), out_(out) {
        socket_ = UdpSocket::create();
        socket_.bind({hostOrder(options.bind), options.port});
        const Ipv4Endpoint local = socket_.localEndpoint();
        if (options.faults.replyPort != 0) {
            replySocket_ = UdpSocket::create();
            replySocket_.bind({local.address, options.faults.replyPort});
        }
        SimOptions actual = options;
        actual.port = local.port;  // the records carry the port the device listens on
        responder_.emplace(actual, std::vector<std::uint32_t>{kIpv4Broadcast});
        out_.line("listening on " + formatEndpoint(local));
        if (options.bind == kWildcard)
            err.line(
                "accesscfg-sim: bound to 0.0.0.0: anyone who reaches this PC's networks can read and "
                "change the device");
    }

    // Short waits, so that a stop request is seen soon whatever comes in.
    void run() {
        std::vector<std::uint8_t> buffer(8192);
        while (!stopRequested) {
            auto until = Clock::now() + std::chrono::milliseconds(100);
            if (const auto due = responder_->nextDue()) until = std::min(until, *due);
            if (socket_.waitReadable(until)) receiveOne(buffer);
            sendDue();
        }
    }

    const Responder& responder() const { return *responder_; }

  private:
    void receiveOne(std::span<std::uint8_t> buffer) {
        UdpSocket::Received received;
        try {
            received = socket_.receiveFrom(buffer);
        } catch (const SocketError& e) {
            // An oversized datagram, or an ICMP report for an earlier reply: neither ends the device.
            if (verbose_) out_.line(std::string("receive: ") + e.what());
            return;
        }
        const auto request = buffer.first(received.size);
        const std::uint32_t device = responder_->deviceAddress(0);
        const Taken taken = responder_->take(request, received.source, device, device, Clock::now());
        if (verbose_)
            for (const std::string& line :
                 reportLines(taken, request, formatEndpoint(received.source), responder_->delay()))
                out_.line(line);
        sendDue();
    }

    void sendDue() {
        while (const auto reply = responder_->popDue(Clock::now())) {
            UdpSocket& from = replySocket_.isOpen() ? replySocket_ : socket_;
            try {
                for (int copy = 0; copy < reply->copies; ++copy) from.sendTo(reply->frame, reply->peer);
            } catch (const SocketError& e) {
                out_.line("accesscfg-sim: send to " + formatEndpoint(reply->peer) + ": " + e.what());
            }
        }
    }

    bool verbose_;
    LineOutput& out_;
    UdpSocket socket_;
    UdpSocket replySocket_;  // --reply-port: replies leave from another port of the same address
    std::optional<Responder> responder_;
};

}  // namespace

int serve(const SimOptions& options) {
    if (options.devices != 1) {
        std::cerr << "accesscfg-sim: --devices needs Linux: Windows does not tell which address a datagram "
                     "was sent to\n";
        return 2;
    }
    SetConsoleCtrlHandler(requestStop, TRUE);
    LineOutput out(1), err(2);
    try {
        Server server(options, out, err);
        server.run();
        for (const std::string& line : closingLines(server.responder().queueDrops(), out.dropped()))
            err.line(line);
    } catch (const std::system_error& error) {
        std::cerr << "accesscfg-sim: " << error.what() << '\n';
        return 1;
    }
    return 0;
}

}  // namespace accesscfg::sim
