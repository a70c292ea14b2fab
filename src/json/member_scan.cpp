/*
 * Looks for one key in the outermost object of a text by walking its characters, not by parsing
 * the whole. Strings are skipped as units, so brackets, commas and quotes inside them never count,
 * and a depth counter tells the outer members from nested ones. Only keys at depth 1 and the value
 * of the one that matches go through parse, so faults elsewhere mostly do not matter.
 */
#include "json/member_scan.hpp"

#include "json/parse.hpp"

namespace json {
namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Just past the string that opens at `at` (a quote), or npos when it never ends.
std::size_t string_end(std::string_view text, std::size_t at) {
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    // Skips the escaped character too, so that \" does not end the string.
    if (text[i] == '\\') ++i;
    else if (text[i] == '"') return i + 1;
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<Value> top_level_scalar(std::string_view text, std::string_view key) {
  std::size_t i = 0;
  while (i < text.size() && space(text[i])) ++i;
  if (i >= text.size() || text[i] != '{') return std::nullopt;
  ++i;
  std::size_t depth = 1;
  bool expect_key = true;  // at depth 1: the next string is a key
  while (i < text.size() && depth > 0) {
    const char c = text[i];
    if (c == '"') {
      const std::size_t end = string_end(text, i);
      if (end == std::string_view::npos) return std::nullopt;
      if (depth == 1 && expect_key) {
        std::size_t colon = end;
        while (colon < text.size() && space(text[colon])) ++colon;
        if (colon >= text.size() || text[colon] != ':') return std::nullopt;
        auto name = parse(text.substr(i, end - i));
        if (name && name->is_string() && name->get<std::string>() == key) {
          std::size_t start = colon + 1;
          while (start < text.size() && space(text[start])) ++start;
          std::size_t stop = start;
          if (stop < text.size() && text[stop] == '"') {
            stop = string_end(text, stop);
            if (stop == std::string_view::npos) return std::nullopt;
          } else {
            while (stop < text.size() && text[stop] != ',' && text[stop] != '}' && !space(text[stop])) ++stop;
          }
          auto value = parse(text.substr(start, stop - start));
          if (!value || value->is_object() || value->is_array()) return std::nullopt;
          return std::move(*value);
        }
        // Until the next comma at depth 1, strings belong to the value and are not taken for keys.
        expect_key = false;
        i = colon + 1;
        continue;
      }
      i = end;
      continue;
    }
    if (c == '{' || c == '[') ++depth;
    else if (c == '}' || c == ']') --depth;
    else if (c == ',' && depth == 1) expect_key = true;
    ++i;
  }
  return std::nullopt;
}

}  // namespace json
