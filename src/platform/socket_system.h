#pragma once

// The BSD socket names both systems share (sockaddr_in, htons, getaddrinfo ...), for the platform's
// own files only; each twin adds the headers of what is its system's alone.
#ifdef _WIN32
// Winsock's own header first: the others build on it.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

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

#ifndef _WIN32
// The signal mask waitAnyReadable() waits with when the stop signals are blocked elsewhere
// (StopHandling::onlyDuringWaits); nullptr when they are not. signals_posix.cpp keeps it.
const sigset_t* stopSignalWaitMask();
#endif

// A send that took fewer bytes than it was given is an error too.
void checkWhole(const char* operation, long long sent, std::size_t size);

}  // namespace accesscfg
