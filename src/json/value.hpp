#pragma once
// The JSON value used throughout: key order is kept as read or written.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace json {

using Value = nlohmann::ordered_json;

// Looks a key up: the member when `v` is an object holding it, else null.
const Value& member(const Value& v, std::string_view key);

// Text already written as compact JSON, carried inside a value and written
// out unchanged by `compact`: for answers too large to build as values first.
// The text must be one complete, valid JSON value in UTF-8.
Value raw(std::string text);
// The text of a value made by `raw`, else nothing.
std::optional<std::string_view> raw_text(const Value& v);

// Compact text without white space; invalid UTF-8 is replaced, never thrown.
std::string compact(const Value& v);
// The same with every character past ASCII as a \u escape.
std::string compact_ascii(const Value& v);
// Two-space indented text without a trailing line break.
std::string pretty(const Value& v);

}  // namespace json
