/*
 * Builds a JSON value step by step and writes it as compact text. set and push turn a null value
 * into an object or an array on first use; dump then walks the tree recursively, and keys and
 * strings both go through appendString for quoting.
 */
#include "json.h"

#include <cstdio>

namespace accesscfg::cli {

namespace {

void appendString(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
                    out += escaped;
                } else {
                    out += c;  // UTF-8 passes through unchanged
                }
        }
    }
    out += '"';
}

}  // namespace

// Keys are appended without a search, so setting one twice writes it twice. On a value that is
// neither null nor an object, std::get throws.
Json& Json::set(std::string key, Json value) {
    if (std::holds_alternative<std::nullptr_t>(value_)) value_ = Object{};
    std::get<Object>(value_).emplace_back(std::move(key), std::move(value));
    return *this;
}

// Follows the same rule as set, for arrays.
Json& Json::push(Json value) {
    if (std::holds_alternative<std::nullptr_t>(value_)) value_ = Array{};
    std::get<Array>(value_).push_back(std::move(value));
    return *this;
}

std::string Json::dump() const {
    std::string out;
    if (std::holds_alternative<std::nullptr_t>(value_)) {
        out = "null";
    } else if (const bool* b = std::get_if<bool>(&value_)) {
        out = *b ? "true" : "false";
    } else if (const std::int64_t* n = std::get_if<std::int64_t>(&value_)) {
        out = std::to_string(*n);
    } else if (const std::string* s = std::get_if<std::string>(&value_)) {
        appendString(out, *s);
    } else if (const Array* a = std::get_if<Array>(&value_)) {
        out += '[';
        for (std::size_t i = 0; i < a->size(); ++i) {
            if (i) out += ',';
            out += (*a)[i].dump();
        }
        out += ']';
    } else {
        // The last kind left is the object; its pairs come out in insertion order.
        const Object& o = std::get<Object>(value_);
        out += '{';
        for (std::size_t i = 0; i < o.size(); ++i) {
            if (i) out += ',';
            appendString(out, o[i].first);
            out += ':';
            out += o[i].second.dump();
        }
        out += '}';
    }
    return out;
}

}  // namespace accesscfg::cli
