#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace accesscfg {

// Lines to a file descriptor that never block the caller: a server must go on answering and take
// its stop signals even when nobody reads its output. A line that would block is dropped and
// counted; the next line that goes out is preceded by "(N lines dropped: the output was full)".
//
// A pipe, a terminal or another device gets a non-blocking description of its own (opened again
// through /proc/self/fd), so the one it shares with other processes keeps its flags; a socket is
// written with MSG_DONTWAIT; a regular file is written as it is, since it does not block. On
// Windows (line_output_win32.cpp) every line is written as it is.
class LineOutput {
  public:
    explicit LineOutput(int fd);
    ~LineOutput();
    LineOutput(const LineOutput&) = delete;
    LineOutput& operator=(const LineOutput&) = delete;

    // Writes the text and a newline, or drops it.
    void line(std::string_view text);

    std::uint64_t dropped() const { return droppedTotal_; }

  private:
    enum class Kind { File, Socket, Other };

    // Writes as much of `bytes` as goes without blocking; the number written, or -1.
    long writeSome(std::string_view bytes);
    bool flushRest();

    int fd_;
    int own_ = -1;  // the description of our own, when one could be opened
    Kind kind_ = Kind::Other;
    std::string rest_;  // the unwritten end of a line that went out in part
    std::uint64_t droppedSinceLast_ = 0;
    std::uint64_t droppedTotal_ = 0;
};

}  // namespace accesscfg
