/*
 * Runs a program as a child process, reads its output by lines, measures its CPU time and collects
 * its exit status. The constructor forks and opens a pidfd, which the destructor and waitExit poll
 * to wait for the end with a time limit. readLine keeps unread output in pending_ between calls,
 * and listeningPort parses one such line. Once waitExit has reaped the child, pid_ is -1 and the
 * destructor sends no signal.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace accesscfg::bench {

namespace {

// Rounds up, so 0.3 ms left becomes a 1 ms poll instead of a busy loop of zero waits. A deadline
// already passed gives 0, which makes poll check once and return.
int msLeft(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

std::system_error systemError(const char* what) {
    return std::system_error(errno, std::generic_category(), what);
}

}  // namespace

ChildProcess::ChildProcess(const std::string& path, const std::vector<std::string>& args,
                           const Options& options) {
    // Everything the child needs is built before fork: after it only async-signal-safe calls.
    std::vector<std::string> words{path};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // Extra entries go ahead of the inherited ones, so a lookup that takes the first match finds
    // them before an inherited variable of the same name.
    std::vector<std::string> environment(options.extraEnvironment);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
    envp.push_back(nullptr);

    int pipeFds[2] = {-1, -1};
    // Close-on-exec keeps the pipe's original descriptors out of the new program; the copy dup2
    // makes on stdout doesn't inherit the flag and survives execve.
    if (options.captureStdout && ::pipe2(pipeFds, O_CLOEXEC) != 0) throw systemError("pipe2");
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0) throw systemError("open /dev/null");
    const pid_t parent = ::getpid();

    pid_ = ::fork();
    if (pid_ < 0) throw systemError("fork");
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that dies after prctl. If it died earlier, the
        // child has a new parent by now and must end itself.
        if (::getppid() != parent) ::_exit(127);
        ::dup2(options.captureStdout ? pipeFds[1] : devNull, STDOUT_FILENO);
        if (!options.keepStderr) ::dup2(devNull, STDERR_FILENO);
        ::dup2(devNull, STDIN_FILENO);
        ::execve(path.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(devNull);
    // The parent gives up its copy of the write end; while it held one, read would never report
    // end of file after the child exits.
    if (options.captureStdout) {
        ::close(pipeFds[1]);
        stdout_ = pipeFds[0];
    }
    // A pidfd becomes readable when the process ends, so poll can wait for that with a timeout,
    // which waitpid can't.
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd_ < 0) throw systemError("pidfd_open");
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        // A stop request first, so that a server ends as it would at Ctrl-C (and a profiler
        // wrapped around it writes its data); a kill when it takes too long.
        ::kill(pid_, SIGTERM);
        pollfd entry{pidfd_, POLLIN, 0};
        if (::poll(&entry, 1, 2000) <= 0) ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (pidfd_ >= 0) ::close(pidfd_);
    if (stdout_ >= 0) ::close(stdout_);
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Buffered text is searched before any read, because one read may bring several lines:
        // from "a\nb\n" this call returns "a" and the next returns "b" without polling.
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        if (stdout_ < 0) return std::nullopt;
        pollfd entry{stdout_, POLLIN, 0};
        if (::poll(&entry, 1, msLeft(deadline)) <= 0) return std::nullopt;
        char buffer[1024];
        const ssize_t n = ::read(stdout_, buffer, sizeof buffer);
        // At end of file or on an error, text without a closing newline stays in pending_ and
        // isn't returned.
        if (n <= 0) return std::nullopt;
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

std::uint16_t ChildProcess::listeningPort(std::chrono::milliseconds timeout) {
    const auto line = readLine(timeout);
    constexpr std::string_view kPrefix = "listening on ";
    if (!line || line->rfind(kPrefix, 0) != 0)
        throw std::runtime_error("no \"listening on ADDR:PORT\" line from the child process");
    const int port = std::stoi(line->substr(line->rfind(':') + 1));
    if (port <= 0 || port > 0xFFFF) throw std::runtime_error("bad port in: " + *line);
    return static_cast<std::uint16_t>(port);
}

Clock::duration ChildProcess::cpuTime() const {
    // First field of schedstat: nanoseconds on a CPU, exact where /proc/PID/stat counts ticks.
    std::ifstream schedstat("/proc/" + std::to_string(pid_) + "/schedstat");
    long long ns = -1;
    // The proc entry goes away once the child is reaped, so this must be called before waitExit
    // succeeds.
    if (!(schedstat >> ns) || ns < 0) throw std::runtime_error("cannot read the child's /proc/PID/schedstat");
    return std::chrono::nanoseconds(ns);
}

std::optional<ChildProcess::Exit> ChildProcess::waitExit(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) throw std::logic_error("the child has been reaped already");
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        pollfd entry{pidfd_, POLLIN, 0};
        const int ready = ::poll(&entry, 1, msLeft(deadline));
        // The retry recomputes the time left from the fixed deadline, so repeated signals don't
        // lengthen the wait.
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        break;
    }
    Exit exit;
    // Taken before wait4, so the cost of reaping isn't counted in the child's run time.
    exit.at = Clock::now();
    if (::wait4(pid_, &exit.status, 0, &exit.usage) != pid_) throw systemError("wait4");
    pid_ = -1;
    return exit;
}

// Takes the raw wait status, not an exit code: on Linux 256 reads as "exit 1" and 9 as "signal 9".
// "exit 127" is also what a failed execve gives.
std::string describeStatus(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

}  // namespace accesscfg::bench
