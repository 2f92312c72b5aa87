/*
 * Decides for one typed character at a time whether a field takes it. accepts() maps a field's
 * KeyFilter to the matching function, while spin fields use a separate rule. Nothing here keeps
 * state, so the completed text still has to be checked elsewhere.
 */
#include "key_filters.h"

namespace accesscfg {

namespace {
bool isDigit(std::uint8_t key) {
    return key >= '0' && key <= '9';
}
}  // namespace

// edt1KeyPress, Edit6KeyPress and Edit5KeyPress take the same characters, but each field is bound
// to its own handler, so they stay three.
bool edt1KeyPress(std::uint8_t key) {
    // Backspace arrives as a character too, so without this test it would be refused like a
    // letter.
    return key == kBackspace || isDigit(key);
}
bool Edit6KeyPress(std::uint8_t key) {
    return key == kBackspace || isDigit(key);
}
bool Edit5KeyPress(std::uint8_t key) {
    return key == kBackspace || isDigit(key);
}
bool Edit4KeyPress(std::uint8_t key) {
    return key == kBackspace || key == '.' || isDigit(key);
}
bool edt21KeyPress(std::uint8_t key) {
    return key == kBackspace || isDigit(key) || (key >= 'A' && key <= 'F') || (key >= 'a' && key <= 'f');
}

bool accepts(KeyFilter filter, std::uint8_t key) {
    switch (filter) {
        case KeyFilter::None:
            return true;
        case KeyFilter::edt1KeyPress:
            return edt1KeyPress(key);
        case KeyFilter::Edit6KeyPress:
            return Edit6KeyPress(key);
        case KeyFilter::Edit4KeyPress:
            return Edit4KeyPress(key);
        case KeyFilter::Edit5KeyPress:
            return Edit5KeyPress(key);
        case KeyFilter::edt21KeyPress:
            return edt21KeyPress(key);
    }
    // Reached only by a value outside the enumeration, which refuses every character, whereas None
    // accepts every one.
    return false;
}

bool spinFieldAccepts(std::uint8_t key, std::uint8_t decimalSeparator) {
    constexpr std::uint8_t kEnter = 13;
    // Control characters are settled first: 8 (backspace) passes and 13 does not.
    if (key < 32) return key != kEnter;
    // The separator comes from the caller: with ',' passed in, a '.' is refused.
    return isDigit(key) || key == '+' || key == '-' || key == decimalSeparator;
}

std::string_view keyFilterName(KeyFilter filter) {
    switch (filter) {
        case KeyFilter::None:
            return "none";
        case KeyFilter::edt1KeyPress:
            return "edt1KeyPress";
        case KeyFilter::Edit6KeyPress:
            return "Edit6KeyPress";
        case KeyFilter::Edit4KeyPress:
            return "Edit4KeyPress";
        case KeyFilter::Edit5KeyPress:
            return "Edit5KeyPress";
        case KeyFilter::edt21KeyPress:
            return "edt21KeyPress";
    }
    return "?";
}

}  // namespace accesscfg
