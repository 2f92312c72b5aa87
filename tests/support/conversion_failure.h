#pragma once

#include <string>

#include "conversions.h"

namespace accesscfg::testing {

// What a conversion that fails reports, or "converted" when it does not fail.
inline std::string conversionFailure(const auto& convert) {
    try {
        convert();
    } catch (const ConversionError& e) {
        return e.what();
    }
    return "converted";
}

}  // namespace accesscfg::testing
