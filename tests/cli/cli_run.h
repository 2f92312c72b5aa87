#pragma once

#include <glob.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli.h"

namespace accesscfg::cli::testing {

// The before-files an apply of the plan at `planPath` left beside it.
inline void removeBeforeFiles(const std::string& planPath) {
    std::string stem = planPath;
    if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".csv") == 0) stem.resize(stem.size() - 4);
    glob_t found{};
    if (::glob((stem + ".before-*.csv").c_str(), 0, nullptr, &found) == 0)
        for (std::size_t i = 0; i < found.gl_pathc; ++i) std::remove(found.gl_pathv[i]);
    ::globfree(&found);
}

// A file with the given text under /tmp, removed with the object (and the before-files an apply
// of it made): a plan, a report.
struct TempFile {
    explicit TempFile(const std::string& text = {}) {
        char name[] = "/tmp/accesscfg-cli-test-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0) throw std::runtime_error("mkstemp");
        ::close(fd);
        path = name;
        std::ofstream(path) << text;
    }
    ~TempFile() {
        std::remove(path.c_str());
        removeBeforeFiles(path);
    }
    std::string text() const {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream out;
        out << file.rdbuf();
        return out.str();
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    std::string path;
};

// One in-process run of the program with its output captured.
struct Run {
    int status = -1;
    std::string out;
    std::string err;
};

inline Run runTool(const std::vector<std::string>& args, const Platform& platform = {}) {
    std::ostringstream out, err;
    Run run;
    run.status = runCli(args, out, err, platform);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// Drops the capabilities given (their bits: 1u << CAP_NET_RAW, ...) in a child process and runs
// the program there. The child hands back the status and both outputs, each with its length.
inline Run runWithoutCapabilities(std::uint32_t dropped, const std::vector<std::string>& args,
                                  const Platform& platform = {}) {
    int pipe[2];
    if (::pipe(pipe) != 0) throw std::runtime_error("pipe");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe[0]);
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        ::syscall(SYS_capget, &header, data);
        data[0].effective &= ~dropped;
        data[0].permitted &= ~dropped;
        if (::syscall(SYS_capset, &header, data) != 0) _exit(99);
        const Run run = runTool(args, platform);
        const std::string text =
            std::to_string(run.status) + "\n" + std::to_string(run.out.size()) + "\n" + run.out + run.err;
        for (std::size_t at = 0; at < text.size();) {
            const ssize_t n = ::write(pipe[1], text.data() + at, text.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    ::close(pipe[1]);
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = ::read(pipe[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Run run;
    std::istringstream in(text);
    std::size_t outSize = 0;
    if (!(in >> run.status >> outSize) || in.get() != '\n') return Run{};
    const std::string rest = text.substr(static_cast<std::size_t>(in.tellg()));
    run.out = rest.substr(0, outSize);
    run.err = rest.substr(std::min(outSize, rest.size()));
    return run;
}

// What an installer without a way to reach one device of a shared IP sees: neither raw frames
// (CAP_NET_RAW) nor the neighbour table (CAP_NET_ADMIN).
inline Run runWithoutRawFrames(const std::vector<std::string>& args, const Platform& platform = {}) {
    return runWithoutCapabilities(1u << CAP_NET_RAW | 1u << CAP_NET_ADMIN, args, platform);
}

// Without raw frames but with the neighbour table: rows of a shared IP go by its pinned entry.
inline Run runWithPinningOnly(const std::vector<std::string>& args, const Platform& platform = {}) {
    return runWithoutCapabilities(1u << CAP_NET_RAW, args, platform);
}

}  // namespace accesscfg::cli::testing
