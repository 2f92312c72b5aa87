#pragma once

// A program the tests and benchmarks start (the simulator, the CLI, the window): its output on
// pipes, every wait on a pipe or its pidfd with a deadline. It dies with the process that started it
// (PR_SET_PDEATHSIG), and the destructor stops and reaps it if it still runs, so that no child
// outlives a failed test.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

extern char** environ;

namespace accesscfg::testing {

using Clock = std::chrono::steady_clock;
inline constexpr std::chrono::milliseconds kDeadline{5000};

inline int msLeft(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// "exit 0", "exit 3", "signal 9".
inline std::string describeStatus(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

class ChildProcess {
  public:
    // a pipe of ours, our own, /dev/null, or the descriptor in Options (a terminal, a file)
    enum class Stream { Capture, Keep, Discard, Given };
    struct Options {
        std::vector<std::string> extraEnvironment{};  // "NAME=value", before ours
        Stream out = Stream::Capture;
        Stream err = Stream::Capture;
        int outFd = -1;  // for Stream::Given
        int errFd = -1;
    };
    struct Exit {
        int status = 0;  // as wait4 gives it
        rusage usage{};
        Clock::time_point at;  // when the exit was seen
    };

    ChildProcess(const std::string& path, const std::vector<std::string>& args)
        : ChildProcess(path, args, Options{}) {}
    ChildProcess(const std::string& path, const std::vector<std::string>& args, const Options& options) {
        // Everything the child needs is built before fork: after it only async-signal-safe calls.
        std::vector<std::string> words{path};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment(options.extraEnvironment);
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back(entry.data());
        for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
        envp.push_back(nullptr);

        int out[2] = {-1, -1}, err[2] = {-1, -1};
        if (options.out == Stream::Capture && ::pipe2(out, O_CLOEXEC) != 0) throw systemError("pipe2");
        if (options.err == Stream::Capture && ::pipe2(err, O_CLOEXEC) != 0) throw systemError("pipe2");
        const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (devNull < 0) throw systemError("open /dev/null");
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ < 0) throw systemError("fork");
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
            redirect(options.out, options.out == Stream::Given ? options.outFd : out[1], devNull,
                     STDOUT_FILENO);
            redirect(options.err, options.err == Stream::Given ? options.errFd : err[1], devNull,
                     STDERR_FILENO);
            ::dup2(devNull, STDIN_FILENO);
            ::execve(path.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(devNull);
        if (out[1] >= 0) ::close(out[1]);
        if (err[1] >= 0) ::close(err[1]);
        stdout_ = out[0];
        stderr_ = err[0];
        pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        if (pidfd_ < 0) throw systemError("pidfd_open");
    }

    ~ChildProcess() {
        if (pid_ > 0) {
            // A stop request first, so that a server ends as it would at Ctrl-C (and a profiler
            // wrapped around it writes its data); a kill when it takes too long.
            ::kill(pid_, SIGTERM);
            pollfd entry{pidfd_, POLLIN, 0};
            if (::poll(&entry, 1, 2000) <= 0) ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (const int fd : {pidfd_, stdout_, stderr_})
            if (fd >= 0) ::close(fd);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    void signal(int number) const { ::kill(pid_, number); }

    // The next line of stdout, or nothing at its end or when the deadline passes first.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = kDeadline) {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            if (const auto end = stdoutText_.find('\n'); end != std::string::npos) {
                std::string line = stdoutText_.substr(0, end);
                stdoutText_.erase(0, end + 1);
                return line;
            }
            if (readMore(stdout_, stdoutText_, deadline) != Read::Data) return std::nullopt;
        }
    }

    // Closes our end of its stdout, as a reader that exits early (`| head`) does: its next write
    // to stdout fails.
    void closeStdout() {
        if (stdout_ >= 0) ::close(std::exchange(stdout_, -1));
    }

    // The port of the first line, "listening on ADDR:PORT"; throws when none comes in time.
    std::uint16_t listeningPort(std::chrono::milliseconds timeout = kDeadline) {
        const auto line = readLine(timeout);
        constexpr std::string_view kPrefix = "listening on ";
        if (!line || line->rfind(kPrefix, 0) != 0)
            throw std::runtime_error("no \"listening on ADDR:PORT\" line from the child process");
        const int port = std::stoi(line->substr(line->rfind(':') + 1));
        if (port <= 0 || port > 0xFFFF) throw std::runtime_error("bad port in: " + *line);
        return static_cast<std::uint16_t>(port);
    }

    // The CPU time the running child has used so far (the scheduler's count, in nanoseconds).
    Clock::duration cpuTime() const {
        // First field of schedstat: nanoseconds on a CPU, exact where /proc/PID/stat counts ticks.
        std::ifstream schedstat("/proc/" + std::to_string(pid_) + "/schedstat");
        long long ns = -1;
        if (!(schedstat >> ns) || ns < 0)
            throw std::runtime_error("cannot read the child's /proc/PID/schedstat");
        return std::chrono::nanoseconds(ns);
    }

    // The exit with its resource usage, found without reading the output (so a full pipe stays
    // full while it runs); nothing when the time runs out first.
    std::optional<Exit> waitExit(std::chrono::milliseconds timeout) {
        if (pid_ <= 0) throw std::logic_error("the child has been reaped already");
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            pollfd entry{pidfd_, POLLIN, 0};
            const int ready = ::poll(&entry, 1, msLeft(deadline));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return std::nullopt;
            break;
        }
        Exit exit;
        exit.at = Clock::now();
        if (::wait4(pid_, &exit.status, 0, &exit.usage) != pid_) throw systemError("wait4");
        pid_ = -1;
        return exit;
    }

    // The wait status once the program has ended and closed its stdout, read to its end with its
    // stderr; nothing when the deadline passes first.
    std::optional<int> waitForEnd(std::chrono::milliseconds timeout = kDeadline) {
        const auto deadline = Clock::now() + timeout;
        Read read;
        while ((read = readMore(stdout_, stdoutText_, deadline)) == Read::Data) {
        }
        if (read == Read::Timeout) return std::nullopt;
        while (readMore(stderr_, stderrText_, deadline) == Read::Data) {
        }
        // Its stdout has ended: the exit follows at once.
        const auto exit = waitExit(kDeadline);
        if (!exit) return std::nullopt;
        return exit->status;
    }

    // The wait status once the program has ended, found without reading its output; then what it
    // wrote is read. Nothing at the deadline.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout) {
        const auto exit = waitExit(timeout);
        if (!exit) return std::nullopt;
        const auto deadline = Clock::now() + kDeadline;
        while (readMore(stdout_, stdoutText_, deadline) == Read::Data) {
        }
        while (readMore(stderr_, stderrText_, deadline) == Read::Data) {
        }
        return exit->status;
    }

