#pragma once

// Network namespaces for tests that need real addresses or the limited broadcast: the test body
// runs in a forked child with a network namespace of its own, so nothing it sends can leave it.
//
//   TEST(Broadcast, ReachesTheDevice) {
//       netns::runIsolated(netns::deviceSegment(), [] {
//           SimProcess sim({"--bind", "0.0.0.0", "--port", "8602"});  // sim_process.h
//           ...  // EXPECT_* / ASSERT_* as anywhere else
//       });
//   }
//
// Making a namespace needs root. Where it cannot be made the test is skipped, except under CI=true,
// where it fails.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace accesscfg::testing::netns {

// The arguments of one `ip` command, e.g. {"addr", "add", "192.168.14.3/32", "dev", "lo"}.
using IpCommand = std::vector<std::string>;

// The segment the window's defaults expect: lo up, a default route over lo so that the limited
// broadcast 255.255.255.255 loops back, and the device's address 192.168.14.3 on lo.
inline std::vector<IpCommand> deviceSegment() {
    return {{"link", "set", "lo", "up"},
            {"route", "add", "default", "dev", "lo"},
            {"addr", "add", "192.168.14.3/32", "dev", "lo"}};
}

namespace detail {

inline int pidfdOpen(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// Waits for the child to end, at most until the deadline; true and its status when it ended.
inline bool waitChild(pid_t pid, std::chrono::steady_clock::time_point deadline, int& status) {
    const int pidfd = pidfdOpen(pid);
    if (pidfd >= 0) {
        for (;;) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd entry{pidfd, POLLIN, 0};
            const int ready = ::poll(&entry, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) {
                ::close(pidfd);
                return false;
            }
            break;
        }
        ::close(pidfd);
    }
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// Runs a program and waits for it; its exit code, or -1 when it could not start or was killed.
inline int runProgram(const std::vector<std::string>& candidates, const std::vector<std::string>& args) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(candidates.front().c_str()));
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        for (const std::string& path : candidates) {
            argv[0] = const_cast<char*>(path.c_str());
            if (path.find('/') == std::string::npos)
                ::execvp(path.c_str(), argv.data());
            else
                ::execv(path.c_str(), argv.data());
        }
        _exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string joined(const IpCommand& command) {
    std::string text = "ip";
    for (const std::string& arg : command) text += " " + arg;
    return text;
}

// Exit codes of the namespace child beside 0 (passed) and 1 (a check failed).
inline constexpr int kUnavailable = 77;
inline constexpr int kSkipped = 78;

inline void report(int fd, const std::string& text) {
    [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
}

}  // namespace detail

// Runs `body` in a forked child inside a new network namespace, after the `ip` commands of
// `setup` have run there. The body's test failures fail the calling test; GTEST_SKIP in the body
// skips it. The child is killed when it outlives `limit`.
inline void runIsolated(const std::vector<IpCommand>& setup, const std::function<void()>& body,
                        std::chrono::seconds limit = std::chrono::seconds(45)) {
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0) << std::strerror(errno);
    std::fflush(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0) << "fork: " << std::strerror(errno);
    if (pid == 0) {
        ::close(pipe[0]);
        // The namespace child dies with the test process; its own group lets a time-out end it
        // together with every program it started.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) _exit(detail::kUnavailable);
        ::setpgid(0, 0);
        if (::unshare(CLONE_NEWNET) != 0) {
            detail::report(pipe[1], std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno));
            _exit(detail::kUnavailable);
        }
        for (const IpCommand& command : setup) {
            const int code =
                detail::runProgram({"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip", "ip"}, command);
            if (code != 0) {
                detail::report(pipe[1], "'" + detail::joined(command) + "' failed (exit " +
                                            std::to_string(code) + "; is iproute2 installed?)");
                _exit(detail::kUnavailable);
            }
        }
        int exitCode = 0;
        try {
            body();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "uncaught exception in the namespace: " << e.what();
        }
        if (::testing::Test::HasFailure())
            exitCode = 1;
        else if (::testing::Test::IsSkipped())
            exitCode = detail::kSkipped;
        std::fflush(nullptr);
        _exit(exitCode);
    }
    ::close(pipe[1]);

    int status = 0;
    const bool ended = detail::waitChild(pid, std::chrono::steady_clock::now() + limit, status);
    if (!ended) {
        ::kill(-pid, SIGKILL);  // the child's process group: the child and what it started
        ::waitpid(pid, &status, 0);
    }
    std::string reason;
    char chunk[256];
    for (ssize_t n; (n = ::read(pipe[0], chunk, sizeof chunk)) > 0;)
        reason.append(chunk, static_cast<std::size_t>(n));
    ::close(pipe[0]);

    if (!ended) {
        ADD_FAILURE() << "the test in the network namespace did not end within " << limit.count() << " s";
        return;
    }
    if (!WIFEXITED(status)) {
        ADD_FAILURE() << "the test in the network namespace died of signal " << WTERMSIG(status);
        return;
    }
    switch (WEXITSTATUS(status)) {
        case 0:
            return;
        case detail::kSkipped:
            GTEST_SKIP() << "skipped inside the network namespace";
        case detail::kUnavailable: {
            const char* ci = std::getenv("CI");
            if (ci != nullptr && std::string(ci) == "true")
                ADD_FAILURE() << "no network namespace could be made, and CI needs this test: " << reason;
            else
                GTEST_SKIP() << "no network namespace could be made (needs root and iproute2): " << reason;
            return;
        }
        default:
            ADD_FAILURE() << "the test in the network namespace failed (its messages are above)";
    }
}

// The port the window's defaults send to.
inline constexpr std::uint16_t kDevicePort = 8602;

}  // namespace accesscfg::testing::netns
