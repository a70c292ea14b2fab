#pragma once
// The JSON value used throughout: key order is kept as read or written.
#include <nlohmann/json.hpp>

namespace json {

using Value = nlohmann::ordered_json;

// Looks a key up: the member when `v` is an object holding it, else null.
const Value& member(const Value& v, std::string_view key);

// Compact text without white space; invalid UTF-8 is replaced, never thrown.
std::string compact(const Value& v);
// Two-space indented text without a trailing line break.
std::string pretty(const Value& v);

}  // namespace json
