#pragma once

#include <string>
#include <utility>
#include <vector>

#include "hex.h"
#include "page_fields.h"

namespace accesscfg::testing {

// The worked replies of the read commands, each with the button that reads it and the fields it
// must fill; both windows (the fake and the real one) are held to the same rows.
struct WorkedReply {
    const char* name;
    const char* button;
    const char* frame;
    std::vector<std::pair<std::string, std::string>> fields;
    const char* radio = nullptr;  // the radio button the reply selects, if any
};

inline const std::vector<WorkedReply>& workedReplies() {
    static const std::vector<WorkedReply> rows{
        {"unlocking time 3", "btn11", "AA 55 0C 00 01 FF 80 0A 01 03 57 33", {{"se3", "3"}}},
        {"delay 250 shows 200", "btn16", "AA 55 0C 00 01 FF 80 11 01 FA 56 3D", {{"se2", "200"}}},
        {"card totals 300 registered of 1000",
         "btn20",
         "AA 55 0F 00 01 FF 80 14 01 01 2C 03 E8 56 11",
         {{"edt38", "300"}, {"edt37", "1000"}}},
        {"outdoor panel building 12 unit 03 serial 05",
         "btn4",
         "AA 55 11 00 01 FF 80 08 01 12 03 99 05 FF FF 50 E0",
         {{"edt4", "12"},
          {"edt6", "03"},
          {"edt27", "05"},
          {"edt28", ""},
          {"edt29", ""},
          {"edt30", ""},
          {"edt32", ""},
          {"edt33", ""},
          {"edt31", ""}},
         "rb1"},
        {"module address 123", "btn9", "AA 55 0D 00 01 FF 80 04 01 F1 23 56 0F", {{"edt35", "123"}}},
        {"system type 8", "btn7", "AA 55 0C 00 01 FF 80 06 01 01 57 39", {{"edt34", "8"}}},
        {"software version V04A",
         "btn12",
         "AA 55 22 00 01 FF 80 0C 01 56 30 34 41 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 56 "
         "03",
         {{"edt36", "V04A"}}},
        {"network record: subnet 1, 192.168.14.3:8602, mask 255.255.255.0, gateway 192.168.14.1, "
         "server 192.168.14.20:8600, MAC 00-11-22-33-44-55",
         "btn2",
         "AA 55 27 FF FF FF 80 01 01 00 01 C0 A8 0E 03 21 9A FF FF FF 00 C0 A8 0E 01 C0 A8 0E 14 21 98 00 11 "
         "22 33 "
         "44 55 5B 3A",
         workedNetworkPage()},
    };
    return rows;
}

}  // namespace accesscfg::testing
