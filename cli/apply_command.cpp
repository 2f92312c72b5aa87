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
    std::string result;  // done, not found, unreachable, device error, verify failed, planned
    std::string detail;
    const DiscoveredDevice* device = nullptr;
    std::vector<PlannedFrame> frames;
};

std::string readPlan(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) refuse("apply", "cannot read '" + path + "'", "a readable CSV plan file");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string writtenNames(const PlanRow& row) {
    std::string out;
    for (const SettingWrite& write : row.writes)
        out += (out.empty() ? "" : ", ") + std::string(settingInfo(write.id).name);
    return out;
}

// Why a device cannot be written from the card it answered on, or nothing.
std::string unreachableReason(const DiscoveredDevice& device) {
    const NetInterface& card = device.interface;
    const std::string subnet =
        formatDottedQuad(card.address & card.netmask) + "/" + std::to_string(prefixLength(card.netmask));
    if (!sameSubnet(device.ip, card.address, card.netmask))
        return "its IP " + formatDottedQuad(device.ip) + " is outside " + card.name + "'s subnet " + subnet +
               "; not attempted";
    if (!sameSubnet(device.source.address, card.address, card.netmask))
        return "it answered from " + formatDottedQuad(device.source.address) + ", outside " + card.name +
               "'s subnet " + subnet + "; not attempted";
    return {};
}

// The row's writes with the network record completed from what the device reported.
std::vector<SettingWrite> completeWrites(const PlanRow& row, const DiscoveredDevice& device) {
    std::vector<SettingWrite> writes = row.writes;
    for (SettingWrite& write : writes)
        if (write.id == SettingId::Network) {
            const NetworkRecordBytes record = applyNetworkChanges(device.record, write.changes);
            write.payload.assign(record.begin(), record.end());
        }
    return writes;
}

RowResult applyRow(const PlanRow& row, const DiscoveredDevice& device, const Invocation& inv,
                   Tracer& tracer) {
    RowResult out{"done", {}, &device, {}};
    const std::vector<SettingWrite> writes = completeWrites(row, device);
    Ipv4Endpoint target = device.source;
    if (inv.dryRun) {
        out.result = "planned";
        for (const SettingWrite& write : writes) {
            const SettingInfo& setting = settingInfo(write.id);
            out.frames.push_back({*setting.write, target, requestFrame(*setting.write, write.payload)});
            out.frames.push_back({setting.read, addressAfter(write, target), requestFrame(setting.read)});
        }
        out.detail = writes.empty() ? "nothing to write" : "would write " + writtenNames(row);
        return out;
    }
    UdpSocket socket = UdpSocket::create();
    socket.bind({device.interface.address, inv.localPort});
    Channel channel(socket, device.interface.name, inv.wait, tracer);
    for (const SettingWrite& write : writes) {
        const SettingInfo& setting = settingInfo(write.id);
        const Ipv4Endpoint after = addressAfter(write, target);
        const WriteResult result = writeSetting(channel, write, target, true, after);
        switch (result.kind) {
            case WriteResult::Kind::Done:
                break;
            case WriteResult::Kind::NoAnswer:
                return {"unreachable", std::string(setting.name) + ": " + result.detail, &device, {}};
            case WriteResult::Kind::DeviceError:
                return {"device error", std::string(setting.name) + ": " + result.detail, &device, {}};
            case WriteResult::Kind::VerifyFailed:
                return {"verify failed", std::string(setting.name) + ": " + result.detail, &device, {}};
        }
    }
    out.detail = writes.empty() ? "nothing to write" : "wrote and verified " + writtenNames(row);
    return out;
}

}  // namespace

