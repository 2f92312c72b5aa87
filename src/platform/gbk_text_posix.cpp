#include <iconv.h>

#include <cerrno>

#include "gbk_text.h"

namespace accesscfg {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// One converter per thread: iconv keeps shift state and is not shareable.
class GbkToUtf8 {
  public:
    GbkToUtf8() : cd_(iconv_open("UTF-8", "GBK")) {}
    ~GbkToUtf8() {
        if (valid()) iconv_close(cd_);
    }
    GbkToUtf8(const GbkToUtf8&) = delete;
    GbkToUtf8& operator=(const GbkToUtf8&) = delete;

    std::string convert(std::string_view in) {
        std::string out;
        if (!valid()) {  // no GBK tables installed: keep ASCII, mark the rest
            for (unsigned char c : in)
                out += c < 0x80 ? std::string(1, static_cast<char>(c)) : std::string(kReplacement);
            return out;
        }
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        std::size_t srcLeft = in.size();
        char buffer[256];  // a pass per 256 bytes of UTF-8: E2BIG asks for the next
        while (srcLeft > 0) {
            char* dst = buffer;
            std::size_t dstLeft = sizeof buffer;
            const std::size_t rc = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            out.append(buffer, static_cast<std::size_t>(dst - buffer));
            if (rc != static_cast<std::size_t>(-1)) break;
            if (errno == E2BIG) continue;
            // An invalid byte, or a lead byte with nothing behind it: mark it and go on after it.
            out += kReplacement;
            ++src;
            --srcLeft;
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        return out;
    }

  private:
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t cd_;
};

}  // namespace

std::string gbkToUtf8(std::string_view text) {
    thread_local GbkToUtf8 converter;
    return converter.convert(text);
}

}  // namespace accesscfg
