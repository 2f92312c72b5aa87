#pragma once

#include <string_view>

// The names of the window's controls that code reads, writes or clicks, and of the frames that
// hold them. Each name is written once, here, and the layout table uses these constants: a
// misspelt constant does not compile, where a misspelt string would only fail at run time. The
// captions beside the fields, which nothing refers to, are named in the layout table alone.
namespace accesscfg::control {

// The frames that hold other controls: the connection panel's group, the page control and its
// pages, the groups on the pages and the log's group.
inline constexpr std::string_view GroupBox4 = "GroupBox4";
inline constexpr std::string_view pgc1 = "pgc1";
inline constexpr std::string_view ts1 = "ts1";
inline constexpr std::string_view ts2 = "ts2";
inline constexpr std::string_view ts3 = "ts3";
inline constexpr std::string_view grp1 = "grp1";
inline constexpr std::string_view grp2 = "grp2";
inline constexpr std::string_view grp3 = "grp3";
inline constexpr std::string_view grp4 = "grp4";
inline constexpr std::string_view grp5 = "grp5";
inline constexpr std::string_view grp6 = "grp6";

// The connection panel.
inline constexpr std::string_view Edit3 = "Edit3";
inline constexpr std::string_view Edit4 = "Edit4";
inline constexpr std::string_view Edit5 = "Edit5";
inline constexpr std::string_view Edit6 = "Edit6";
inline constexpr std::string_view SpinEdit7 = "SpinEdit7";
inline constexpr std::string_view Button32 = "Button32";
inline constexpr std::string_view FindDevicesButton = "FindDevicesButton";
inline constexpr std::string_view CommissionButton = "CommissionButton";

// "Network Setting": the subnet, the 24 address, port and MAC fields, and the buttons.
inline constexpr std::string_view se1 = "se1";
// The 24 fields are edt1 to edt26 without edt4 and edt6, which belong to "IP System"; a loop over
// the numbers would reach into that group.
inline constexpr std::string_view edt1 = "edt1";
inline constexpr std::string_view edt5 = "edt5";
inline constexpr std::string_view edt7 = "edt7";
inline constexpr std::string_view edt8 = "edt8";
inline constexpr std::string_view edt2 = "edt2";
inline constexpr std::string_view edt9 = "edt9";
inline constexpr std::string_view edt10 = "edt10";
inline constexpr std::string_view edt11 = "edt11";
inline constexpr std::string_view edt12 = "edt12";
inline constexpr std::string_view edt13 = "edt13";
inline constexpr std::string_view edt14 = "edt14";
inline constexpr std::string_view edt15 = "edt15";
inline constexpr std::string_view edt16 = "edt16";
inline constexpr std::string_view edt17 = "edt17";
inline constexpr std::string_view edt18 = "edt18";
inline constexpr std::string_view edt19 = "edt19";
inline constexpr std::string_view edt20 = "edt20";
inline constexpr std::string_view edt3 = "edt3";
inline constexpr std::string_view edt21 = "edt21";
inline constexpr std::string_view edt22 = "edt22";
inline constexpr std::string_view edt23 = "edt23";
inline constexpr std::string_view edt24 = "edt24";
inline constexpr std::string_view edt25 = "edt25";
inline constexpr std::string_view edt26 = "edt26";
inline constexpr std::string_view btn2 = "btn2";
inline constexpr std::string_view btn1 = "btn1";
inline constexpr std::string_view btn5 = "btn5";

// "IP System": a radio button per device kind, the kinds' fields, the buttons.
inline constexpr std::string_view rb1 = "rb1";
inline constexpr std::string_view rb2 = "rb2";
inline constexpr std::string_view rb3 = "rb3";
inline constexpr std::string_view edt4 = "edt4";
inline constexpr std::string_view edt6 = "edt6";
inline constexpr std::string_view edt27 = "edt27";
inline constexpr std::string_view edt28 = "edt28";
inline constexpr std::string_view edt29 = "edt29";
inline constexpr std::string_view edt30 = "edt30";
inline constexpr std::string_view edt32 = "edt32";
inline constexpr std::string_view edt33 = "edt33";
inline constexpr std::string_view edt31 = "edt31";
inline constexpr std::string_view btn4 = "btn4";
inline constexpr std::string_view btn3 = "btn3";

// "Analog System".
inline constexpr std::string_view edt34 = "edt34";
inline constexpr std::string_view btn7 = "btn7";
inline constexpr std::string_view btn6 = "btn6";
inline constexpr std::string_view edt35 = "edt35";
inline constexpr std::string_view btn9 = "btn9";
inline constexpr std::string_view btn8 = "btn8";

// "Other Data".
inline constexpr std::string_view se3 = "se3";
inline constexpr std::string_view btn11 = "btn11";
inline constexpr std::string_view btn10 = "btn10";
inline constexpr std::string_view se2 = "se2";
inline constexpr std::string_view btn16 = "btn16";
inline constexpr std::string_view btn17 = "btn17";
inline constexpr std::string_view edt37 = "edt37";
inline constexpr std::string_view edt38 = "edt38";
inline constexpr std::string_view btn20 = "btn20";
inline constexpr std::string_view edt36 = "edt36";
inline constexpr std::string_view btn12 = "btn12";
inline constexpr std::string_view btn13 = "btn13";
inline constexpr std::string_view btn14 = "btn14";
inline constexpr std::string_view btn18 = "btn18";
inline constexpr std::string_view btn19 = "btn19";
// Button2 and Button3 are not btn2 and btn3: those belong to "Network Setting" and "IP System".
inline constexpr std::string_view Button2 = "Button2";
inline constexpr std::string_view Button3 = "Button3";
inline constexpr std::string_view btn15 = "btn15";

// The communication log.
inline constexpr std::string_view Memo1 = "Memo1";
// Not to be confused with btn1 of "Network Setting"; a mix-up of the two compiles.
inline constexpr std::string_view Button1 = "Button1";

// Under the log: what the window is doing, and the frame view's button.
inline constexpr std::string_view StatusLine = "StatusLine";
inline constexpr std::string_view FramesButton = "FramesButton";

}  // namespace accesscfg::control
