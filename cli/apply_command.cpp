#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "commands_internal.h"
#include "lanes.h"
#include "neighbour_pin.h"
#include "plan.h"
#include "progress.h"
#include "send_way.h"
#include "values.h"

namespace accesscfg::cli {

namespace {

// A frame that --dry-run shows instead of sending it.
struct PlannedFrame {
    Command code;
    Ipv4Endpoint to;
    std::vector<std::uint8_t> bytes;
};

// What every row of one run shares.
struct RowContext {
    const Invocation& inv;
    const Platform& platform;
    Tracer& tracer;
    std::function<bool()> stop;
    std::function<bool()> abandon;  // a second interruption: the exchanges in flight end at once
    std::ostream& err;
};

struct RowResult {
    DeviceOutcome result;
    const DiscoveredDevice* device = nullptr;
    std::vector<PlannedFrame> frames;
    bool planned = false;  // a dry run's row that would be written
    // Nothing written, for a reason a later look may not find again (no answer to the identity
    // read, a second device on the IP, a socket error): under --watch the row waits for a round.
    bool passing = false;
};

// What a dry run warns of, against the addresses discovery found.
std::vector<HeldAddress> heldAddresses(const DiscoveryResult& found) {
    std::vector<HeldAddress> held;
    for (const DiscoveredDevice& device : found.devices) held.push_back({device.mac, device.ip});
    return held;
}

std::string dryRunWarnings(const PlanRow& row, const Plan& plan, const DiscoveryResult& found) {
    return planWarnings(row, plan, heldAddresses(found));
}

// current -> planned for each value the row changes; the current one where discovery shows it.
std::string plannedChanges(const std::vector<SettingWrite>& writes, const NetworkRecordBytes& current) {
    std::string out;
    const auto now = networkValues(current);
    for (const SettingWrite& write : writes) {
        const SettingInfo& setting = settingInfo(write.id);
        if (write.id != SettingId::Network) {
            out += (out.empty() ? "" : ", ") + std::string(setting.name) + " -> " +
                   describe(write.id, write.payload);
            continue;
        }
        const auto next = networkValues(write.payload);
        for (const NetworkChange& change : write.changes)
            for (std::size_t i = 0; i < now.size(); ++i)
                if (now[i].first == change.key->name)
                    out += (out.empty() ? "" : ", ") + now[i].first + " " + now[i].second + " -> " +
                           next[i].second;
    }
    return out;
}

std::string readPlan(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) refuse("apply", "cannot read '" + path + "'", "a readable CSV plan file");
    // One byte more than a plan may have tells a plan too large without reading it all.
    std::string text(kMaxPlanBytes + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(file.gcount()));
    if (file.bad()) refuse("apply", "cannot read '" + path + "'", "a readable CSV plan file");
    return text;
}

std::vector<std::string> settingNames(const std::vector<SettingWrite>& writes) {
    std::vector<std::string> out;
    for (const SettingWrite& write : writes) out.emplace_back(settingInfo(write.id).name);
    return out;
}

RowResult notAttempted(const PlanRow& row, std::string reason, const DiscoveredDevice* device = nullptr) {
    return {{Outcome::NotAttempted, std::move(reason), {}, {}, settingNames(row.writes)}, device, {}};
}

bool answeredOn(const DiscoveredDevice& device, const std::string& card) {
    return device.interface.name == card ||
           std::find(device.alsoAnsweredOn.begin(), device.alsoAnsweredOn.end(), card) !=
               device.alsoAnsweredOn.end();
}

std::string subnetProblem(const DiscoveredDevice& device) {
    const NetInterface& card = device.interface;
    const std::string subnet =
        formatDottedQuad(card.address & card.netmask) + "/" + std::to_string(prefixLength(card.netmask));
    if (!sameSubnet(device.ip, card.address, card.netmask))
        return "other subnet: its IP " + formatDottedQuad(device.ip) + " is outside " + card.name +
               "'s subnet " + subnet;
    if (!sameSubnet(device.source.address, card.address, card.netmask))
        return "other subnet: it answered from " + formatDottedQuad(device.source.address) + ", outside " +
               card.name + "'s subnet " + subnet;
    return {};
}

// The devices a unicast to `device`'s IP on its card could reach: itself, and every other that
// answered on that card with its IP or from its address.
std::vector<const DiscoveredDevice*> sharingIp(const DiscoveredDevice& device, const DiscoveryResult& found) {
    std::vector<const DiscoveredDevice*> out{&device};
    for (const DiscoveredDevice& other : found.devices)
        if (other.mac != device.mac && answeredOn(other, device.interface.name) &&
            (other.ip == device.ip || other.source.address == device.source.address))
            out.push_back(&other);
    return out;
}

// "shared IP: 3 devices answer on 192.168.14.3 (A, B, C)".
std::string sharedIpText(const std::vector<const DiscoveredDevice*>& sharing) {
    std::vector<MacAddress> macs;
    for (const DiscoveredDevice* device : sharing) macs.push_back(device->mac);
    return "shared IP: " + std::to_string(sharing.size()) + " devices answer on " +
           formatDottedQuad(sharing.front()->ip) + " (" + macList(macs) + ")";
}

// The senders by MAC of the cards the devices were found on, or why a card has none.
using CardSenders = std::map<std::string, RawSenderOrWhy>;

CardSenders openSenders(const DiscoveryResult& found, const Platform& platform) {
    CardSenders out;
    for (const DiscoveredDevice& device : found.devices)
        if (!out.count(device.interface.name))
            out.emplace(device.interface.name, platform.rawSender(device.interface.name));
    return out;
}

// How a row's frames reach its device (chooseSendWay): by MAC in raw frames, or by IP with the
// card's neighbour entry for it pinned to the device's MAC, or by IP, or not at all.
struct Reach {
    enum class Kind { Refused, ByIp, ByMac, ByPin };
    Kind kind = Kind::Refused;
    std::string reason;      // Refused: why nothing may be sent
    EthernetAddress wire{};  // ByMac: where the frames go; ByPin: where the entry points
    RawSender* sender = nullptr;
    std::string via;  // for the row's reason: "by MAC on br0: "

