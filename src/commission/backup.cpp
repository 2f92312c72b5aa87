#include "backup.h"

#include "exchange.h"
#include "lanes.h"
#include "row_writes.h"
#include "undo_file.h"
#include "values.h"

namespace accesscfg::commission {

namespace {

HeldValues readDevice(const DiscoveredDevice& device, const Reach& reach, const RunSettings& settings,
                      const RunEnvironment& environment, Tracer& tracer) {
    HeldValues held{device.mac, columnValues(SettingId::Network, device.record), {}};
    const auto unreadAll = [&](const std::string& why) {
        for (const SettingInfo& setting : kSettings)
            if (!setting.planColumn.empty())
                held.unread.push_back(std::string(setting.planColumn) + ": " + why);
    };
    if (reach.kind == Reach::Kind::Refused) {
        unreadAll(reach.reason);
        return held;
    }
    UdpSocket socket;
    try {
        socket = rowSocket(device, settings);
    } catch (const SocketError& e) {
        unreadAll(std::string("socket error: ") + e.what());
        return held;
    }
    Channel channel(socket, device.interface.name, settings.wait, settings.retries, tracer);
    channel.setStop(environment.stop);
    channel.setAbandon(environment.abandon);
    sendAsReached(channel, reach, socket);
    const Identity identity =
        checkIdentity(channel, device.source, device.mac, reach.kind == Reach::Kind::ByIp);
    if (!identity.record) {
        unreadAll(identity.refusal.reason);
        return held;
    }
    held.cells = columnValues(SettingId::Network, *identity.record);
    for (const SettingInfo& setting : kSettings) {
        if (setting.planColumn.empty()) continue;
        if (environment.stop()) {
            held.unread.push_back(std::string(setting.planColumn) + ": interrupted");
            continue;
        }
        const SettingRead read = readSetting(channel, setting.id, device.source);
        if (!read.payload) {
            held.unread.push_back(std::string(setting.planColumn) + ": " + read.problem);
            continue;
        }
        for (auto& cell : columnValues(setting.id, *read.payload)) held.cells.push_back(std::move(cell));
    }
    return held;
}

}  // namespace

Backup readBackup(const RunSettings& settings, const RunEnvironment& environment,
                  const std::vector<NetInterface>& cards, Tracer& tracer) {
    Backup backup;
    DiscoveryOptions options = settings.discovery;
    options.watchWire = true;
    options.stop = environment.stop;
    backup.found = discover(cards, options, tracer);
    if (!cards.empty() && !backup.found.anySocket)
        throw SocketError(EADDRNOTAVAIL, "no interface could open its socket");
    const CardSenders senders = openSenders(backup.found, environment.rawSender);
    const std::vector<DiscoveredDevice>& devices = backup.found.devices;
    backup.devices.resize(devices.size());
    // One lane per device: a MAC is listed once, and devices reached by IP are alone on theirs.
    std::vector<std::vector<std::size_t>> lanes(devices.size());
    for (std::size_t i = 0; i < lanes.size(); ++i) lanes[i] = {i};
    runLanes(
        lanes, settings.jobs,
        [&](std::size_t i) {
            // Pinning serialises the devices of one IP; a backup reads by MAC or by IP alone.
            const Reach reach =
                reachFor(devices[i], backup.found, senders, neighbours::Permission::Unsupported);
            backup.devices[i] = readDevice(devices[i], reach, settings, environment, tracer);
        },
        [] {}, std::chrono::milliseconds(250));
    return backup;
}

std::string backupCsv(const Backup& backup) {
    std::string out = "# backup of " + std::to_string(backup.devices.size()) +
                      " devices: apply this plan to restore them\n" + planCsvHeader();
    for (const HeldValues& held : backup.devices) out += planCsvRow(held);
    return out;
}

}  // namespace accesscfg::commission
