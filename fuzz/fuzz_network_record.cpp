// NetworkRecord both ways: any 28 bytes decode into numbers and texts that encode back to the same
// bytes, and any 25 texts either store every field or stop at the first bad one with its conversion
// failure or range message, the fields before it already stored and the ones after it untouched.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "conversions_reference.h"
#include "field_conversions.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "network_fields.h"
#include "page_fields.h"

using namespace accesscfg;

namespace {

enum class Form { Subnet, Byte, Word, Hex };

// The page's fields in wire order, as the tests know them.
const std::vector<testing::NetworkPageField>& kLayout = testing::networkPage();

// How a field shows its number: the subnet is a spin field, the MAC's bytes are hexadecimal.
Form formOf(const testing::NetworkPageField& field) {
    if (field.offset == 0) return Form::Subnet;
    if (field.hex) return Form::Hex;
    return field.width == 2 ? Form::Word : Form::Byte;
}
constexpr std::uint8_t kUnwritten = 0xA5;

// Where a field's number starts in the 28 bytes, from its part of the record.
std::size_t offsetOf(const NetworkField& field) {
    using namespace network_record;
    switch (field.part) {
        case NetworkPart::Subnet:
            return kSubnet;
        case NetworkPart::Ip:
            return kIp + field.byte;
        case NetworkPart::Port:
            return kPort;
        case NetworkPart::Mask:
            return kMask + field.byte;
        case NetworkPart::Gateway:
            return kGateway + field.byte;
        case NetworkPart::ServerIp:
            return kServerIp + field.byte;
        case NetworkPart::ServerPort:
            return kServerPort;
        case NetworkPart::Mac:
            return kMac + field.byte;
    }
    return kNetworkRecordSize;
}

void checkDecode(const NetworkRecordBytes& record) {
    FUZZ_CHECK(encodeNetworkRecord(decodeNetworkRecord(record)) == record);
    const NetworkTexts texts = networkTexts(decodeNetworkRecord(record));
    for (std::size_t i = 0; i < kLayout.size(); ++i) {
        const testing::NetworkPageField& e = kLayout[i];
        const Form form = formOf(e);
        const unsigned value =
            e.width == 2 ? record[e.offset] * 256u + record[e.offset + 1] : record[e.offset];
        if (form == Form::Hex)
            FUZZ_CHECK(texts[i] == std::string{fuzz::hexChar(value >> 4), fuzz::hexChar(value & 0xF)});
        else
            FUZZ_CHECK(texts[i] == std::to_string(value));
    }
    // What a reply wrote into the page is sent unchanged by "Set".
    NetworkRecord again{};
    readNetworkTexts(texts, again);
    FUZZ_CHECK(encodeNetworkRecord(again) == record);
}

void checkEncode(const NetworkTexts& texts) {
    NetworkRecordBytes start;
    start.fill(kUnwritten);
    NetworkRecord out = decodeNetworkRecord(start);
    std::string failure;
    bool conversionFailed = false, checkFailed = false;
    try {
        readNetworkTexts(texts, out);
    } catch (const ConversionError& e) {
        conversionFailed = true;
        failure = e.what();
    } catch (const FieldCheckError& e) {
        checkFailed = true;
        failure = e.what();
    }

    NetworkRecordBytes expected;
    expected.fill(kUnwritten);
    for (std::size_t i = 0; i < kLayout.size(); ++i) {
        const testing::NetworkPageField& e = kLayout[i];
        const Form form = formOf(e);
        const std::string& text = texts[i];
        std::int64_t value = 0;
        if (form == Form::Hex) {
            const auto hex = fuzz::referenceHex(text);
            if (!hex) {
                FUZZ_CHECK(conversionFailed && failure == fuzz::conversionMessage("$" + text));
                break;
            }
            value = *hex;
        } else if (form == Form::Subnet) {
            value = fuzz::referenceSpin(text, 0);  // a spin field never fails
        } else {
            const auto decimal = fuzz::referenceDecimal(text);
            if (!decimal) {
                FUZZ_CHECK(conversionFailed && failure == fuzz::conversionMessage(text));
                break;
            }
            const std::int64_t maximum = form == Form::Byte ? 255 : 65535;
            if (*decimal < 0 || *decimal > maximum) {
                FUZZ_CHECK(checkFailed);
                FUZZ_CHECK(failure == std::string(kNetworkFields[i].rowCaption) + " 0~" +
                                          std::to_string(maximum) + "！");
                break;
            }
            value = *decimal;
        }
        if (e.width == 2) expected[e.offset] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
        expected[e.offset + e.width - 1] = static_cast<std::uint8_t>(value & 0xFF);
        if (i + 1 == kLayout.size()) FUZZ_CHECK(!conversionFailed && !checkFailed);
    }
    FUZZ_CHECK(encodeNetworkRecord(out) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool tableMatches = [] {
        for (std::size_t i = 0; i < kLayout.size(); ++i)
            FUZZ_CHECK(kNetworkFields[i].name == kLayout[i].name &&
                       offsetOf(kNetworkFields[i]) == kLayout[i].offset);
        return true;
    }();
    (void)tableMatches;

    std::span<const std::uint8_t> input(data, size);
    checkDecode(fuzz::takeBytes<kNetworkRecordSize>(input));
    const auto pieces = fuzz::takeTexts(input, kNetworkFieldCount);
    NetworkTexts texts;
    std::copy(pieces.begin(), pieces.end(), texts.begin());
    checkEncode(texts);
    return 0;
}
