#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace accesscfg {

// DeviceAddress: 6 bytes of packed digits, 12 nibbles N0..N11, unused nibbles 0xF.
//   outdoor panel: building (as typed, 1-3 digits) unit(2) 9 9 serial(2)
//   wall station:  2 station(4)
//   small door:    serial(1) building(3) unit(2) floor(2) room(2)
enum class DeviceKind { OutdoorPanel, WallStation, SmallDoor };

inline constexpr std::size_t kDeviceAddressSize = 6;
using DeviceAddress = std::array<std::uint8_t, kDeviceAddressSize>;

struct DeviceAddressTexts {
    DeviceKind kind = DeviceKind::OutdoorPanel;
    // outdoor panel: building, unit, serial; wall station: station;
    // small door: building, unit, floor, room, serial
    std::vector<std::string> texts;
    bool operator==(const DeviceAddressTexts&) const = default;
};

// Texts are read as hexadecimal ("$" + text); a text that is no hex number throws
// ConversionError. Texts are converted in the kind's order: outdoor building, unit, serial;
// small door serial, building, unit, floor, room. The outdoor layout follows the building text's
// length (1, 2 or 3 characters).
DeviceAddress EncodeDeviceAddress(const DeviceAddressTexts& address);

// The kind and its texts in the read-back digit counts, or nothing when no layout fits. Missing
// bytes read as 0.
std::optional<DeviceAddressTexts> DecodeDeviceAddress(std::span<const std::uint8_t> bytes);

}  // namespace accesscfg
