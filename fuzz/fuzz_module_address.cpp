// ModuleAddress both ways. Input: 2 bytes to decode, then one text to encode.
//  - Any 2 bytes decode into the digits behind the fill nibbles, 1 to 4 upper-case characters.
//  - Any text encodes, or fails with the conversion message naming "$" + text; a text of 1 to 4
//    digits gives the layout for its length and reads back as the text from its last inner F on.
#include <cstdint>
#include <span>
#include <string>

#include "conversions.h"
#include "conversions_reference.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "module_address.h"
#include "reference.h"

using namespace accesscfg;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> input(data, size);
    const auto bytes = fuzz::takeBytes<2>(input);
    const std::string decoded = DecodeModuleAddress(bytes);
    FUZZ_CHECK(decoded == fuzz::referenceDecodeModuleAddress(bytes));
    // What a reply wrote into the field reads back unchanged after "Set Address".
    FUZZ_CHECK(DecodeModuleAddress(EncodeModuleAddress(decoded)) == decoded);

    const std::string text(input.begin(), input.end());
    const bool converts = fuzz::referenceHex(text).has_value();
    try {
        const ModuleAddress encoded = EncodeModuleAddress(text);
        FUZZ_CHECK(converts);
        if (text.size() <= 4) {
            FUZZ_CHECK(encoded == fuzz::referenceEncodeModuleAddress(text));
            FUZZ_CHECK(DecodeModuleAddress(encoded) == fuzz::moduleAddressReadBack(text));
        }
    } catch (const ConversionError& e) {
        FUZZ_CHECK(!converts && e.what() == fuzz::conversionMessage("$" + text));
    }
    return 0;
}
