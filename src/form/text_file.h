#pragma once

#include <string>
#include <string_view>

namespace accesscfg {

// Writes `text` as the whole file at `path`, bytes as they are; false and "Cannot write PATH" in
// `error` when it cannot be written whole.
bool writeTextFile(const std::string& path, std::string_view text, std::string& error);

}  // namespace accesscfg
