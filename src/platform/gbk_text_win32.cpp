#include <windows.h>

#include "gbk_text.h"

namespace accesscfg {

namespace {

constexpr UINT kGbk = 936;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// One GBK character, one or two bytes, as UTF-8; nothing when the bytes are no character.
std::string character(std::string_view bytes) {
    wchar_t wide[2];
    const int units = MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, bytes.data(),
                                          static_cast<int>(bytes.size()), wide, 2);
    if (units <= 0) return {};
    char utf8[8];
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, units, utf8, sizeof utf8, nullptr, nullptr);
    return size > 0 ? std::string(utf8, static_cast<std::size_t>(size)) : std::string();
}

}  // namespace

// Character by character, so that one bad byte costs only itself, as with iconv.
std::string gbkToUtf8(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        const auto lead = static_cast<unsigned char>(text.front());
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            text.remove_prefix(1);
            continue;
        }
        // 80 is the euro sign on its own; 81 to FE lead a pair.
        const std::size_t size = lead == 0x80 ? 1 : 2;
        const std::string one = text.size() >= size ? character(text.substr(0, size)) : std::string();
        if (!one.empty()) {
            out += one;
            text.remove_prefix(size);
        } else {
            out += kReplacement;
            text.remove_prefix(1);
        }
    }
    return out;
}

}  // namespace accesscfg
