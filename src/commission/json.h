#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace accesscfg::commission {

// A JSON value for --json output. Objects keep their keys in insertion order so that the output
// reads the same on every run.
using Json = nlohmann::ordered_json;

// Compact text, no blanks: {"a":1,"b":[true,null]}. Bytes that are not UTF-8 (a device's version
// text may hold any) come out as U+FFFD instead of failing the whole document.
inline std::string dumpJson(const Json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace accesscfg::commission
