// The socket layer on Winsock: the same operations as on POSIX, with Windows' error codes turned
// into the errno values the rest of the program checks.
// Winsock's own header first: the others build on it.
// clang-format off
#include <winsock2.h>
#include <mswsock.h>
#include <iphlpapi.h>
#include <ws2tcpip.h>
// clang-format on

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include "local_address.h"
#include "udp_socket.h"

namespace accesscfg {

namespace {

int errnoFor(int wsaError) {
    switch (wsaError) {
        case WSAEMSGSIZE:
            return EMSGSIZE;
        case WSAEADDRINUSE:
            return EADDRINUSE;
        case WSAEADDRNOTAVAIL:
            return EADDRNOTAVAIL;
        case WSAEACCES:
            return EACCES;
        case WSAEINTR:
            return EINTR;
        case WSAENOTSOCK:
            return EBADF;
        case WSAECONNRESET:
            // On a UDP socket this is an ICMP "port unreachable" for an earlier send, which Linux
            // reports as ECONNREFUSED.
            return ECONNREFUSED;
        case WSAENETUNREACH:
            return ENETUNREACH;
        case WSAEHOSTUNREACH:
            return EHOSTUNREACH;
        case WSAENOBUFS:
            return ENOBUFS;
        default:
            return EIO;
    }
}

[[noreturn]] void throwLastError(const char* operation) {
    const int error = WSAGetLastError();
    throw SocketError(errnoFor(error),
                      std::string(operation) + " (Winsock error " + std::to_string(error) + ")");
}

// Winsock works only between WSAStartup and WSACleanup; it stays started for the process' life.
void startWinsock() {
    static const int started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0) throw SocketError(EIO, "WSAStartup (Winsock error " + std::to_string(started) + ")");
}

SOCKET native(NativeSocket fd) {
    return static_cast<SOCKET>(fd);
}

sockaddr_in toSockaddr(Ipv4Endpoint endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.port);
    address.sin_addr.s_addr = htonl(endpoint.address);
    return address;
}

Ipv4Endpoint fromSockaddr(const sockaddr_in& address) {
    return {ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

// select() takes microseconds; rounded up, so that a wait never ends before its deadline.
timeval selectTimeout(std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    const auto left = std::max(ceil<microseconds>(deadline - steady_clock::now()), microseconds(0));
    return {static_cast<long>(left.count() / 1'000'000), static_cast<long>(left.count() % 1'000'000)};
}

}  // namespace

UdpSocket UdpSocket::create() {
    startWinsock();
    // Not inherited by child processes, like close-on-exec.
    const SOCKET s = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) throwLastError("socket");
    // Windows reports an ICMP "port unreachable" for an earlier send as a failed receive on an
    // unconnected socket, which would end an exchange that may still get its reply; Linux does not.
    BOOL reportReset = FALSE;
    DWORD unused = 0;
    WSAIoctl(s, SIO_UDP_CONNRESET, &reportReset, sizeof reportReset, nullptr, 0, &unused, nullptr, nullptr);
    return UdpSocket(static_cast<NativeSocket>(s));
}

UdpSocket::~UdpSocket() {
    close();
}

UdpSocket::UdpSocket(UdpSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void UdpSocket::close() noexcept {
    if (fd_ >= 0) ::closesocket(native(std::exchange(fd_, -1)));
}

// Winsock's IP_UNICAST_IF steers only the sends, by the card's index, not its name; the bound
// address chooses the card here.
bool UdpSocket::pinToCard(const std::string&) {
    return false;
}

void UdpSocket::reportUnreachable() {
    BOOL reportReset = TRUE;
    DWORD unused = 0;
    if (WSAIoctl(native(fd_), SIO_UDP_CONNRESET, &reportReset, sizeof reportReset, nullptr, 0, &unused,
                 nullptr, nullptr) != 0)
        throwLastError("WSAIoctl(SIO_UDP_CONNRESET)");
}

// Winsock hands each report to one failed receive and keeps no queue of them.
void UdpSocket::clearErrors() noexcept {}

void UdpSocket::setBroadcast(bool enabled) {
    const BOOL value = enabled ? TRUE : FALSE;
    if (::setsockopt(native(fd_), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&value),
                     sizeof value) != 0)
        throwLastError("setsockopt(SO_BROADCAST)");
}

