#include "settings.h"

#include <algorithm>

#include "card_totals.h"
#include "conversions.h"
#include "device_address.h"
#include "door_time.h"
#include "ipv4_address.h"
#include "module_address.h"
#include "payload.h"
#include "software_version.h"
#include "system_type.h"
#include "values.h"

namespace accesscfg::commission {

using enum SettingId;

// clang-format off
const std::array<SettingInfo, 8> kSettings{{
    // id            name              plan column       read                             write
    {Network,       "network",        "",               Command::ReadNetworkSetting,     Command::SetNetworkSetting,
     "key=value pairs of ip, mask, gateway, port, server_ip, server_port, mac, subnet"},
    {Address,       "address",        "address",        Command::ReadDeviceAddress,      Command::SetDeviceAddress,
     "outdoor B-U-S, wall W or door T-B-U-L-R"},
    {SystemType,    "system-type",    "system_type",    Command::ReadSystemType,         Command::SetSystemType,
     "6 or 8"},
    {ModuleAddress, "module-address", "module_address", Command::ReadModuleAddress,      Command::SetModuleAddress,
     "1 to 4 hexadecimal digits"},
    {UnlockTime,    "unlock-time",    "unlock_time",    Command::ReadUnlockingTime,      Command::SetUnlockingTime,
     "0 to 9 (seconds)"},
    {DelayTime,     "delay-time",     "delay_time",     Command::ReadDelayUnlockingTime, Command::SetDelayUnlockingTime,
     "0 to 200 (seconds)"},
    {Version,       "version",        "",               Command::ReadSoftwareVersion,    std::nullopt,                   ""},
    {Cards,         "cards",          "",               Command::ReadCardTotals,         std::nullopt,                   ""},
}};

const std::array<NetworkKey, 8> kNetworkKeys{{
    // in record order
    {"subnet",      NetworkValueKind::Word,    nullptr,                  &NetworkRecord::subnet},
    {"ip",          NetworkValueKind::Address, &NetworkRecord::ip,       nullptr},
    {"port",        NetworkValueKind::Port,    nullptr,                  &NetworkRecord::port},
    {"mask",        NetworkValueKind::Netmask, &NetworkRecord::mask,     nullptr},
    {"gateway",     NetworkValueKind::Address, &NetworkRecord::gateway,  nullptr},
    {"server_ip",   NetworkValueKind::Address, &NetworkRecord::serverIp, nullptr},
    {"server_port", NetworkValueKind::Word,    nullptr,                  &NetworkRecord::serverPort},
    {"mac",         NetworkValueKind::Mac,     nullptr,                  nullptr},
}};
// clang-format on

namespace {

constexpr std::string_view kNetworkKeyList = "ip, mask, gateway, port, server_ip, server_port, mac, subnet";

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    for (;;) {
        const auto start = text.find_first_not_of(" \t");
        if (start == std::string_view::npos) return out;
        text.remove_prefix(start);
        const auto end = text.find_first_of(" \t");
        out.push_back(text.substr(0, end));
        if (end == std::string_view::npos) return out;
        text.remove_prefix(end);
    }
}

bool sameKeyValue(const NetworkKey& key, const NetworkRecord& a, const NetworkRecord& b) {
    if (key.address) return a.*key.address == b.*key.address;
    if (key.word) return a.*key.word == b.*key.word;
    return a.mac == b.mac;
}

}  // namespace

std::string networkKeyText(const NetworkKey& key, const NetworkRecord& record) {
    if (key.address) return formatDottedQuad(record.*key.address);
    if (key.word) return std::to_string(record.*key.word);
    return formatMac(record.mac);
}

const SettingInfo* findSetting(std::string_view name) {
    const auto it =
        std::find_if(kSettings.begin(), kSettings.end(), [&](const auto& s) { return s.name == name; });
    return it == kSettings.end() ? nullptr : &*it;
}

const SettingInfo& settingInfo(SettingId id) {
    return kSettings[static_cast<std::size_t>(id)];
}

const NetworkKey* findNetworkKey(std::string_view name) {
    const auto it =
        std::find_if(kNetworkKeys.begin(), kNetworkKeys.end(), [&](const auto& k) { return k.name == name; });
    return it == kNetworkKeys.end() ? nullptr : &*it;
}

NetworkChange parseNetworkChange(std::string_view argument, const NetworkKey& key, std::string_view value) {
    switch (key.kind) {
        case NetworkValueKind::Address:
            return {&key, parseIpv4(argument, value)};
        case NetworkValueKind::Netmask:
            return {&key, parseNetmask(argument, value)};
        case NetworkValueKind::Port:
            return {&key, static_cast<std::uint32_t>(parseInteger(argument, value, 1, 65535))};
        case NetworkValueKind::Word:
            return {&key, static_cast<std::uint32_t>(parseInteger(argument, value, 0, 65535))};
        case NetworkValueKind::Mac:
            return {&key, 0, parseMac(argument, value)};
    }
    return {&key};
}

MacAddress recordMac(std::span<const std::uint8_t, kNetworkRecordSize> record) {
    return decodeNetworkRecord(record).mac;
}

std::uint32_t recordIp(std::span<const std::uint8_t, kNetworkRecordSize> record) {
    return decodeNetworkRecord(record).ip;
}

NetworkRecordBytes applyNetworkChanges(const NetworkRecordBytes& current, const NetworkChanges& changes) {
    NetworkRecord record = decodeNetworkRecord(current);
    for (const NetworkChange& change : changes) {
        const NetworkKey& key = *change.key;
        if (key.address)
            record.*key.address = change.number;
        else if (key.word)
            record.*key.word = static_cast<std::uint16_t>(change.number);
        else
            record.mac = change.mac;
    }
    return encodeNetworkRecord(record);
}

