/*
 * Renders a discovery result as CSV text, passing devices and their conflicting sightings through
 * one record decoder so that both kinds of row have the same twelve columns.
 */
#include "discovery_csv.h"

#include <algorithm>

#include "conversions.h"
#include "text.h"

namespace accesscfg {

namespace {

// The order here must match the header row in discoveryCsv, since values are paired with column
// names by position alone.
std::vector<std::string> csvFields(const NetworkRecordBytes& bytes, const std::string& cards,
                                   Ipv4Endpoint source, const std::string& flags, std::size_t sharedIp) {
    const NetworkRecord r = decodeNetworkRecord(bytes);
    return {formatMac(r.mac),
            formatDottedQuad(r.ip),
            std::to_string(r.port),
            formatDottedQuad(r.mask),
            formatDottedQuad(r.gateway),
            formatDottedQuad(r.serverIp),
            std::to_string(r.serverPort),
            std::to_string(r.subnet),
            cards,
            formatEndpoint(source),
            flags,
            std::to_string(sharedIp)};
}

}  // namespace

// Does not remove duplicates: it relies on alsoAnsweredOn holding neither the device's own card
// nor a repeated name, as the collector ensures.
std::vector<std::string> cardsOf(const DiscoveredDevice& device) {
    std::vector<std::string> names{device.interface.name};
    names.insert(names.end(), device.alsoAnsweredOn.begin(), device.alsoAnsweredOn.end());
    std::sort(names.begin(), names.end());
    return names;
}

// Rows keep the order of result.devices; with no devices the header row alone is returned.
std::string discoveryCsv(const DiscoveryResult& result) {
    std::string out =
        csvRow(std::vector<std::string>{"mac", "ip", "port", "mask", "gateway", "server_ip", "server_port",
                                        "subnet", "interface", "source", "flags", "shared_ip"});
    for (const DiscoveredDevice& d : result.devices) {
        out += csvRow(
            csvFields(d.record, joinList(cardsOf(d), ","), d.source, joinList(d.flags, ";"), d.sharedIp));
        // The flag is fixed, so the device's other flags, such as duplicate-ip, stay on its own
        // row.
        for (const auto& other : d.conflicts)
            out += csvRow(
                csvFields(other.record, other.interfaceName, other.source, "mac-conflict", d.sharedIp));
    }
    return out;
}

}  // namespace accesscfg
