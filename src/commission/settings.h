#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands.h"
#include "json.h"
#include "network_record.h"
#include "values.h"

namespace accesscfg::commission {

// What `get` reads and `set` writes. A writable setting's request payload has the same layout
// as its read reply's payload, so a write is verified by comparing those bytes.
enum class SettingId { Network, Address, SystemType, ModuleAddress, UnlockTime, DelayTime, Version, Cards };

struct SettingInfo {
    SettingId id;
    std::string_view name;        // after get/set: "unlock-time"
    std::string_view planColumn;  // its column in a plan; empty when a plan cannot set it
    Command read;
    std::optional<Command> write;  // nothing for the read-only ones
    std::string_view accepted;     // what `set` takes, for help and messages

    // Bytes of the read reply's payload (from offset 9), as the command table has them.
    std::size_t payloadSize() const { return commandInfo(read).replyPayload; }
};

extern const std::array<SettingInfo, 8> kSettings;
const SettingInfo* findSetting(std::string_view name);
const SettingInfo& settingInfo(SettingId id);

using Payload = std::vector<std::uint8_t>;

// One key of the network record as `set network` and a plan name it, and the number it sets.
enum class NetworkValueKind { Address, Netmask, Port, Word, Mac };
struct NetworkKey {
    std::string_view name;
    NetworkValueKind kind;
    std::uint32_t NetworkRecord::*address = nullptr;  // Address, Netmask
    std::uint16_t NetworkRecord::*word = nullptr;     // Port, Word
};
extern const std::array<NetworkKey, 8> kNetworkKeys;
const NetworkKey* findNetworkKey(std::string_view name);

struct NetworkChange {
    const NetworkKey* key;
    std::uint32_t number = 0;  // the new address or word
    MacAddress mac{};          // the new MAC
};
using NetworkChanges = std::vector<NetworkChange>;

// "ip", "10.0.0.5" -> the new address. `argument` names the value in an error.
NetworkChange parseNetworkChange(std::string_view argument, const NetworkKey& key, std::string_view value);
// A key's value in a record as `get network` prints it: an address dotted, a word in decimal, the
// MAC with colons.
std::string networkKeyText(const NetworkKey& key, const NetworkRecord& record);
// The MAC and the IP that a record carries.
MacAddress recordMac(std::span<const std::uint8_t, kNetworkRecordSize> record);
std::uint32_t recordIp(std::span<const std::uint8_t, kNetworkRecordSize> record);

// The record with the changed keys' bytes replaced; every other byte stays.
NetworkRecordBytes applyNetworkChanges(const NetworkRecordBytes& current, const NetworkChanges& changes);

struct SettingWrite {
    SettingId id;
    Payload payload;         // the write's payload; for the network, filled from the current record
    NetworkChanges changes;  // network only
};

// The value text of `set <setting> ...` (words joined by blanks) or of a plan cell.
// network: "key=value ..."; address: "outdoor 12-03-05"; the others: one word.
SettingWrite parseSettingWrite(const SettingInfo& setting, std::string_view argument, std::string_view value);

// A payload in the form `get` prints and `set` takes ("5", "outdoor 12-03-05"); the network
// record as its keys and values.
std::string describe(SettingId id, std::span<const std::uint8_t> payload);
std::vector<std::pair<std::string, std::string>> networkValues(std::span<const std::uint8_t> record);
Json describeJson(SettingId id, std::span<const std::uint8_t> payload);
// Where an expected payload and the one read back differ, for a verification message.
std::string differences(SettingId id, std::span<const std::uint8_t> expected,
                        std::span<const std::uint8_t> actual);

}  // namespace accesscfg::commission