SettingWrite parseSettingWrite(const SettingInfo& setting, std::string_view argument,
                               std::string_view value) {
    SettingWrite write{setting.id, {}, {}};
    switch (setting.id) {
        case Network: {
            const auto assignments = words(value);
            if (assignments.empty()) refuse(argument, "no key=value given", setting.accepted);
            for (std::string_view assignment : assignments) {
                const auto equals = assignment.find('=');
                const std::string_view name = assignment.substr(0, equals);
                const NetworkKey* key = findNetworkKey(name);
                if (equals == std::string_view::npos || !key)
                    refuse(argument,
                           std::string("'").append(assignment) + "' is not key=value with a known key",
                           kNetworkKeyList);
                const std::string label = std::string(argument) + " " + std::string(name);
                if (std::any_of(write.changes.begin(), write.changes.end(),
                                [&](const NetworkChange& c) { return c.key == key; }))
                    refuse(label, "given twice", "each key once");
                write.changes.push_back(parseNetworkChange(label, *key, assignment.substr(equals + 1)));
            }
            break;
        }
        case Address: {
            const DeviceAddress bytes = EncodeDeviceAddress(parseDeviceAddress(argument, value));
            write.payload.assign(bytes.begin(), bytes.end());
            break;
        }
        case SystemType: {
            const auto type = parseSystemType(value);
            if (!type) refuse(argument, std::string("'").append(value) + "' is no system type", "6 or 8");
            const SystemTypeBytes bytes = encodeSystemType(*type);
            write.payload.assign(bytes.begin(), bytes.end());
            break;
        }
        case ModuleAddress: {
            const auto bytes = EncodeModuleAddress(parseModuleAddressText(argument, value));
            write.payload.assign(bytes.begin(), bytes.end());
            break;
        }
        case UnlockTime:
        case DelayTime: {
            const auto maximum = setting.id == UnlockTime ? kMaxUnlockingTime : kMaxDelayUnlockingTime;
            const DoorTimeBytes bytes =
                encodeDoorTime(std::chrono::seconds(parseInteger(argument, value, 0, maximum.count())));
            write.payload.assign(bytes.begin(), bytes.end());
            break;
        }
        case Version:
        case Cards:
            refuse(argument, "is read-only", "get " + std::string(setting.name));
    }
    return write;
}

std::vector<std::pair<std::string, std::string>> networkValues(std::span<const std::uint8_t> record) {
    const NetworkRecord decoded = decodeNetworkRecord(record);
    std::vector<std::pair<std::string, std::string>> out;
    for (const NetworkKey& key : kNetworkKeys) out.emplace_back(key.name, networkKeyText(key, decoded));
    return out;
}

std::string describe(SettingId id, std::span<const std::uint8_t> payload) {
    switch (id) {
        case Network: {
            std::vector<std::string> pairs;
            for (const auto& [key, value] : networkValues(payload)) pairs.push_back(key + "=" + value);
            return joinList(pairs, " ");
        }
        case Address: {
            const auto address = DecodeDeviceAddress(payload);
            if (address) return formatDeviceAddress(*address);
            std::string hex;
            for (std::uint8_t b : payloadPrefix<kDeviceAddressSize>(payload)) hex += hexText(b, 2);
            return "unknown (" + hex + ")";
        }
        case SystemType:
            if (const auto type = decodeSystemType(payload)) return systemTypeText(*type);
            return "unknown (" + std::to_string(payloadPrefix<kSystemTypeSize>(payload)[0]) + ")";
        case ModuleAddress:
            return DecodeModuleAddress(payload);
        case UnlockTime:
        case DelayTime:
            return std::to_string(decodeDoorTime(payload).count());
        case Version:
            return decodeSoftwareVersion(payload);
        case Cards: {
            const CardTotals totals = decodeCardTotals(payload);
            return "registered=" + std::to_string(totals.registered) +
                   " total=" + std::to_string(totals.total);
        }
    }
    return {};
}

Json describeJson(SettingId id, std::span<const std::uint8_t> payload) {
    switch (id) {
        case Network: {
            // Ports and the subnet as numbers, addresses and the MAC as their texts.
            const NetworkRecord record = decodeNetworkRecord(payload);
            Json out = Json::object();
            for (const NetworkKey& key : kNetworkKeys)
                out[std::string(key.name)] =
                    key.word ? Json(record.*key.word) : Json(networkKeyText(key, record));
            return out;
        }
        case SystemType: {
            const auto type = decodeSystemType(payload);
            return type ? Json(systemTypeDigits(*type)) : Json(nullptr);
        }
        case UnlockTime:
        case DelayTime:
            return Json(decodeDoorTime(payload).count());
        case Cards: {
            const CardTotals totals = decodeCardTotals(payload);
            return Json{{"registered", totals.registered}, {"total", totals.total}};
        }
        case Address:
        case ModuleAddress:
        case Version:
            return Json(describe(id, payload));
    }
    return nullptr;
}

std::string differences(SettingId id, std::span<const std::uint8_t> expected,
                        std::span<const std::uint8_t> actual) {
    if (id != Network)
        return "the device holds " + describe(id, actual) + ", expected " + describe(id, expected);
    const NetworkRecord want = decodeNetworkRecord(expected);
    const NetworkRecord have = decodeNetworkRecord(actual);
    std::vector<std::string> differing;
    for (const NetworkKey& key : kNetworkKeys)
        if (!sameKeyValue(key, want, have))
            differing.push_back(std::string(key.name) + " is " + networkKeyText(key, have) + ", expected " +
                                networkKeyText(key, want));
    return joinList(differing, "; ");
}

}  // namespace accesscfg::commission
