#include "values.h"

#include <algorithm>
#include <vector>

#include "conversions.h"
#include "ipv4_address.h"

namespace accesscfg::commission {

namespace {

bool allOf(std::string_view text, bool (*predicate)(char)) {
    return !text.empty() && std::all_of(text.begin(), text.end(), predicate);
}
bool isDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHexDigit(char c) {
    return isDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Appended, not "'" + std::string(...): GCC 12 warns falsely (-Wrestrict) about that at -O3.
std::string quoted(std::string_view text) {
    std::string out = "'";
    out.append(text);
    out += '\'';
    return out;
}

// One number of a device address: 1 to maxDigits decimal digits.
std::string addressPart(std::string_view argument, std::string_view what, std::string_view text,
                        std::size_t maxDigits, std::string_view accepted) {
    if (!allOf(text, isDecimalDigit) || text.size() > maxDigits)
        refuse(argument,
               std::string(what) + " " + quoted(text) + " is not 1 to " + std::to_string(maxDigits) +
                   " decimal digits",
               accepted);
    return std::string(text);
}

constexpr std::string_view kAddressForms = "outdoor B-U-S, wall W or door T-B-U-L-R (decimal digits)";

}  // namespace

void refuse(std::string_view argument, std::string_view problem, std::string_view accepted) {
    std::string message = std::string(argument) + ": " + std::string(problem);
    if (!accepted.empty()) message += "; accepted: " + std::string(accepted);
    throw UsageError(message);
}

std::int64_t parseInteger(std::string_view argument, std::string_view text, std::int64_t minimum,
                          std::int64_t maximum) {
    const std::string range = std::to_string(minimum) + " to " + std::to_string(maximum);
    if (!allOf(text, isDecimalDigit)) refuse(argument, quoted(text) + " is not a whole number", range);
    // Ten digits at most keeps the value inside 64 bits; anything longer is out of range anyway.
    const std::string_view significant = text.substr(std::min(text.find_first_not_of('0'), text.size()));
    std::int64_t value = 0;
    if (significant.size() > 10)
        value = maximum + 1;
    else
        for (char c : significant) value = value * 10 + (c - '0');
    if (value < minimum || value > maximum) refuse(argument, std::string(text) + " is out of range", range);
    return value;
}

std::uint32_t parseIpv4(std::string_view argument, std::string_view text) {
    const auto address = parseDottedQuad(text);
    if (!address) refuse(argument, quoted(text) + " is not an IPv4 address", "a.b.c.d, each number 0 to 255");
    return *address;
}

std::uint32_t parseNetmask(std::string_view argument, std::string_view text) {
    const std::uint32_t mask = parseIpv4(argument, text);
    // Contiguous: the inverted mask plus one is a power of two (or zero for 255.255.255.255).
    const std::uint32_t hostBits = ~mask;
    if ((hostBits & (hostBits + 1)) != 0)
        refuse(argument, quoted(text) + " is not a netmask", "leading ones then zeros, e.g. 255.255.255.0");
    return mask;
}

MacAddress parseMac(std::string_view argument, std::string_view text) {
    if (const auto mac = accesscfg::parseMac(text)) return *mac;
    refuse(argument, quoted(text) + " is not a MAC address",
           "six hexadecimal bytes, e.g. 00:11:22:33:44:55 or 00-11-22-33-44-55");
}

std::string parseModuleAddressText(std::string_view argument, std::string_view text) {
    constexpr std::string_view kAccepted = "1 to 4 hexadecimal digits, F only as the last";
    if (!allOf(text, isHexDigit) || text.size() > 4)
        refuse(argument, quoted(text) + " is not a module address", kAccepted);
    // F is the fill nibble: the device reads an F in front of the last digit as the address's start.
    const auto fill = text.substr(0, text.size() - 1).find_first_of("Ff");
    if (fill != std::string_view::npos)
        refuse(argument, quoted(text) + " would be read back as " + quoted(text.substr(fill + 1)), kAccepted);
    return std::string(text);
}

DeviceAddressTexts parseDeviceAddress(std::string_view argument, std::string_view text) {
    const auto blank = text.find_first_of(" \t");
    const std::string_view kind = text.substr(0, blank);
    std::string_view number = blank == std::string_view::npos ? std::string_view{} : text.substr(blank);
    number.remove_prefix(std::min(number.find_first_not_of(" \t"), number.size()));
    if (number.empty()) refuse(argument, quoted(text) + " has no kind and number", kAddressForms);
    const auto parts = splitList(number, '-');
    const auto serial = [&](std::string_view part, std::string_view accepted) {
        const std::string digits = addressPart(argument, "serial", part, 2, accepted);
        // The serial travels as packed digits: "10" would be the nibbles 1 and 0, not ten.
        const std::uint32_t value = hexToInt(digits);
        if (value < 1 || value > 9) refuse(argument, "serial " + quoted(part) + " is out of range", accepted);
        return digits;
    };
    if (kind == "outdoor") {
        constexpr std::string_view kOutdoor = "outdoor B-U-S: building 1-3 digits, unit 1-2, serial 1 to 9";
        if (parts.size() != 3) refuse(argument, quoted(text) + " is not building-unit-serial", kOutdoor);
        return {DeviceKind::OutdoorPanel,
                {addressPart(argument, "building", parts[0], 3, kOutdoor),
                 addressPart(argument, "unit", parts[1], 2, kOutdoor), serial(parts[2], kOutdoor)}};
    }
    if (kind == "wall") {
        constexpr std::string_view kWall = "wall W: station number of 1-4 digits";
        if (parts.size() != 1) refuse(argument, quoted(text) + " is not one station number", kWall);
        return {DeviceKind::WallStation, {addressPart(argument, "station", parts[0], 4, kWall)}};
    }
    if (kind == "door") {
        constexpr std::string_view kDoor =
            "door T-B-U-L-R: serial 1 to 9, building 1-3 digits, unit, floor and room 1-2 digits each";
        if (parts.size() != 5)
            refuse(argument, quoted(text) + " is not serial-building-unit-floor-room", kDoor);
        const std::string serialText = serial(parts[0], kDoor);
        return {DeviceKind::SmallDoor,
                {addressPart(argument, "building", parts[1], 3, kDoor),
                 addressPart(argument, "unit", parts[2], 2, kDoor),
                 addressPart(argument, "floor", parts[3], 2, kDoor),
                 addressPart(argument, "room", parts[4], 2, kDoor), serialText}};
    }
    refuse(argument, "unknown kind " + quoted(kind), kAddressForms);
}

std::string formatDeviceAddress(const DeviceAddressTexts& address) {
    const auto& t = address.texts;
    const auto at = [&](std::size_t i) { return i < t.size() ? t[i] : std::string(); };
    switch (address.kind) {
        case DeviceKind::OutdoorPanel:
            return "outdoor " + at(0) + "-" + at(1) + "-" + at(2);
        case DeviceKind::WallStation:
            return "wall " + at(0);
        case DeviceKind::SmallDoor:
            return "door " + at(4) + "-" + at(0) + "-" + at(1) + "-" + at(2) + "-" + at(3);
    }
    return {};
}

std::string macList(const std::vector<MacAddress>& macs) {
    constexpr std::size_t kNamed = 4;
    std::vector<std::string> named;
    for (std::size_t i = 0; i < macs.size() && i < kNamed; ++i) named.push_back(formatMac(macs[i]));
    std::string out = joinList(named, ", ");
    if (macs.size() > kNamed) out += " and " + std::to_string(macs.size() - kNamed) + " more";
    return out;
}

int prefixLength(std::uint32_t netmask) {
    int bits = 0;
    while (bits < 32 && (netmask & (0x80000000u >> bits))) ++bits;
    return bits;
}

}  // namespace accesscfg::commission
