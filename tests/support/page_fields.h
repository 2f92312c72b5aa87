#pragma once

// The fields of each page of the window, once for every test, fuzz target and benchmark that goes
// through them; and the texts of the worked network record.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace accesscfg::testing {

// A field of "Network Setting" and where its value lies in the 28-byte record.
struct NetworkPageField {
    const char* name;
    std::size_t offset;
    std::size_t width;  // bytes: 2 for the subnet and the ports, else 1
    bool hex;           // the MAC's bytes show as two hexadecimal digits
};

// In wire order: subnet(2) ip(4) port(2) mask(4) gateway(4) serverIp(4) serverPort(2) mac(6).
inline const std::vector<NetworkPageField>& networkPage() {
    static const std::vector<NetworkPageField> fields{
        {"se1", 0, 2, false},    {"edt1", 2, 1, false},   {"edt5", 3, 1, false},   {"edt7", 4, 1, false},
        {"edt8", 5, 1, false},   {"edt2", 6, 2, false},   {"edt9", 8, 1, false},   {"edt10", 9, 1, false},
        {"edt11", 10, 1, false}, {"edt12", 11, 1, false}, {"edt13", 12, 1, false}, {"edt14", 13, 1, false},
        {"edt15", 14, 1, false}, {"edt16", 15, 1, false}, {"edt17", 16, 1, false}, {"edt18", 17, 1, false},
        {"edt19", 18, 1, false}, {"edt20", 19, 1, false}, {"edt3", 20, 2, false},  {"edt21", 22, 1, true},
        {"edt22", 23, 1, true},  {"edt23", 24, 1, true},  {"edt24", 25, 1, true},  {"edt25", 26, 1, true},
        {"edt26", 27, 1, true},
    };
    return fields;
}

// "Module Type And Address", "IP System": the outdoor panel's, the wall station's and the small
// door's fields, in the order each kind's address is written.
inline const std::vector<std::string>& addressPage() {
    static const std::vector<std::string> fields{"edt4",  "edt6",  "edt27", "edt28", "edt29",
                                                 "edt30", "edt32", "edt33", "edt31"};
    return fields;
}

// "Module Type And Address", "Analog System", then "Other Data": the fields a read fills.
inline const std::vector<std::string>& otherFields() {
    static const std::vector<std::string> fields{"edt34", "edt35", "edt36", "edt37", "edt38", "se2", "se3"};
    return fields;
}

// The worked network record, "00 01 C0 A8 0E 03 21 9A FF FF FF 00 C0 A8 0E 01 C0 A8 0E 14 21 98 00 11 22
// 33 44 55": subnet 1, 192.168.14.3:8602, mask 255.255.255.0, gateway 192.168.14.1, server
// 192.168.14.20:8600, MAC 00-11-22-33-44-55, as the page shows it.
inline std::vector<std::pair<std::string, std::string>> workedNetworkPage() {
    static const char* const kTexts[] = {"1",    "192", "168", "14", "3",  "8602", "255", "255", "255",
                                         "0",    "192", "168", "14", "1",  "192",  "168", "14",  "20",
                                         "8600", "00",  "11",  "22", "33", "44",   "55"};
    std::vector<std::pair<std::string, std::string>> page;
    for (std::size_t i = 0; i < networkPage().size(); ++i)
        page.emplace_back(networkPage()[i].name, kTexts[i]);
    return page;
}

// The fields of `page` followed by `more`.
inline std::vector<std::pair<std::string, std::string>> withFields(
    std::vector<std::pair<std::string, std::string>> page,
    const std::vector<std::pair<std::string, std::string>>& more) {
    page.insert(page.end(), more.begin(), more.end());
    return page;
}

}  // namespace accesscfg::testing
