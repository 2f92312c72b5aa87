// The simulator's serving loop on Windows: one device (and the --second-device beside it) on one
// Winsock socket through the link's UdpSocket. Without IP_PKTINFO it cannot tell which address a
// datagram was sent to, so several devices on consecutive addresses stay a Linux feature.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "frame.h"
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

std::string hex(std::span<const std::uint8_t> bytes) {
    std::string out;
    char buffer[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(buffer, sizeof buffer, "%02X ", b);
        out += buffer;
    }
    if (!out.empty()) out.pop_back();
    return out;
}

std::string endpointText(Ipv4Endpoint endpoint) {
    return formatDottedQuad(endpoint.address) + ':' + std::to_string(endpoint.port);
}

struct Pending {
    std::chrono::steady_clock::time_point due;
    Ipv4Endpoint peer;
    std::vector<std::uint8_t> frame;
    int copies = 1;
};

class Server {
  public:
    explicit Server(const SimOptions& options) : faults_(options.faults), verbose_(options.verbose) {
        devices_.emplace_back(startSettings(options, 0));
        if (options.secondDevice) second_.emplace(secondDeviceSettings(options));
        const Ipv4& bind = options.bind;
        const std::uint32_t address = std::uint32_t{bind[0]} << 24 | bind[1] << 16 | bind[2] << 8 | bind[3];
        socket_ = UdpSocket::create();
        socket_.bind({address, options.port});
        std::cout << "listening on " << endpointText(socket_.localEndpoint()) << std::endl;
    }

    void run() {
        std::vector<std::uint8_t> buffer(8192);
        while (!stopRequested) {
            // Short waits, so that a stop request is seen soon whatever comes in.
            auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            if (!pending_.empty() && pending_.front().due < until) until = pending_.front().due;
            if (socket_.waitReadable(until)) receiveOne(buffer);
            sendDue();
        }
    }

  private:
    void receiveOne(std::span<std::uint8_t> buffer) {
        UdpSocket::Received received;
        try {
            received = socket_.receiveFrom(buffer);
        } catch (const SocketError& e) {
            std::cerr << "accesscfg-sim: receive: " << e.what() << std::endl;
            return;
        }
        const auto request = buffer.first(received.size);
        const std::string route = verbose_ ? endpointText(received.source) : std::string();
        if (!isValidRequest(request) || faults_.dropRequest()) {
            if (verbose_)
                std::cout << route << " request " << hex(request) << " ignored or dropped" << std::endl;
            return;
        }
        answer(devices_.front(), request, received.source, route);
        if (second_ && request[frame::kCommand] == static_cast<std::uint8_t>(Command::ReadNetworkSetting))
            answer(*second_, request, received.source, route);
        sendDue();
    }

    void answer(SimDevice& device, std::span<const std::uint8_t> request, Ipv4Endpoint peer,
                const std::string& route) {
        auto reply = device.handle(request);
        if (!reply) return;
        ShapedReply shaped = faults_.shapeReply(std::move(*reply));
        if (verbose_)
            std::cout << route << " request " << hex(request) << " reply " << hex(shaped.frame) << std::endl;
        pending_.push_back({std::chrono::steady_clock::now() + faults_.delay(), peer, std::move(shaped.frame),
                            shaped.copies});
    }

    void sendDue() {
        const auto now = std::chrono::steady_clock::now();
        while (!pending_.empty() && pending_.front().due <= now) {
            const Pending& reply = pending_.front();
            try {
                for (int copy = 0; copy < reply.copies; ++copy) socket_.sendTo(reply.frame, reply.peer);
            } catch (const SocketError& e) {
                std::cerr << "accesscfg-sim: send to " << endpointText(reply.peer) << ": " << e.what()
                          << std::endl;
            }
            pending_.pop_front();
        }
    }

    std::vector<SimDevice> devices_;
    std::optional<SimDevice> second_;
    FaultPlan faults_;
    bool verbose_;
    UdpSocket socket_;
    std::deque<Pending> pending_;  // all share one delay, so the oldest is always due first
};

}  // namespace

int serve(const SimOptions& options) {
    if (options.devices != 1) {
        std::cerr << "accesscfg-sim: --devices needs Linux: Windows does not tell which address a datagram "
                     "was sent to\n";
        return 2;
    }
    SetConsoleCtrlHandler(requestStop, TRUE);
    try {
        Server server(options);
        server.run();
    } catch (const std::system_error& error) {
        std::cerr << "accesscfg-sim: " << error.what() << '\n';
        return 1;
    }
    return 0;
}

}  // namespace accesscfg::sim
