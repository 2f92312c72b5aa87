/*
 * Turns the command line into one SimOptions, then derives from it the address, answer time and
 * starting records of each simulated device. parseOptions registers the options with CLI11, splits
 * the words itself, lets CLI11 check and store the values, and finally tests the rules that span
 * several options. Bad input comes back as an error text beside an empty optional, not as an
 * exception from CLI11's parse errors. The derivation functions check nothing again: they rely on
 * the ranges and the address limit enforced during parsing.
 */
#include "options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <functional>
#include <utility>
#include <vector>

#include "ipv4_address.h"
#include "text.h"

namespace accesscfg::sim {

// Defaults and limits are written out by hand here. Nothing ties them to SimOptions or to the
// ranges in addOptions, so a change there needs the same change in this text.
const std::string_view kUsage =
    R"(Usage: accesscfg-sim [OPTION]...
Plays an access-control device over UDP: answers the 22 commands of the configuration tool.

  --bind ADDR              listen on this IPv4 address (default 127.0.0.1, this machine only;
                           0.0.0.0 is every address, open to anyone on this PC's networks)
  --port N                 UDP port (default 8602; 0 lets the system choose)
  --devices N              N devices on consecutive addresses from --bind (default 1, at most
                           1000)
  --reply-ms N             each device takes about N milliseconds to answer: device k
                           between N/2 and 3N/2, spread by its number (default 0)
  --second-device          a second device that also answers the network read (code 1)
  --version-text TEXT      software version the device reports (at most 23 bytes)
  --cards REGISTERED,TOTAL card totals the device reports (default 0,1000)
  --mac MAC                the first device's MAC (default 00:11:22:33:44:55); the next
                           devices count up from it in the last byte
  --strict-address         answer only requests to the device's own address bytes
                           (its subnet, then FF) or to FF FF FF; by default any
  --verbose                one line per exchange: peer, request and reply in hex; lines that
                           would block the output are dropped and counted

Faults:
  --delay-ms N             answer N milliseconds late; at most 4096 replies wait, and a
                           reply that finds them full is dropped and counted
  --drop N                 leave every Nth request unanswered
  --corrupt N              send every Nth reply with a wrong checksum
  --status N               answer every request with status byte N
  --duplicate              send every reply twice
  --short-reply            answer status 1 without the payload (status, then the checksum)
  --wrong-address          answer with the address bytes 12 34 56
  --reply-port N           answer from port N instead of the listening port
  --shared-ip              a second device (MAC ..:66) on the first one's IP, answering everything
  --clone-mac              every device with the first one's MAC
  --broadcast-only         answer only requests sent to a broadcast address: found by
                           discovery, then silent to every unicast

  --version                print the version and exit
  --help                   print this help and exit

At start it prints "listening on ADDR:PORT" for each device. A device bound to an address also
hears the broadcast to 255.255.255.255 that comes in on that address's interface.
SIGINT, SIGTERM or SIGHUP ends it; SIGPIPE and SIGUSR1 are ignored.
Exit status: 0 on a clean end, 1 when the socket cannot be set up, 2 for bad options.
)";

std::optional<Ipv4> parseIpv4(std::string_view text) {
    // The number has the first octet in its highest byte, and each cast keeps only the low eight
    // bits: 0xC0A80E03 >> 16 is 0xC0A8, which becomes 0xA8, or 168.
    const auto number = parseDottedQuad(text);
    if (!number) return std::nullopt;
    return Ipv4{static_cast<std::uint8_t>(*number >> 24), static_cast<std::uint8_t>(*number >> 16),
                static_cast<std::uint8_t>(*number >> 8), static_cast<std::uint8_t>(*number)};
}

std::optional<std::array<std::uint8_t, 6>> parseMac(std::string_view text) {
    // aa:bb:cc:dd:ee:ff, with dashes or colons in any mix, two digits a byte
    if (text.size() != 17) return std::nullopt;
    // With the length fixed at 17, the separators sit at 2, 5, 8, 11 and 14. They are made colons
    // in a copy; the digits between them are left to the shared parser.
    std::string colons(text);
    for (std::size_t at = 2; at < colons.size(); at += 3) {
        if (colons[at] != ':' && colons[at] != '-') return std::nullopt;
        colons[at] = ':';
    }
    // The qualified name is needed: a plain parseMac would find this function again and recurse.
    return accesscfg::parseMac(colons);
}

std::uint32_t hostOrder(const Ipv4& a) {
    // Each octet is widened before its shift. Otherwise it would be promoted to a signed int, and
    // 192 << 24 does not fit in one.
    return std::uint32_t{a[0]} << 24 | std::uint32_t{a[1]} << 16 | std::uint32_t{a[2]} << 8 | a[3];
}

namespace {

// A decimal number in [low, high], digits only.
std::optional<unsigned long> parseNumber(std::string_view text, unsigned long low, unsigned long high) {
    unsigned long value = 0;
    // from_chars accepts no leading space or plus sign, and no minus for an unsigned type. It
    // stops quietly at the first other character, so "80x" yields 80 and only the comparison of
    // `end` with the end of the text rejects it. A value too large for the type is reported
    // through `ec`.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

std::string numberError(std::string_view text, unsigned long low, unsigned long high) {
    return "'" + std::string(text) + "' is not a number from " + std::to_string(low) + " to " +
           std::to_string(high);
}

// CLI11 runs the check, which names the option in its message, before the setter.
CLI::Option* addText(CLI::App& app, const std::string& name,
                     std::function<std::string(const std::string&)> check,
                     std::function<void(const std::string&)> set) {
    // A CLI11 check reports success with an empty string; any other string is the error message.
    // With TakeLast a repeated option is no error: "--port 1 --port 2" gives 2.
    CLI::Validator validator([check](std::string& text) { return check(text); }, "");
    return app.add_option_function<std::string>(name, std::move(set))
        ->check(validator)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

void addNumber(CLI::App& app, const std::string& name, unsigned long low, unsigned long high,
               std::function<void(unsigned long)> set) {
    // Both lambdas capture by value because the app keeps them after this call returns. The setter
    // dereferences without a test, since the check has already accepted the same text with the
    // same limits.
    addText(
        app, name,
        [=](const std::string& text) {
            return parseNumber(text, low, high) ? std::string() : numberError(text, low, high);
        },
        [=](const std::string& text) { set(*parseNumber(text, low, high)); });
}

std::string checkCards(const std::string& text) {
    // The split is at the first comma, so "1,2,3" leaves "2,3" as the second part, which fails as
    // a number.
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) return "expected REGISTERED,TOTAL, got '" + text + "'";
    for (const std::string_view part :
         {std::string_view(text).substr(0, comma), std::string_view(text).substr(comma + 1)})
        if (!parseNumber(part, 0, 65535)) return numberError(part, 0, 65535);
    return {};
}

// Every option, as CLI11 rows that write into `o`.
void addOptions(CLI::App& app, SimOptions& o) {
    // The setters hold a reference to `o`, so it must live until parsing is done. Each one parses
    // again what its check has accepted.
    addText(
        app, "--bind",
        [](const std::string& text) { return parseIpv4(text) ? "" : "'" + text + "' is no IPv4 address"; },
        [&o](const std::string& text) { o.bind = *parseIpv4(text); });
    // The upper limit is what makes the narrowing cast lossless; the same holds for the other
    // numeric options below.
    addNumber(app, "--port", 0, 65535, [&o](unsigned long n) { o.port = static_cast<std::uint16_t>(n); });
    addNumber(app, "--devices", 1, kMaxDevices,
              [&o](unsigned long n) { o.devices = static_cast<unsigned>(n); });
    addText(
        app, "--version-text",
        [](const std::string& text) {
            // The size is in bytes, so a character outside ASCII in UTF-8 counts more than once.
            return text.size() <= kSoftwareVersionSize
                       ? std::string()
                       : "at most 23 bytes, '" + text + "' has " + std::to_string(text.size());
        },
        [&o](const std::string& text) { o.versionText = text; });
    addText(app, "--cards", checkCards, [&o](const std::string& text) {
        // checkCards has proved that there is a comma and that both parts are in range, so neither
        // dereference can meet an empty optional.
        o.registeredCards =
            static_cast<std::uint16_t>(*parseNumber(text.substr(0, text.find(',')), 0, 65535));
        o.totalCards = static_cast<std::uint16_t>(*parseNumber(text.substr(text.find(',') + 1), 0, 65535));
    });
    addText(
        app, "--mac",
        [](const std::string& text) { return parseMac(text) ? "" : "'" + text + "' is no MAC"; },
        [&o](const std::string& text) { o.mac = *parseMac(text); });
    addNumber(app, "--reply-ms", 0, 60'000,
              [&o](unsigned long n) { o.replyTime = std::chrono::milliseconds(n); });
    addNumber(app, "--delay-ms", 0, 3'600'000,
              [&o](unsigned long n) { o.faults.delay = std::chrono::milliseconds(n); });
    addNumber(app, "--drop", 1, 1'000'000,
              [&o](unsigned long n) { o.faults.dropEvery = static_cast<unsigned>(n); });
    addNumber(app, "--corrupt", 1, 1'000'000,
              [&o](unsigned long n) { o.faults.corruptEvery = static_cast<unsigned>(n); });
    addNumber(app, "--status", 0, 255,
              [&o](unsigned long n) { o.faults.status = static_cast<std::uint8_t>(n); });
    // Starts at 1 because the servers read a reply port of 0 as "answer from the listening port".
    addNumber(app, "--reply-port", 1, 65535,
              [&o](unsigned long n) { o.faults.replyPort = static_cast<std::uint16_t>(n); });
    // --shared-ip switches the second device on by itself. --help and --version only record an
    // action, so the rest of the line is still checked: "--help --port x" ends in an error.
    const std::pair<const char*, std::function<void()>> flags[] = {
        {"--verbose", [&o] { o.verbose = true; }},
        {"--duplicate", [&o] { o.faults.duplicate = true; }},
        {"--second-device", [&o] { o.secondDevice = true; }},
        {"--strict-address", [&o] { o.strictAddress = true; }},
        {"--short-reply", [&o] { o.faults.shortReply = true; }},
        {"--wrong-address", [&o] { o.faults.wrongAddress = true; }},
        {"--shared-ip", [&o] { o.secondDevice = o.sharedIp = true; }},
        {"--clone-mac", [&o] { o.cloneMac = true; }},
        {"--broadcast-only", [&o] { o.faults.broadcastOnly = true; }},
        {"--help", [&o] { o.action = SimOptions::Action::Help; }},
        {"--version", [&o] { o.action = SimOptions::Action::Version; }},
    };
    for (const auto& [name, set] : flags) app.add_flag_callback(name, set);
}

// CLI11 reads "--port=" like "--port", and a value after a flag's "=" as the flag's; so "=" is
// split off here, where each case gets its own message. The words come out in CLI11's reverse order.
std::string splitWords(const CLI::App& app, std::span<const std::string_view> args,
                       std::vector<std::string>& words) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // Only words that start with two dashes are split, and only at the first "=", so a value
        // may itself contain one.
        const std::size_t eq = arg.starts_with("--") ? arg.find('=') : std::string_view::npos;
        const std::string name(arg.substr(0, eq));
        const CLI::Option* option = app.get_option_no_throw(name);
        const bool takesValue = option && option->get_expected_max() > 0;
        // Refused here, or "--verbose=0" would reach CLI11 as a value for the flag.
        if (option && !takesValue && eq != std::string_view::npos) return name + " takes no value";
        words.push_back(name);
        if (takesValue && eq != std::string_view::npos) {
            words.emplace_back(arg.substr(eq + 1));
        } else if (takesValue) {
            if (i + 1 == args.size()) return name + " needs a value";
            // The next word is taken whatever it looks like: in "--version-text --x", "--x" is the
            // text, not an option.
            words.emplace_back(args[++i]);
        } else if (eq != std::string_view::npos) {
            // An unknown word gets its "=" part back, so that the error shows it as it was typed.
            words.back() = std::string(arg);
        }
    }
    // "--port=5 --verbose" has become "--port", "5", "--verbose"; CLI11 takes its words from the
    // back of the vector.
    std::reverse(words.begin(), words.end());
    return {};
}

// The rules between options.
std::string checkTogether(const SimOptions& o) {
    const std::string devices = "--devices " + std::to_string(o.devices);
    if (o.devices > 1 && o.bind == kWildcard)
        return devices + " needs --bind with a first address, not 0.0.0.0";
    if (hostOrder(o.bind) > 0xFFFFFFFFu - (o.devices - 1)) return devices + " runs past 255.255.255.255";
    // --shared-ip also sets secondDevice, so it meets this rule too.
    if (o.secondDevice && o.devices > 1) return "--second-device works with a single device only";
    return {};
}

}  // namespace