    // What the captured streams hold that readLine has not taken.
    const std::string& stdoutText() const { return stdoutText_; }
    const std::string& stderrText() const { return stderrText_; }

  private:
    enum class Read { Data, End, Timeout };

    static std::system_error systemError(const char* what) {
        return std::system_error(errno, std::generic_category(), what);
    }

    // In the child: the stream onto our pipe (or the given descriptor), /dev/null, or left as it is.
    static void redirect(Stream stream, int pipeEnd, int devNull, int fd) {
        if (stream == Stream::Capture || stream == Stream::Given) ::dup2(pipeEnd, fd);
        if (stream == Stream::Discard) ::dup2(devNull, fd);
    }

    // Appends what the pipe has; End for a pipe at its end or not captured.
    static Read readMore(int fd, std::string& into, Clock::time_point deadline) {
        if (fd < 0) return Read::End;
        pollfd entry{fd, POLLIN, 0};
        int ready;
        while ((ready = ::poll(&entry, 1, msLeft(deadline))) < 0 && errno == EINTR) {
        }
        if (ready <= 0) return Read::Timeout;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return Read::End;
        into.append(buffer, static_cast<std::size_t>(n));
        return Read::Data;
    }

    pid_t pid_ = -1;
    int pidfd_ = -1;
    int stdout_ = -1;
    int stderr_ = -1;
    std::string stdoutText_, stderrText_;
};

}  // namespace accesscfg::testing
