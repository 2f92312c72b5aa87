#include <algorithm>
#include <sstream>

#include "commands_internal.h"
#include "discovery_csv.h"
#include "values.h"

namespace accesscfg::cli {

namespace {

std::string subnetText(const NetInterface& card) {
    return formatDottedQuad(card.address & card.netmask) + "/" + std::to_string(prefixLength(card.netmask));
}

std::string interfacesOf(const DiscoveredDevice& device) {
    return joinList(cardsOf(device), ",");
}

std::string serverEndpoint(const DiscoveredDevice& device) {
    const NetworkRecord record = decodeNetworkRecord(device.record);
    return formatEndpoint({record.serverIp, record.serverPort});
}

// The record's keys by name, for the columns.
std::string value(const DiscoveredDevice& device, std::string_view key) {
    // The record is decoded again on each call and searched from the start; the first entry with
    // the name wins.
    for (const auto& [name, text] : networkValues(device.record))
        if (name == key) return text;
    // An unknown key is no error: a key misspelt in printTable shows up only as an empty column.
    return {};
}

// Text already at or over the width comes back whole, never cut. The width counts bytes, as size()
// does in printTable.
std::string pad(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

void printTable(const DiscoveryResult& result, std::ostream& out) {
    const std::vector<std::string> header{"MAC",    "IP",     "SHARED",    "PORT",       "MASK", "GATEWAY",
                                          "SERVER", "SUBNET", "INTERFACE", "REPLY FROM", "NOTES"};
    std::vector<std::vector<std::string>> rows{header};
    for (const DiscoveredDevice& d : result.devices)
        rows.push_back({value(d, "mac"), value(d, "ip"), std::to_string(d.sharedIp), value(d, "port"),
                        value(d, "mask"), value(d, "gateway"), serverEndpoint(d), value(d, "subnet"),
                        interfacesOf(d), formatEndpoint(d.source), joinList(d.flags, ",")});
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
    // Addresses already explained: three devices on one IP all carry the flag but get a single
    // line naming all three.
    std::vector<std::uint32_t> reported;
    for (const DiscoveredDevice& d : result.devices) {
        const auto has = [&](std::string_view flag) {
            return std::find(d.flags.begin(), d.flags.end(), flag) != d.flags.end();
        };
        if (has("duplicate-ip") && std::find(reported.begin(), reported.end(), d.ip) == reported.end()) {
            reported.push_back(d.ip);
            std::vector<MacAddress> macs;
            // Goes over the whole list again, the current device included, so the count and the
            // MACs cover everyone at this address.
            for (const DiscoveredDevice& other : result.devices)
                if (other.ip == d.ip) macs.push_back(other.mac);
            out.push_back(formatDottedQuad(d.ip) + " is used by " + std::to_string(macs.size()) +
                          " devices: " + macList(macs));
        }
        // This flag and the next concern one device alone, so each flagged device gets its own
        // line.
        if (has("other-subnet"))
            out.push_back(formatMac(d.mac) + " has IP " + formatDottedQuad(d.ip) + ", outside " +
                          d.interface.name + "'s subnet " + subnetText(d.interface));
        if (has("mac-conflict"))
            out.push_back(formatMac(d.mac) + " answered with different records or from different addresses");
    }
    // Refused replies and flooding sources are kept apart from the devices, so these lines appear
    // even when no device was found.
    for (const RefusedReply& r : result.refused)
        out.push_back(formatEndpoint(r.source) + " on " + r.interface.name + " answered with status " +
                      std::to_string(r.status) + " (error); not listed");
    for (const FloodingSource& f : result.flooding) out.push_back(floodingText(f));
    return out;
}

// Starts from the description of the network record and adds what only the discovery knows: where
// the reply came from, the flags and the records that disagree.
Json deviceJson(const DiscoveredDevice& d) {
    Json device = describeJson(SettingId::Network, d.record);
    device["interface"] = d.interface.name;
    device["also_answered_on"] = d.alsoAnsweredOn;
    device["source"] = formatEndpoint(d.source);
    device["flags"] = d.flags;
    device["shared_ip"] = d.sharedIp;
    // The key is left out when no Ethernet address was seen, so a reader of the document must not
    // count on it.
    if (d.wireMac) device["reply_mac"] = formatMac(*d.wireMac);
    // Created even when nothing conflicts, so the key always holds a list.
    Json conflicts = Json::array();
    for (const auto& other : d.conflicts) {
        Json record = describeJson(SettingId::Network, other.record);
        record["interface"] = other.interfaceName;
        record["source"] = formatEndpoint(other.source);
        conflicts.push_back(record);
    }
    device["conflicting_records"] = conflicts;
    return device;
}

std::string triedText(const Probe& probe, std::uint16_t port) {
    std::string text = probe.interface.name + " (" + formatDottedQuad(probe.interface.address) + "/" +
                       std::to_string(prefixLength(probe.interface.netmask)) + ") from " +
                       formatEndpoint(probe.local) + " to ";
    std::vector<std::string> targets;
    for (std::uint32_t target : probe.targets) targets.push_back(formatEndpoint({target, port}));
    text += joinList(targets, " and ");
    if (!probe.error.empty()) text += ": " + probe.error;
    return text;
}

}  // namespace

// The stop callback is not set here: a caller that wants to be interruptible sets it on the
// returned options, as runDiscover does.
DiscoveryOptions discoveryOptions(const Invocation& inv) {
    DiscoveryOptions options;
    options.port = inv.port;
    options.localPort = inv.localPort;
    options.wait = inv.wait;
    options.repeat = inv.repeat;
    // Where raw frames may be read, each device's Ethernet address comes with it: sending by MAC
    // goes there.
    options.watchWire = true;
    return options;
}

namespace {

// Leaves out "result" and "interrupted", which depend on how the run ended. Each list is created
// before its loop, so an empty one is still present as a list.
Json discoveryDoc(const Invocation& inv, const DiscoveryResult& result) {
    Json doc = Json::object();
    doc["command"] = "discover";
    doc["port"] = inv.port;
    doc["devices"] = Json::array();
    for (const DiscoveredDevice& d : result.devices) doc["devices"].push_back(deviceJson(d));
    doc["refused"] = Json::array();
    for (const RefusedReply& r : result.refused)
        doc["refused"].push_back(Json{{"interface", r.interface.name},
                                      {"source", formatEndpoint(r.source)},
                                      {"status", r.status},
                                      {"mac", formatMac(r.mac)}});
    doc["flooding"] = Json::array();
    for (const FloodingSource& f : result.flooding)
        doc["flooding"].push_back(Json{{"interface", f.interface.name},
                                       {"source", formatDottedQuad(f.address)},
                                       {"replies", f.replies},
                                       {"macs", f.macs},
                                       {"ignored", f.ignored}});
    doc["tried"] = Json::array();
    for (const Probe& probe : result.probes) doc["tried"].push_back(triedText(probe, inv.port));
    doc["dropped"] = result.dropped;
    doc["receive_buffers"] = Json::array();
    // Probes that asked for no buffer size are skipped, so this list can be shorter than "tried";
    // match entries by interface, not by position.
    for (const Probe& probe : result.probes)
        if (probe.bufferAsked)
            doc["receive_buffers"].push_back(Json{{"interface", probe.interface.name},
                                                  {"asked", probe.bufferAsked},
                                                  {"granted", probe.bufferGranted},
                                                  {"counts_drops", probe.countsDrops}});
    return doc;
}

// Nothing to list: say what was tried and why that usually happens.
int reportSilence(const Invocation& inv, const std::vector<NetInterface>& cards,
                  const DiscoveryResult& result, Output& output) {
    std::ostream& err = output.err;
    Json& doc = output.doc;
    // The cases go from nothing to send on, through no socket opened, to sent but unanswered. Each
    // sets "result" and returns the status that belongs to it, so the two must change together.
    if (cards.empty()) {
        err << "accesscfg-cli: no IPv4 interface is up and can broadcast; nothing was sent.\n";
        doc["result"] = "no answer";
        return kExitNoAnswer;
    }
    if (!result.anySocket) {
        err << "accesscfg-cli: network error: no interface could open its socket:\n";
        for (const Probe& probe : result.probes) err << "  " << triedText(probe, inv.port) << '\n';
        doc["result"] = "network error";
        return kExitNetworkError;
    }
    // With no devices listed, these can only be the lines on refused replies and flooding sources.
    for (const std::string& note : notes(result)) err << "note: " << note << '\n';
    err << "accesscfg-cli: no device answered ReadNetworkSetting on port " << inv.port << " within "
        << inv.wait.count() << " ms (" << inv.repeat << " rounds).\ntried:\n";
    for (const Probe& probe : result.probes) err << "  " << triedText(probe, inv.port) << '\n';
    err << "usual causes: the local port is in use by another program, a firewall drops UDP on port "
        << inv.port
        << " or its replies, the device is on another network segment, or no interface is up and can "
           "broadcast.\n";
    // A device that refused is still an answer, and says more than silence.
    doc["result"] = result.refused.empty() ? "no answer" : "device error";
    return result.refused.empty() ? kExitNoAnswer : kExitDeviceError;
}

}  // namespace

int runDiscover(const Invocation& inv, const Platform& platform, Tracer& tracer, Output& output) {
    const std::vector<NetInterface> cards = selectInterfaces(platform.interfaces(), inv.interfaceName);
    DiscoveryOptions options = discoveryOptions(inv);
    // Asked during the discovery, so that a signal can end the wait early; what was found until
    // then is still reported.
    options.stop = [&] { return output.interrupted() != 0; };
    const DiscoveryResult result = discover(cards, options, tracer);
    // Replaces the whole document, so keys such as "interrupted" and "result" have to be set after
    // this.
    output.doc = discoveryDoc(inv, result);
    // Read once, so that the document, the messages and the exit status agree even if a signal
    // arrives while the output is being written.
    const int signal = output.interrupted();
    if (signal) output.doc["interrupted"] = true;
    // Said whatever else is printed: a list that misses devices looks like a complete one.
    if (const std::string dropped = droppedRepliesText(result); !dropped.empty())
        output.err << "accesscfg-cli: warning: " << dropped << '\n';
    if (!result.devices.empty()) {
        if (inv.csv) {
            output.write(discoveryCsv(result));
        } else if (!inv.json) {
            // Rendered to a string first, so that the table goes out in one write that reports a
            // failing stream.
            std::ostringstream table;
            printTable(result, table);
            output.write(table.str());
        }
        if (!inv.json)
            for (const std::string& note : notes(result)) output.err << "note: " << note << '\n';
        output.doc["result"] = "ok";
        // An interrupted run that found devices still lists them with "ok"; the status tells the
        // difference, 130 for SIGINT (128 + 2).
        return signal ? interruptedStatus(signal) : kExitDone;
    }
    // An interrupted run skips the report of silence, since its wait was cut short and the usual
    // causes would mislead.
    if (!signal) return reportSilence(inv, cards, result, output);
    output.doc["result"] = "interrupted";
    output.err << "accesscfg-cli: interrupted before any device answered\n";
    return interruptedStatus(signal);
}

}  // namespace accesscfg::cli
