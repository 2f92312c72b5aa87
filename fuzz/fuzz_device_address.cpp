// DeviceAddress both ways. Input: 6 bytes to decode, a kind selector, then the kind's texts, one a
// line.
//  - Any 6 bytes decode as the nibble tests say, or into nothing.
//  - Any texts encode, or fail with the conversion message of the first text (in conversion order)
//    that is no hexadecimal number; texts within their fields' lengths give the layout's nibbles.
//  - Digit texts that "Set Address" accepts read back as the same kind and numbers, in the
//    read-back digit counts.
#include <cstdint>
#include <span>
#include <string>

#include "conversions.h"
#include "conversions_reference.h"
#include "device_address.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "reference.h"

using namespace accesscfg;

namespace {

void checkDecode(const DeviceAddress& bytes) {
    FUZZ_CHECK(DecodeDeviceAddress(bytes) == fuzz::referenceDecodeDeviceAddress(bytes));
}

// The order in which "Set Address" converts a kind's texts (indices into DeviceAddressTexts::texts).
std::vector<std::size_t> conversionOrder(DeviceKind kind) {
    switch (kind) {
        case DeviceKind::OutdoorPanel:
            return {0, 1, 2};
        case DeviceKind::WallStation:
            return {0};
        case DeviceKind::SmallDoor:
            return {4, 0, 1, 2, 3};
    }
    return {};
}

void checkEncode(const DeviceAddressTexts& address) {
    std::optional<std::string> firstBad;
    for (std::size_t i : conversionOrder(address.kind))
        if (!fuzz::referenceHex(address.texts[i])) {
            firstBad = address.texts[i];
            break;
        }
    try {
        const DeviceAddress bytes = EncodeDeviceAddress(address);
        FUZZ_CHECK(!firstBad);
        const auto maxLengths = fuzz::deviceAddressMaxLengths(address.kind);
        bool fits = true;
        for (std::size_t i = 0; i < address.texts.size(); ++i)
            fits = fits && address.texts[i].size() <= maxLengths[i];
        if (fits) FUZZ_CHECK(bytes == fuzz::referenceEncodeDeviceAddress(address));
    } catch (const ConversionError& e) {
        FUZZ_CHECK(firstBad && e.what() == fuzz::conversionMessage("$" + *firstBad));
    }
}

// Texts of digits 0-9 that "Set Address" sends: non-empty, no longer than their fields, serial
// numbers 1 to 9 (the outdoor one also as 01 to 09).
DeviceAddressTexts digitTexts(DeviceKind kind, const std::vector<std::string>& raw) {
    DeviceAddressTexts address{kind, {}};
    const auto maxLengths = fuzz::deviceAddressMaxLengths(kind);
    for (std::size_t i = 0; i < maxLengths.size(); ++i) {
        std::string text;
        for (char c : raw[i]) {
            if (text.size() == maxLengths[i]) break;
            text += static_cast<char>('0' + static_cast<unsigned char>(c) % 10);
        }
        if (text.empty()) text = "0";
        address.texts.push_back(text);
    }
    const auto serialDigit = [](const std::string& text) {
        return static_cast<char>('1' + (text.back() - '0') % 9);
    };
    if (kind == DeviceKind::OutdoorPanel) {
        std::string& serial = address.texts[2];
        serial =
            serial.size() == 2 ? std::string{'0', serialDigit(serial)} : std::string{serialDigit(serial)};
    }
    if (kind == DeviceKind::SmallDoor) address.texts[4] = std::string{serialDigit(address.texts[4])};
    return address;
}

std::string padded(const std::string& text, std::size_t digits) {
    return text.size() >= digits ? text : std::string(digits - text.size(), '0') + text;
}

// The texts as "Read Address" shows them after the device stored the address.
DeviceAddressTexts readBack(const DeviceAddressTexts& sent) {
    DeviceAddressTexts back = sent;
    auto& t = back.texts;
    switch (sent.kind) {
        case DeviceKind::OutdoorPanel:  // building as typed
            t[1] = padded(t[1], 2);
            t[2] = padded(t[2], 2);
            break;
        case DeviceKind::WallStation:
            t[0] = padded(t[0], 4);
            break;
        case DeviceKind::SmallDoor: {
            const std::string building = padded(t[0], 3);
            t[0] = building[0] == '0' ? building.substr(1) : building;
            for (std::size_t i = 1; i <= 3; ++i) t[i] = padded(t[i], 2);
            break;
        }
    }
    return back;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> input(data, size);
    checkDecode(fuzz::takeBytes<6>(input));

    const auto selector = fuzz::takeBytes<1>(input)[0];
    const auto kind = static_cast<DeviceKind>(selector % 3);
    const std::size_t count = fuzz::deviceAddressMaxLengths(kind).size();
    const std::vector<std::string> raw = fuzz::takeTexts(input, count);
    checkEncode({kind, raw});

    const DeviceAddressTexts sent = digitTexts(kind, raw);
    const auto decoded = DecodeDeviceAddress(EncodeDeviceAddress(sent));
    FUZZ_CHECK(decoded == readBack(sent));
    return 0;
}
