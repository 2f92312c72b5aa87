#include "layout.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "controls.h"

namespace accesscfg {

namespace {

using enum ControlKind;
using enum KeyFilter;
namespace C = control;

constexpr ControlRow group(std::string_view name, std::string_view parent, std::string_view caption,
                           Place place, int tab) {
    return {
        .name = name, .kind = Group, .parent = parent, .caption = caption, .place = place, .tabOrder = tab};
}
constexpr ControlRow page(std::string_view name, std::string_view caption, int tab) {
    return {.name = name, .kind = Page, .parent = C::pgc1, .caption = caption, .tabOrder = tab};
}
// A label sizes itself to its caption; top is the field's top + 4, so the text sits on the field's line.
constexpr ControlRow label(std::string_view name, std::string_view parent, std::string_view caption, int left,
                           int top) {
    return {.name = name, .kind = Label, .parent = parent, .caption = caption, .place = {left, top, 0, 0}};
}
constexpr ControlRow edit(std::string_view name, std::string_view parent, Place place, int tab, int maxLength,
                          KeyFilter filter, std::string_view text = {}) {
    return {.name = name,
            .kind = Text,
            .parent = parent,
            .caption = text,
            .place = place,
            .tabOrder = tab,
            .maxLength = maxLength,
            .filter = filter};
}
constexpr ControlRow spin(std::string_view name, std::string_view parent, Place place, int tab,
                          std::int64_t minimum, std::int64_t maximum, std::int64_t initial,
                          int maxLength = 0) {
    return {.name = name,
            .kind = Spin,
            .parent = parent,
            .place = place,
            .tabOrder = tab,
            .maxLength = maxLength,
            .minimum = minimum,
            .maximum = maximum,
            .initial = initial};
}
constexpr ControlRow radio(std::string_view name, std::string_view parent, std::string_view caption,
                           Place place, int tab) {
    return {
        .name = name, .kind = Radio, .parent = parent, .caption = caption, .place = place, .tabOrder = tab};
}
constexpr ControlRow button(std::string_view name, std::string_view parent, std::string_view caption,
                            Place place, int tab) {
    return {
        .name = name, .kind = Button, .parent = parent, .caption = caption, .place = place, .tabOrder = tab};
}
constexpr ControlRow faceColoured(ControlRow c) {
    c.faceColour = true;
    return c;
}
constexpr ControlRow readOnly(ControlRow c) {
    c.readOnly = true;
    return c;
}
constexpr ControlRow alignedTop(ControlRow c) {
    c.alignTop = true;
    return c;
}

// One line of fields with a separator label between each two: `step` px from field to field, the
// separator `gap` px after a field's end; the caption label at the line's left, 4 px below the
// fields' top, as every label stands.
template <std::size_t N>
struct FieldLine {
    std::string_view labelName, caption;
    std::array<std::string_view, N> fields;
    // There is one separator fewer than fields. N must be at least 1, because N - 1 is unsigned
    // and would wrap to a huge size for 0.
    std::array<std::string_view, N - 1> separatorNames;
    std::string_view separator;
    // `step` has to leave room for the field, the gap and the separator's text. An octet line uses
    // 34 + 5 of its 50 px, leaving 11 for the dot; the MAC line uses 28 + 4 of 44, leaving 12 for
    // the dash.
    int top, width, step, gap, maxLength, firstTab;
    KeyFilter filter;
};

template <std::size_t N>
constexpr std::array<ControlRow, 2 * N> fieldLine(const FieldLine<N>& line) {
    constexpr int kLabelLeft = 24, kFirstField = 176;
    std::array<ControlRow, 2 * N> rows{};
    rows[0] = label(line.labelName, C::grp1, line.caption, kLabelLeft, line.top + 4);
    for (std::size_t i = 0; i < N; ++i) {
        const int left = kFirstField + static_cast<int>(i) * line.step;
        rows[2 * i + 1] = edit(line.fields[i], C::grp1, {left, line.top, line.width, 21},
                               line.firstTab + static_cast<int>(i), line.maxLength, line.filter);
        if (i + 1 < N)
            rows[2 * i + 2] = label(line.separatorNames[i], C::grp1, line.separator,
                                    left + line.width + line.gap, line.top + 4);
    }
    return rows;
}

// Four fields of one IPv4 address, 50 px apart with a "." between them.
constexpr std::array<ControlRow, 8> octetLine(std::string_view labelName, std::string_view caption,
                                              std::array<std::string_view, 4> fields,
                                              std::array<std::string_view, 3> dots, int top, int firstTab) {
    // The 4 is spelled out because N cannot be deduced from a braced initializer. With these
    // measures the fields start at 176, 226, 276 and 326 and the dots at 215, 265 and 315, the
    // same on every address line, so the octets line up in columns.
    return fieldLine<4>({.labelName = labelName,
                         .caption = caption,
                         .fields = fields,
                         .separatorNames = dots,
                         .separator = ".",
                         .top = top,
                         .width = 34,
                         .step = 50,
                         .gap = 5,
                         .maxLength = 3,
                         .firstTab = firstTab,
                         .filter = edt1KeyPress});
}

// The pieces of the table, one after another.
template <std::size_t... N>
constexpr std::array<ControlRow, (N + ...)> joined(const std::array<ControlRow, N>&... parts) {
    // The size is the sum of the pieces, so adding a row needs no count to be updated. At least
    // one piece is required, as a + fold over nothing does not compile.
    std::array<ControlRow, (N + ...)> out{};
    // `at` is the index where the next piece begins. The comma fold runs strictly left to right,
    // copying a piece before advancing by its size, which is what keeps the order of the
    // arguments. The first piece of kControls has 20 rows, so the first octet line fills 20 to 27
    // and the next piece starts at 28.
    std::size_t at = 0;
    ((std::copy(parts.begin(), parts.end(), out.begin() + static_cast<std::ptrdiff_t>(at)), at += N), ...);
    return out;
}

// Rows top to bottom, each row left to right; labels stand 4 px below their field's top.
constexpr auto kControls =
    joined(std::to_array<ControlRow>({
               // ---- connection panel: a caption label above each field ----
               alignedTop(group(C::GroupBox4, "", "Communication Setting", {0, 0, kClientWidth, 89}, 0)),
               label("Edit3Label", C::GroupBox4, "Local Address", 12, 23),
               label("Edit6Label", C::GroupBox4, "Local Port", 145, 23),
               label("Edit4Label", C::GroupBox4, "Remote Address", 224, 23),
               label("Edit5Label", C::GroupBox4, "Remote Port ", 361, 23),
               label("SpinEdit7Label", C::GroupBox4, "Subnet Address", 448, 23),
               readOnly(edit(C::Edit3, C::GroupBox4, {12, 40, 113, 21}, 1, 0, None)),
               edit(C::Edit6, C::GroupBox4, {145, 40, 57, 21}, 2, 5, Edit6KeyPress, "8600"),
               edit(C::Edit4, C::GroupBox4, {224, 40, 113, 21}, 3, 15, Edit4KeyPress, "192.168.14.3"),
               edit(C::Edit5, C::GroupBox4, {361, 40, 57, 21}, 4, 5, Edit5KeyPress, "8602"),
               spin(C::SpinEdit7, C::GroupBox4, {448, 40, 81, 22}, 5, 0, 65535, 1),
               button(C::Button32, C::GroupBox4, "Open", {549, 40, 75, 25}, 0),
               button(C::FindDevicesButton, C::GroupBox4, "Find Devices", {629, 40, 81, 25}, 6),
               label("autoAcquireLabel", C::GroupBox4, "Begin Automatically Acquiring    ", 8, 67),
               button(C::CommissionButton, C::GroupBox4, "Commission...", {617, 65, 93, 22}, 7),

               // ---- setting pages ----
               {.name = C::pgc1, .kind = PageControl, .place = {0, 88, 721, 393}, .tabOrder = 1},
               page(C::ts1, "Network Setting", 0),
               page(C::ts2, "Module Type And Address", 1),
               page(C::ts3, "Other Data", 2),

               // "Network Setting": label, then its fields
               group(C::grp1, C::ts1, "", {8, 6, 697, 352}, 0),
               label("se1Label", C::grp1, "Subnet Address:", 24, 24),
               spin(C::se1, C::grp1, {176, 20, 81, 22}, 0, 0, 65535, 1),
           }),
           octetLine("edt1Label", "Access Control IP :", {C::edt1, C::edt5, C::edt7, C::edt8},
                     {"edt1Dot", "edt5Dot", "edt7Dot"}, 54, 1),
           std::to_array<ControlRow>({
               label("edt2Label", C::grp1, "Access Control Port :", 24, 92),
               faceColoured(edit(C::edt2, C::grp1, {176, 88, 57, 21}, 5, 5, Edit6KeyPress)),
           }),
           octetLine("edt9Label", "Access Control Mask :", {C::edt9, C::edt10, C::edt11, C::edt12},
                     {"edt9Dot", "edt10Dot", "edt11Dot"}, 122, 7),
           octetLine("edt13Label", "Access Control Gateway :", {C::edt13, C::edt14, C::edt15, C::edt16},
                     {"edt13Dot", "edt14Dot", "edt15Dot"}, 156, 11),
           octetLine("edt17Label", "Server IP :", {C::edt17, C::edt18, C::edt19, C::edt20},
                     {"edt17Dot", "edt18Dot", "edt19Dot"}, 190, 15),
           std::to_array<ControlRow>({
               label("edt3Label", C::grp1, "Server Port :", 24, 228),
               faceColoured(edit(C::edt3, C::grp1, {176, 224, 57, 21}, 19, 5, Edit6KeyPress)),
           }),
           fieldLine<6>({.labelName = "edt21Label",
                         .caption = "Access Control MAC :",
                         .fields = {C::edt21, C::edt22, C::edt23, C::edt24, C::edt25, C::edt26},
                         .separatorNames = {"edt21Dash", "edt22Dash", "edt23Dash", "edt24Dash", "edt25Dash"},
                         .separator = "-",
                         .top = 258,
                         .width = 28,
                         .step = 44,
                         .gap = 4,
                         .maxLength = 2,
                         .firstTab = 20,
                         .filter = edt21KeyPress}),
           std::to_array<ControlRow>({
               button(C::btn2, C::grp1, "Read", {176, 304, 75, 25}, 27),
               button(C::btn1, C::grp1, "Set", {264, 304, 75, 25}, 26),
               button(C::btn5, C::grp1, "Factory Default In Network Setting    ", {352, 304, 230, 25}, 6),

               // "Module Type And Address", "IP System": radio button, then each field with its name after it
               group(C::grp3, C::ts2, "IP System", {6, 6, 410, 352}, 0),
               radio(C::rb1, C::grp3, "Outdoor Panel ：", {10, 29, 120, 19}, 0),
               edit(C::edt4, C::grp3, {134, 28, 32, 21}, 3, 3, edt1KeyPress),
               label("edt4Label", C::grp3, "Build NO.", 170, 32),
               edit(C::edt6, C::grp3, {232, 28, 26, 21}, 4, 2, edt1KeyPress),
               label("edt6Label", C::grp3, "Unit NO.", 262, 32),
               edit(C::edt27, C::grp3, {316, 28, 26, 21}, 5, 2, edt1KeyPress),
               label("edt27Label", C::grp3, "Serial NO.", 346, 32),
               radio(C::rb2, C::grp3, "Wall Station ：", {10, 63, 120, 19}, 1),
               edit(C::edt28, C::grp3, {134, 62, 40, 21}, 6, 4, edt1KeyPress),
               label("edt28Label", C::grp3, "Wall Station NO.", 178, 66),
               radio(C::rb3, C::grp3, "Small Door：", {10, 97, 120, 19}, 2),
               edit(C::edt29, C::grp3, {134, 96, 32, 21}, 7, 3, edt1KeyPress),
               label("edt29Label", C::grp3, "Build NO.", 170, 100),
               edit(C::edt30, C::grp3, {232, 96, 26, 21}, 10, 2, edt1KeyPress),
               label("edt30Label", C::grp3, "Unit NO.", 262, 100),
               edit(C::edt32, C::grp3, {316, 96, 26, 21}, 12, 2, edt1KeyPress),
               label("edt32Label", C::grp3, "Floor NO.", 346, 100),
               edit(C::edt33, C::grp3, {134, 130, 32, 21}, 13, 2, edt1KeyPress),
               label("edt33Label", C::grp3, "Room NO.", 170, 134),
               edit(C::edt31, C::grp3, {232, 130, 26, 21}, 11, 1, edt1KeyPress),
               label("edt31Label", C::grp3, "Serial NO.", 262, 134),
               button(C::btn4, C::grp3, "Read Address", {134, 176, 92, 25}, 9),
               button(C::btn3, C::grp3, "Set Address", {236, 176, 92, 25}, 8),

               // "Module Type And Address", "Analog System"
               group(C::grp4, C::ts2, "Analog System", {424, 6, 281, 352}, 1),
               label("edt34Label", C::grp4, "System Type：", 10, 32),
               edit(C::edt34, C::grp4, {96, 28, 22, 21}, 0, 1, edt1KeyPress),
               label("edt34Unit", C::grp4, "Digits(6Digits Or 8Digits)", 122, 32),
               button(C::btn7, C::grp4, "Read Type", {96, 62, 84, 25}, 1),
               button(C::btn6, C::grp4, "Set Type", {186, 62, 84, 25}, 2),
               label("edt35Label", C::grp4, "Module Address：", 10, 112),
               edit(C::edt35, C::grp4, {114, 108, 44, 21}, 5, 4, None),
               button(C::btn9, C::grp4, "Read Address", {96, 142, 84, 25}, 4),
               button(C::btn8, C::grp4, "Set Address", {186, 142, 84, 25}, 3),

               // "Other Data", left: label, field, then the unit after it
               group(C::grp5, C::ts3, "", {6, 6, 330, 352}, 0),
               label("se3Label", C::grp5, "Unlocking Time：", 10, 22),
               spin(C::se3, C::grp5, {204, 18, 48, 22}, 1, 0, 9, 0, 1),
               button(C::btn11, C::grp5, "Read", {204, 48, 56, 25}, 2),
               button(C::btn10, C::grp5, "Set", {266, 48, 56, 25}, 0),
               label("se2Label", C::grp5, "Delay Trigger Unlocking Time：     ", 10, 92),
               spin(C::se2, C::grp5, {204, 88, 48, 22}, 5, 0, 200, 0, 3),
               label("se2Unit", C::grp5, "S(0~200S)", 256, 92),
               button(C::btn16, C::grp5, "Read", {204, 118, 56, 25}, 6),
               button(C::btn17, C::grp5, "Set", {266, 118, 56, 25}, 7),
               label("edt37Label", C::grp5, "Total Card Quantity：", 10, 162),
               edit(C::edt37, C::grp5, {204, 158, 60, 21}, 9, 0, None),
               label("edt37Unit", C::grp5, "Card", 268, 162),
               label("edt38Label", C::grp5, "Total Registered Card ：", 10, 192),
               edit(C::edt38, C::grp5, {204, 188, 60, 21}, 8, 0, None),
               label("edt38Unit", C::grp5, "Card", 268, 192),
               button(C::btn20, C::grp5, "Read", {204, 218, 56, 25}, 10),
               label("edt36Label", C::grp5, "Software Version No：", 10, 262),
               edit(C::edt36, C::grp5, {138, 258, 184, 21}, 4, 23, None),
               button(C::btn12, C::grp5, "Read", {204, 288, 56, 25}, 3),

               // "Other Data", right: each label before its buttons
               group(C::grp6, C::ts3, "", {342, 6, 366, 352}, 1),
               label("btn13Label", C::grp6, "Card To Management Sofeware：", 10, 24),
               button(C::btn13, C::grp6, "Enter Mode", {198, 18, 100, 25}, 0),
               button(C::btn14, C::grp6, "Exit  Mode", {198, 48, 100, 25}, 1),
               label("btn18Label", C::grp6, "Management Card：", 10, 94),
               button(C::btn18, C::grp6, "Management Card Registering Mode", {136, 88, 220, 25}, 3),
               button(C::btn19, C::grp6, "Delete All The Management Cards   ", {136, 118, 220, 25}, 4),
               label("noteLine1", C::grp6, "Back To Standby Mode If Dont Swipe   ", 136, 148),
               label("noteLine2", C::grp6, "The Card To Access Card Reader In 8S ", 136, 164),
               label("Button2Label", C::grp6, "Roof Access Control：", 10, 196),
               button(C::Button2, C::grp6, "Enter Roof Access Control Mode", {136, 190, 220, 25}, 5),
               button(C::Button3, C::grp6, "Exit Roof Access Control Mode", {136, 220, 220, 25}, 6),
               label("btn15Label", C::grp6, "Factory Setting：", 10, 266),
               button(C::btn15, C::grp6, "Factory Default   ", {136, 260, 110, 25}, 2),

               // ---- communication log ----
               group(C::grp2, "", "Communication Data", {0, 480, 737, 209}, 2),
               {.name = C::Memo1, .kind = Log, .parent = C::grp2, .place = {16, 24, 609, 169}, .tabOrder = 0},
               button(C::Button1, C::grp2, "Clear", {640, 88, 65, 25}, 1),

               // ---- under the log: what the window is doing, and the frame view's button ----
               {.name = C::StatusLine, .kind = Status, .place = {4, 693, 640, 23}},
               button(C::FramesButton, "", "Frames", {652, 692, 81, 25}, 3),
           }));

}  // namespace

// The span refers to the constant table itself, not to a copy, and its texts are string literals,
// so the rows and their names stay valid for the whole run and may be kept by the caller.
std::span<const ControlRow> formLayout() {
    return kControls;
}

}  // namespace accesscfg
