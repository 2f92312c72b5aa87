// The software version text of any 23 reply bytes: valid UTF-8 without a zero, the bytes up to the
// first zero only, plain ASCII unchanged.
#include <cstdint>
#include <span>
#include <string>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "reference.h"
#include "software_version.h"

using namespace accesscfg;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> input(data, size);
    auto bytes = fuzz::takeBytes<kSoftwareVersionSize>(input);
    const std::string text = decodeSoftwareVersion(bytes);
    FUZZ_CHECK(fuzz::isValidUtf8(text));
    FUZZ_CHECK(text.find('\0') == std::string::npos);
    FUZZ_CHECK(text.empty() == (bytes[0] == 0));

    std::string ascii;
    bool plain = true;
    std::size_t end = 0;
    for (; end < bytes.size() && bytes[end] != 0; ++end) {
        ascii += static_cast<char>(bytes[end]);
        plain = plain && bytes[end] < 0x80;
    }
    if (plain) FUZZ_CHECK(text == ascii);

    // Bytes behind the first zero are not shown.
    for (std::size_t i = end; i < bytes.size(); ++i) bytes[i] = 0;
    FUZZ_CHECK(decodeSoftwareVersion(bytes) == text);
    return 0;
}