ParsedOptions parseOptions(std::span<const std::string_view> args) {
    SimOptions o;
    CLI::App app;
    // CLI11's built-in help flag has to go before addOptions registers a "--help" of its own, as a
    // duplicate name throws.
    app.set_help_flag();  // --help prints kUsage, a flag like the others
    app.allow_extras();   // to name the first unknown word in our own words
    addOptions(app, o);
    std::vector<std::string> words;
    // Needs the options registered first, because splitWords asks the app which of them take a
    // value.
    if (std::string error = splitWords(app, args, words); !error.empty()) return {std::nullopt, error};
    try {
        app.parse(words);
    } catch (const CLI::ParseError& e) {
        return {std::nullopt, e.what()};
    }
    if (!app.remaining().empty()) return {std::nullopt, "unknown option '" + app.remaining().front() + "'"};
    if (std::string error = checkTogether(o); !error.empty()) return {std::nullopt, error};
    return {o, {}};
}

Ipv4 deviceAddress(const SimOptions& options, unsigned index) {
    const std::uint32_t n = hostOrder(options.bind) + index;
    return {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
            static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
}

std::chrono::milliseconds replyTimeOf(const SimOptions& options, unsigned index) {
    // Twenty steps of a twentieth each, 7 apart, so that neighbours differ.
    const auto step = (index * 7u) % 20u;
    // The step runs from 0 to 19, so the result stays below one and a half times the average. For
    // 100 ms, devices 0 to 3 have steps 0, 7, 14 and 1 and take 50, 85, 120 and 55 ms. As 7 and 20
    // share no factor, the pattern repeats only after 20 devices.
    return options.replyTime / 2 + options.replyTime * step / 20;
}

DeviceSettings startSettings(const SimOptions& options, unsigned index) {
    DeviceSettings s;
    s.version = encodeSoftwareVersion(options.versionText);
    s.registeredCards = options.registeredCards;
    s.totalCards = options.totalCards;
    // Decoding the default record first keeps the network fields that are not set below.
    NetworkRecord record = decodeNetworkRecord(s.network);
    std::copy(options.mac.begin(), options.mac.end(), record.mac.begin());
    if (!options.cloneMac) {
        // The MAC's last two bytes as one number plus k: past 255 devices the last byte alone
        // would give two devices one MAC.
        const unsigned tail = record.mac[4] * 256u + record.mac[5] + index;
        // With the default MAC, device 171 is the first to carry: 0x4455 + 171 is 0x4500, so its
        // MAC ends in 45:00.
        record.mac[4] = static_cast<std::uint8_t>(tail >> 8);
        record.mac[5] = static_cast<std::uint8_t>(tail);
    }
    // The servers pass a copy of the options holding the port really bound, so a requested port 0
    // does not end up in the record.
    record.port = options.port;
    // The wildcard is no address a device could report, so the record then keeps its default IP.
    if (options.bind != kWildcard) record.ip = hostOrder(deviceAddress(options, index));
    s.network = encodeNetworkRecord(record);
    return s;
}

DeviceSettings secondDeviceSettings(const SimOptions& options) {
    // Index 0 adds nothing to the MAC, so the second device shares the first five bytes of --mac
    // and differs only through the last byte set below.
    DeviceSettings s = startSettings(options, 0);
    NetworkRecord record = decodeNetworkRecord(s.network);
    record.mac[5] = 0x66;
    // With a shared IP the record keeps the address that startSettings gave device 0.
    if (!options.sharedIp) record.ip = 0xC0A80E04;  // 192.168.14.4
    s.network = encodeNetworkRecord(record);
    return s;
}

}  // namespace accesscfg::sim
