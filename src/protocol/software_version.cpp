#include "software_version.h"

#include <algorithm>
#include <string_view>

#include "gbk_text.h"
#include "payload.h"

namespace accesscfg {

SoftwareVersionBytes encodeSoftwareVersion(std::string_view text) {
    SoftwareVersionBytes bytes{};
    std::copy_n(text.begin(), std::min(text.size(), bytes.size()), bytes.begin());
    return bytes;
}

std::string decodeSoftwareVersion(std::span<const std::uint8_t> payload) {
    const SoftwareVersionBytes bytes = payloadPrefix<kSoftwareVersionSize>(payload);
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()),
                                static_cast<std::size_t>(end - bytes.begin()));
    return gbkToUtf8(text);
}

}  // namespace accesscfg
