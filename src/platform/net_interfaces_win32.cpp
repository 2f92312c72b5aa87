// The network cards on Windows, from the IP Helper API: each adapter's IPv4 addresses with the
// netmask of their on-link prefix. Adapters are named by their friendly name ("Ethernet").
// Winsock's own header first: the others build on it.
// clang-format off
#include <winsock2.h>
#include <iphlpapi.h>
#include <ws2tcpip.h>
// clang-format on

#include <cerrno>
#include <string>
#include <vector>

#include "net_interfaces.h"
#include "udp_socket.h"

namespace accesscfg {

namespace {

std::string utf8(const wchar_t* text) {
    if (!text) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.pop_back();  // the terminating zero
    return out;
}

std::uint32_t netmaskOf(unsigned prefixLength) {
    return prefixLength == 0 ? 0 : prefixLength >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> prefixLength);
}

// The adapter list; its size is known only after a first call, and may grow between calls.
std::vector<unsigned char> adapterList() {
    constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG size = 16 * 1024;
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::vector<unsigned char> buffer(size);
        const ULONG result = GetAdaptersAddresses(
            AF_INET, kFlags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
        if (result == ERROR_SUCCESS) return buffer;
        if (result == ERROR_NO_DATA) return {};
        if (result != ERROR_BUFFER_OVERFLOW)
            throw SocketError(EIO, "GetAdaptersAddresses (error " + std::to_string(result) + ")");
    }
    throw SocketError(EIO, "GetAdaptersAddresses: the adapter list kept growing");
}

}  // namespace

std::vector<NetInterface> systemInterfaces() {
    std::vector<NetInterface> out;
    std::vector<unsigned char> list = adapterList();
    if (list.empty()) return out;
    for (const auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(list.data()); adapter;
         adapter = adapter->Next) {
        for (const auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
            const sockaddr* address = unicast->Address.lpSockaddr;
            if (!address || address->sa_family != AF_INET) continue;
            NetInterface card;
            card.name = utf8(adapter->FriendlyName);
            card.address = ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
            card.netmask = netmaskOf(unicast->OnLinkPrefixLength);
            card.index = adapter->IfIndex;
            card.up = adapter->OperStatus == IfOperStatusUp;
            card.enabled = card.up;
            card.loopback = adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
            // Windows has no broadcast flag: every card but the loopback and point-to-point links has one.
            card.canBroadcast =
                !card.loopback && adapter->IfType != IF_TYPE_PPP && adapter->IfType != IF_TYPE_TUNNEL;
            card.broadcast = card.address | ~card.netmask;
            card.reportedBroadcast = card.canBroadcast ? card.broadcast : 0;
            out.push_back(card);
        }
    }
    return out;
}

}  // namespace accesscfg
