// NetworkRecord both ways: any 28 bytes decode into numbers and texts that encode back to the same
// bytes, and any 25 texts either store every field or stop at the first bad one with its conversion
// failure or range message, the fields before it already stored and the ones after it untouched.
#include <cstdint>
#include <span>
#include <string>

#include "conversions.h"
#include "conversions_reference.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "network_fields.h"

using namespace accesscfg;

namespace {

enum class Form { Subnet, Byte, Word, Hex };
struct Expected {
    const char* name;
    std::size_t offset;
    Form form;
};
// subnet(2) ip(4) port(2) mask(4) gateway(4) serverIp(4) serverPort(2) mac(6)
constexpr std::array<Expected, 25> kLayout{{
    {"se1", 0, Form::Subnet},  {"edt1", 2, Form::Byte},   {"edt5", 3, Form::Byte},
    {"edt7", 4, Form::Byte},   {"edt8", 5, Form::Byte},   {"edt2", 6, Form::Word},
    {"edt9", 8, Form::Byte},   {"edt10", 9, Form::Byte},  {"edt11", 10, Form::Byte},
    {"edt12", 11, Form::Byte}, {"edt13", 12, Form::Byte}, {"edt14", 13, Form::Byte},
    {"edt15", 14, Form::Byte}, {"edt16", 15, Form::Byte}, {"edt17", 16, Form::Byte},
    {"edt18", 17, Form::Byte}, {"edt19", 18, Form::Byte}, {"edt20", 19, Form::Byte},
    {"edt3", 20, Form::Word},  {"edt21", 22, Form::Hex},  {"edt22", 23, Form::Hex},
    {"edt23", 24, Form::Hex},  {"edt24", 25, Form::Hex},  {"edt25", 26, Form::Hex},
    {"edt26", 27, Form::Hex},
}};
constexpr std::uint8_t kUnwritten = 0xA5;

std::size_t width(Form form) {
    return form == Form::Subnet || form == Form::Word ? 2 : 1;
}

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
        const Expected& e = kLayout[i];
        const unsigned value =
            width(e.form) == 2 ? record[e.offset] * 256u + record[e.offset + 1] : record[e.offset];
        if (e.form == Form::Hex)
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
        const Expected& e = kLayout[i];
        const std::string& text = texts[i];
        std::int64_t value = 0;
        if (e.form == Form::Hex) {
            const auto hex = fuzz::referenceHex(text);
            if (!hex) {
                FUZZ_CHECK(conversionFailed && failure == fuzz::conversionMessage("$" + text));
                break;
            }
            value = *hex;
        } else if (e.form == Form::Subnet) {
            value = fuzz::referenceSpin(text, 0);  // a spin field never fails
        } else {
            const auto decimal = fuzz::referenceDecimal(text);
            if (!decimal) {
                FUZZ_CHECK(conversionFailed && failure == fuzz::conversionMessage(text));
                break;
            }
            const std::int64_t maximum = e.form == Form::Byte ? 255 : 65535;
            if (*decimal < 0 || *decimal > maximum) {
                FUZZ_CHECK(checkFailed);
                FUZZ_CHECK(failure == std::string(kNetworkFields[i].rowCaption) + " 0~" +
                                          std::to_string(maximum) + "！");
                break;
            }
            value = *decimal;
        }
        if (width(e.form) == 2) expected[e.offset] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
        expected[e.offset + width(e.form) - 1] = static_cast<std::uint8_t>(value & 0xFF);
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
