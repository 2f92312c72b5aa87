#include <algorithm>
#include <sstream>

#include "commands_internal.h"
#include "values.h"

namespace accesscfg::cli {

namespace {

std::string subnetText(const NetInterface& card) {
    return formatDottedQuad(card.address & card.netmask) + "/" + std::to_string(prefixLength(card.netmask));
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const std::string& part : parts) out += (out.empty() ? "" : std::string(separator)) + part;
    return out;
}

std::string interfacesOf(const DiscoveredDevice& device) {
    std::vector<std::string> names{device.interface.name};
    names.insert(names.end(), device.alsoAnsweredOn.begin(), device.alsoAnsweredOn.end());
    return join(names, ",");
}

// The record's keys by name, for the columns.
std::string value(const DiscoveredDevice& device, std::string_view key) {
    for (const auto& [name, text] : networkValues(device.record))
        if (name == key) return text;
    return {};
}

std::string pad(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

void printTable(const DiscoveryResult& result, std::ostream& out) {
    const std::vector<std::string> header{"MAC",    "IP",     "PORT",      "MASK",       "GATEWAY",
                                          "SERVER", "SUBNET", "INTERFACE", "REPLY FROM", "NOTES"};
    std::vector<std::vector<std::string>> rows{header};
    for (const DiscoveredDevice& d : result.devices)
        rows.push_back({value(d, "mac"), value(d, "ip"), value(d, "port"), value(d, "mask"),
                        value(d, "gateway"), value(d, "server_ip") + ":" + value(d, "server_port"),
                        value(d, "subnet"), interfacesOf(d), formatEndpoint(d.source), join(d.flags, ",")});
    std::vector<std::size_t> widths(header.size(), 0);
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i)
            line += i + 1 < row.size() ? pad(row[i], widths[i] + 2) : row[i];
        line.erase(line.find_last_not_of(' ') + 1);
        out << line << '\n';
    }
}

// The lines that explain the flags of the table.
std::vector<std::string> notes(const DiscoveryResult& result) {
    std::vector<std::string> out;
    std::vector<std::uint32_t> reported;
    for (const DiscoveredDevice& d : result.devices) {
        const auto has = [&](std::string_view flag) {
            return std::find(d.flags.begin(), d.flags.end(), flag) != d.flags.end();
        };
        if (has("duplicate-ip") && std::find(reported.begin(), reported.end(), d.ip) == reported.end()) {
            reported.push_back(d.ip);
            std::vector<std::string> macs;
            for (const DiscoveredDevice& other : result.devices)
                if (other.ip == d.ip) macs.push_back(formatMac(other.mac));
            out.push_back(formatDottedQuad(d.ip) + " is used by " + std::to_string(macs.size()) +
                          " devices: " + join(macs, ", "));
        }
        if (has("other-subnet"))
            out.push_back(formatMac(d.mac) + " has IP " + formatDottedQuad(d.ip) + ", outside " +
                          d.interface.name + "'s subnet " + subnetText(d.interface));
        if (has("mac-conflict"))
            out.push_back(formatMac(d.mac) + " answered with different records or from different addresses");
    }
    for (const RefusedReply& r : result.refused)
        out.push_back(formatEndpoint(r.source) + " on " + r.interface.name + " answered with status " +
                      std::to_string(r.status) + " (error); not listed");
    for (const FloodingSource& f : result.flooding)
        out.push_back(formatDottedQuad(f.address) + " on " + f.interface.name + " answered with more than " +
                      std::to_string(kMaxMacsPerSource) + " different MACs (" + std::to_string(f.replies) +
                      " replies); forged or broken, none listed");
    return out;
}

Json deviceJson(const DiscoveredDevice& d) {
    Json device = describeJson(SettingId::Network, d.record);
    device.set("interface", d.interface.name);
    Json also = Json::Array{};
    for (const std::string& name : d.alsoAnsweredOn) also.push(name);
    device.set("also_answered_on", also);
    device.set("source", formatEndpoint(d.source));
    Json flags = Json::Array{};
    for (const std::string& flag : d.flags) flags.push(flag);
    device.set("flags", flags);
    return device;
}

