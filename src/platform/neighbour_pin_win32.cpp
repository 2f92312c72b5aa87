// The neighbour table through the IP Helper API (Windows Vista on).

// Winsock's headers first: the neighbour table's types need ws2ipdef.h before iphlpapi.h.
// clang-format off
#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <windows.h>
// clang-format on

#include <cstring>
#include <string>

#include "neighbour_pin.h"

namespace accesscfg::neighbours {

namespace {

Error systemError(const std::string& what, DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = "error " + std::to_string(code);
    if (length > 0) {
        const int size =
            WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        message.assign(static_cast<std::size_t>(size), '\0');
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), message.data(), size, nullptr,
                            nullptr);
        while (!message.empty() &&
               (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
            message.pop_back();
    }
    if (text) LocalFree(text);
    return Error(what + ": " + message, static_cast<int>(code));
}

// The row of the card's entry for `ip`, with the address and the card filled in. Cards are
// known by their friendly name, as the card list gives it.
MIB_IPNET_ROW2 rowFor(const std::string& card, std::uint32_t ip) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, card.c_str(), -1, nullptr, 0);
    std::wstring alias(static_cast<std::size_t>(size > 0 ? size : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, card.c_str(), -1, alias.data(), size);
    MIB_IPNET_ROW2 row{};
    if (const DWORD error = ConvertInterfaceAliasToLuid(alias.c_str(), &row.InterfaceLuid); error != NO_ERROR)
        throw systemError("no interface '" + card + "'", error);
    if (const DWORD error = ConvertInterfaceLuidToIndex(&row.InterfaceLuid, &row.InterfaceIndex);
        error != NO_ERROR)
        throw systemError("no interface '" + card + "'", error);
    row.Address.si_family = AF_INET;
    row.Address.Ipv4.sin_family = AF_INET;
    row.Address.Ipv4.sin_addr.s_addr = htonl(ip);
    return row;
}

}  // namespace

std::optional<Entry> find(const std::string& card, std::uint32_t ip) {
    MIB_IPNET_ROW2 row = rowFor(card, ip);
    const DWORD error = GetIpNetEntry2(&row);
    if (error == ERROR_NOT_FOUND || error == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (error != NO_ERROR) throw systemError("reading the neighbour table", error);
    if (row.PhysicalAddressLength != 6 || row.State == NlnsUnreachable || row.State == NlnsIncomplete)
        return std::nullopt;
    Entry entry;
    std::memcpy(entry.mac.data(), row.PhysicalAddress, entry.mac.size());
    entry.state = static_cast<std::uint32_t>(row.State);
    entry.flags = row.IsRouter ? 1u : 0u;
    return entry;
}

void pin(const std::string& card, std::uint32_t ip, const Mac& mac) {
    MIB_IPNET_ROW2 row = rowFor(card, ip);
    std::memcpy(row.PhysicalAddress, mac.data(), mac.size());
    row.PhysicalAddressLength = static_cast<ULONG>(mac.size());
    row.State = NlnsPermanent;
    DWORD error = CreateIpNetEntry2(&row);
    if (error == ERROR_OBJECT_ALREADY_EXISTS) error = SetIpNetEntry2(&row);
    if (error != NO_ERROR) throw systemError("pinning the neighbour entry", error);
}

void put(const std::string& card, std::uint32_t ip, const Entry& entry) {
    MIB_IPNET_ROW2 row = rowFor(card, ip);
    std::memcpy(row.PhysicalAddress, entry.mac.data(), entry.mac.size());
    row.PhysicalAddressLength = static_cast<ULONG>(entry.mac.size());
    row.State = static_cast<NL_NEIGHBOR_STATE>(entry.state);
    row.IsRouter = entry.flags & 1u;
    if (row.State == NlnsPermanent) {
        if (const DWORD error = SetIpNetEntry2(&row); error != NO_ERROR)
            throw systemError("restoring the neighbour entry", error);
        return;
    }
    // A learnt entry is the system's to learn again: the pinned one goes, and the next datagram
    // asks ARP, as it would have once the learnt one aged.
    remove(card, ip);
}

void remove(const std::string& card, std::uint32_t ip) {
    MIB_IPNET_ROW2 row = rowFor(card, ip);
    const DWORD error = DeleteIpNetEntry2(&row);
    if (error != NO_ERROR && error != ERROR_NOT_FOUND && error != ERROR_FILE_NOT_FOUND)
        throw systemError("removing the neighbour entry", error);
}

Permission permission() {
    // Wine exports the neighbour table's functions as stubs that end the process when called.
    if (const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
        ntdll && GetProcAddress(ntdll, "wine_get_version"))
        return Permission::Unsupported;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                  0, &administrators))
        return Permission::Denied;
    // Under UAC a console that was not opened "as administrator" holds the group for denial only.
    BOOL member = FALSE;
    if (!CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
    FreeSid(administrators);
    return member ? Permission::Granted : Permission::Denied;
}

}  // namespace accesscfg::neighbours
