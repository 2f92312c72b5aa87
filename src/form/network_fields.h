#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "network_record.h"

namespace accesscfg {

inline constexpr std::size_t kNetworkFieldCount = 25;

enum class NetworkTextForm {
    SubnetWord,   // the spin field se1: decimal, low 16 bits, never refused
    DecimalByte,  // an octet: decimal 0-255
    DecimalWord,  // a port: decimal 0-65535
    HexByte       // a MAC byte: "$" + text, two upper-case digits back
};

// The number of the record a field shows.
enum class NetworkPart { Subnet, Ip, Port, Mask, Gateway, ServerIp, ServerPort, Mac };

struct NetworkField {
    std::string_view name;  // the page's field
    NetworkTextForm form;
    NetworkPart part;
    unsigned byte;                // an address's octet (0 first) or the MAC's byte; 0 for the words
    std::string_view rowCaption;  // the row's label without its trailing blank and colon
};

// The 25 fields of the "Network Setting" page in wire order.
extern const std::array<NetworkField, kNetworkFieldCount> kNetworkFields;

using NetworkTexts = std::array<std::string, kNetworkFieldCount>;

// Converts the texts (in kNetworkFields order) field by field into `record`, each field's number
// stored as soon as it converts. The first bad field ends it: ConversionError for a text that is
// no number, FieldCheckError "<row caption> 0~255！" / "<row caption> 0~65535！" for a number out
// of its range. The subnet word takes its low 16 bits.
void readNetworkTexts(const NetworkTexts& texts, NetworkRecord& record);

// The record's text forms, in kNetworkFields order (the subnet as a decimal number).
NetworkTexts networkTexts(const NetworkRecord& record);

}  // namespace accesscfg
