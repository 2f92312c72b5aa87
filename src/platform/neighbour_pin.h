#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace accesscfg {

// The PC's neighbour (ARP) table: which Ethernet address a card sends an IPv4 address's frames to.
// Pinning the entry of an IP that several devices share to one device's MAC makes every ordinary
// UDP datagram to that IP reach that device only, with no raw frames; a gratuitous ARP of another
// device cannot move a permanent entry.
namespace neighbours {

using Mac = std::array<std::uint8_t, 6>;

// One entry as the system keeps it. `state` and `flags` are the system's own values, handed back
// unchanged when the entry is put back.
struct Entry {
    Mac mac{};
    std::uint32_t state = 0;
    std::uint32_t flags = 0;
};

struct Error : std::runtime_error {
    Error(const std::string& what, int code) : std::runtime_error(what), code(code) {}
    int code;  // errno, or a Windows error code
};

// The card's entry for `ip` (host byte order); nothing when it has none with an Ethernet address
// (an address still being resolved, or one that failed, counts as none).
std::optional<Entry> find(const std::string& card, std::uint32_t ip);
// Makes the card's entry for `ip` a permanent one to `mac`, replacing any other.
void pin(const std::string& card, std::uint32_t ip, const Mac& mac);
// Puts an entry back as `find` gave it.
void put(const std::string& card, std::uint32_t ip, const Entry& entry);
// Removes the card's entry for `ip`; one that is not there is no error.
void remove(const std::string& card, std::uint32_t ip);
// Whether this process may change the table: CAP_NET_ADMIN on Linux, administrator rights on
// Windows. Unsupported where the system lacks the calls (Wine, whose IP Helper aborts the process
// on them).
enum class Permission { Granted, Denied, Unsupported };
Permission permission();

}  // namespace neighbours

// The card's neighbour entry for one IP pinned to one MAC for as long as the object lives: the
// entry it replaced (or none) comes back when it ends, whatever ended the work in between.
class NeighbourPin {
  public:
    // Saves the entry there is, then pins it; throws neighbours::Error and changes nothing when it
    // cannot.
    NeighbourPin(std::string card, std::uint32_t ip, const neighbours::Mac& mac);
    ~NeighbourPin();
    NeighbourPin(const NeighbourPin&) = delete;
    NeighbourPin& operator=(const NeighbourPin&) = delete;

    // Puts the saved entry back now (once); why it could not, or empty.
    std::string restore();

  private:
    std::string card_;
    std::uint32_t ip_;
    std::optional<neighbours::Entry> saved_;
    bool restored_ = false;
};

}  // namespace accesscfg
