#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "key_filters.h"

namespace accesscfg {

enum class ControlKind { Group, PageControl, Page, Label, Text, Spin, Radio, Button, Log };

// Left, top, width, height in pixels at 96 dots per inch, inside the parent's client area.
struct Place {
    int left = 0;
    int top = 0;
    int width = 0;  // a label of width 0 takes the width of its caption
    int height = 0;
};

// One control of the main window. The window is built from these rows in their order, parents
// first; nothing about a control's look or limits is set anywhere else.
struct ControlRow {
    std::string_view name{};  // the control's name, also its objectName
    ControlKind kind = ControlKind::Label;
    std::string_view parent{};   // empty: the window itself
    std::string_view caption{};  // a group's, page's, label's or button's caption; a text field's start text
    Place place{};               // ignored for pages, which fill their page control
    int tabOrder = -1;           // among the parent's controls; -1: takes no focus
    int maxLength = 0;           // 0: no limit
    KeyFilter filter = KeyFilter::None;
    std::int64_t minimum = 0;  // spin fields: range and start value
    std::int64_t maximum = 0;
    std::int64_t initial = 0;
    bool faceColour = false;  // the window's face colour behind the text instead of white
    bool readOnly = false;
    bool alignTop = false;  // spans the window's width at the top edge, however wide it gets
};

// The design size of the window's client area.
inline constexpr int kClientWidth = 715;
inline constexpr int kClientHeight = 688;

std::span<const ControlRow> formLayout();

}  // namespace accesscfg
