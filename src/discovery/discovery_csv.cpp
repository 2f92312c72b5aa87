#include "discovery_csv.h"

#include <algorithm>

#include "conversions.h"

namespace accesscfg {

namespace {

std::string join(const std::vector<std::string>& parts, char separator) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

// One CSV field as RFC 4180 has it: quoted when it holds a comma, a quote or a line break, its
// quotes doubled.
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string csvRow(const std::vector<std::string>& fields) {
    std::string out;
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "," + field.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out += ',';
        out += csvField(fields[i]);
    }
    out += '\n';
    return out;
}

std::string endpointText(Ipv4Endpoint endpoint) {
    return formatDottedQuad(endpoint.address) + ":" + std::to_string(endpoint.port);
}

std::vector<std::string> csvFields(const NetworkRecordBytes& bytes, const std::string& cards,
                                   Ipv4Endpoint source, const std::string& flags) {
    const NetworkRecord r = decodeNetworkRecord(bytes);
    return {macText(r.mac),
            formatDottedQuad(r.ip),
            std::to_string(r.port),
            formatDottedQuad(r.mask),
            formatDottedQuad(r.gateway),
            formatDottedQuad(r.serverIp),
            std::to_string(r.serverPort),
            std::to_string(r.subnet),
            cards,
            endpointText(source),
            flags};
}

}  // namespace

std::string macText(const MacAddress& mac) {
    std::string out;
    for (std::size_t i = 0; i < mac.size(); ++i) {
        if (i) out += ':';
        out += hexText(mac[i], 2);
    }
    return out;
}

std::vector<std::string> cardsOf(const DiscoveredDevice& device) {
    std::vector<std::string> names{device.interface.name};
    names.insert(names.end(), device.alsoAnsweredOn.begin(), device.alsoAnsweredOn.end());
    std::sort(names.begin(), names.end());
    return names;
}

std::string discoveryCsv(const DiscoveryResult& result) {
    std::string out = csvRow({"mac", "ip", "port", "mask", "gateway", "server_ip", "server_port", "subnet",
                              "interface", "source", "flags"});
    for (const DiscoveredDevice& d : result.devices) {
        out += csvRow(csvFields(d.record, join(cardsOf(d), ','), d.source, join(d.flags, ';')));
        for (const auto& other : d.conflicts)
            out += csvRow(csvFields(other.record, other.interfaceName, other.source, "mac-conflict"));
    }
    return out;
}

}  // namespace accesscfg
