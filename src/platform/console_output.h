#pragma once

// The program's text on its standard output or error: UTF-8 as the program writes it. Into pipes
// and files it goes as UTF-8 bytes (no byte-order mark); a Windows console gets it as UTF-16
// (WriteConsoleW), so that "门禁主机V2.1" reads right whatever the console's code page.
#include <memory>
#include <ostream>
#include <streambuf>

namespace accesscfg {

enum class StandardStream { Output, Error };

class ConsoleOutput {
  public:
    // The stream as the process has it now; the error stream writes through at once.
    explicit ConsoleOutput(StandardStream which);
    ~ConsoleOutput() { stream_.flush(); }
    ConsoleOutput(const ConsoleOutput&) = delete;
    ConsoleOutput& operator=(const ConsoleOutput&) = delete;

    std::ostream& stream() { return stream_; }
    // Whether the text goes to a console as UTF-16 rather than as bytes.
    bool toConsole() const { return toConsole_; }

  private:
    std::unique_ptr<std::streambuf> buffer_;  // none: the C++ library's own stream buffer
    bool toConsole_ = false;
    std::ostream stream_{nullptr};
};

}  // namespace accesscfg
