#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "conversions.h"

namespace accesscfg {

// A field check that failed with a message for the plain message box.
class FieldCheckError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A field's text as a decimal integer in the 32-bit signed range: optional sign, then digits
// only; any other text throws ConversionError naming it.
std::int64_t decimalToInt(std::string_view text);

// A spin field's value: its text as a decimal integer, or the minimum when the text is none. Digits
// of any length are a number; beyond 32 bits they read as the 32-bit bound of their sign.
std::int64_t spinTextValue(std::string_view text, std::int64_t minimum);

}  // namespace accesscfg
