#include "options.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <map>

#include "ipv4_address.h"

namespace accesscfg::sim {

const std::string_view kUsage =
    R"(Usage: accesscfg-sim [OPTION]...
Plays an access-control device over UDP: answers the 22 commands of the configuration tool.

  --bind ADDR              listen on this IPv4 address (default 0.0.0.0, every address)
  --port N                 UDP port (default 8602; 0 lets the system choose)
  --devices N              N devices on consecutive addresses from --bind (default 1)
  --second-device          a second device that also answers the network read (code 1)
  --version-text TEXT      software version the device reports (at most 23 bytes)
  --cards REGISTERED,TOTAL card totals the device reports (default 0,1000)
  --verbose                one line per exchange: peer, request and reply in hex

Faults:
  --delay-ms N             answer N milliseconds late
  --drop N                 leave every Nth request unanswered
  --corrupt N              send every Nth reply with a wrong checksum
  --status N               answer every request with status byte N
  --duplicate              send every reply twice

  --version                print the version and exit
  --help                   print this help and exit

At start it prints "listening on ADDR:PORT" for each device. SIGINT or SIGTERM ends it.
Exit status: 0 on a clean end, 1 when the socket cannot be set up, 2 for bad options.
)";

std::optional<Ipv4> parseIpv4(std::string_view text) {
    const auto number = parseDottedQuad(text);
    if (!number) return std::nullopt;
    return Ipv4{static_cast<std::uint8_t>(*number >> 24), static_cast<std::uint8_t>(*number >> 16),
                static_cast<std::uint8_t>(*number >> 8), static_cast<std::uint8_t>(*number)};
}

namespace {

std::uint32_t toNumber(const Ipv4& a) {
    return std::uint32_t{a[0]} << 24 | std::uint32_t{a[1]} << 16 | std::uint32_t{a[2]} << 8 | a[3];
}

// A decimal number in [low, high], digits only.
std::optional<unsigned long> parseNumber(std::string_view text, unsigned long low, unsigned long high) {
    unsigned long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

}  // namespace

ParsedOptions parseOptions(std::span<const std::string_view> args) {
    SimOptions o;
    std::string error;
    const auto fail = [&](std::string message) {
        if (error.empty()) error = std::move(message);
        return false;
    };
    const auto number = [&](std::string_view option, std::string_view text, unsigned long low,
                            unsigned long high) -> std::optional<unsigned long> {
        auto value = parseNumber(text, low, high);
        if (!value)
            fail(std::string(option) + ": '" + std::string(text) + "' is not a number from " +
                 std::to_string(low) + " to " + std::to_string(high));
        return value;
    };

    using Setter = std::function<bool(std::string_view option, std::string_view value)>;
    const std::map<std::string_view, Setter, std::less<>> withValue{
        {"--bind",
         [&](auto option, auto value) {
             const auto address = parseIpv4(value);
             if (!address)
                 return fail(std::string(option) + ": '" + std::string(value) + "' is no IPv4 address");
             o.bind = *address;
             return true;
         }},
        {"--port",
         [&](auto option, auto value) {
             const auto n = number(option, value, 0, 65535);
             if (n) o.port = static_cast<std::uint16_t>(*n);
             return n.has_value();
         }},
        {"--devices",
         [&](auto option, auto value) {
             const auto n = number(option, value, 1, 100);
             if (n) o.devices = static_cast<unsigned>(*n);
             return n.has_value();
         }},
        {"--version-text",
         [&](auto option, auto value) {
             if (value.size() > kSoftwareVersionSize)
                 return fail(std::string(option) + ": at most 23 bytes, '" + std::string(value) + "' has " +
                             std::to_string(value.size()));
             o.versionText = value;
             return true;
         }},
        {"--cards",
         [&](auto option, auto value) {
             const std::size_t comma = value.find(',');
             if (comma == std::string_view::npos)
                 return fail(std::string(option) + ": expected REGISTERED,TOTAL, got '" + std::string(value) +
                             "'");
             const auto registered = number(option, value.substr(0, comma), 0, 65535);
             const auto total = number(option, value.substr(comma + 1), 0, 65535);
             if (!registered || !total) return false;
             o.registeredCards = static_cast<std::uint16_t>(*registered);
             o.totalCards = static_cast<std::uint16_t>(*total);
             return true;
         }},
        {"--delay-ms",
         [&](auto option, auto value) {
             const auto n = number(option, value, 0, 3'600'000);
             if (n) o.faults.delay = std::chrono::milliseconds(*n);
             return n.has_value();
         }},
        {"--drop",
         [&](auto option, auto value) {
             const auto n = number(option, value, 1, 1'000'000);
             if (n) o.faults.dropEvery = static_cast<unsigned>(*n);
             return n.has_value();
         }},
        {"--corrupt",
         [&](auto option, auto value) {
             const auto n = number(option, value, 1, 1'000'000);
             if (n) o.faults.corruptEvery = static_cast<unsigned>(*n);
             return n.has_value();
         }},
        {"--status",
         [&](auto option, auto value) {
             const auto n = number(option, value, 0, 255);
             if (n) o.faults.status = static_cast<std::uint8_t>(*n);
             return n.has_value();
         }},
    };
    const std::map<std::string_view, std::function<void()>, std::less<>> flags{
        {"--verbose", [&] { o.verbose = true; }},
        {"--duplicate", [&] { o.faults.duplicate = true; }},
        {"--second-device", [&] { o.secondDevice = true; }},
        {"--help", [&] { o.action = SimOptions::Action::Help; }},
        {"--version", [&] { o.action = SimOptions::Action::Version; }},
    };

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::optional<std::string_view> inlineValue;
        if (const std::size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            inlineValue = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        if (const auto flag = flags.find(arg); flag != flags.end()) {
            if (inlineValue) return {std::nullopt, std::string(arg) + " takes no value"};
            flag->second();
        } else if (const auto option = withValue.find(arg); option != withValue.end()) {
            std::string_view value;
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                return {std::nullopt, std::string(arg) + " needs a value"};
            }
            if (!option->second(arg, value)) return {std::nullopt, error};
        } else {
            return {std::nullopt, "unknown option '" + std::string(args[i]) + "'"};
        }
    }

