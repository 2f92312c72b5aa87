// The writes of LineOutput on POSIX systems, which never block.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "line_output.h"

namespace accesscfg {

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

}  // namespace accesscfg
