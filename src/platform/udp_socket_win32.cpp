// The socket's system calls on Winsock, with Windows' error codes turned into the errno values the
// rest of the program checks; socket_calls.h adds those POSIX spells alike.
// Winsock's own header first: the others build on it.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>
// clang-format on

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "socket_calls.h"
#include "socket_system.h"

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

// select() takes microseconds; rounded up, so that a wait never ends before its deadline.
timeval selectTimeout(std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    const auto left = std::max(ceil<microseconds>(deadline - steady_clock::now()), microseconds(0));
    return {static_cast<long>(left.count() / 1'000'000), static_cast<long>(left.count() % 1'000'000)};
}

// WSARecvMsg and WSASendMsg are reached through the provider's function table; the pointer is the
// same for every socket of the process' one provider, so it is looked up once.
LPFN_WSARECVMSG receiveMessage(SOCKET s) {
    static const LPFN_WSARECVMSG function = [s] {
        LPFN_WSARECVMSG found = nullptr;
        GUID id = WSAID_WSARECVMSG;
        DWORD size = 0;
        if (WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &found, sizeof found, &size,
                     nullptr, nullptr) != 0)
            return LPFN_WSARECVMSG{};
        return found;
    }();
    if (!function) throwSocketError("WSAIoctl(WSARecvMsg)");
    return function;
}

// A message of one buffer to or from `peer`, with room for one IN_PKTINFO.
struct Message {
    alignas(WSACMSGHDR) char control[WSA_CMSG_SPACE(sizeof(IN_PKTINFO))] = {};
    WSABUF data;
    WSAMSG header{};

    Message(sockaddr_in& peer, const void* bytes, std::size_t size)
        : data{static_cast<ULONG>(std::min<std::size_t>(size, 0x7FFFFFFF)),
               static_cast<CHAR*>(const_cast<void*>(bytes))} {
        header.name = reinterpret_cast<sockaddr*>(&peer);
        header.namelen = sizeof peer;
        header.lpBuffers = &data;
        header.dwBufferCount = 1;
        header.Control = {sizeof control, control};
    }
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
};

}  // namespace

void throwSocketError(const char* operation) {
    const int error = WSAGetLastError();
    throw SocketError(errnoFor(error),
                      std::string(operation) + " (Winsock error " + std::to_string(error) + ")");
}

bool interruptedCall() {
    return false;
}

// Winsock works only between WSAStartup and WSACleanup; it stays started for the process' life.
void startSockets() {
    static const int started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0) throw SocketError(EIO, "WSAStartup (Winsock error " + std::to_string(started) + ")");
}

bool boundSocketHearsBroadcasts() {
    return true;
}

UdpSocket UdpSocket::create() {
    startSockets();
    // Not inherited by child processes, like close-on-exec.
    const SOCKET s = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) throwSocketError("socket");
    // Windows reports an ICMP "port unreachable" for an earlier send as a failed receive on an
    // unconnected socket, which would end an exchange that may still get its reply; Linux does not.
    BOOL reportReset = FALSE;
    DWORD unused = 0;
    WSAIoctl(s, SIO_UDP_CONNRESET, &reportReset, sizeof reportReset, nullptr, 0, &unused, nullptr, nullptr);
    return UdpSocket(static_cast<NativeSocket>(s));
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
        throwSocketError("WSAIoctl(SIO_UDP_CONNRESET)");
}

// Winsock hands each report to one failed receive and keeps no queue of them.
void UdpSocket::clearErrors() noexcept {}

void UdpSocket::sendFrom(std::span<const std::uint8_t> datagram, Ipv4Endpoint destination,
                         std::uint32_t source) {
    sockaddr_in address = toSockaddr(destination);
    Message message(address, datagram.data(), datagram.size());
    // The source address of the datagram; interface 0 lets the route to the peer choose the card.
    IN_PKTINFO info{};
    info.ipi_addr.s_addr = htonl(source);
    WSACMSGHDR* c = WSA_CMSG_FIRSTHDR(&message.header);
    *c = {WSA_CMSG_LEN(sizeof info), IPPROTO_IP, IP_PKTINFO};
    std::memcpy(WSA_CMSG_DATA(c), &info, sizeof info);
    DWORD sent = 0;
    if (WSASendMsg(native(fd_), &message.header, 0, &sent, nullptr, nullptr) != 0)
        throwSocketError("WSASendMsg");
    checkWhole("WSASendMsg", sent, datagram.size());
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
        throwSocketError("recvfrom");
    }
    return {static_cast<std::size_t>(received), fromSockaddr(source)};
}

// Winsock has no MSG_DONTWAIT: a select() that does not wait says whether one is queued.
std::optional<UdpSocket::Addressed> UdpSocket::receiveAddressed(std::span<std::uint8_t> buffer) {
    if (!waitReadable(std::chrono::steady_clock::now())) return std::nullopt;
    sockaddr_in source{};
    Message taken(source, buffer.data(), buffer.size());
    WSAMSG& message = taken.header;
    DWORD received = 0;
    Addressed out;
    if (receiveMessage(native(fd_))(native(fd_), &message, &received, nullptr, nullptr) != 0) {
        if (WSAGetLastError() != WSAEMSGSIZE) throwSocketError("WSARecvMsg");
        received = taken.data.len;
        out.truncated = true;
    }
    out.size = received;
    out.source = fromSockaddr(source);
    out.truncated = out.truncated || (message.dwFlags & MSG_TRUNC) != 0;
    for (WSACMSGHDR* c = WSA_CMSG_FIRSTHDR(&message); c; c = WSA_CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
        IN_PKTINFO info;
        std::memcpy(&info, WSA_CMSG_DATA(c), sizeof info);
        out.destination = ntohl(info.ipi_addr.s_addr);
        out.card = static_cast<unsigned>(info.ipi_ifindex);
    }
    return out;
}

std::vector<bool> waitAnyReadable(std::span<UdpSocket* const> sockets,
                                  std::chrono::steady_clock::time_point deadline) {
    fd_set readable;
    FD_ZERO(&readable);
    for (const UdpSocket* socket : sockets) FD_SET(native(socket->fd()), &readable);
    timeval timeout = selectTimeout(deadline);
    std::vector<bool> ready(sockets.size(), false);
    // The first argument is ignored by Winsock.
    if (::select(0, &readable, nullptr, nullptr, &timeout) == SOCKET_ERROR) throwSocketError("select");
    for (std::size_t i = 0; i < sockets.size(); ++i)
        ready[i] = FD_ISSET(native(sockets[i]->fd()), &readable) != 0;
    return ready;
}

}  // namespace accesscfg
