#pragma once
// Finding one member of an object in text that may not parse as a whole
// (too deep, a lone surrogate or bad UTF-8 elsewhere, cut short): the
// answer to a broken request can still name the request.
#include <optional>
#include <string_view>

#include "json/value.hpp"

namespace json {

// The value of the first top-level member named `key` in the object that
// `text` begins with, when that value is a string, number, true, false or
// null that parses on its own. Keys are compared after their escapes are
// read. Walks the text once, without recursion; nothing else is checked.
std::optional<Value> top_level_scalar(std::string_view text, std::string_view key);

}  // namespace json
