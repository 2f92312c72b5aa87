#pragma once

#include <QString>
#include <string_view>

namespace accesscfg {

// The form's UTF-8 texts as Qt's strings.
inline QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace accesscfg