int runApply(const Invocation& inv, const Platform& platform, Tracer& tracer, Output& output) {
    const Plan plan = parsePlan(readPlan(inv.planPath), inv.planPath);
    const std::vector<NetInterface> cards = selectInterfaces(platform.interfaces(), inv.interfaceName);

    DiscoveryOptions options = discoveryOptions(inv);
    // Once every planned device has answered there is nothing more to wait for.
    options.enough = [&](const std::vector<DiscoveredDevice>& found) {
        return std::all_of(plan.rows.begin(), plan.rows.end(), [&](const PlanRow& row) {
            return std::any_of(found.begin(), found.end(),
                               [&](const DiscoveredDevice& d) { return d.mac == row.mac; });
        });
    };
    const DiscoveryResult discovered = discover(cards, options, tracer);
    if (!cards.empty() && !discovered.anySocket)
        throw SocketError(EADDRNOTAVAIL, "no interface could open its socket");

    std::vector<RowResult> results;
    for (const PlanRow& row : plan.rows) {
        const auto device = std::find_if(discovered.devices.begin(), discovered.devices.end(),
                                         [&](const DiscoveredDevice& d) { return d.mac == row.mac; });
        const auto refused = std::find_if(discovered.refused.begin(), discovered.refused.end(),
                                          [&](const RefusedReply& r) { return r.mac == row.mac; });
        if (device != discovered.devices.end()) {
            const std::string reason = unreachableReason(*device);
            results.push_back(reason.empty() ? applyRow(row, *device, inv, tracer)
                                             : RowResult{"unreachable", reason, &*device, {}});
        } else if (refused != discovered.refused.end()) {
            results.push_back({"device error",
                               formatEndpoint(refused->source) + " on " + refused->interface.name +
                                   " answered the discovery with status " + std::to_string(refused->status),
                               nullptr,
                               {}});
        } else {
            results.push_back({"not found",
                               "no reply from this MAC within " + std::to_string(inv.wait.count()) + " ms",
                               nullptr,
                               {}});
        }
    }

    std::map<std::string, int> counts;
    Json rows = Json::Array{};
    for (std::size_t i = 0; i < results.size(); ++i) {
        const PlanRow& row = plan.rows[i];
        const RowResult& r = results[i];
        ++counts[r.result];
        Json json;
        json.set("line", row.line);
        json.set("mac", formatMac(row.mac));
        json.set("result", r.result);
        json.set("detail", r.detail);
        if (r.device) {
            json.set("interface", r.device->interface.name);
            json.set("device", formatEndpoint(r.device->source));
        }
        Json frames = Json::Array{};
        for (const PlannedFrame& f : r.frames)
            frames.push(Json(Json::Object{{"command", Json(commandInfo(f.code).name)},
                                          {"to", Json(formatEndpoint(f.to))},
                                          {"frame", Json(hexBytes(f.bytes))}}));
        if (inv.dryRun) json.set("frames", frames);
        rows.push(json);
        if (!output.json) {
            output.out << "line " << row.line << "  " << formatMac(row.mac) << "  " << r.result;
            if (r.device)
                output.out << "  " << formatEndpoint(r.device->source) << " on " << r.device->interface.name;
            if (!r.detail.empty()) output.out << "  " << r.detail;
            output.out << '\n';
            for (const PlannedFrame& f : r.frames)
                output.out << "    " << commandInfo(f.code).name << " -> " << formatEndpoint(f.to) << "  "
                           << hexBytes(f.bytes) << '\n';
        }
    }
    std::string summary = std::to_string(results.size()) + " rows";
    Json counted;
    for (const auto& [result, count] : counts) {
        summary += ", " + std::to_string(count) + " " + result;
        counted.set(result, count);
    }
    if (!output.json)
        output.out << summary << (inv.dryRun ? " (dry run: nothing sent but the discovery)" : "") << '\n';

    const std::string success = inv.dryRun ? "planned" : "done";
    const bool allDone = counts[success] == static_cast<int>(results.size());
    output.doc.set("command", "apply");
    output.doc.set("plan", inv.planPath);
    output.doc.set("dry_run", inv.dryRun);
    output.doc.set("rows", rows);
    output.doc.set("summary", counted);
    output.doc.set("result", allDone ? "ok" : "incomplete");
    return allDone ? kExitDone : kExitDeviceError;
}

}  // namespace accesscfg::cli
