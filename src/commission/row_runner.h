#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "outcome.h"
#include "plan.h"
#include "reach.h"
#include "trace.h"
#include "udp_socket.h"

namespace accesscfg::commission {

// How a plan runs, whoever asked for it (the command line or a window).
struct RunSettings {
    std::string planName;       // for messages: "plan.csv"
    std::string interfaceName;  // discover on this card only; empty: every card that can broadcast
    DiscoveryOptions discovery;
    std::chrono::milliseconds wait{4000};  // for each request of a row
    int retries = 2;
    std::uint16_t localPort = 0;  // 0: each row's socket gets a port of its own
    bool dryRun = false;
    bool watch = false;  // discover again and again until every row has ended
    int jobs = 128;      // rows in flight at once, each on a device of its own
    // MACs that must not answer the discovery: a device being replaced. One that does stops the run
    // before anything is written.
    std::vector<MacAddress> absent;
};

// A frame that a dry run shows instead of sending it.
struct PlannedFrame {
    Command code;
    Ipv4Endpoint to;
    std::vector<std::uint8_t> bytes;
};

// One row's end.
struct RowResult {
    DeviceOutcome result;
    const DiscoveredDevice* device = nullptr;
    std::vector<PlannedFrame> frames;
    bool planned = false;  // a dry run's row that would be written
    // Nothing written, for a reason a later look may not find again (no answer to the identity
    // read, a second device on the IP, a socket error): under --watch the row waits for a round.
    bool passing = false;
};

// What a device held before a row's writes: one value text per plan column the row changes, and
// the settings that could not be read.
struct HeldValues {
    MacAddress mac{};
    std::vector<std::pair<std::string, std::string>> cells;  // plan column, value
    std::vector<std::string> unread;                         // "unlock_time: no answer ..."
};

// What every row of one run shares.
struct RowContext {
    const RunSettings& settings;
    Tracer& tracer;
    std::function<bool()> stop;
    std::function<bool()> abandon;  // a second interruption: the exchanges in flight end at once
    // Set: before a row's first write, what its device holds of the settings the row changes. A row
    // whose device does not give them all is not written.
    std::function<void(std::size_t row, const HeldValues&)> before;
};

// What one discovery shows of every row: its device and how to reach it.
struct Sighted {
    const DiscoveryResult& found;
    CardSenders senders;
    std::vector<const DiscoveredDevice*> devices;  // by plan row; null when not found
    std::vector<Reach> reaches;                    // by plan row

    Sighted(const Plan& plan, const DiscoveryResult& result,
            const std::function<RawSenderOrWhy(const std::string& card)>& rawSender,
            neighbours::Permission pin);
};

// The socket a row's replies come to, on the card its device answered on: bound to the card's
// address there, and kept on the card, so that with two cards on one subnet the row's requests
// leave by the card the device was found on. Throws SocketError.
UdpSocket rowSocket(const DiscoveredDevice& device, const RunSettings& settings);

class Channel;
// Sends the channel's requests by MAC when `reach` says so (replies still come to `socket`); by IP
// otherwise. `reach` must outlive the channel's use.
void sendAsReached(Channel& channel, const Reach& reach, const UdpSocket& socket);

// The addresses discovery found, which a plan's new IPs must not clash with.
std::vector<HeldAddress> heldAddresses(const DiscoveryResult& found);

RowResult notAttempted(const PlanRow& row, std::string reason, const DiscoveredDevice* device = nullptr);

// The row's end when nothing may be sent for it: its device not found, refusing, or not safely
// reachable. Nothing when it can be written (by IP, or by MAC).
std::optional<RowResult> endWithoutSending(const PlanRow& row, std::size_t i, const Sighted& sighted,
                                           const RunSettings& settings);

// One row: nothing sent where it may not be, the planned frames in a dry run, otherwise the
// identity read, the writes each read back and the final check.
RowResult runRow(std::size_t i, const Plan& plan, const Sighted& sighted, const RowContext& context);

// What keeps rows of one device in one lane: its MAC, the IP it is given, and, where it is reached
// by IP, the addresses it answers on. Rows sent by MAC reach only their own device, so the rows of
// a shared IP run side by side. A card holds one neighbour entry per IP, so the pinned rows of a
// shared IP share its key and run one after another.
std::vector<std::string> laneKeys(const PlanRow& row, std::size_t i, const Sighted& sighted);

// The plan columns a payload fills, with their value texts as a plan takes them: the network
// record's keys (its MAC aside: a plan's mac column names the device), or the setting's column.
std::vector<std::pair<std::string, std::string>> columnValues(SettingId id,
                                                              std::span<const std::uint8_t> payload);

}  // namespace accesscfg::commission
