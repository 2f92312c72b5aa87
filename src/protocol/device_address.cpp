#include "device_address.h"

#include "conversions.h"
#include "payload.h"

namespace accesscfg {

namespace {

std::uint8_t byte(std::uint32_t value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

// Unit and serial must have at most two digits: the values are not masked, so a wider one would
// run into its neighbours' nibbles. Building "1", unit "02", serial "03" gives 10 29 90 3F FF FF.
DeviceAddress encodeOutdoor(const std::vector<std::string>& texts) {
    const std::size_t buildingDigits = texts.at(0).size();
    const std::uint32_t b = hexToInt(texts.at(0));
    const std::uint32_t u = hexToInt(texts.at(1));
    const std::uint32_t s = hexToInt(texts.at(2));
    // building unit 9 9 serial, the building as long as its text
    switch (buildingDigits) {
        case 1:
            return {byte((b << 4) | (u >> 4)),
                    byte((u << 4) | 0x09),
                    byte((s >> 4) | 0x90),
                    byte((s << 4) | 0x0F),
                    0xFF,
                    0xFF};
        case 2:
            return {byte(b), byte(u), 0x99, byte(s), 0xFF, 0xFF};
        // Building "123", unit "45", serial "67" gives 12 34 59 96 7F FF.
        default:
            return {byte(b >> 4),          byte((b << 4) | (u >> 4)), byte((u << 4) | 0x09),
                    byte((s >> 4) | 0x90), byte((s << 4) | 0x0F),     0xFF};
    }
}

DeviceAddress encodeWallStation(const std::vector<std::string>& texts) {
    const std::uint32_t w = hexToInt(texts.at(0));
    // Station "1234" gives 21 23 4F FF FF FF; the F in nibble 5 is what the decoder knows this
    // kind by.
    return {byte((w >> 12) | 0x20), byte(w >> 4), byte((w << 4) | 0x0F), 0xFF, 0xFF, 0xFF};
}

DeviceAddress encodeSmallDoor(const std::vector<std::string>& texts) {
    // The serial is converted first although it is the last text, so it is the one reported when
    // several are bad.
    const std::uint32_t t = hexToInt(texts.at(4));
    const std::uint32_t b = hexToInt(texts.at(0));
    const std::uint32_t u = hexToInt(texts.at(1));
    const std::uint32_t l = hexToInt(texts.at(2));
    const std::uint32_t r = hexToInt(texts.at(3));
    return {byte((t << 4) | (b >> 8)), byte(b), byte(u), byte(l), byte(r), 0xFF};
}

}  // namespace

DeviceAddress EncodeDeviceAddress(const DeviceAddressTexts& address) {
    switch (address.kind) {
        case DeviceKind::OutdoorPanel:
            return encodeOutdoor(address.texts);
        case DeviceKind::WallStation:
            return encodeWallStation(address.texts);
        case DeviceKind::SmallDoor:
            return encodeSmallDoor(address.texts);
    }
    return {};
}

std::optional<DeviceAddressTexts> DecodeDeviceAddress(std::span<const std::uint8_t> payload) {
    const DeviceAddress bytes = payloadPrefix<kDeviceAddressSize>(payload);
    const auto n = [&](int i) -> std::uint32_t { return (bytes[i / 2] >> (i % 2 == 0 ? 4 : 0)) & 0xF; };
    // The digits N[first..first+count) as one number, written with `digits` digits at least.
    const auto digitsText = [&](int first, int count, int digits) {
        std::uint32_t value = 0;
        for (int i = first; i < first + count; ++i) value = (value << 4) | n(i);
        return hexText(value, digits);
    };
    constexpr std::uint32_t kFill = 0xF;
    if (n(5) == kFill) return DeviceAddressTexts{DeviceKind::WallStation, {digitsText(1, 4, 4)}};
    if (n(9) == kFill) {
        int buildingDigits = 3;
        if (n(7) == kFill)
            buildingDigits = 1;
        else if (n(8) == kFill)
            buildingDigits = 2;
        const int unit = buildingDigits;
        const int serial = buildingDigits + 4;  // behind the unit and the pair 9 9
        return DeviceAddressTexts{DeviceKind::OutdoorPanel,
                                  {digitsText(0, buildingDigits, buildingDigits), digitsText(unit, 2, 2),
                                   digitsText(serial, 2, 2)}};
    }
    if (bytes[5] == 0xFF)
        return DeviceAddressTexts{DeviceKind::SmallDoor,
                                  {digitsText(1, 3, 2), digitsText(4, 2, 2), digitsText(6, 2, 2),
                                   digitsText(8, 2, 2), digitsText(0, 1, 1)}};
    return std::nullopt;
}

}  // namespace accesscfg