    if (o.devices > 1 && o.bind == kWildcard)
        return {std::nullopt,
                "--devices " + std::to_string(o.devices) + " needs --bind with a first address"};
    if (toNumber(o.bind) > 0xFFFFFFFFu - (o.devices - 1))
        return {std::nullopt, "--devices " + std::to_string(o.devices) + " runs past 255.255.255.255"};
    if (o.secondDevice && o.devices > 1)
        return {std::nullopt, "--second-device works with a single device only"};
    return {o, {}};
}

Ipv4 deviceAddress(const SimOptions& options, unsigned index) {
    const std::uint32_t n = toNumber(options.bind) + index;
    return {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
            static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
}

namespace {
constexpr std::size_t kIpAt = 2, kMacLastAt = 27;  // in the NetworkRecord
}

DeviceSettings startSettings(const SimOptions& options, unsigned index) {
    DeviceSettings s;
    s.version = DeviceSettings::versionText(options.versionText);
    s.registeredCards = options.registeredCards;
    s.totalCards = options.totalCards;
    s.network[kMacLastAt] = static_cast<std::uint8_t>(s.network[kMacLastAt] + index);
    if (options.bind != kWildcard) {
        const Ipv4 address = deviceAddress(options, index);
        std::copy(address.begin(), address.end(), s.network.begin() + kIpAt);
    }
    return s;
}

DeviceSettings secondDeviceSettings(const SimOptions& options) {
    DeviceSettings s = startSettings(options, 0);
    s.network[kMacLastAt] = 0x66;
    const Ipv4 address{192, 168, 14, 4};
    std::copy(address.begin(), address.end(), s.network.begin() + kIpAt);
    return s;
}

}  // namespace accesscfg::sim
