#include <windows.h>

#include <cstring>
#include <string>

#include "console_output.h"

namespace accesscfg {

namespace {

// The UTF-8 text gathered until a line ends (or 4 KiB), then written to the handle: as UTF-16 to a
// console, else as bytes with Windows' line ends. A character cut between two writes waits for
// its last bytes.
class HandleBuffer final : public std::streambuf {
  public:
    HandleBuffer(HANDLE handle, bool console) : handle_(handle), console_(console) {}
    ~HandleBuffer() override { emit(); }

  protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return sync() == 0 ? 0 : traits_type::eof();
        pending_ += traits_type::to_char_type(c);
        if ((c == '\n' || pending_.size() >= kChunk) && !emit()) return traits_type::eof();
        return c;
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override {
        pending_.append(text, static_cast<std::size_t>(count));
        const bool line = std::memchr(text, '\n', static_cast<std::size_t>(count)) != nullptr;
        if ((line || pending_.size() >= kChunk) && !emit()) return 0;
        return count;
    }

    int sync() override { return emit() ? 0 : -1; }

  private:
    static constexpr std::size_t kChunk = 4096;

    // Bytes of pending_ that end on a whole UTF-8 character.
    std::size_t whole() const {
        std::size_t end = pending_.size();
        std::size_t back = 0;  // continuation bytes (10xxxxxx) at the end
        while (back < 3 && back < end &&
               (static_cast<unsigned char>(pending_[end - 1 - back]) & 0xC0) == 0x80)
            ++back;
        if (back == end) return end;
        const auto lead = static_cast<unsigned char>(pending_[end - 1 - back]);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        return length > back + 1 ? end - 1 - back : end;
    }

    bool emit() {
        const std::size_t count = whole();
        if (count == 0) return true;
        const bool written = console_ ? writeConsole(count) : writeBytes(count);
        pending_.erase(0, count);
        return written;
    }

    bool writeConsole(std::size_t count) {
        const int size =
            MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(count), nullptr, 0);
        std::wstring text(static_cast<std::size_t>(size), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(count), text.data(), size);
        for (std::size_t at = 0; at < text.size();) {
            DWORD written = 0;
            if (!WriteConsoleW(handle_, text.data() + at, static_cast<DWORD>(text.size() - at), &written,
                               nullptr) ||
                written == 0)
                return false;
            at += written;
        }
        return true;
    }

    bool writeBytes(std::size_t count) {
        std::string bytes;
        bytes.reserve(count + count / 16);
        for (std::size_t i = 0; i < count; ++i) {
            if (pending_[i] == '\n') bytes += '\r';
            bytes += pending_[i];
        }
        for (std::size_t at = 0; at < bytes.size();) {
            DWORD written = 0;
            if (!WriteFile(handle_, bytes.data() + at, static_cast<DWORD>(bytes.size() - at), &written,
                           nullptr) ||
                written == 0)
                return false;
            at += written;
        }
        return true;
    }

    HANDLE handle_;
    bool console_;
    std::string pending_;
};

}  // namespace

ConsoleOutput::ConsoleOutput(StandardStream which) {
    const HANDLE handle =
        GetStdHandle(which == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    toConsole_ = handle && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
    buffer_ = std::make_unique<HandleBuffer>(handle, toConsole_);
    stream_.rdbuf(buffer_.get());
    if (which == StandardStream::Error) stream_.setf(std::ios::unitbuf);
}

}  // namespace accesscfg
