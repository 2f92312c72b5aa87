#include "row_runner.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "exchange.h"
#include "row_writes.h"
#include "values.h"

namespace accesscfg::commission {

namespace {

std::string dryRunWarnings(const PlanRow& row, const Plan& plan, const DiscoveryResult& found) {
    return planWarnings(row, plan, heldAddresses(found));
}

// current -> planned for each value the row changes; the current one where discovery shows it.
std::string plannedChanges(const std::vector<SettingWrite>& writes, const NetworkRecordBytes& current) {
    std::vector<std::string> out;
    const NetworkRecord now = decodeNetworkRecord(current);
    for (const SettingWrite& write : writes) {
        const SettingInfo& setting = settingInfo(write.id);
        if (write.id != SettingId::Network) {
            out.push_back(std::string(setting.name) + " -> " + describe(write.id, write.payload));
            continue;
        }
        const NetworkRecord next = decodeNetworkRecord(write.payload);
        for (const NetworkChange& change : write.changes)
            out.push_back(std::string(change.key->name) + " " + networkKeyText(*change.key, now) + " -> " +
                          networkKeyText(*change.key, next));
    }
    return joinList(out, ", ");
}

std::vector<std::string> settingNames(const std::vector<SettingWrite>& writes) {
    std::vector<std::string> out;
    for (const SettingWrite& write : writes) out.emplace_back(settingInfo(write.id).name);
    return out;
}

const DiscoveredDevice* deviceOf(const PlanRow& row, const DiscoveryResult& found) {
    const auto device = std::find_if(found.devices.begin(), found.devices.end(),
                                     [&](const DiscoveredDevice& d) { return d.mac == row.mac; });
    return device == found.devices.end() ? nullptr : &*device;
}

// What the device holds now of each setting the row changes: the network keys it changes from
// the record the identity read gave, the other settings read one by one.
HeldValues heldBefore(Channel& channel, const PlanRow& row, const NetworkRecordBytes& record,
                      Ipv4Endpoint at) {
    HeldValues held{row.mac, {}, {}};
    for (const SettingWrite& write : row.writes) {
        if (write.id == SettingId::Network) {
            const auto now = columnValues(SettingId::Network, record);
            for (const NetworkChange& change : write.changes)
                for (const auto& cell : now)
                    if (cell.first == change.key->name) held.cells.push_back(cell);
            continue;
        }
        const SettingRead read = readSetting(channel, write.id, at);
        if (!read.payload) {
            held.unread.push_back(std::string(settingInfo(write.id).planColumn) + ": " + read.problem);
            continue;
        }
        for (auto& cell : columnValues(write.id, *read.payload)) held.cells.push_back(std::move(cell));
    }
    return held;
}

// The row's writes with the network record completed from the record the device holds.
std::vector<SettingWrite> completeWrites(const PlanRow& row, const NetworkRecordBytes& current) {
    std::vector<SettingWrite> writes = row.writes;
    for (SettingWrite& write : writes)
        if (write.id == SettingId::Network) {
            const NetworkRecordBytes record = applyNetworkChanges(current, write.changes);
            write.payload.assign(record.begin(), record.end());
        }
    return writes;
}

RowResult plannedRow(const PlanRow& row, const DiscoveredDevice& device, const std::string& notes) {
    const std::vector<SettingWrite> writes = completeWrites(row, device.record);
    const std::string changes = plannedChanges(writes, device.record);
    RowResult out{{Outcome::NotAttempted,
                   "dry run: " + (changes.empty() ? "nothing to write" : changes) + notes,
                   {},
                   {},
                   settingNames(row.writes)},
                  &device,
                  {},
                  true};
    const Ipv4Endpoint target = device.source;
    for (const SettingWrite& write : writes) {
        const SettingInfo& setting = settingInfo(write.id);
        out.frames.push_back({*setting.write, target, requestFrame(*setting.write, write.payload)});
        out.frames.push_back({setting.read, addressAfter(write, target), requestFrame(setting.read)});
    }
    return out;
}

// The row's last word: whatever the writes were, the device at their end must still be the row's.
// A network write's read-back compares the whole record, its MAC too; after the other writes a
// read of the network record at `at` does.
void finalCheck(Channel& channel, const PlanRow& row, const std::vector<SettingWrite>& writes,
                Ipv4Endpoint at, DeviceOutcome& outcome) {
    if (writes.empty() || writes.back().id == SettingId::Network) return;
    constexpr Command kRead = Command::ReadNetworkSetting;
    Reply reply;
    std::string error;
    try {
        reply = channel.exchange(at, kRead, requestFrame(kRead));
    } catch (const SocketError& e) {
        error = e.what();
    }
    if (reply.kind == Reply::Kind::Ok) {
        NetworkRecordBytes record{};
        const auto payload = reply.payload(kNetworkRecordSize);
        std::copy(payload.begin(), payload.end(), record.begin());
        if (recordMac(record) == row.mac) return;
        outcome.outcome = Outcome::Mismatch;
        outcome.reason = "final check: " + formatEndpoint(at) + " answered with MAC " +
                         formatMac(recordMac(record)) + ", not " + formatMac(row.mac) +
                         ": the writes may have reached that device";
        return;
    }
    outcome.outcome = Outcome::Unknown;
    outcome.reason = "written and read back, but the final check (ReadNetworkSetting from " +
                     formatEndpoint(at) + ") got " + (error.empty() ? "no good answer" : error);
}

// Where the device answers once the writes are done.
Ipv4Endpoint finalAddress(const std::vector<SettingWrite>& writes, Ipv4Endpoint start) {
    for (const SettingWrite& write : writes) start = addressAfter(write, start);
    return start;
}

// The card's neighbour entries a pinned row sends through, pinned to its device: its IP now and the
// one it is given (when on the card's subnet). Each comes back as it was when the row ends.
std::vector<std::unique_ptr<NeighbourPin>> pinEntries(const PlanRow& row, const DiscoveredDevice& device,
                                                      const Reach& reach) {
    std::vector<std::unique_ptr<NeighbourPin>> pins;
    const NetInterface& card = device.interface;
    pins.push_back(std::make_unique<NeighbourPin>(card.name, device.source.address, reach.wire));
    if (const auto next = plannedIp(row);
        next && *next != device.source.address && sameSubnet(*next, card.address, card.netmask))
        pins.push_back(std::make_unique<NeighbourPin>(card.name, *next, reach.wire));
    return pins;
}

// What the device holds of the settings the row changes, handed to the before-file first; the
// row's end when that cannot be done, nothing when the writes may go.
std::optional<RowResult> recordBefore(std::size_t i, const PlanRow& row, const DiscoveredDevice& device,
                                      const Reach& reach, const RowContext& context, Channel& channel,
                                      const NetworkRecordBytes& record) {
    if (!context.before) return std::nullopt;
    const HeldValues held = heldBefore(channel, row, record, device.source);
    if (!held.unread.empty()) {
        RowResult out =
            notAttempted(row,
                         reach.via + "nothing written: the settings it changes could not be read first (" +
                             held.unread.front() + ")",
                         &device);
        out.passing = true;
        return out;
    }
    try {
        context.before(i, held);
    } catch (const std::exception& e) {
        return notAttempted(row, reach.via + "nothing written: " + e.what(), &device);
    }
    return std::nullopt;
}

// The identity read, the before-values, the writes each read back and the final check.
RowResult writeRow(std::size_t i, const PlanRow& row, const DiscoveredDevice& device, const Reach& reach,
                   const RowContext& context, Channel& channel) {
    // Only the addressed device hears a request by MAC or through a pinned entry.
    const Identity identity = checkIdentity(channel, device.source, row.mac, reach.kind == Reach::Kind::ByIp);
    if (!identity.record) {
        RowResult out{identity.refusal, &device, {}};
        out.result.reason = reach.via + out.result.reason;
        out.result.notTried = settingNames(row.writes);
        out.passing = out.result.outcome == Outcome::NotAttempted;
        return out;
    }
    if (auto refused = recordBefore(i, row, device, reach, context, channel, *identity.record))
        return std::move(*refused);
    const std::vector<SettingWrite> writes = completeWrites(row, *identity.record);
    RowResult out{writeAll(channel, writes, device.source, true, context.stop), &device, {}};
    if (out.result.outcome == Outcome::Done) {
        out.result.reason = writes.empty() ? "nothing to write" : "written and read back";
        finalCheck(channel, row, writes, finalAddress(writes, device.source), out.result);
    }
    if (!out.result.reason.empty()) out.result.reason = reach.via + out.result.reason;
    return out;
}

// Writes the row into its device on a socket of its own, through its pinned neighbour entries where
// it goes that way; the entries come back as they were whatever the row's end.
RowResult applyRow(std::size_t i, const PlanRow& row, const DiscoveredDevice& device, const Reach& reach,
                   const RowContext& context) {
    UdpSocket socket;
    try {
        socket = rowSocket(device, context.settings);
    } catch (const SocketError& e) {
        RowResult out = notAttempted(row, std::string("socket error: ") + e.what(), &device);
        out.passing = true;
        return out;
    }
    Channel channel(socket, device.interface.name, context.settings.wait, context.settings.retries,
                    context.tracer);
    channel.setStop(context.stop);
    channel.setAbandon(context.abandon);
    sendAsReached(channel, reach, socket);
    std::vector<std::unique_ptr<NeighbourPin>> pins;
    try {
        if (reach.kind == Reach::Kind::ByPin) pins = pinEntries(row, device, reach);
    } catch (const neighbours::Error& e) {
        RowResult out = notAttempted(row, reach.via + e.what(), &device);
        out.passing = true;
        return out;
    }
    RowResult out = writeRow(i, row, device, reach, context, channel);
    // The row says when an entry would not go back.
    for (const auto& pin : pins)
        if (const std::string why = pin->restore(); !why.empty()) out.result.reason += "; " + why;
    return out;
}

}  // namespace

std::vector<HeldAddress> heldAddresses(const DiscoveryResult& found) {
    std::vector<HeldAddress> held;
    for (const DiscoveredDevice& device : found.devices) held.push_back({device.mac, device.ip});
    return held;
}

// The socket a row's replies come to, on the card its device answered on: bound to the card's
// address there, and kept on the card, so that with two cards on one subnet the row's requests
// leave by the card the device was found on.
UdpSocket rowSocket(const DiscoveredDevice& device, const RunSettings& settings) {
    UdpSocket socket = UdpSocket::create();
    socket.pinToCard(device.interface.name);
    socket.bind({device.interface.address, settings.localPort});
    reportUnreachable(socket);
    return socket;
}

void sendAsReached(Channel& channel, const Reach& reach, const UdpSocket& socket) {
    if (reach.kind != Reach::Kind::ByMac) return;
    channel.setSend([&reach, local = socket.localEndpoint()](auto frame, Ipv4Endpoint to) {
        reach.sender->send(reach.wire, local, to, frame);
    });
}

RowResult notAttempted(const PlanRow& row, std::string reason, const DiscoveredDevice* device) {
    return {{Outcome::NotAttempted, std::move(reason), {}, {}, settingNames(row.writes)}, device, {}};
}

Sighted::Sighted(const Plan& plan, const DiscoveryResult& result,
                 const std::function<RawSenderOrWhy(const std::string& card)>& rawSender,
                 neighbours::Permission pin)
    : found(result), senders(openSenders(result, rawSender)) {
    for (const PlanRow& row : plan.rows) {
        devices.push_back(deviceOf(row, found));
        reaches.push_back(devices.back() ? reachFor(*devices.back(), found, senders, pin) : Reach{});
    }
}

std::optional<RowResult> endWithoutSending(const PlanRow& row, std::size_t i, const Sighted& sighted,
                                           const RunSettings& settings) {
    const DiscoveredDevice* device = sighted.devices[i];
    if (!device) {
        const auto& refusedList = sighted.found.refused;
        const auto refused = std::find_if(refusedList.begin(), refusedList.end(),
                                          [&](const RefusedReply& r) { return r.mac == row.mac; });
        if (refused == refusedList.end())
            return notAttempted(row, "not found: no reply from this MAC within " +
                                         std::to_string(settings.discovery.wait.count()) + " ms");
        RowResult out =
            notAttempted(row, formatEndpoint(refused->source) + " on " + refused->interface.name +
                                  " answered the discovery with status " + std::to_string(refused->status));
        out.result.outcome = Outcome::DeviceError;
        return out;
    }
    if (const Reach& reach = sighted.reaches[i]; reach.kind == Reach::Kind::Refused)
        return notAttempted(row, reach.reason, device);
    return std::nullopt;
}

RowResult runRow(std::size_t i, const Plan& plan, const Sighted& sighted, const RowContext& context) {
    const PlanRow& row = plan.rows[i];
    if (context.stop()) return notAttempted(row, "interrupted");
    if (auto ended = endWithoutSending(row, i, sighted, context.settings)) return std::move(*ended);
    const DiscoveredDevice& device = *sighted.devices[i];
    const Reach& reach = sighted.reaches[i];
    if (context.settings.dryRun) {
        std::string notes = dryRunWarnings(row, plan, sighted.found);
        if (reach.kind == Reach::Kind::ByMac && device.sharedIp > 1)
            notes += "; it would be sent by MAC on " + device.interface.name;
        if (reach.kind == Reach::Kind::ByPin && device.sharedIp > 1)
            notes += "; it would be sent by MAC on " + device.interface.name + ", its neighbour entry pinned";
        return plannedRow(row, device, notes);
    }
    return applyRow(i, row, device, reach, context);
}

std::vector<std::string> laneKeys(const PlanRow& row, std::size_t i, const Sighted& sighted) {
    std::vector<std::string> keys{"mac " + formatMac(row.mac)};
    const DiscoveredDevice* device = sighted.devices[i];
    if (!device) return keys;
    const std::string card = device->interface.name + " ";
    if (const auto planned = plannedIp(row)) keys.push_back(card + formatDottedQuad(*planned));
    if (sighted.reaches[i].kind == Reach::Kind::ByMac) return keys;
    keys.push_back(card + formatDottedQuad(device->ip));
    keys.push_back(card + formatDottedQuad(device->source.address));
    return keys;
}

std::vector<std::pair<std::string, std::string>> columnValues(SettingId id,
                                                              std::span<const std::uint8_t> payload) {
    if (id != SettingId::Network) return {{std::string(settingInfo(id).planColumn), describe(id, payload)}};
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& [key, value] : networkValues(payload))
        if (key != "mac") out.emplace_back(std::move(key), std::move(value));
    return out;
}

}  // namespace accesscfg::commission
