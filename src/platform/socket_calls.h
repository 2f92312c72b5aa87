#pragma once

// The socket calls both systems spell alike, written once: the options, bind and the local
// address, sendto with its short-send check, the receive buffer, the resolver's walk and the host
// name. Defined here for the one socket twin of the build (udp_socket_posix.cpp or
// udp_socket_win32.cpp), which includes this after its system headers and adds startSockets(),
// throwSocketError() and interruptedCall().
#include <array>
#include <cerrno>
#include <memory>

#include "socket_system.h"

namespace accesscfg {

namespace {

void setOption(NativeSocket fd, int level, int name, int value, const char* what) {
    if (::setsockopt(native(fd), level, name, reinterpret_cast<const char*>(&value), sizeof value) != 0)
        throwSocketError(what);
}

}  // namespace

void UdpSocket::setBroadcast(bool enabled) {
    setOption(fd_, SOL_SOCKET, SO_BROADCAST, enabled ? 1 : 0, "setsockopt(SO_BROADCAST)");
}

bool UdpSocket::broadcast() const {
    int value = 0;
    SocketLength size = sizeof value;
    if (::getsockopt(native(fd_), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<char*>(&value), &size) != 0)
        throwSocketError("getsockopt(SO_BROADCAST)");
    return value != 0;
}

void UdpSocket::setReuseAddress(bool enabled) {
    setOption(fd_, SOL_SOCKET, SO_REUSEADDR, enabled ? 1 : 0, "setsockopt(SO_REUSEADDR)");
}

void UdpSocket::receivePacketInfo() {
    setOption(fd_, IPPROTO_IP, IP_PKTINFO, 1, "setsockopt(IP_PKTINFO)");
}

void UdpSocket::bind(Ipv4Endpoint local) {
    const sockaddr_in address = toSockaddr(local);
    if (::bind(native(fd_), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throwSocketError("bind");
}

Ipv4Endpoint UdpSocket::localEndpoint() const {
    sockaddr_in address{};
    SocketLength size = sizeof address;
    if (::getsockname(native(fd_), reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throwSocketError("getsockname");
    return fromSockaddr(address);
}

void UdpSocket::sendTo(std::span<const std::uint8_t> datagram, Ipv4Endpoint destination) {
    const sockaddr_in address = toSockaddr(destination);
    long long sent;
    do {
        sent = ::sendto(native(fd_), reinterpret_cast<const char*>(datagram.data()),
                        static_cast<int>(datagram.size()), 0, reinterpret_cast<const sockaddr*>(&address),
                        sizeof address);
    } while (sent < 0 && interruptedCall());
    if (sent < 0) throwSocketError("sendto");
    checkWhole("sendto", sent, datagram.size());
}

void askReceiveBuffer(NativeSocket fd, std::size_t bytes) {
    const int wanted = static_cast<int>(bytes);
    ::setsockopt(native(fd), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&wanted), sizeof wanted);
}

std::size_t receiveBufferOf(NativeSocket fd) {
    int value = 0;
    SocketLength size = sizeof value;
    if (::getsockopt(native(fd), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&value), &size) != 0 ||
        value < 0)
        return 0;
    return static_cast<std::size_t>(value);
}

void checkWhole(const char* operation, long long sent, std::size_t size) {
    if (static_cast<std::size_t>(sent) != size)
        throw SocketError(EMSGSIZE, std::string(operation) + ": sent " + std::to_string(sent) + " of " +
                                        std::to_string(size) + " bytes");
}

std::optional<std::uint32_t> resolveIpv4(const std::string& host) {
    if (const auto numeric = parseDottedQuad(host)) return numeric;
    // Winsock resolves an empty name to this computer's own addresses; POSIX resolves none.
    if (host.empty()) return std::nullopt;
    startSockets();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return std::nullopt;
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, &freeaddrinfo);
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || entry->ai_addr == nullptr) continue;
        return ntohl(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr.s_addr);
    }
    return std::nullopt;
}

std::optional<std::string> systemHostName() {
    startSockets();
    std::array<char, 256> name{};
    if (::gethostname(name.data(), static_cast<int>(name.size() - 1)) != 0) return std::nullopt;
    return std::string(name.data());
}

}  // namespace accesscfg
