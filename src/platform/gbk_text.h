#pragma once

#include <string>
#include <string_view>

namespace accesscfg {

// Text in code page 936 (GBK) as UTF-8; each byte that starts no GBK character becomes U+FFFD and
// the reading goes on after it. gbk_text_posix.cpp (iconv) and gbk_text_win32.cpp implement it.
std::string gbkToUtf8(std::string_view text);

}  // namespace accesscfg
