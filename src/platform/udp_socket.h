#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "ipv4_address.h"

namespace accesscfg {

// A failure of the socket layer; code() carries the system's error number.
class SocketError : public std::system_error {
  public:
    SocketError(int error, const std::string& what)
        : std::system_error(error, std::generic_category(), what) {}
};

// The system's handle of a socket: a file descriptor on POSIX, a SOCKET on Windows; -1 for none.
using NativeSocket = std::intptr_t;

struct ReceiveQueue;
struct CountedDatagram;

// One IPv4 UDP socket, closed when the object goes. Move-only; every failure throws SocketError.
// udp_socket_posix.cpp and udp_socket_win32.cpp hold its system calls, udp_socket.cpp what they
// share; the receive queue's members are receive_queue_posix.cpp's and receive_queue_win32.cpp's.
class UdpSocket {
  public:
    struct Received {
        std::size_t size = 0;  // 0 for an empty datagram
        Ipv4Endpoint source;
    };
    // A datagram with where it went: for a socket that serves several addresses.
    struct Addressed {
        std::size_t size = 0;
        Ipv4Endpoint source;
        std::uint32_t destination = 0;  // the address it was sent to: a unicast or a broadcast
        // The address of the receiving card a reply would come from (for a broadcast, the card's
        // own); 0 where the system does not say.
        std::uint32_t local = 0;
        unsigned card = 0;       // the index of the card it came in on
        bool truncated = false;  // longer than the buffer: only its first bytes are there
    };

    // No socket yet; create() makes one.
    UdpSocket() = default;
    // A new socket: IPv4, datagram, close-on-exec.
    static UdpSocket create();
    ~UdpSocket();
    UdpSocket(UdpSocket&& other) noexcept;
    UdpSocket& operator=(UdpSocket&& other) noexcept;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    NativeSocket fd() const { return fd_; }

    // SO_BROADCAST: without it, a send to a broadcast address is refused.
    void setBroadcast(bool enabled);
    bool broadcast() const;

    // Keeps the socket's traffic on the named card: its sends leave by it, whatever the routing
    // table says of a subnet two cards share, and only datagrams that came in on it arrive. False
    // where the system cannot (then the bound address alone chooses, as far as routing allows).
    bool pinToCard(const std::string& name);

    // SO_REUSEADDR: several sockets may bind the same address and port, and each hears its broadcasts.
    void setReuseAddress(bool enabled);

    // Binds to the address and port; port 0 lets the system choose one.
    void bind(Ipv4Endpoint local);
    void bindAny(std::uint16_t port) { bind({kIpv4Any, port}); }
    Ipv4Endpoint localEndpoint() const;

    // One datagram; a send that takes fewer bytes than given is an error too.
    void sendTo(std::span<const std::uint8_t> datagram, Ipv4Endpoint destination);

    // True when a datagram can be received, false when the deadline passed first. A signal does not
    // end the wait early: it goes on for the time that remains.
    bool waitReadable(std::chrono::steady_clock::time_point deadline);

    // One datagram into the buffer. A datagram longer than the buffer is an error (its bytes are lost).
    Received receiveFrom(std::span<std::uint8_t> buffer);

    // From now on each datagram comes with the address it was sent to and the card it came in on
    // (IP_PKTINFO), for receiveAddressed().
    void receivePacketInfo();
    // One queued datagram with its destination, without waiting; nothing when none is queued.
    std::optional<Addressed> receiveAddressed(std::span<std::uint8_t> buffer);
    // One datagram that leaves from the local address `source` (one of this PC's), whatever the
    // socket is bound to; the route to the destination chooses the card.
    void sendFrom(std::span<const std::uint8_t> datagram, Ipv4Endpoint destination, std::uint32_t source);

    // The receive queue (receive_queue.h): a larger buffer, the drops counted where the system can.
    ReceiveQueue prepareReceiveQueue(std::size_t bytes);
    std::optional<CountedDatagram> receiveCounted(std::span<std::uint8_t> buffer);
    std::optional<std::uint32_t> droppedSoFar() const;

    // Asks the system to report an ICMP "port unreachable" for an earlier send: the next wait or
    // receive then fails with ECONNREFUSED. Without it a silent port just gives no reply.
    void reportUnreachable();
    // Forgets the unreachable reports still queued, so that later waits see only datagrams.
    void clearErrors() noexcept;

    void close() noexcept;

  private:
    explicit UdpSocket(NativeSocket fd) : fd_(fd) {}
    NativeSocket fd_ = -1;
};

// Waits until one of the sockets has a datagram (or an error) to take, or the deadline passes.
// Which are ready, in the order given; all false at the deadline or after a signal.
std::vector<bool> waitAnyReadable(std::span<UdpSocket* const> sockets,
                                  std::chrono::steady_clock::time_point deadline);

// The name this computer gives itself; nothing when the system gives none.
std::optional<std::string> systemHostName();

// Whether a socket bound to one of the PC's unicast addresses also hears the broadcasts that come
// in on that card. Linux delivers them only to sockets bound to the wildcard or the broadcast
// address; Windows to the socket bound to the card's address as well.
bool boundSocketHearsBroadcasts();

}  // namespace accesscfg
