#include "network_record.h"

#include <string>

#include "conversions.h"

namespace accesscfg {

using enum NetworkTextForm;

// clang-format off
const std::array<NetworkField, kNetworkFieldCount> kNetworkFields{{
    {"se1",   SubnetWord,  0,  "Subnet Address"},
    {"edt1",  DecimalByte, 2,  "Access Control IP"},
    {"edt5",  DecimalByte, 3,  "Access Control IP"},
    {"edt7",  DecimalByte, 4,  "Access Control IP"},
    {"edt8",  DecimalByte, 5,  "Access Control IP"},
    {"edt2",  DecimalWord, 6,  "Access Control Port"},
    {"edt9",  DecimalByte, 8,  "Access Control Mask"},
    {"edt10", DecimalByte, 9,  "Access Control Mask"},
    {"edt11", DecimalByte, 10, "Access Control Mask"},
    {"edt12", DecimalByte, 11, "Access Control Mask"},
    {"edt13", DecimalByte, 12, "Access Control Gateway"},
    {"edt14", DecimalByte, 13, "Access Control Gateway"},
    {"edt15", DecimalByte, 14, "Access Control Gateway"},
    {"edt16", DecimalByte, 15, "Access Control Gateway"},
    {"edt17", DecimalByte, 16, "Server IP"},
    {"edt18", DecimalByte, 17, "Server IP"},
    {"edt19", DecimalByte, 18, "Server IP"},
    {"edt20", DecimalByte, 19, "Server IP"},
    {"edt3",  DecimalWord, 20, "Server Port"},
    {"edt21", HexByte,     22, "Access Control MAC"},
    {"edt22", HexByte,     23, "Access Control MAC"},
    {"edt23", HexByte,     24, "Access Control MAC"},
    {"edt24", HexByte,     25, "Access Control MAC"},
    {"edt25", HexByte,     26, "Access Control MAC"},
    {"edt26", HexByte,     27, "Access Control MAC"},
}};
// clang-format on

namespace {

std::int64_t checkedDecimal(const NetworkField& field, const std::string& text, std::int64_t maximum) {
    const std::int64_t value = decimalToInt(text);
    // Wrapping a typed 300 to 44 would write a wrong address into the device: refuse it.
    if (value < 0 || value > maximum)
        throw FieldCheckError(std::string(field.rowCaption) + " 0~" + std::to_string(maximum) + "！");
    return value;
}

void storeWord(std::span<std::uint8_t, kNetworkRecordSize> out, std::size_t offset, std::int64_t value) {
    out[offset] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    out[offset + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace

void encodeNetworkRecord(const NetworkTexts& texts, std::span<std::uint8_t, kNetworkRecordSize> out) {
    for (std::size_t i = 0; i < kNetworkFields.size(); ++i) {
        const NetworkField& field = kNetworkFields[i];
        const std::string& text = texts[i];
        switch (field.form) {
            case SubnetWord:
                storeWord(out, field.offset, spinTextValue(text, 0));
                break;
            case DecimalByte:
                out[field.offset] = static_cast<std::uint8_t>(checkedDecimal(field, text, 0xFF));
                break;
            case DecimalWord:
                storeWord(out, field.offset, checkedDecimal(field, text, 0xFFFF));
                break;
            case HexByte:
                out[field.offset] = static_cast<std::uint8_t>(hexToInt(text) & 0xFF);
                break;
        }
    }
}

NetworkTexts decodeNetworkRecord(std::span<const std::uint8_t, kNetworkRecordSize> record) {
    NetworkTexts texts;
    for (std::size_t i = 0; i < kNetworkFields.size(); ++i) {
        const NetworkField& field = kNetworkFields[i];
        const std::size_t at = field.offset;
        switch (field.form) {
            case SubnetWord:
            case DecimalWord:
                texts[i] = std::to_string(record[at] * 256u + record[at + 1]);
                break;
            case DecimalByte:
                texts[i] = std::to_string(record[at]);
                break;
            case HexByte:
                texts[i] = hexText(record[at], 2);
                break;
        }
    }
    return texts;
}

}  // namespace accesscfg
