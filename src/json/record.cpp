#include "json/record.hpp"

namespace json {
namespace detail {

std::string describe_value(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Value::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Value::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Value::value_t::number_float: return fmt::format("floating point `{}`", v.dump());
    case Value::value_t::string: return fmt::format("string {}", compact(v));
    case Value::value_t::array: return "sequence";
    case Value::value_t::object: return "map";
    default: return "value";
  }
}

void refuse(std::string message, Cursor at) { throw Refusal{std::move(message), {}, at.offset}; }

void refuse_type(const Value& v, std::string_view expected, Cursor at) {
  refuse(fmt::format("invalid type: {}, expected {}", describe_value(v), expected), at);
}

void refuse_value(const Value& v, std::string_view expected, Cursor at) {
  refuse(fmt::format("invalid value: {}, expected {}", describe_value(v), expected), at);
}

std::string_view check_utf8_path(const std::string& text) {
  if (!util::is_valid_utf8(text)) throw WriteFailure{"path contains invalid UTF-8 characters"};
  return text;
}

void prefix_path(Refusal& r, std::string_view step) {
  if (r.path.empty())
    r.path = std::string(step);
  else if (r.path.front() == '[')
    r.path = std::string(step) + r.path;
  else
    r.path = std::string(step) + "." + r.path;
}

}  // namespace detail

Cursor element_cursor(const Value& container, std::size_t index, Cursor at) {
  if (!at.positions) return Cursor{};
  const ContainerInfo* info = at.positions->find(container);
  if (!info || index >= info->items.size()) return Cursor{at.positions, kNoOffset};
  return Cursor{at.positions, info->items[index]};
}

std::string refusal_text(const Refusal& r, std::string_view text, bool with_position) {
  std::string out = r.message;
  // Missing and duplicate fields name their key already; the path says where.
  if (!r.path.empty()) out += fmt::format(" at `{}`", r.path);
  if (with_position && r.offset != kNoOffset) out += " at " + Positions::describe(text, r.offset);
  return out;
}

}  // namespace json
