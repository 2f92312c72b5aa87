#pragma once

// Devices sharing one IP behind a switch, for the tests of sending by MAC. Inside
// netns::runIsolated it builds, in the test's namespace, a bridge br0 holding the PC's address, and
// a veth pair with one end on br0 and the other in a namespace of its own, where accesscfg-l2dev
// ($ACCESSCFG_L2DEV) plays the devices at layer 2. That namespace has no addresses: its kernel
// neither answers ARP nor sends anything; the emulator does all of it.
//
//   netns::runIsolated({{"link", "set", "lo", "up"}}, [] {
//       L2Site site(L2Options{.devices = 20, .replyMs = 5, .late = {"02:00:00:00:10:13"}});
//       ...  // talk to 192.168.14.3 over site.card()
//       EXPECT_EQ(site.state().at(site.mac(4)).unlock, 9);
//   });

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "device_site.h"

namespace accesscfg::testing {

struct L2Options {
    int devices = 1;
    std::string firstMac = "02:00:00:00:10:00";  // device k: k added to the last three bytes
    std::string ip = "192.168.14.3";             // every device's at start
    int port = 8602;
    int replyMs = 0;                  // device k answers after replyMs/2 to 3*replyMs/2
    std::vector<std::string> late{};  // absent until they appear
    int appearAfterReads = 0;         // 0: the late appear only when told
    std::vector<std::string> announcers{};
    std::string announceEvery{};                  // "MIN-MAX" in ms, with announcers
    std::string pcAddress = "192.168.14.100/24";  // br0's
    bool answerFromNewAddress = false;            // a network write answered from where it moves to
    int missReads = 0;                            // each device's first unicast network reads unanswered
};

// One line of the emulator's log: a device took a request that is not a plain read.
struct L2Write {
    std::string device;   // its MAC, lowercase, colons
    std::string command;  // the command table's name, e.g. "SetUnlockingTime"
    std::string dst;      // the frame's Ethernet destination
    std::string ip;       // the packet's IPv4 destination
    int status = -1;      // the reply's status byte
    bool operator==(const L2Write&) const = default;
};

struct L2State {
    std::string ip;
    int port = 0;
    std::string mask;
    int unlock = 0;
    int delay = 0;
    int systype = 0;
    std::string address;  // the six device-address bytes in hex
    bool present = false;
    bool operator==(const L2State&) const = default;
};

class L2Site {
  public:
    static constexpr const char* kCard = "br0";

    explicit L2Site(const L2Options& options = {}) : options_(options) {
        char path[] = "/tmp/accesscfg-l2dev-XXXXXX";
        const int fd = ::mkstemp(path);
        if (fd < 0) throw std::runtime_error("mkstemp");
        ::close(fd);
        log_ = path;
        try {
            start(options);
        } catch (...) {
            std::remove(log_.c_str());
            throw;
        }
    }
    ~L2Site() { std::remove(log_.c_str()); }
    L2Site(const L2Site&) = delete;
    L2Site& operator=(const L2Site&) = delete;

    std::string card() const { return kCard; }

