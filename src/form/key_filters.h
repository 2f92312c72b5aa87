#pragma once

#include <cstdint>
#include <string_view>

namespace accesscfg {

// The character filters of the text fields. Each judges one typed character, as a code of the
// window's 8-bit code page, before the field takes it: true lets it through. They never look at
// the field's whole text, so "999" in an octet or two dots in a row both pass.
inline constexpr std::uint8_t kBackspace = 8;

bool edt1KeyPress(std::uint8_t key);   // octets and the numbers of the address pages
bool Edit6KeyPress(std::uint8_t key);  // local port, device and server ports
bool Edit4KeyPress(std::uint8_t key);  // remote address: digits and "."
bool Edit5KeyPress(std::uint8_t key);  // remote port
bool edt21KeyPress(std::uint8_t key);  // MAC bytes: hexadecimal digits

// Which filter a field uses, so that the layout can name it as data.
enum class KeyFilter { None, edt1KeyPress, Edit6KeyPress, Edit4KeyPress, Edit5KeyPress, edt21KeyPress };

// True when the field with this filter takes the character; a field without one takes any.
bool accepts(KeyFilter filter, std::uint8_t key);
std::string_view keyFilterName(KeyFilter filter);

// A spin field's own rule: digits, "+", "-", the decimal separator and control characters other
// than Enter (13). Anything else is dropped with a beep.
bool spinFieldAccepts(std::uint8_t key, std::uint8_t decimalSeparator);

}  // namespace accesscfg
