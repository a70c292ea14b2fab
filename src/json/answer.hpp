#pragma once
// A command's answer: one JSON value, or one sentence the page shows as is.
#include <expected>
#include <string>

#include "json/value.hpp"

namespace json {

using Answer = std::expected<json::Value, std::string>;

}  // namespace json
