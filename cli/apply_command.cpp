#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "commands_internal.h"
#include "plan.h"
#include "values.h"

namespace accesscfg::cli {

namespace {

// A frame that --dry-run shows instead of sending it.
struct PlannedFrame {
    Command code;
    Ipv4Endpoint to;
    std::vector<std::uint8_t> bytes;
};

struct RowResult {
    DeviceOutcome result;
    const DiscoveredDevice* device = nullptr;
    std::vector<PlannedFrame> frames;
    bool planned = false;  // a dry run's row that would be written
};

// What a dry run warns of, against the addresses discovery found.
std::string dryRunWarnings(const PlanRow& row, const Plan& plan, const DiscoveryResult& found) {
    std::vector<HeldAddress> held;
    for (const DiscoveredDevice& device : found.devices) held.push_back({device.mac, device.ip});
    return planWarnings(row, plan, held);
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

std::string joinMacs(const std::vector<MacAddress>& macs) {
    std::string out;
    for (const MacAddress& mac : macs) out += (out.empty() ? "" : ", ") + formatMac(mac);
    return out;
}

bool answeredOn(const DiscoveredDevice& device, const std::string& card) {
    return device.interface.name == card ||
           std::find(device.alsoAnsweredOn.begin(), device.alsoAnsweredOn.end(), card) !=
               device.alsoAnsweredOn.end();
}

// Why the row's device must not be written, or nothing: its IP is shared on its card (the
// unicast would reach either device), its MAC answered with two records, or it sits outside the
// subnet of the card it answered on.
std::string refusalReason(const DiscoveredDevice& device, const DiscoveryResult& found) {
    std::vector<MacAddress> sharing{device.mac};
    for (const DiscoveredDevice& other : found.devices)
        if (other.mac != device.mac && answeredOn(other, device.interface.name) &&
            (other.ip == device.ip || other.source.address == device.source.address))
            sharing.push_back(other.mac);
    if (sharing.size() > 1)
        return "shared IP: " + joinMacs(sharing) + " answer on " + formatDottedQuad(device.ip) +
               "; connect one at a time, or address them by MAC";
    if (!device.conflicts.empty()) {
        std::string sources = formatEndpoint(device.source);
        for (const auto& other : device.conflicts) sources += ", " + formatEndpoint(other.source);
        return "MAC conflict: " + formatMac(device.mac) + " answered with " +
               std::to_string(device.conflicts.size() + 1) + " records (from " + sources +
               "); connect one at a time";
    }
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

RowResult plannedRow(const PlanRow& row, const DiscoveredDevice& device, const std::string& warnings) {
    const std::vector<SettingWrite> writes = completeWrites(row, device.record);
    const std::string changes = plannedChanges(writes, device.record);
    RowResult out{{Outcome::NotAttempted,
                   "dry run: " + (changes.empty() ? "nothing to write" : changes) + warnings,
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

RowResult applyRow(const PlanRow& row, const DiscoveredDevice& device, const Invocation& inv, Tracer& tracer,
                   const std::function<bool()>& stop) {
    UdpSocket socket;
    try {
        socket = UdpSocket::create();
        socket.bind({device.interface.address, inv.localPort});
        reportUnreachable(socket);
    } catch (const SocketError& e) {
        return notAttempted(row, std::string("socket error: ") + e.what(), &device);
    }
    Channel channel(socket, device.interface.name, inv.wait, inv.retries, tracer);
    channel.setStop(stop);
    const Identity identity = checkIdentity(channel, device.source, row.mac);
    if (!identity.record) {
        RowResult out{identity.refusal, &device, {}};
        out.result.notTried = settingNames(row.writes);
        return out;
    }
    const std::vector<SettingWrite> writes = completeWrites(row, *identity.record);
    RowResult out{writeAll(channel, writes, device.source, true, stop), &device, {}};
    if (out.result.outcome == Outcome::Done)
        out.result.reason = writes.empty() ? "nothing to write" : "written and read back";
    return out;
}

RowResult runRow(const PlanRow& row, const Plan& plan, const DiscoveryResult& found, const Invocation& inv,
                 Tracer& tracer, const std::function<bool()>& stop) {
    if (stop()) return notAttempted(row, "interrupted");
    const auto device = std::find_if(found.devices.begin(), found.devices.end(),
                                     [&](const DiscoveredDevice& d) { return d.mac == row.mac; });
    if (device == found.devices.end()) {
        const auto refused = std::find_if(found.refused.begin(), found.refused.end(),
                                          [&](const RefusedReply& r) { return r.mac == row.mac; });
        if (refused == found.refused.end())
            return notAttempted(
                row, "not found: no reply from this MAC within " + std::to_string(inv.wait.count()) + " ms");
        RowResult out =
            notAttempted(row, formatEndpoint(refused->source) + " on " + refused->interface.name +
                                  " answered the discovery with status " + std::to_string(refused->status));
        out.result.outcome = Outcome::DeviceError;
        return out;
    }
    if (const std::string reason = refusalReason(*device, found); !reason.empty())
        return notAttempted(row, reason, &*device);
    if (inv.dryRun) return plannedRow(row, *device, dryRunWarnings(row, plan, found));
    return applyRow(row, *device, inv, tracer, stop);
}

}  // namespace

namespace {

// Writes each row as it ends, to stdout and the report file, and flushes both, so that no
// outcome is lost whatever stops the run later.
class RowPrinter {
  public:
    RowPrinter(const Invocation& inv, Output& output) : inv_(inv), output_(output) {
        if (inv.reportPath.empty()) return;
        report_.open(inv.reportPath, std::ios::app);
        if (!report_) throw OutputError("cannot open the report file '" + inv.reportPath + "'");
    }

    void row(const PlanRow& row, const RowResult& r) {
        ++counts_[std::string(outcomeName(r.result.outcome))];
        const Json json = rowJson(row, r);
        rows_.push_back(json);
        const std::string text = rowText(row, r);
        if (report_.is_open()) toReport(inv_.json || inv_.jsonLines ? dumpJson(json) + "\n" : text);
        if (inv_.jsonLines) toStdout(dumpJson(json) + "\n");
        if (!inv_.json && !inv_.jsonLines) toStdout(text);
    }

    // A sink that failed once takes nothing more; the run goes on while one of them still writes.
    bool broken() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

    // The last line (or object) of the run; the document for --json.
    void finish(const std::string& result) {
        Json counted = Json::object();
        std::string summary = std::to_string(rows_.size()) + " rows";
        for (const auto& [outcome, count] : counts_) {
            summary += ", " + std::to_string(count) + " " + outcome;
            counted[outcome] = count;
        }
        if (result == "interrupted") summary += " (interrupted)";
        if (inv_.dryRun) summary += " (dry run: nothing sent but the discovery)";
        Json doc = Json::object();
        doc["command"] = "apply";
        doc["plan"] = inv_.planPath;
        doc["dry_run"] = inv_.dryRun;
        if (inv_.json) doc["rows"] = rows_;
        doc["summary"] = counted;
        doc["result"] = result;
        if (report_.is_open()) toReport(inv_.json || inv_.jsonLines ? dumpJson(doc) + "\n" : summary + "\n");
        if (inv_.jsonLines) toStdout(dumpJson(doc) + "\n");
        if (!inv_.json && !inv_.jsonLines) toStdout(summary + "\n");
        if (inv_.json) output_.doc = doc;
    }

  private:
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
        if ((stdoutBroken_ || inv_.json) && (reportBroken_ || !report_.is_open())) throw OutputError(error_);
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
    Json rows_ = Json::array();
    std::map<std::string, int> counts_;
};

}  // namespace

int runApply(const Invocation& inv, const Platform& platform, Tracer& tracer, Output& output) {
    const Plan plan = parsePlan(readPlan(inv.planPath), inv.planPath);
    for (const std::string& note : plan.notes) output.err << "note: " << note << '\n';
    const std::vector<NetInterface> cards = selectInterfaces(platform.interfaces(), inv.interfaceName);
    RowPrinter printer(inv, output);
    const auto stop = [&] { return output.interrupted() != 0; };

    // The whole wait, even once every planned MAC has answered: a second device on the same IP,
    // or with the same MAC, may answer later, and its row must not be written.
    DiscoveryOptions options = discoveryOptions(inv);
    options.stop = stop;
    const DiscoveryResult discovered = discover(cards, options, tracer);
    if (!cards.empty() && !discovered.anySocket)
        throw SocketError(EADDRNOTAVAIL, "no interface could open its socket");

    bool allDone = true;
    for (const PlanRow& row : plan.rows) {
        // Once an output fails, the rows left are reported where it still can be, not run.
        const RowResult result = printer.broken() ? notAttempted(row, "stopped: " + printer.error())
                                                  : runRow(row, plan, discovered, inv, tracer, stop);
        printer.row(row, result);
        allDone = allDone && (result.result.outcome == Outcome::Done || result.planned);
    }
    if (printer.broken()) {
        printer.finish("output error");
        throw OutputError(printer.error());
    }
    if (const int signal = output.interrupted()) {
        printer.finish("interrupted");
        return interruptedStatus(signal);
    }
    printer.finish(allDone ? "ok" : "incomplete");
    return allDone ? kExitDone : kExitDeviceError;
}

}  // namespace accesscfg::cli
