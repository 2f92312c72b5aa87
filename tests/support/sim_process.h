#pragma once

// The simulator as a child process, and a plain UDP socket to talk to it; both wait on events
// with deadlines only.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace accesscfg::testing {

using Clock = std::chrono::steady_clock;
inline constexpr std::chrono::milliseconds kDeadline{5000};

inline int msLeft(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

class SimProcess {
  public:
    // Starts $ACCESSCFG_SIM with these options.
    explicit SimProcess(const std::vector<std::string>& options) {
        const char* path = std::getenv("ACCESSCFG_SIM");
        if (!path) throw std::runtime_error("ACCESSCFG_SIM is not set");
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<std::string> words{path};
        words.insert(words.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        const int failed = ::posix_spawn(&pid_, path, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
        if (failed != 0) throw std::runtime_error(std::string("cannot start ") + path);
    }

    ~SimProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
        ::close(err_);
    }

    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // The next line on stdout, or nothing at its end or when the deadline passes first.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = kDeadline) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            if (const auto end = stdout_.find('\n'); end != std::string::npos) {
                std::string line = stdout_.substr(0, end);
                stdout_.erase(0, end + 1);
                return line;
            }
            if (readMore(out_, stdout_, deadline) != Read::Data) return std::nullopt;
        }
    }

    // The port of the first "listening on ADDR:PORT" line.
    std::uint16_t listeningPort() {
        const auto line = readLine();
        if (!line || line->rfind("listening on ", 0) != 0) throw std::runtime_error("no listening line");
        return static_cast<std::uint16_t>(std::stoi(line->substr(line->rfind(':') + 1)));
    }

    void signal(int number) { ::kill(pid_, number); }
    pid_t pid() const { return pid_; }

    // The wait status once the program has ended (its stdout closes), or nothing at the deadline.
    std::optional<int> waitForEnd(std::chrono::milliseconds timeout = kDeadline) {
        const auto deadline = Clock::now() + timeout;
        Read read;
        while ((read = readMore(out_, stdout_, deadline)) == Read::Data) {
        }
        if (read == Read::Timeout) return std::nullopt;
        while (readMore(err_, stderr_, deadline) == Read::Data) {
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

    // The wait status once the program has ended, found without reading its output (so a full
    // pipe stays full while it runs), or nothing at the deadline; then what it wrote is read.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        if (pidfd < 0) throw std::runtime_error("pidfd_open");
        pollfd p{pidfd, POLLIN, 0};
        const int ready = ::poll(&p, 1, msLeft(deadline));
        ::close(pidfd);
        if (ready <= 0) return std::nullopt;
        return waitForEnd();
    }

    const std::string& stdoutText() const { return stdout_; }
    const std::string& stderrText() const { return stderr_; }

  private:
    enum class Read { Data, End, Timeout };

    // Appends what the pipe has.
    static Read readMore(int fd, std::string& into, Clock::time_point deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, msLeft(deadline)) <= 0) return Read::Timeout;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return Read::End;
        into.append(buffer, static_cast<std::size_t>(n));
        return Read::Data;
    }

    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    std::string stdout_, stderr_;
};

struct Datagram {
    std::vector<std::uint8_t> bytes;
    std::string from;  // "ADDR:PORT"
};

// A UDP socket on an address of its own and a port the system picks.
class UdpClient {
  public:
    explicit UdpClient(const char* localAddress = "127.0.0.1") {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in local = endpoint(localAddress, 0);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
            throw std::runtime_error("cannot bind the test socket");
        socklen_t length = sizeof local;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
        port_ = ntohs(local.sin_port);
    }
    ~UdpClient() { ::close(fd_); }
    UdpClient(const UdpClient&) = delete;
    UdpClient& operator=(const UdpClient&) = delete;

    // Loopback only, unless the test runs in a network namespace of its own.
    void allowAnyDestination() {
        anyDestination_ = true;
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }

    void send(const std::vector<std::uint8_t>& bytes, const char* address, std::uint16_t port) {
        const sockaddr_in to = endpoint(address, port);
        if (!anyDestination_ && (ntohl(to.sin_addr.s_addr) >> 24) != 127)
            throw std::logic_error(std::string("refusing to send outside loopback: ") + address);
        if (::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) !=
            static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("send failed");
    }

    // One datagram, or nothing when the deadline passes first.
    std::optional<Datagram> receive(std::chrono::milliseconds timeout = kDeadline) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
        std::vector<std::uint8_t> buffer(8192);
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n =
            ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0) return std::nullopt;
        buffer.resize(static_cast<std::size_t>(n));
        char address[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
        return Datagram{buffer, std::string(address) + ':' + std::to_string(ntohs(from.sin_port))};
    }

    std::uint16_t port() const { return port_; }

  private:
    static sockaddr_in endpoint(const char* address, std::uint16_t port) {
        sockaddr_in out{};
        out.sin_family = AF_INET;
        out.sin_port = htons(port);
        if (::inet_pton(AF_INET, address, &out.sin_addr) != 1) throw std::invalid_argument(address);
        return out;
    }

    int fd_ = -1;
    std::uint16_t port_ = 0;
    bool anyDestination_ = false;
};

}  // namespace accesscfg::testing