    // Whether a later round of --watch could change a refusal: not where the capability is missing,
    // nor for a MAC conflict seen in two rounds.
    enum class Lasting { No, Always, SeenTwice };
    Lasting lasting = Lasting::No;

    static Reach refused(std::string why, Lasting lasting = Lasting::No) {
        return {Kind::Refused, std::move(why), {}, nullptr, {}, lasting};
    }
};

Reach reachFor(const DiscoveredDevice& device, const DiscoveryResult& found, const CardSenders& senders,
               neighbours::Permission pin) {
    const std::vector<const DiscoveredDevice*> sharing = sharingIp(device, found);
    const bool shared = sharing.size() > 1;
    const std::string subnet = subnetProblem(device);
    const RawSenderOrWhy& raw = senders.at(device.interface.name);
    // A loopback card has no neighbour table to pin.
    if (device.interface.loopback) pin = neighbours::Permission::Unsupported;
    const SendChoice choice = chooseSendWay({raw.sender != nullptr, raw.why, pin, thisSystem()}, shared);
    if (choice.way == SendWay::Refused)
        return Reach::refused(sharedIpText(sharing) + "; " + choice.why, Reach::Lasting::Always);
    if (shared && (!device.conflicts.empty() || !subnet.empty()))
        return Reach::refused(sharedIpText(sharing) + "; connect one at a time");
    if (!device.conflicts.empty()) {
        std::string sources = formatEndpoint(device.source);
        for (const auto& other : device.conflicts) sources += ", " + formatEndpoint(other.source);
        return Reach::refused("MAC conflict: " + formatMac(device.mac) + " answered with " +
                                  std::to_string(device.conflicts.size() + 1) + " records (from " + sources +
                                  "); connect one at a time",
                              Reach::Lasting::SeenTwice);
    }
    if (!subnet.empty()) return Reach::refused(subnet);
    if (choice.way == SendWay::ByIp) return {Reach::Kind::ByIp, {}, {}, nullptr, {}, {}};
    // Trust the wire: a record's MAC can be written, and a test rig plays many devices behind one card.
    const auto wireOf = [](const DiscoveredDevice& d) { return d.wireMac.value_or(d.mac); };
    const EthernetAddress wire = wireOf(device);
    if (choice.way == SendWay::ByPin) {
        std::string via = "by MAC on " + device.interface.name + " (neighbour entry pinned";
        if (wire != device.mac) via += " to " + formatMac(wire) + ", where its replies come from";
        return {Reach::Kind::ByPin, {}, wire, nullptr, via + "): ", {}};
    }
    for (const DiscoveredDevice* other : sharing)
        if (other != &device && wireOf(*other) == wire)
            return Reach::refused(sharedIpText(sharing) + " from one Ethernet address (" + formatMac(wire) +
                                  "), which sending by MAC cannot tell apart; connect one at a time");
    std::string via = "by MAC on " + device.interface.name;
    if (wire != device.mac) via += " (to " + formatMac(wire) + ", where its replies come from)";
    return {Reach::Kind::ByMac, {}, wire, raw.sender.get(), via + ": ", {}};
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

// The socket a row's replies come to, on the card its device answered on: bound to the card's
// address there, and kept on the card, so that with two cards on one subnet the row's requests
// leave by the card the device was found on.
UdpSocket rowSocket(const DiscoveredDevice& device, const Invocation& inv) {
    UdpSocket socket = UdpSocket::create();
    socket.pinToCard(device.interface.name);
    socket.bind({device.interface.address, inv.localPort});
    reportUnreachable(socket);
    return socket;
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

// Writes the row into its device and reads each value back, then checks it is still the row's.
RowResult applyRow(const PlanRow& row, const DiscoveredDevice& device, const Reach& reach,
                   const RowContext& context) {
    UdpSocket socket;
    try {
        socket = rowSocket(device, context.inv);
    } catch (const SocketError& e) {
        RowResult out = notAttempted(row, std::string("socket error: ") + e.what(), &device);
        out.passing = true;
        return out;
    }
    Channel channel(socket, device.interface.name, context.inv.wait, context.inv.retries, context.tracer);
    channel.setStop(context.stop);
    channel.setAbandon(context.abandon);
    const bool byMac = reach.kind == Reach::Kind::ByMac;
    if (byMac)
        channel.setSend([&reach, local = socket.localEndpoint()](auto frame, Ipv4Endpoint to) {
            reach.sender->send(reach.wire, local, to, frame);
        });
    std::vector<std::unique_ptr<NeighbourPin>> pins;
    try {
        if (reach.kind == Reach::Kind::ByPin) pins = pinEntries(row, device, reach);
    } catch (const neighbours::Error& e) {
        RowResult out = notAttempted(row, reach.via + e.what(), &device);
        out.passing = true;
        return out;
    }
    // Ends the row: the pinned entries back as they were, and the row says when one would not go.
    const auto unpinned = [&pins](RowResult out) {
        for (const auto& pin : pins)
            if (const std::string why = pin->restore(); !why.empty()) out.result.reason += "; " + why;
        return out;
    };
    // Only the addressed device hears a request by MAC or through a pinned entry.
    const Identity identity = checkIdentity(channel, device.source, row.mac, reach.kind == Reach::Kind::ByIp);
    if (!identity.record) {
        RowResult out{identity.refusal, &device, {}};
        out.result.reason = reach.via + out.result.reason;
        out.result.notTried = settingNames(row.writes);
        out.passing = out.result.outcome == Outcome::NotAttempted;
        return unpinned(std::move(out));
    }
    const std::vector<SettingWrite> writes = completeWrites(row, *identity.record);
    RowResult out{writeAll(channel, writes, device.source, true, context.stop), &device, {}};
    if (out.result.outcome == Outcome::Done) {
        out.result.reason = writes.empty() ? "nothing to write" : "written and read back";
        finalCheck(channel, row, writes, finalAddress(writes, device.source), out.result);
    }
    if (!out.result.reason.empty()) out.result.reason = reach.via + out.result.reason;
    return unpinned(std::move(out));
}

const DiscoveredDevice* deviceOf(const PlanRow& row, const DiscoveryResult& found) {
    const auto device = std::find_if(found.devices.begin(), found.devices.end(),
                                     [&](const DiscoveredDevice& d) { return d.mac == row.mac; });
    return device == found.devices.end() ? nullptr : &*device;
}

// What one discovery shows of every row: its device and how to reach it.
struct Sighted {
    const DiscoveryResult& found;
    CardSenders senders;
    std::vector<const DiscoveredDevice*> devices;  // by plan row; null when not found
    std::vector<Reach> reaches;                    // by plan row

    Sighted(const Plan& plan, const DiscoveryResult& result, const Platform& platform)
        : found(result), senders(openSenders(result, platform)) {
        const neighbours::Permission pin = platform.neighbourPermission();
        for (const PlanRow& row : plan.rows) {
            devices.push_back(deviceOf(row, found));
            reaches.push_back(devices.back() ? reachFor(*devices.back(), found, senders, pin) : Reach{});
        }
    }
};

// The row's end when nothing may be sent for it: its device not found, refusing, or not safely
// reachable. Nothing when it can be written (by IP, or by MAC).
std::optional<RowResult> endWithoutSending(const PlanRow& row, std::size_t i, const Sighted& sighted,
                                           const Invocation& inv) {
    const DiscoveredDevice* device = sighted.devices[i];
    if (!device) {
        const auto& refusedList = sighted.found.refused;
        const auto refused = std::find_if(refusedList.begin(), refusedList.end(),
                                          [&](const RefusedReply& r) { return r.mac == row.mac; });
        if (refused == refusedList.end())
            return notAttempted(
                row, "not found: no reply from this MAC within " + std::to_string(inv.wait.count()) + " ms");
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
    if (auto ended = endWithoutSending(row, i, sighted, context.inv)) return std::move(*ended);
    const DiscoveredDevice& device = *sighted.devices[i];
    const Reach& reach = sighted.reaches[i];
    if (context.inv.dryRun) {
        std::string notes = dryRunWarnings(row, plan, sighted.found);
        if (reach.kind == Reach::Kind::ByMac && device.sharedIp > 1)
            notes += "; it would be sent by MAC on " + device.interface.name;
        if (reach.kind == Reach::Kind::ByPin && device.sharedIp > 1)
            notes += "; it would be sent by MAC on " + device.interface.name + ", its neighbour entry pinned";
        return plannedRow(row, device, notes);
    }
    return applyRow(row, device, reach, context);
}

// What keeps rows of one device in one lane: its MAC, the IP it is given, and, where it is reached
// by IP, the addresses it answers on. Rows sent by MAC reach only their own device, so the rows of
// a shared IP run side by side. A card holds one neighbour entry per IP, so the pinned rows of a
// shared IP share its key and run one after another.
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

}  // namespace

namespace {

// Writes each row as it ends, to stdout and the report file, and flushes both, so that no
// outcome is lost whatever stops the run later.
class RowPrinter {
  public:
    // Writes the --json document's head before anything is sent: output that cannot be written
    // stops the run here, not after the devices were written. (A text report holds only what
    // stdout shows, and has no head to try.)
    RowPrinter(const Invocation& inv, Output& output) : inv_(inv), output_(output) {
        if (inv.json) {
            output_.write("{\"command\":\"apply\",\"plan\":" + dumpJson(Json(inv.planPath)) +
                          ",\"dry_run\":" + (inv.dryRun ? "true" : "false") + ",\"rows\":[");
            output_.documentWritten = output_.documentOpen = true;
        }
        if (inv.reportPath.empty()) return;
        report_.open(inv.reportPath, std::ios::app);
        if (!report_) throw OutputError("cannot open the report file '" + inv.reportPath + "'");
    }

    void row(const PlanRow& row, const RowResult& r) {
        ++counts_[std::string(outcomeName(r.result.outcome))];
        const Json json = rowJson(row, r);
        ended_.push_back("line " + std::to_string(row.line) + "  " + formatMac(row.mac) + "  " +
                         std::string(outcomeName(r.result.outcome)));
        lines_.push_back(row.line);
        const std::string text = rowText(row, r);
        if (report_.is_open()) toReport(inv_.json || inv_.jsonLines ? dumpJson(json) + "\n" : text);
        if (inv_.json) toStdout((rows_++ ? "," : "") + dumpJson(json));
        if (inv_.jsonLines) toStdout(dumpJson(json) + "\n");
        if (!inv_.json && !inv_.jsonLines) toStdout(text);
    }

    // A sink that failed once takes nothing more; the run goes on while one of them still writes.
    bool broken() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

    // The last line (or object) of the run; the document for --json.
    void finish(const std::string& result) {
        Json counted = Json::object();
        std::string summary = std::to_string(lines_.size()) + " rows";
        for (const auto& [outcome, count] : counts_) {
            summary += ", " + std::to_string(count) + " " + outcome;
            counted[outcome] = count;
        }
        if (result == "interrupted") summary += " (interrupted)";
        if (inv_.dryRun) summary += " (dry run: nothing sent but the discovery)";
        summary = inPlanOrder() + summary;
        Json doc = Json::object();
        doc["command"] = "apply";
        doc["plan"] = inv_.planPath;
        doc["dry_run"] = inv_.dryRun;
        doc["summary"] = counted;
        doc["result"] = result;
        if (report_.is_open()) toReport(inv_.json || inv_.jsonLines ? dumpJson(doc) + "\n" : summary + "\n");
        // The --json document's rows went out as they ended; its tail closes them.
        if (inv_.json)
            toStdout("],\"summary\":" + dumpJson(counted) + ",\"result\":" + dumpJson(Json(result)) + "}\n");
        if (inv_.jsonLines) toStdout(dumpJson(doc) + "\n");
        if (!inv_.json && !inv_.jsonLines) toStdout(summary + "\n");
        output_.documentOpen = false;
    }

  private:
    // The rows again, in plan order, when they ended in another.
    std::string inPlanOrder() const {
        if (std::is_sorted(lines_.begin(), lines_.end())) return {};
        std::vector<std::size_t> order(lines_.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return lines_[a] < lines_[b]; });
        std::string out = "in plan order:\n";
        for (const std::size_t i : order) out += "  " + ended_[i] + "\n";
        return out;
    }

    void toReport(const std::string& text) {
        if (reportBroken_) return;
        report_ << text << std::flush;
        if (report_) return;
        reportBroken_ = true;
        fail("cannot write the report file '" + inv_.reportPath + "'");
    }

    void toStdout(const std::string& text) {
        if (stdoutBroken_) return;
        try {
            output_.write(text);
        } catch (const OutputError& e) {
            stdoutBroken_ = true;
            fail(e.what());
        }
    }

    void fail(const std::string& message) {
        if (error_.empty()) error_ = message;
        // With nowhere left to write, nothing more may be done to the devices.
        if (stdoutBroken_ && (reportBroken_ || !report_.is_open())) throw OutputError(error_);
    }

    Json rowJson(const PlanRow& row, const RowResult& r) const {
        Json json = Json::object();
        json["line"] = row.line;
        json["mac"] = formatMac(row.mac);
        addOutcome(json, r.result);
        if (r.device) {
            json["interface"] = r.device->interface.name;
            json["device"] = formatEndpoint(r.device->source);
        }
        if (!inv_.dryRun) return json;
        json["frames"] = Json::array();
        for (const PlannedFrame& f : r.frames)
            json["frames"].push_back(Json{{"command", commandInfo(f.code).name},
                                          {"to", formatEndpoint(f.to)},
                                          {"frame", hexBytes(f.bytes)}});
        return json;
    }

    static std::string rowText(const PlanRow& row, const RowResult& r) {
        std::string text = "line " + std::to_string(row.line) + "  " + formatMac(row.mac) + "  " +
                           std::string(outcomeName(r.result.outcome));
        if (r.device) text += "  " + formatEndpoint(r.device->source) + " on " + r.device->interface.name;
        if (!r.result.reason.empty()) text += "  " + r.result.reason;
        if (const std::string lists = settingLists(r.result); !lists.empty()) text += "  (" + lists + ")";
        text += '\n';
        for (const PlannedFrame& f : r.frames)
            text += "    " + std::string(commandInfo(f.code).name) + " -> " + formatEndpoint(f.to) + "  " +
                    hexBytes(f.bytes) + "\n";
        return text;
    }

    const Invocation& inv_;
    Output& output_;
    std::ofstream report_;
    bool reportBroken_ = false;
    bool stdoutBroken_ = false;
    std::string error_;
    std::size_t rows_ = 0;            // in the --json document so far
    std::vector<std::string> ended_;  // "line N  MAC  outcome", as the rows ended
    std::vector<int> lines_;
    std::map<std::string, int> counts_;
};

}  // namespace

namespace {

// The rows of one run on their workers: each row's line printed as it ends, its outcome counted.
class PlanRun {
  public:
    PlanRun(const Plan& plan, const RowContext& context, RowPrinter& printer, Output& output)
        : plan_(plan),
          context_(context),
          printer_(printer),
          progress_(output.err, context.tracer.lock(), context.platform.errIsTerminal(), plan.rows.size()),
          ended_(plan.rows.size(), false),
          waitingFor_(plan.rows.size()) {}

    // Runs the rows given (indexes into the plan), `jobs` at a time, on what `sighted` shows.
    void run(const std::vector<std::size_t>& rows, const Sighted& sighted, int jobs) {
        std::vector<std::vector<std::string>> keys;
        for (const std::size_t i : rows) keys.push_back(laneKeys(plan_.rows[i], i, sighted));
        std::vector<std::vector<std::size_t>> lanes = laneRows(keys);
        for (auto& lane : lanes)
            for (std::size_t& k : lane) k = rows[k];
        runLanes(
            lanes, jobs, [&](std::size_t i) { runOne(i, sighted); }, [&] { showProgress(); },
            std::chrono::milliseconds(250));
    }

    // Ends a row without sending anything for it.
    void end(std::size_t i, const RowResult& result) {
        progress_.started();
        finish(i, result);
    }

    bool ended(std::size_t i) const { return ended_[i]; }
    // Why the row went back to waiting in its last round, if it did.
    std::string waitingFor(std::size_t i) {
        const std::lock_guard hold(printLock_);
        return waitingFor_[i];
    }
    bool allDone() const { return allDone_; }
    bool broken() {
        const std::lock_guard hold(printLock_);
        return printer_.broken();
    }
    void showProgress(bool last = false) {
        if (!context_.inv.quiet) progress_.show(last);
    }

  private:
    void runOne(std::size_t i, const Sighted& sighted) {
        const PlanRow& row = plan_.rows[i];
        progress_.started();
        std::string stopped;
        {
            const std::lock_guard hold(printLock_);
            if (printer_.broken()) stopped = "stopped: " + printer_.error();
        }
        RowResult result;
        try {
            result = stopped.empty() ? runRow(i, plan_, sighted, context_) : notAttempted(row, stopped);
        } catch (const std::exception& e) {
            // Whatever was sent may have been carried out.
            result = notAttempted(row, std::string("stopped by an error: ") + e.what());
            result.result.outcome = Outcome::Unknown;
        }
        if (context_.inv.watch && result.passing && !context_.stop()) {
            // A later round tries it again; if none does, the reason stays for the last word.
            progress_.backToWaiting();
            const std::lock_guard hold(printLock_);
            waitingFor_[i] = result.result.reason;
            return;
        }
        finish(i, result);
    }

    void finish(std::size_t i, const RowResult& result) {
        const bool done = result.result.outcome == Outcome::Done || result.planned;
        progress_.ended(done);
        const std::lock_guard hold(printLock_);
        // One lock for stdout and stderr: the progress line goes before the row takes its place.
        const std::lock_guard screen(context_.tracer.lock());
        progress_.clear();
        ended_[i] = true;
        if (!done) allDone_ = false;
        try {
            printer_.row(plan_.rows[i], result);
        } catch (const OutputError&) {
            // Nowhere left to write: the printer says so, and the rows left stop.
        }
    }

    const Plan& plan_;
    const RowContext& context_;
    RowPrinter& printer_;
    Progress progress_;
    std::mutex printLock_;
    std::vector<bool> ended_;              // under printLock_
    std::vector<std::string> waitingFor_;  // under printLock_
    std::atomic<bool> allDone_{true};
};

// One row at a time with a fixed local port: two sockets cannot share it.
int jobsFor(const Invocation& inv, Output& output) {
    if (inv.localPort == 0 || inv.jobs == 1) return inv.jobs;
    output.err << "note: --local-port " << inv.localPort << " is one socket: rows run one at a time\n";
    return 1;
}

// A row whose device's reply was dropped by this PC, or came from a source past its bound of
// MACs, reads "not found": say why.
void warnDropped(const DiscoveryResult& found, const RowContext& context) {
    std::vector<std::string> warnings;
    if (std::string dropped = droppedRepliesText(found); !dropped.empty())
        warnings.push_back(std::move(dropped));
    for (const FloodingSource& source : found.flooding) warnings.push_back(floodingText(source));
    if (warnings.empty()) return;
    const std::lock_guard hold(context.tracer.lock());
    for (const std::string& warning : warnings) context.err << "accesscfg-cli: warning: " << warning << '\n';
    context.err << std::flush;
}

// A plan whose new IPs clash would leave two devices on one IP: refused whole before anything is
// written, every clash named. A dry run shows them as warnings on its rows instead.
void refuseClashes(const Plan& plan, const DiscoveryResult& found, const Invocation& inv) {
    if (inv.dryRun) return;
    const std::vector<std::string> clashes = planClashes(plan, heldAddresses(found));
    if (clashes.empty()) return;
    std::string text;
    for (const std::string& clash : clashes) text += "\n  " + clash;
    throw UsageError("apply: " + inv.planPath + ": the plan's new IPs clash, nothing was written:" + text);
}

// With no card to discover on, a round still takes its time, not a busy loop.
void pause(std::chrono::milliseconds wait, const std::function<bool()>& stop) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < end && !stop())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// --watch: discovery again and again; each row runs once its device answers and can be reached
// safely, the others wait for the next round. Ends when every row has ended, or when stopped.
// The cards are listed again each round: one may come up (or go) while the run waits.
void watchPlan(const Plan& plan, const RowContext& context, PlanRun& run, int jobs) {
    DiscoveryOptions options = discoveryOptions(context.inv);
    options.stop = context.stop;
    DiscoveryResult found;
    std::optional<Sighted> sighted;
    std::vector<int> conflictRounds(plan.rows.size(), 0);
    bool firstRound = true;
    const auto left = [&] {
        std::vector<std::size_t> rows;
        for (std::size_t i = 0; i < plan.rows.size(); ++i)
            if (!run.ended(i)) rows.push_back(i);
        return rows;
    };
    for (std::vector<std::size_t> rows = left(); !rows.empty() && !context.stop() && !run.broken();
         rows = left()) {
        std::vector<NetInterface> cards;
        try {
            cards = selectInterfaces(context.platform.interfaces(), context.inv.interfaceName);
        } catch (const UsageError&) {
            // The card named is gone for now: this round finds nothing.
        }
        found = discover(cards, options, context.tracer);
        warnDropped(found, context);
        if (!found.anySocket) pause(context.inv.wait, context.stop);
        if (firstRound) refuseClashes(plan, found, context.inv);
        firstRound = false;
        sighted.emplace(plan, found, context.platform);
        std::vector<std::size_t> ready;
        for (const std::size_t i : rows) {
            const Reach& reach = sighted->reaches[i];
            if (sighted->devices[i] && reach.kind == Reach::Kind::Refused &&
                (reach.lasting == Reach::Lasting::Always ||
                 (reach.lasting == Reach::Lasting::SeenTwice && ++conflictRounds[i] >= 2))) {
                run.end(i, notAttempted(plan.rows[i], reach.reason, sighted->devices[i]));
                continue;
            }
            const bool refused =
                std::any_of(found.refused.begin(), found.refused.end(),
                            [&](const RefusedReply& r) { return r.mac == plan.rows[i].mac; });
            if (refused ||
                (sighted->devices[i] && !endWithoutSending(plan.rows[i], i, *sighted, context.inv)))
                ready.push_back(i);
        }
        if (!context.stop()) run.run(ready, *sighted, jobs);
    }
    if (!sighted) sighted.emplace(plan, found, context.platform);
    for (const std::size_t i : left()) {
        const auto waiting = endWithoutSending(plan.rows[i], i, *sighted, context.inv);
        std::string why = waiting ? waiting->result.reason : run.waitingFor(i);
        RowResult out = notAttempted(plan.rows[i], "interrupted");
        if (!why.empty()) out.result.reason += " while waiting: " + why;
        run.end(i, out);
    }
}

}  // namespace

int runApply(const Invocation& inv, const Platform& platform, Tracer& tracer, Output& output) {
    const Plan plan = parsePlan(readPlan(inv.planPath), inv.planPath);
    for (const std::string& note : plan.notes) output.err << "note: " << note << '\n';
    // Before anything is sent: two rows giving one IP clash whatever the network holds.
    refuseClashes(plan, DiscoveryResult{}, inv);
    const std::vector<NetInterface> cards = selectInterfaces(platform.interfaces(), inv.interfaceName);
    RowPrinter printer(inv, output);
    const auto stop = [&] { return output.interrupted() != 0; };
    const RowContext context{inv, platform, tracer, stop, output.interruptedAgain, output.err};
    PlanRun run(plan, context, printer, output);
    const int jobs = jobsFor(inv, output);
    if (inv.watch) {
        watchPlan(plan, context, run, jobs);
    } else {
        // The whole wait, even once every planned MAC has answered: a second device on the same IP,
        // or with the same MAC, may answer later, and its row must not be written.
        DiscoveryOptions options = discoveryOptions(inv);
        options.stop = context.stop;
        const DiscoveryResult discovered = discover(cards, options, tracer);
        warnDropped(discovered, context);
        if (!cards.empty() && !discovered.anySocket)
            throw SocketError(EADDRNOTAVAIL, "no interface could open its socket");
        refuseClashes(plan, discovered, inv);
        std::vector<std::size_t> rows(plan.rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = i;
        run.run(rows, Sighted(plan, discovered, platform), jobs);
    }
    run.showProgress(true);
    if (printer.broken()) {
        printer.finish("output error");
        throw OutputError(printer.error());
    }
    if (const int signal = output.interrupted()) {
        printer.finish("interrupted");
        return interruptedStatus(signal);
    }
    printer.finish(run.allDone() ? "ok" : "incomplete");
    return run.allDone() ? kExitDone : kExitDeviceError;
}

}  // namespace accesscfg::cli