std::string triedText(const Probe& probe, std::uint16_t port) {
    std::string text = probe.interface.name + " (" + formatDottedQuad(probe.interface.address) + "/" +
                       std::to_string(prefixLength(probe.interface.netmask)) + ") from " +
                       formatEndpoint(probe.local) + " to ";
    std::vector<std::string> targets;
    for (std::uint32_t target : probe.targets) targets.push_back(formatEndpoint({target, port}));
    text += join(targets, " and ");
    if (!probe.error.empty()) text += ": " + probe.error;
    return text;
}

}  // namespace

DiscoveryOptions discoveryOptions(const Invocation& inv) {
    DiscoveryOptions options;
    options.port = inv.port;
    options.localPort = inv.localPort;
    options.wait = inv.wait;
    options.repeat = inv.repeat;
    return options;
}

int runDiscover(const Invocation& inv, const Platform& platform, Tracer& tracer, Output& output) {
    const std::vector<NetInterface> cards = selectInterfaces(platform.interfaces(), inv.interfaceName);
    const DiscoveryOptions options = discoveryOptions(inv);
    const DiscoveryResult result = discover(cards, options, tracer);

    Json& doc = output.doc;
    doc.set("command", "discover");
    doc.set("port", static_cast<unsigned>(inv.port));
    Json devices = Json::Array{};
    for (const DiscoveredDevice& d : result.devices) devices.push(deviceJson(d));
    doc.set("devices", devices);
    Json refused = Json::Array{};
    for (const RefusedReply& r : result.refused)
        refused.push(Json(Json::Object{{"interface", Json(r.interface.name)},
                                       {"source", Json(formatEndpoint(r.source))},
                                       {"status", Json(static_cast<unsigned>(r.status))},
                                       {"mac", Json(formatMac(r.mac))}}));
    doc.set("refused", refused);
    Json flooding = Json::Array{};
    for (const FloodingSource& f : result.flooding)
        flooding.push(Json(Json::Object{{"interface", Json(f.interface.name)},
                                        {"source", Json(formatDottedQuad(f.address))},
                                        {"replies", Json(static_cast<std::int64_t>(f.replies))}}));
    doc.set("flooding", flooding);
    Json tried = Json::Array{};
    for (const Probe& probe : result.probes) tried.push(Json(triedText(probe, inv.port)));
    doc.set("tried", tried);

    if (!result.devices.empty()) {
        if (inv.csv) {
            output.out << "mac,ip,port,mask,gateway,server_ip,server_port,subnet,interface,source,flags\n";
            for (const DiscoveredDevice& d : result.devices)
                output.out << value(d, "mac") << ',' << value(d, "ip") << ',' << value(d, "port") << ','
                           << value(d, "mask") << ',' << value(d, "gateway") << ',' << value(d, "server_ip")
                           << ',' << value(d, "server_port") << ',' << value(d, "subnet") << ','
                           << interfacesOf(d) << ',' << formatEndpoint(d.source) << ',' << join(d.flags, ";")
                           << '\n';
        } else if (!inv.json) {
            printTable(result, output.out);
        }
        if (!inv.json)
            for (const std::string& note : notes(result)) output.err << "note: " << note << '\n';
        doc.set("result", "ok");
        return kExitDone;
    }

    // Nothing to list: say what was tried and why that usually happens.
    std::ostream& err = output.err;
    if (cards.empty()) {
        err << "accesscfg-cli: no IPv4 interface is up and can broadcast; nothing was sent.\n";
        doc.set("result", "no answer");
        return kExitNoAnswer;
    }
    if (!result.anySocket) {
        err << "accesscfg-cli: network error: no interface could open its socket:\n";
        for (const Probe& probe : result.probes) err << "  " << triedText(probe, inv.port) << '\n';
        doc.set("result", "network error");
        return kExitNetworkError;
    }
    for (const std::string& note : notes(result)) err << "note: " << note << '\n';
    err << "accesscfg-cli: no device answered ReadNetworkSetting on port " << inv.port << " within "
        << inv.wait.count() << " ms (" << inv.repeat << " rounds).\ntried:\n";
    for (const Probe& probe : result.probes) err << "  " << triedText(probe, inv.port) << '\n';
    err << "usual causes: the local port is in use by another program, a firewall drops UDP on port "
        << inv.port
        << " or its replies, the device is on another network segment, or no interface is up and can "
           "broadcast.\n";
    // A device that refused is still an answer, and says more than silence.
    doc.set("result", result.refused.empty() ? "no answer" : "device error");
    return result.refused.empty() ? kExitNoAnswer : kExitDeviceError;
}

}  // namespace accesscfg::cli
