#pragma once
// The templates that ship with the application, as stored documents.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace repository::local {

// The shipped definitions: one JSON array text of eight objects.
std::string_view builtin_template_definitions();

struct BuiltinTemplate {
  std::string slug;
  std::string body;  // compact, keys in ascending order
};

// The stored form of each definition, in array order: the definition with
// `id`, `built_in`, `options` (a copy made after those two) and `included`.
std::expected<std::vector<BuiltinTemplate>, std::string> builtin_templates(std::string_view definitions);

}  // namespace repository::local
