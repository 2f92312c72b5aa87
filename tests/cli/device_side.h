#pragma once

// Simulated devices behind a card of the test's network namespace, in a namespace of their own:
// a veth pair, the card's end here with 10.77.(index+1).1/24, the other end there with one
// address per device from .10, and the simulator listening on them.

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "netns.h"

namespace accesscfg::cli::testing {

namespace netns = accesscfg::testing::netns;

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
// waits to be told which program to run there (the simulator), with its stdout on a pipe. Every
// wait is on a pipe, with a deadline.
class DeviceNamespace {
  public:
    DeviceNamespace() {
        int ready[2], program[2], output[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(program, O_CLOEXEC) != 0 ||
            ::pipe2(output, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(ready[0]);
            ::close(program[1]);  // else the program pipe never ends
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
            ::dup2(output[1], STDOUT_FILENO);
            if (argv.size() > 1) ::execv(argv[0], argv.data());
            _exit(127);
        }
        ::close(ready[1]);
        ::close(program[0]);
        ::close(output[1]);
        program_ = program[1];
        output_ = output[0];
        char made = 0;
        pollfd entry{ready[0], POLLIN, 0};
        const bool said = ::poll(&entry, 1, 5000) == 1 && ::read(ready[0], &made, 1) == 1;
        ::close(ready[0]);
        if (!said || made != '1') throw std::runtime_error("no network namespace for the devices");
    }
    ~DeviceNamespace() {
        ::close(program_);
        ::close(output_);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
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
        std::string text;
        for (int seen = 0; seen < lines;) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd entry{output_, POLLIN, 0};
            char chunk[512];
            const ssize_t n = left.count() > 0 && ::poll(&entry, 1, static_cast<int>(left.count())) == 1
                                  ? ::read(output_, chunk, sizeof chunk)
                                  : 0;
            if (n <= 0) throw std::runtime_error(argv[0] + " did not start: " + text);
            text.append(chunk, static_cast<std::size_t>(n));
            seen = 0;
            for (std::size_t at = 0; (at = text.find(start, at)) != std::string::npos; at += start.size())
                ++seen;
        }
    }

  private:
    pid_t pid_ = -1;
    int program_ = -1;
    int output_ = -1;
};

// The simulator on port 8602 with these options.
inline std::vector<std::string> simCommand(std::vector<std::string> options) {
    const char* sim = std::getenv("ACCESSCFG_SIM");
    if (!sim) throw std::runtime_error("ACCESSCFG_SIM does not name the simulator");
    std::vector<std::string> argv{sim, "--port", "8602"};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
}

// One card of the tool's namespace and, behind it, the simulated devices in a namespace of their own.
class DeviceSide {
  public:
    DeviceSide(int index, int deviceCount, std::vector<std::string> simOptions) {
        const std::string card = "cli" + std::to_string(index), peer = "dev" + std::to_string(index);
        const std::string net = "10.77." + std::to_string(index + 1) + ".";
        ip({"link", "add", card, "type", "veth", "peer", "name", peer});
        ip({"addr", "add", net + "1/24", "dev", card});
        ip({"link", "set", card, "up"});
        const std::string pid = std::to_string(devices_.pid());
        ip({"link", "set", peer, "netns", pid});

        std::vector<std::vector<std::string>> inside{{"link", "set", "lo", "up"}};
        for (int k = 0; k < deviceCount; ++k)
            inside.push_back({"addr", "add", net + std::to_string(10 + k) + "/24", "brd", "+", "dev", peer});
        inside.push_back({"link", "set", peer, "up"});
        // A device given a foreign IP still answers the card it heard from.
        inside.push_back({"route", "add", "default", "dev", peer});
        for (const auto& command : inside) ipIn(devices_.pid(), command);

        devices_.run(simCommand(std::move(simOptions)), "listening on ", deviceCount);
    }

  private:
    DeviceNamespace devices_;
};

}  // namespace accesscfg::cli::testing
