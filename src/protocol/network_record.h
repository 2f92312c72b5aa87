#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace accesscfg {

// NetworkRecord, 28 bytes, numbers high byte first:
// subnet(2) ip(4) port(2) mask(4) gateway(4) serverIp(4) serverPort(2) mac(6)
inline constexpr std::size_t kNetworkRecordSize = 28;
inline constexpr std::size_t kNetworkFieldCount = 25;

enum class NetworkTextForm {
    SubnetWord,   // the spin field se1: decimal, low 16 bits, never refused
    DecimalByte,  // an octet: decimal 0-255
    DecimalWord,  // a port: decimal 0-65535
    HexByte       // a MAC byte: "$" + text, two upper-case digits back
};

struct NetworkField {
    std::string_view name;        // the page's field
    NetworkTextForm form;
    std::size_t offset;           // in the record
    std::string_view rowCaption;  // the row's label without its trailing blank and colon
};

// The 25 fields of the "Network Setting" page in wire order.
extern const std::array<NetworkField, kNetworkFieldCount> kNetworkFields;

using NetworkRecord = std::array<std::uint8_t, kNetworkRecordSize>;
using NetworkTexts = std::array<std::string, kNetworkFieldCount>;

// Converts the texts (in kNetworkFields order) field by field into `out`, each field's bytes
// stored as soon as it converts. The first bad field ends it: ConversionError for a text that is
// no number, FieldCheckError "<row caption> 0~255！" / "<row caption> 0~65535！" for a number out
// of its range. The subnet word takes its low 16 bits.
void encodeNetworkRecord(const NetworkTexts& texts, std::span<std::uint8_t, kNetworkRecordSize> out);

// The record's text forms, in kNetworkFields order (the subnet as a decimal number).
NetworkTexts decodeNetworkRecord(std::span<const std::uint8_t, kNetworkRecordSize> record);

}  // namespace accesscfg
