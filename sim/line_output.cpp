#include "line_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace accesscfg::sim {

LineOutput::LineOutput(int fd) : fd_(fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return;
    if (S_ISREG(status.st_mode)) {
        kind_ = Kind::File;
    } else if (S_ISSOCK(status.st_mode)) {
        kind_ = Kind::Socket;
    } else {
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        own_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    }
}

LineOutput::~LineOutput() {
    if (own_ >= 0) ::close(own_);
}

long LineOutput::writeSome(std::string_view bytes) {
    ssize_t n = -1;
    if (kind_ == Kind::Socket) {
        n = ::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    } else if (kind_ == Kind::File || own_ >= 0) {
        n = ::write(own_ >= 0 ? own_ : fd_, bytes.data(), bytes.size());
    } else {
        // No description of our own: write only when poll says there is room, which for a pipe
        // means room for a whole line of up to 4096 bytes.
        pollfd room{fd_, POLLOUT, 0};
        if (::poll(&room, 1, 0) == 1 && room.revents == POLLOUT) n = ::write(fd_, bytes.data(), bytes.size());
    }
    return n < 0 ? -1 : static_cast<long>(n);
}

bool LineOutput::flushRest() {
    while (!rest_.empty()) {
        const long n = writeSome(rest_);
        if (n <= 0) return false;
        rest_.erase(0, static_cast<std::size_t>(n));
    }
    return true;
}

void LineOutput::line(std::string_view text) {
    // The rest of an earlier line must go out first, or two lines would run into each other.
    if (!flushRest()) {
        ++droppedSinceLast_;
        ++droppedTotal_;
        return;
    }
    std::string out;
    if (droppedSinceLast_ > 0) {
        // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "(" + text.
        out = '(';
        out += std::to_string(droppedSinceLast_);
        out += " lines dropped: the output was full)\n";
    }
    out.append(text);
    out += '\n';
    const long n = writeSome(out);
    if (n < 0) {
        ++droppedSinceLast_;
        ++droppedTotal_;
        return;
    }
    droppedSinceLast_ = 0;
    rest_ = out.substr(static_cast<std::size_t>(n));
}

}  // namespace accesscfg::sim
