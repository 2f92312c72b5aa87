#pragma once

// Simulated devices behind cards of the test's own namespace: each DeviceSide makes a veth pair,
// keeps one end as the card and moves the other into a namespace of its own, where a simulator
// plays the devices. Use it inside netns::runIsolated, so the cards exist only there.

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ipv4_address.h"
#include "netns.h"

namespace accesscfg::testing {

inline std::string firstExisting(const std::vector<std::string>& paths) {
    for (const std::string& path : paths)
        if (::access(path.c_str(), X_OK) == 0) return path;
    throw std::runtime_error("none of these exists: " + paths.front());
}

inline void ip(const std::vector<std::string>& args) {
    const int code = netns::detail::runProgram({"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}, args);
    if (code != 0)
        throw std::runtime_error(netns::detail::joined(args) + " failed with exit " + std::to_string(code));
}

// An `ip` command in the network namespace of the process `pid`.
inline void ipIn(pid_t pid, const std::vector<std::string>& command) {
    const std::string nsenter = firstExisting({"/usr/bin/nsenter", "/bin/nsenter"});
    const std::string ipPath = firstExisting({"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"});
    std::vector<std::string> args{"-t", std::to_string(pid), "-n", ipPath};
    args.insert(args.end(), command.begin(), command.end());
    if (netns::detail::runProgram({nsenter}, args) != 0)
        throw std::runtime_error("in the devices' namespace: " + netns::detail::joined(command));
}

// A forked process in a network namespace of its own. It makes the namespace, says so, and then
// waits to be told which program to run there (a device program), with its stdin and stdout on
// pipes. Every wait is on a pipe, with a deadline.
class DeviceNamespace {
  public:
    DeviceNamespace() {
        int ready[2], program[2], input[2], output[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(program, O_CLOEXEC) != 0 ||
            ::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(ready[0]);
            ::close(program[1]);  // else the program pipe never ends
            ::close(input[1]);    // else the program's stdin never ends
            ::close(output[0]);
            const char made = ::unshare(CLONE_NEWNET) == 0 ? '1' : '0';
            [[maybe_unused]] const ssize_t said = ::write(ready[1], &made, 1);
            std::string words;  // argv, each word ended by a zero byte; the pipe's end ends it
            char chunk[512];
            for (ssize_t n; (n = ::read(program[0], chunk, sizeof chunk)) > 0;)
                words.append(chunk, static_cast<std::size_t>(n));
            std::vector<char*> argv;
            for (std::size_t at = 0; at < words.size(); at = words.find('\0', at) + 1)
                argv.push_back(&words[at]);
            argv.push_back(nullptr);
            ::dup2(input[0], STDIN_FILENO);
            ::dup2(output[1], STDOUT_FILENO);
            if (argv.size() > 1) ::execv(argv[0], argv.data());
            _exit(127);
        }
        ::close(ready[1]);
        ::close(program[0]);
        ::close(input[0]);
        ::close(output[1]);
        program_ = program[1];
        input_ = input[1];
        output_ = output[0];
        char made = 0;
        pollfd entry{ready[0], POLLIN, 0};
        const bool said = ::poll(&entry, 1, 5000) == 1 && ::read(ready[0], &made, 1) == 1;
        ::close(ready[0]);
        if (!said || made != '1') throw std::runtime_error("no network namespace for the devices");
    }
    ~DeviceNamespace() {
        ::close(program_);
        ::close(input_);
        ::close(output_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    DeviceNamespace(const DeviceNamespace&) = delete;
    DeviceNamespace& operator=(const DeviceNamespace&) = delete;

    pid_t pid() const { return pid_; }

    // Runs the program in the namespace and returns once it has printed `lines` lines that start
    // with `start` (the simulator's "listening on ADDR:PORT", one per device).
    void run(const std::vector<std::string>& argv, const std::string& start, int lines) {
        std::string words;
        for (const std::string& word : argv) words += word + '\0';
        if (::write(program_, words.data(), words.size()) != static_cast<ssize_t>(words.size()))
            throw std::runtime_error("cannot hand the program over");
        ::close(std::exchange(program_, -1));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::size_t last = 0;
        for (int seen = 0; seen < lines;) {
            if (!readMore(deadline)) throw std::runtime_error(argv[0] + " did not start: " + outputText_);
            seen = 0;
            for (std::size_t at = 0; (at = outputText_.find(start, at)) != std::string::npos;
                 at += start.size(), ++seen)
                last = at;
        }
        // What follows the start lines is for nextLine.
        const std::size_t end = outputText_.find('\n', last);
        outputText_.erase(0, end == std::string::npos ? outputText_.size() : end + 1);
    }

    // One line to the program's stdin.
    void tell(const std::string& line) {
        const std::string text = line + '\n';
        if (::write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            throw std::runtime_error("cannot tell the program '" + line + "'");
    }

    // The program's next line of output (without its newline); nothing when none came in time.
    std::optional<std::string> nextLine(std::chrono::steady_clock::time_point deadline) {
        while (outputText_.find('\n') == std::string::npos)
            if (!readMore(deadline)) return std::nullopt;
        const std::size_t end = outputText_.find('\n');
        std::string line = outputText_.substr(0, end);
        outputText_.erase(0, end + 1);
        return line;
    }

    // Closes the program's stdin, which a device program takes as the end, and waits for it to end;
    // true when it ended in time.
    bool finish(std::chrono::steady_clock::time_point deadline) {
        ::close(std::exchange(input_, -1));
        int status = 0;
        if (!netns::detail::waitChild(pid_, deadline, status)) return false;
        pid_ = -1;
        return true;
    }

  private:
    bool readMore(std::chrono::steady_clock::time_point deadline) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd entry{output_, POLLIN, 0};
        char chunk[4096];
        const ssize_t n = left.count() > 0 && ::poll(&entry, 1, static_cast<int>(left.count())) == 1
                              ? ::read(output_, chunk, sizeof chunk)
                              : 0;
        if (n <= 0) return false;
        outputText_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int program_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string outputText_;  // read, not yet taken
};

// One card of the tool's namespace and, behind it, the simulated devices in a namespace of their own.
class DeviceSide {
  public:
    // Card cli<index> with 10.77.<index+1>.1/24, devices from 10.77.<index+1>.10 on.
    DeviceSide(int index, int deviceCount, std::vector<std::string> simOptions)
        : DeviceSide("cli" + std::to_string(index), "dev" + std::to_string(index),
                     "10.77." + std::to_string(index + 1) + ".1", 24,
                     (10u << 24) + (77u << 16) + (static_cast<std::uint32_t>(index + 1) << 8) + 10,
                     deviceCount, std::move(simOptions)) {}

    // Card `card` with `cardAddress`/`prefix`; its peer `peer` holds `deviceCount` consecutive
    // addresses from `firstDevice` (host order), where the simulator runs with `simOptions`.
    DeviceSide(const std::string& card, const std::string& peer, const std::string& cardAddress, int prefix,
               std::uint32_t firstDevice, int deviceCount, std::vector<std::string> simOptions) {
        const std::string mask = "/" + std::to_string(prefix);
        ip({"link", "add", card, "type", "veth", "peer", "name", peer});
        ip({"addr", "add", cardAddress + mask, "dev", card});
        ip({"link", "set", card, "up"});
        const std::string pid = std::to_string(devices_.pid());
        ip({"link", "set", peer, "netns", pid});

        // One `ip -batch` for them all: a thousand addresses one command each take seconds.
        std::string batch = "link set lo up\n";
        for (int k = 0; k < deviceCount; ++k)
            batch += "addr add " + formatDottedQuad(firstDevice + static_cast<std::uint32_t>(k)) + mask +
                     " brd + dev " + peer + "\n";
        batch += "link set " + peer + " up\n";
        // A device given a foreign IP still answers the card it heard from.
        batch += "route add default dev " + peer + "\n";
        char path[] = "/tmp/accesscfg-devices-XXXXXX";
        const int fd = ::mkstemp(path);
        if (fd < 0 || ::write(fd, batch.data(), batch.size()) != static_cast<ssize_t>(batch.size()))
            throw std::runtime_error("cannot write the address batch");
        ::close(fd);
        const std::string nsenter = firstExisting({"/usr/bin/nsenter", "/bin/nsenter"});
        const std::string ipPath = firstExisting({"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"});
        const int code = netns::detail::runProgram({nsenter}, {"-t", pid, "-n", ipPath, "-batch", path});
        ::unlink(path);
        if (code != 0) throw std::runtime_error("in the devices' namespace: ip -batch failed");

        const char* sim = std::getenv("ACCESSCFG_SIM");
        if (!sim) throw std::runtime_error("ACCESSCFG_SIM does not name the simulator");
        std::vector<std::string> argv{sim, "--port", "8602"};
        argv.insert(argv.end(), simOptions.begin(), simOptions.end());
        devices_.run(argv, "listening on ", deviceCount);
    }

    // The simulator's namespace: its lines (with --verbose, one per request) after the start lines.
    DeviceNamespace& devices() { return devices_; }

  private:
    DeviceNamespace devices_;
};

}  // namespace accesscfg::testing