    // Device k's MAC as the emulator writes it.
    std::string mac(int k) const {
        unsigned b[6];
        if (std::sscanf(options_.firstMac.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4],
                        &b[5]) != 6)
            throw std::invalid_argument("first MAC " + options_.firstMac);
        const unsigned tail = (b[3] << 16 | b[4] << 8 | b[5]) + static_cast<unsigned>(k);
        char text[18];
        std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2],
                      (tail >> 16) & 0xFF, (tail >> 8) & 0xFF, tail & 0xFF);
        return text;
    }

    void announce(const std::string& mac) { devices_.tell("announce " + mac); }
    void appear(const std::string& mac) { devices_.tell("appear " + mac); }

    // Every device's state now, by MAC.
    std::map<std::string, L2State> state() {
        devices_.tell("dump");
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (auto line = devices_.nextLine(deadline); line && *line != "end";
             line = devices_.nextLine(deadline))
            text += *line + '\n';
        return parseStates(text);
    }

    // The writes logged so far, in order.
    std::vector<L2Write> writes() const {
        std::vector<L2Write> out;
        std::ifstream log(log_);
        for (std::string line; std::getline(log, line);) {
            std::istringstream words(line);
            std::string kind;
            L2Write write;
            words >> kind >> write.device >> write.command;
            if (kind != "write") continue;
            for (std::string word; words >> word;) {
                const std::string key = word.substr(0, word.find('=')),
                                  value = word.substr(word.find('=') + 1);
                if (key == "dst") write.dst = value;
                if (key == "ip") write.ip = value;
                if (key == "status") write.status = std::stoi(value);
            }
            out.push_back(write);
        }
        return out;
    }

    // How many unicast network reads the devices left unanswered (L2Options::missReads).
    int missedReads() const {
        std::ifstream log(log_);
        int missed = 0;
        for (std::string line; std::getline(log, line);) missed += line.rfind("missed ", 0) == 0;
        return missed;
    }

    // Ends the emulator by closing its stdin; the state it logged on ending.
    std::map<std::string, L2State> finish() {
        if (!devices_.finish(std::chrono::steady_clock::now() + std::chrono::seconds(5)))
            throw std::runtime_error("the emulator did not end when its stdin closed");
        std::ifstream log(log_);
        std::ostringstream text;
        text << log.rdbuf();
        return parseStates(text.str());
    }

    // The PC's complete neighbour entry for `address` on br0, from /proc/net/arp; nothing without one.
    std::optional<std::string> neighbour(const std::string& address) const {
        std::ifstream table("/proc/net/arp");
        std::string line;
        std::getline(table, line);  // IP address, HW type, Flags, HW address, Mask, Device
        while (std::getline(table, line)) {
            std::istringstream words(line);
            std::string ipText, type, flags, mac, mask, device;
            words >> ipText >> type >> flags >> mac >> mask >> device;
            if (ipText == address && device == kCard && (std::stoul(flags, nullptr, 16) & 0x2)) return mac;
        }
        return std::nullopt;
    }

  private:
    // The bridge, the veth pair, the devices' namespace and the emulator in it.
    void start(const L2Options& options) {
        ip({"link", "add", kCard, "type", "bridge"});
        ip({"addr", "add", options.pcAddress, "dev", kCard});
        ip({"link", "set", kCard, "up"});
        ip({"link", "add", "l2pc", "type", "veth", "peer", "name", "l2dev"});
        ip({"link", "set", "l2pc", "master", kCard});
        ip({"link", "set", "l2pc", "up"});
        ip({"link", "set", "l2dev", "netns", std::to_string(devices_.pid())});
        // No IPv6 link-local address either, so that its kernel stays silent there too.
        ipIn(devices_.pid(), {"link", "set", "l2dev", "addrgenmode", "none"});
        ipIn(devices_.pid(), {"link", "set", "l2dev", "up"});

        const char* program = std::getenv("ACCESSCFG_L2DEV");
        if (!program) throw std::runtime_error("ACCESSCFG_L2DEV does not name the layer-2 emulator");
        std::vector<std::string> argv{program,
                                      "--interface",
                                      "l2dev",
                                      "--devices",
                                      std::to_string(options.devices),
                                      "--first-mac",
                                      options.firstMac,
                                      "--ip",
                                      options.ip,
                                      "--port",
                                      std::to_string(options.port),
                                      "--reply-ms",
                                      std::to_string(options.replyMs),
                                      "--log",
                                      log_,
                                      "--appear-after-reads",
                                      std::to_string(options.appearAfterReads)};
        for (const std::string& mac : options.late) argv.insert(argv.end(), {"--late", mac});
        for (const std::string& mac : options.announcers) argv.insert(argv.end(), {"--announcer", mac});
        if (!options.announceEvery.empty())
            argv.insert(argv.end(), {"--announce-every", options.announceEvery});
        if (options.answerFromNewAddress) argv.push_back("--answer-from-new-address");
        if (options.missReads) argv.insert(argv.end(), {"--miss-reads", std::to_string(options.missReads)});
        devices_.run(argv, "ready ", 1);
    }

    // "state MAC ip=.. port=.. mask=.. unlock=.. delay=.. systype=.. address=.. present=.."
    static std::map<std::string, L2State> parseStates(const std::string& text) {
        std::map<std::string, L2State> out;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string kind, mac;
            words >> kind >> mac;
            if (kind != "state") continue;
            L2State& state = out[mac];
            for (std::string word; words >> word;) {
                const std::string key = word.substr(0, word.find('=')),
                                  value = word.substr(word.find('=') + 1);
                if (key == "ip") state.ip = value;
                if (key == "port") state.port = std::stoi(value);
                if (key == "mask") state.mask = value;
                if (key == "unlock") state.unlock = std::stoi(value);
                if (key == "delay") state.delay = std::stoi(value);
                if (key == "systype") state.systype = std::stoi(value);
                if (key == "address") state.address = value;
                if (key == "present") state.present = value == "1";
            }
        }
        return out;
    }

    L2Options options_;
    std::string log_;
    DeviceNamespace devices_;
};

}  // namespace accesscfg::testing
