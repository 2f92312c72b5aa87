#pragma once

// What the socket twins share, in the BSD names both systems spell alike (sockaddr_in, htons ...).
// For the platform twins only, included after their system's socket headers (<sys/socket.h>,
// <netinet/in.h>, <arpa/inet.h>; <winsock2.h>, <ws2tcpip.h>), which only the twins include.
#include <cstddef>
#include <string>

#include "udp_socket.h"

namespace accesscfg {

#ifdef _WIN32
using SystemSocket = SOCKET;
using SocketLength = int;
#else
using SystemSocket = int;
using SocketLength = socklen_t;
#endif

inline SystemSocket native(NativeSocket fd) {
    return static_cast<SystemSocket>(fd);
}

inline sockaddr_in toSockaddr(Ipv4Endpoint endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.port);
    address.sin_addr.s_addr = htonl(endpoint.address);
    return address;
}

inline Ipv4Endpoint fromSockaddr(const sockaddr_in& address) {
    return {ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

// Throws SocketError for the call that just failed, with the system's error as an errno value.
[[noreturn]] void throwSocketError(const char* operation);
// Whether the call that just failed was interrupted by a signal and may be made again.
bool interruptedCall();

// Winsock works only after WSAStartup; nothing to do elsewhere. Throws SocketError.
void startSockets();

// SO_RCVBUF: asks for a receive buffer of `bytes`, and what the system reports it has (0: unknown).
void askReceiveBuffer(NativeSocket fd, std::size_t bytes);
std::size_t receiveBufferOf(NativeSocket fd);

// A send that took fewer bytes than it was given is an error too.
void checkWhole(const char* operation, long long sent, std::size_t size);

}  // namespace accesscfg
