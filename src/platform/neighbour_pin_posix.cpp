// The neighbour table over rtnetlink (Linux).

#include <arpa/inet.h>
#include <linux/capability.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include "neighbour_pin.h"

namespace accesscfg::neighbours {

namespace {

Error systemError(const std::string& what, int code) {
    return Error(what + ": " + std::strerror(code), code);
}

unsigned cardIndex(const std::string& card) {
    const unsigned index = ::if_nametoindex(card.c_str());
    if (index == 0) throw systemError("no interface '" + card + "'", errno);
    return index;
}

// request: nlmsghdr(16) ndmsg(12) then rtattrs NDA_DST (4, network order), NDA_LLADDR (6)
std::vector<std::uint8_t> request(std::uint16_t type, std::uint16_t flags, unsigned index,
                                  std::uint16_t state, std::uint8_t ndmFlags, std::uint32_t ip,
                                  const Mac* mac) {
    std::vector<std::uint8_t> out(NLMSG_SPACE(sizeof(ndmsg)));
    nlmsghdr header{};
    header.nlmsg_type = type;
    header.nlmsg_flags = flags;
    header.nlmsg_seq = 1;
    ndmsg neighbour{};
    neighbour.ndm_family = AF_INET;
    neighbour.ndm_ifindex = static_cast<int>(index);
    neighbour.ndm_state = state;
    neighbour.ndm_flags = ndmFlags;
    std::memcpy(out.data() + NLMSG_HDRLEN, &neighbour, sizeof neighbour);
    const auto attribute = [&out](std::uint16_t kind, const void* data, std::size_t size) {
        rtattr head{};
        head.rta_type = kind;
        head.rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
        const std::size_t at = out.size();
        out.resize(at + RTA_SPACE(size));
        std::memcpy(out.data() + at, &head, sizeof head);
        std::memcpy(out.data() + at + RTA_LENGTH(0), data, size);
    };
    if (ip != 0) {
        const std::uint32_t wire = htonl(ip);
        attribute(NDA_DST, &wire, sizeof wire);
    }
    if (mac) attribute(NDA_LLADDR, mac->data(), mac->size());
    header.nlmsg_len = static_cast<std::uint32_t>(out.size());
    std::memcpy(out.data(), &header, sizeof header);
    return out;
}

struct Answer {
    ndmsg neighbour{};
    std::optional<std::uint32_t> ip;  // host order
    std::optional<Mac> mac;
};

// Sends one request and reads until its acknowledgement or the dump's end, handing each
// neighbour message to `take`; the kernel's error as Error.
void ask(const std::vector<std::uint8_t>& message, const std::string& what,
         const std::function<void(const Answer&)>& take = {}) {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) throw systemError(what, errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) <
        0)
        throw systemError(what, errno);
    std::vector<std::uint8_t> buffer(64 * 1024);
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw systemError(what, errno);
        }
        auto size = static_cast<unsigned>(n);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, size);
             header = NLMSG_NEXT(header, size)) {
            if (header->nlmsg_type == NLMSG_DONE) return;
            if (header->nlmsg_type == NLMSG_ERROR) {
                nlmsgerr error{};
                std::memcpy(&error, NLMSG_DATA(header), sizeof error);
                if (error.error == 0) return;
                throw systemError(what, -error.error);
            }
            if (header->nlmsg_type != RTM_NEWNEIGH || !take ||
                header->nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg)))
                continue;
            Answer answer;
            std::memcpy(&answer.neighbour, NLMSG_DATA(header), sizeof answer.neighbour);
            auto left = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof(ndmsg)));
            for (auto* attribute = reinterpret_cast<rtattr*>(static_cast<std::uint8_t*>(NLMSG_DATA(header)) +
                                                             NLMSG_ALIGN(sizeof(ndmsg)));
                 RTA_OK(attribute, left); attribute = RTA_NEXT(attribute, left)) {
                const std::size_t length = RTA_PAYLOAD(attribute);
                if (attribute->rta_type == NDA_DST && length == 4) {
                    std::uint32_t wire = 0;
                    std::memcpy(&wire, RTA_DATA(attribute), 4);
                    answer.ip = ntohl(wire);
                }
                if (attribute->rta_type == NDA_LLADDR && length == 6) {
                    Mac mac{};
                    std::memcpy(mac.data(), RTA_DATA(attribute), mac.size());
                    answer.mac = mac;
                }
            }
            take(answer);
        }
    }
}

}  // namespace

std::optional<Entry> find(const std::string& card, std::uint32_t ip) {
    const unsigned index = cardIndex(card);
    std::optional<Entry> found;
    ask(request(RTM_GETNEIGH, NLM_F_REQUEST | NLM_F_DUMP, 0, 0, 0, 0, nullptr), "reading the neighbour table",
        [&](const Answer& answer) {
            if (answer.neighbour.ndm_ifindex != static_cast<int>(index) || answer.ip != ip || !answer.mac ||
                (answer.neighbour.ndm_state & (NUD_INCOMPLETE | NUD_FAILED)) ||
                answer.neighbour.ndm_state == 0)
                return;
            found = Entry{*answer.mac, answer.neighbour.ndm_state, answer.neighbour.ndm_flags};
        });
    return found;
}

void pin(const std::string& card, std::uint32_t ip, const Mac& mac) {
    ask(request(RTM_NEWNEIGH, NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_REPLACE, cardIndex(card),
                NUD_PERMANENT, 0, ip, &mac),
        "pinning the neighbour entry");
}

void put(const std::string& card, std::uint32_t ip, const Entry& entry) {
    // An entry caught while the kernel was confirming it goes back as one to confirm again.
    std::uint16_t state = static_cast<std::uint16_t>(entry.state);
    if (state & (NUD_DELAY | NUD_PROBE)) state = NUD_STALE;
    // Only the router mark is the entry's own; the other flags ask for something else (a proxy).
    const auto flags = static_cast<std::uint8_t>(entry.flags & NTF_ROUTER);
    ask(request(RTM_NEWNEIGH, NLM_F_REQUEST | NLM_F_ACK | NLM_F_CREATE | NLM_F_REPLACE, cardIndex(card),
                state, flags, ip, &entry.mac),
        "restoring the neighbour entry");
}

void remove(const std::string& card, std::uint32_t ip) {
    try {
        ask(request(RTM_DELNEIGH, NLM_F_REQUEST | NLM_F_ACK, cardIndex(card), 0, 0, ip, nullptr),
            "removing the neighbour entry");
    } catch (const Error& e) {
        if (e.code != ENOENT) throw;
    }
}

Permission permission() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) return Permission::Denied;
    return (data[CAP_NET_ADMIN / 32].effective >> (CAP_NET_ADMIN % 32)) & 1u ? Permission::Granted
                                                                             : Permission::Denied;
}

}  // namespace accesscfg::neighbours
