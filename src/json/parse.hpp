#pragma once
// A strict JSON text reader: keeps where each object and array ends and each
// member's value ends (for line and column in messages), notes keys given
// twice, and caps nesting depth.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "json/value.hpp"

namespace json {

inline constexpr std::size_t kMaxDepth = 128;
inline constexpr std::size_t kNoOffset = static_cast<std::size_t>(-1);

struct ContainerInfo {
  std::size_t end = kNoOffset;                // offset just past the closing bracket
  std::vector<std::size_t> items;             // offset just past each member/element
  std::vector<std::string> duplicate_keys;    // keys given more than once (objects)
};

class Positions {
 public:
  const ContainerInfo* find(const Value& v) const;
  ContainerInfo& at(const Value& v);
  // "line L column C" for an offset into `text`.
  static std::string describe(std::string_view text, std::size_t offset);

 private:
  std::unordered_map<const void*, ContainerInfo> map_;
};

struct Document {
  Value root;
  Positions positions;
  std::string text;
};

// Parses one JSON document; the error message carries line and column.
std::expected<Document, std::string> parse_document(std::string_view text);

// Parses one call (a command line of the page or the headless host) as
// parse_document does, and refuses a key given twice in any object of it,
// which would otherwise be read as its last value; the reason names the key
// (its first 80 bytes).
std::expected<Document, std::string> parse_call(std::string_view text);

// Parses quickly, keeping no positions: nothing when the text is not valid
// JSON, nests deeper than kMaxDepth or repeats a key in one object (the
// caller then parses with `parse_document` for the full answer).
std::optional<Value> parse_plain(std::string_view text);

// Parses plain JSON text (no position keeping); for answers of programs.
std::expected<Value, std::string> parse(std::string_view text);

}  // namespace json