bool UdpSocket::broadcast() const {
    BOOL value = FALSE;
    int size = sizeof value;
    if (::getsockopt(native(fd_), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<char*>(&value), &size) != 0)
        throwLastError("getsockopt(SO_BROADCAST)");
    return value != FALSE;
}

void UdpSocket::bind(Ipv4Endpoint local) {
    const sockaddr_in address = toSockaddr(local);
    if (::bind(native(fd_), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throwLastError("bind");
}

Ipv4Endpoint UdpSocket::localEndpoint() const {
    sockaddr_in address{};
    int size = sizeof address;
    if (::getsockname(native(fd_), reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throwLastError("getsockname");
    return fromSockaddr(address);
}

void UdpSocket::sendTo(std::span<const std::uint8_t> datagram, Ipv4Endpoint destination) {
    const sockaddr_in address = toSockaddr(destination);
    const int sent = ::sendto(native(fd_), reinterpret_cast<const char*>(datagram.data()),
                              static_cast<int>(datagram.size()), 0,
                              reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (sent == SOCKET_ERROR) throwLastError("sendto");
    if (static_cast<std::size_t>(sent) != datagram.size())
        throw SocketError(EMSGSIZE, "sendto: sent " + std::to_string(sent) + " of " +
                                        std::to_string(datagram.size()) + " bytes");
}

bool UdpSocket::waitReadable(std::chrono::steady_clock::time_point deadline) {
    if (fd_ < 0) throw SocketError(EBADF, "select: socket is not open");
    UdpSocket* self = this;
    for (;;) {
        if (waitAnyReadable(std::span(&self, 1), deadline).front()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
    }
}

UdpSocket::Received UdpSocket::receiveFrom(std::span<std::uint8_t> buffer) {
    sockaddr_in source{};
    int size = sizeof source;
    const int received = ::recvfrom(native(fd_), reinterpret_cast<char*>(buffer.data()),
                                    static_cast<int>(std::min<std::size_t>(buffer.size(), 0x7FFFFFFF)), 0,
                                    reinterpret_cast<sockaddr*>(&source), &size);
    if (received == SOCKET_ERROR) {
        if (WSAGetLastError() == WSAEMSGSIZE)
            throw SocketError(EMSGSIZE,
                              "recvfrom: datagram longer than " + std::to_string(buffer.size()) + " bytes");
        throwLastError("recvfrom");
    }
    return {static_cast<std::size_t>(received), fromSockaddr(source)};
}

std::vector<bool> waitAnyReadable(std::span<UdpSocket* const> sockets,
                                  std::chrono::steady_clock::time_point deadline) {
    fd_set readable;
    FD_ZERO(&readable);
    for (const UdpSocket* socket : sockets) FD_SET(native(socket->fd()), &readable);
    timeval timeout = selectTimeout(deadline);
    std::vector<bool> ready(sockets.size(), false);
    // The first argument is ignored by Winsock.
    if (::select(0, &readable, nullptr, nullptr, &timeout) == SOCKET_ERROR) throwLastError("select");
    for (std::size_t i = 0; i < sockets.size(); ++i)
        ready[i] = FD_ISSET(native(sockets[i]->fd()), &readable) != 0;
    return ready;
}

std::optional<std::uint32_t> resolveIpv4(const std::string& host) {
    if (const auto numeric = parseDottedQuad(host)) return numeric;
    // Winsock resolves an empty name to this computer's own addresses; POSIX resolves none.
    if (host.empty()) return std::nullopt;
    startWinsock();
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
    startWinsock();
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return std::nullopt;
    return std::string(name);
}

// The IPv4 addresses of the adapters that are up, from the IP Helper API.
std::vector<std::uint32_t> interfaceAddresses() {
    constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    std::vector<std::uint32_t> addresses;
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer(size);
    auto* list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    if (GetAdaptersAddresses(AF_INET, kFlags, nullptr, list, &size) == ERROR_BUFFER_OVERFLOW) {
        buffer.resize(size);
        list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
        if (GetAdaptersAddresses(AF_INET, kFlags, nullptr, list, &size) != ERROR_SUCCESS) return addresses;
    }
    for (const auto* adapter = list; adapter; adapter = adapter->Next) {
        if (adapter->OperStatus != IfOperStatusUp) continue;
        for (const auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
            const sockaddr* address = unicast->Address.lpSockaddr;
            if (address && address->sa_family == AF_INET)
                addresses.push_back(ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr));
        }
    }
    return addresses;
}

}  // namespace accesscfg
