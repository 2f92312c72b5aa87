#include "udp_server.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "conversions.h"
#include "frame.h"

namespace accesscfg::sim {

namespace {

using namespace std::chrono_literals;

// How long a wait goes at most before the loop looks at the stop request again.
constexpr auto kStopCheck = 100ms;

std::string reason(const SocketError& error) {
    return std::strerror(error.code().value());
}

// A UDP socket that tells each datagram's destination, bound to `local`; throws with
// "cannot bind ADDR:PORT".
UdpSocket openSocket(Ipv4Endpoint local, bool reuseAddress) {
    UdpSocket socket = UdpSocket::create();
    socket.receivePacketInfo();
    if (reuseAddress) socket.setReuseAddress(true);
    try {
        socket.bind(local);
    } catch (const SocketError& error) {
        throw SocketError(error.code().value(), "cannot bind " + formatEndpoint(local));
    }
    return socket;
}

// The directed broadcast addresses of the cards, beside 255.255.255.255; host order.
std::vector<std::uint32_t> broadcastAddresses(const std::vector<NetInterface>& cards) {
    std::vector<std::uint32_t> out{kIpv4Broadcast};
    for (const NetInterface& card : cards)
        if (card.canBroadcast && card.reportedBroadcast != 0) out.push_back(card.reportedBroadcast);
    return out;
}

// The card that holds `address`, or whose subnet does (127.0.0.2 on lo); 0 when none does.
unsigned cardOf(const std::vector<NetInterface>& cards, std::uint32_t address) {
    const auto exact = std::find_if(cards.begin(), cards.end(),
                                    [&](const NetInterface& card) { return card.address == address; });
    if (exact != cards.end()) return exact->index;
    const auto subnet = std::find_if(cards.begin(), cards.end(), [&](const NetInterface& card) {
        return sameSubnet(card.address, address, card.netmask);
    });
    return subnet != cards.end() ? subnet->index : 0;
}

}  // namespace

UdpServer::UdpServer(const SimOptions& options, LineOutput& out, LineOutput& err)
    : verbose_(options.verbose), out_(out), err_(err) {
    try {
        cards_ = systemInterfaces();
    } catch (const SocketError&) {
        // No card listing: only the limited broadcast is heard as one.
    }
    const std::uint32_t bindAddress = options.devices == 1 ? hostOrder(options.bind) : kIpv4Any;
    socket_ = openSocket({bindAddress, options.port}, false);
    const Ipv4Endpoint local = socket_.localEndpoint();
    bound_ = local.address;
    if (bound_ != kIpv4Any && bound_ != kIpv4Broadcast && !boundSocketHearsBroadcasts()) {
        broadcastSocket_ = openSocket({kIpv4Broadcast, local.port}, true);
        broadcastCard_ = cardOf(cards_, bound_);
    }
    // --reply-port: replies leave from another port of the same address.
    if (options.faults.replyPort != 0) replySocket_ = openSocket({bound_, options.faults.replyPort}, false);

    SimOptions actual = options;
    actual.port = local.port;  // the records carry the port the devices listen on
    responder_.emplace(actual, broadcastAddresses(cards_));
    for (std::size_t k = 0; k < responder_->deviceCount(); ++k)
        out_.line("listening on " + formatEndpoint({responder_->deviceAddress(k), local.port}));
    if (options.bind == kWildcard)
        err_.line(
            "accesscfg-sim: bound to 0.0.0.0: anyone who reaches this PC's networks can read and change "
            "the device");
}

void UdpServer::run(bool (*stopRequested)()) {
    std::array<UdpSocket*, 2> sockets{&socket_, &broadcastSocket_};
    const std::span<UdpSocket* const> watched(sockets.data(), broadcastSocket_.isOpen() ? 2 : 1);
    while (!stopRequested()) {
        auto until = Clock::now() + kStopCheck;
        if (const auto due = responder_->nextDue()) until = std::min(until, *due);
        const std::vector<bool> ready = waitAnyReadable(watched, until);
        sendDue();
        // Requests queued together are taken without a wait between them; the batch is bounded so
        // that a stop request is not held up for long.
        for (std::size_t i = 0; i < watched.size(); ++i) {
            if (!ready[i]) continue;
            for (int taken = 0; taken < kReceiveBatch && receiveOne(*watched[i]); ++taken) {
            }
        }
    }
    for (const std::string& line : closingLines(responder_->queueDrops(), out_.dropped())) err_.line(line);
}

bool UdpServer::receiveOne(UdpSocket& socket) {
    std::optional<UdpSocket::Addressed> r;
    try {
        r = socket.receiveAddressed(buffer_);
    } catch (const SocketError& error) {
        err_.line("accesscfg-sim: receive: " + reason(error));
        return false;
    }
    if (!r) return false;
    const std::span<const std::uint8_t> request(buffer_.data(), r->size);
    // Only the verbose lines name the route; formatting it for every datagram costs the flood.
    const std::string route =
        verbose_ ? formatEndpoint(r->source) + " -> " + formatDottedQuad(r->destination) : std::string();
    if (&socket == &broadcastSocket_ && broadcastCard_ != 0 && r->card != broadcastCard_) {
        if (verbose_)
            out_.line(route + " request " + hexBytes(request) + " ignored: a broadcast on another network");
        return true;
    }
    const std::uint32_t local = r->local != 0 ? r->local : localFor(r->card, r->destination);
    const Taken taken = responder_->take(request, r->source, r->destination, local, Clock::now());
    if (verbose_)
        for (const std::string& line : reportLines(taken, request, route, responder_->delay()))
            out_.line(line);
    sendDue();
    return true;
}

std::uint32_t UdpServer::localFor(unsigned card, std::uint32_t destination) const {
    const auto own = [&](const NetInterface& c) { return c.address == destination; };
    if (std::any_of(cards_.begin(), cards_.end(), own)) return destination;
    const auto receiving =
        std::find_if(cards_.begin(), cards_.end(), [&](const NetInterface& c) { return c.index == card; });
    return receiving != cards_.end() ? receiving->address : destination;
}

void UdpServer::sendDue() {
    // The time is read once, so replies that fall due during the sending wait for the next call
    // and the loop ends.
    const auto now = Clock::now();
    while (const auto reply = responder_->popDue(now)) send(*reply);
}

void UdpServer::send(const Pending& reply) {
    UdpSocket& from = replySocket_.isOpen() ? replySocket_ : socket_;
    try {
        for (int copy = 0; copy < reply.copies; ++copy) {
            // A socket bound to the device's address sends from it already; only a reply from
            // another address than the bound one names its source, which costs the system an
            // address lookup.
            if (reply.from != bound_)
                from.sendFrom(reply.frame, reply.peer, reply.from);
            else
                from.sendTo(reply.frame, reply.peer);
        }
    } catch (const SocketError& error) {
        err_.line("accesscfg-sim: send to " + formatEndpoint(reply.peer) + ": " + reason(error));
    }
}

}  // namespace accesscfg::sim
