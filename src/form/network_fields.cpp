#include "network_fields.h"

#include "controls.h"
#include "field_conversions.h"

namespace accesscfg {

using enum NetworkTextForm;
using enum NetworkPart;

// clang-format off
const std::array<NetworkField, kNetworkFieldCount> kNetworkFields{{
    {control::se1,   SubnetWord,  Subnet,     0, "Subnet Address"},
    {control::edt1,  DecimalByte, Ip,         0, "Access Control IP"},
    {control::edt5,  DecimalByte, Ip,         1, "Access Control IP"},
    {control::edt7,  DecimalByte, Ip,         2, "Access Control IP"},
    {control::edt8,  DecimalByte, Ip,         3, "Access Control IP"},
    {control::edt2,  DecimalWord, Port,       0, "Access Control Port"},
    {control::edt9,  DecimalByte, Mask,       0, "Access Control Mask"},
    {control::edt10, DecimalByte, Mask,       1, "Access Control Mask"},
    {control::edt11, DecimalByte, Mask,       2, "Access Control Mask"},
    {control::edt12, DecimalByte, Mask,       3, "Access Control Mask"},
    {control::edt13, DecimalByte, Gateway,    0, "Access Control Gateway"},
    {control::edt14, DecimalByte, Gateway,    1, "Access Control Gateway"},
    {control::edt15, DecimalByte, Gateway,    2, "Access Control Gateway"},
    {control::edt16, DecimalByte, Gateway,    3, "Access Control Gateway"},
    {control::edt17, DecimalByte, ServerIp,   0, "Server IP"},
    {control::edt18, DecimalByte, ServerIp,   1, "Server IP"},
    {control::edt19, DecimalByte, ServerIp,   2, "Server IP"},
    {control::edt20, DecimalByte, ServerIp,   3, "Server IP"},
    {control::edt3,  DecimalWord, ServerPort, 0, "Server Port"},
    {control::edt21, HexByte,     Mac,        0, "Access Control MAC"},
    {control::edt22, HexByte,     Mac,        1, "Access Control MAC"},
    {control::edt23, HexByte,     Mac,        2, "Access Control MAC"},
    {control::edt24, HexByte,     Mac,        3, "Access Control MAC"},
    {control::edt25, HexByte,     Mac,        4, "Access Control MAC"},
    {control::edt26, HexByte,     Mac,        5, "Access Control MAC"},
}};
// clang-format on

namespace {

// The record's address or word a field belongs to; nothing for the other kinds of number.
template <class Record>  // NetworkRecord, const or not
auto addressOf(Record& record, NetworkPart part) -> decltype(&record.ip) {
    // Null doubles as the answer "not an address", which lets callers try the kinds in turn. The
    // return type follows Record, so a const record yields a pointer to const.
    switch (part) {
        case Ip:
            return &record.ip;
        case Mask:
            return &record.mask;
        case Gateway:
            return &record.gateway;
        case ServerIp:
            return &record.serverIp;
        default:
            return nullptr;
    }
}

template <class Record>
auto wordOf(Record& record, NetworkPart part) -> decltype(&record.subnet) {
    switch (part) {
        case Subnet:
            return &record.subnet;
        case Port:
            return &record.port;
        case ServerPort:
            return &record.serverPort;
        default:
            return nullptr;
    }
}

// The field's number: a whole word, one octet of an address, or one MAC byte.
unsigned fieldValue(const NetworkRecord& record, const NetworkField& field) {
    if (const auto* word = wordOf(record, field.part)) return *word;
    if (const auto* address = addressOf(record, field.part))
        return (*address >> (24 - 8 * field.byte)) & 0xFF;
    // Whatever is neither a word nor an address is taken as a MAC byte, so a new NetworkPart must
    // be added to wordOf() or addressOf() unless it belongs to the MAC.
    return record.mac[field.byte];
}

void setFieldValue(NetworkRecord& record, const NetworkField& field, unsigned value) {
    if (auto* word = wordOf(record, field.part)) {
        *word = static_cast<std::uint16_t>(value);
    } else if (auto* address = addressOf(record, field.part)) {
        const unsigned shift = 24 - 8 * field.byte;
        *address = (*address & ~(0xFFu << shift)) | (value & 0xFF) << shift;
    } else {
        record.mac[field.byte] = static_cast<std::uint8_t>(value);
    }
}

// The comparison is made on the 64-bit value, before the cast narrows it. An octet of 256 is
// refused with "Access Control IP 0~255！", while 255 passes.
unsigned checkedDecimal(const NetworkField& field, const std::string& text, std::int64_t maximum) {
    const std::int64_t value = decimalToInt(text);
    // Wrapping a typed 300 to 44 would write a wrong address into the device: refuse it.
    if (value < 0 || value > maximum)
        throw FieldCheckError(std::string(field.rowCaption) + " 0~" + std::to_string(maximum) + "！");
    return static_cast<unsigned>(value);
}

unsigned fieldNumber(const NetworkField& field, const std::string& text) {
    switch (field.form) {
        case SubnetWord:
            // The mask wraps instead of refusing: 65537 becomes 1.
            return static_cast<unsigned>(spinTextValue(text, 0) & 0xFFFF);
        case DecimalByte:
            return checkedDecimal(field, text, 0xFF);
        case DecimalWord:
            return checkedDecimal(field, text, 0xFFFF);
        case HexByte:
            return hexToInt(text) & 0xFF;
    }
    // Each of the four forms returns inside the switch; this covers the path after it.
    return 0;
}

}  // namespace

// An exception leaves the fields before the bad one already changed in `record`. A caller that
// wants all or nothing should pass a scratch copy.
void readNetworkTexts(const NetworkTexts& texts, NetworkRecord& record) {
    for (std::size_t i = 0; i < kNetworkFields.size(); ++i)
        setFieldValue(record, kNetworkFields[i], fieldNumber(kNetworkFields[i], texts[i]));
}

NetworkTexts networkTexts(const NetworkRecord& record) {
    NetworkTexts texts;
    for (std::size_t i = 0; i < kNetworkFields.size(); ++i) {
        const unsigned value = fieldValue(record, kNetworkFields[i]);
        // MAC bytes keep a leading zero, so 10 becomes "0A"; decimal numbers are not padded.
        texts[i] = kNetworkFields[i].form == HexByte ? hexText(value, 2) : std::to_string(value);
    }
    return texts;
}

}  // namespace accesscfg
