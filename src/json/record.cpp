#include "json/record.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "util/shown.hpp"
#include "util/text.hpp"

namespace json {
namespace detail {

std::string shown(std::string_view text) { return util::shown(text, kShownChars); }

std::string describe_value(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Value::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Value::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Value::value_t::number_float: return fmt::format("floating point `{}`", shown(v.dump()));
    case Value::value_t::string: return fmt::format("string {}", shown(compact(v)));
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

namespace json::detail {
namespace {

using Serializer = nlohmann::detail::serializer<Value>;

// Levels of containers in `v` (0 for a scalar), and whether everything in it
// reads back as written: no discarded or binary values, keys in valid UTF-8
// (invalid ones are replaced, and two could become one).
std::size_t nesting(const Value& v, bool& sound) {
  switch (v.type()) {
    case Value::value_t::discarded:
    case Value::value_t::binary: sound = false; return 0;
    case Value::value_t::object: {
      std::size_t deepest = 0;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!util::is_valid_utf8(it.key())) sound = false;
        deepest = std::max(deepest, nesting(it.value(), sound));
      }
      return deepest + 1;
    }
    case Value::value_t::array: {
      std::size_t deepest = 0;
      for (const auto& item : v) deepest = std::max(deepest, nesting(item, sound));
      return deepest + 1;
    }
    default: return 0;
  }
}

// What a string needs: nothing (written as it is), escapes of its own, or
// the serializer's treatment of invalid UTF-8.
enum class StringForm { plain, escaped, invalid };

StringForm form_of(std::string_view s) {
  // Eight bytes at a time: a byte below 0x20, a quote or a backslash asks for
  // escapes; a byte with its high bit set for the UTF-8 check.
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  const auto has_zero = [](std::uint64_t w) { return (w - kOnes) & ~w & kHighs; };
  bool escapes = false, high = false;
  const auto check = [&](std::uint64_t w) {
    high |= (w & kHighs) != 0;
    // Any byte below 0x20 (a borrow starts only at one), a quote or a backslash.
    const auto below_space = (w - kOnes * 0x20) & ~w & kHighs;
    escapes |= (below_space | has_zero(w ^ (kOnes * '"')) | has_zero(w ^ (kOnes * '\\'))) != 0;
  };
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    check(w);
  }
  if (i < s.size() && s.size() >= 8) {
    // The last eight bytes, some of them again.
    std::uint64_t w;
    std::memcpy(&w, s.data() + s.size() - 8, 8);
    check(w);
    i = s.size();
  }
  for (; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    escapes |= needs_escape(c);
    high |= c >= 0x80;
  }
  if (high && !util::is_valid_utf8(s)) return StringForm::invalid;
  return escapes ? StringForm::escaped : StringForm::plain;
}

// Runs of characters that need no escape are copied whole.
void append_escaped(std::string& out, std::string_view s) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (!needs_escape(c)) continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: {
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xf];
      }
    }
  }
  out.append(s.data() + run, s.size() - run);
}

}  // namespace

// The library's own serializer, for numbers with a fraction, verbatim values
// and strings that are not valid UTF-8: made on first use, writing into the text.
struct PrettyWriter::Numbers {
  explicit Numbers(std::string& text)
      : serializer(nlohmann::detail::output_adapter<char, std::string>(text), ' ',
                   nlohmann::detail::error_handler_t::replace) {}
  Serializer serializer;
};

PrettyWriter::PrettyWriter() = default;
PrettyWriter::~PrettyWriter() = default;

PrettyWriter::Numbers& PrettyWriter::numbers() {
  if (!numbers_) numbers_ = std::make_unique<Numbers>(text);
  return *numbers_;
}

template <class Integer>
void append_integer(std::string& text, Integer n) {
  char buf[24];
  auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
  text.append(buf, end);
}

void PrettyWriter::number(std::uint64_t n) { append_integer(text, n); }
void PrettyWriter::number(std::int64_t n) { append_integer(text, n); }

void PrettyWriter::number(double d) {
  if (!std::isfinite(d)) {
    // Written as null, which the reader refuses where a number is required.
    reads_back = false;
    null();
    return;
  }
  numbers().serializer.dump(Value(d), true, false, 2, 0);
}

void PrettyWriter::string(std::string_view s) {
  switch (form_of(s)) {
    case StringForm::plain: {
      char* out = extend(s.size() + 2);
      out[0] = '"';
      std::memcpy(out + 1, s.data(), s.size());
      out[s.size() + 1] = '"';
      return;
    }
    case StringForm::escaped:
      text += '"';
      append_escaped(text, s);
      text += '"';
      return;
    case StringForm::invalid: numbers().serializer.dump(Value(std::string(s)), true, false, 2, 0); return;
  }
}

void PrettyWriter::value(const Value& v) {
  bool sound = true;
  if (depth_ + nesting(v, sound) + 1 >= kMaxDepth) sound = false;
  if (!sound) reads_back = false;
  numbers().serializer.dump(v, true, false, 2, static_cast<unsigned>(indent_));
}

void PrettyWriter::open(char bracket) {
  text += bracket;
  text += '\n';
  indent_ += 2;
  ++depth_;
}

char* PrettyWriter::extend(std::size_t n) {
  const auto at = text.size();
  // Grown by doubling: resizing alone would allocate exactly, each time.
  if (text.capacity() < at + n) text.reserve(std::max(at + n, 2 * text.capacity()));
  text.resize_and_overwrite(at + n, [](char*, std::size_t size) { return size; });
  return text.data() + at;
}

char* PrettyWriter::start_member(bool first, std::size_t n) {
  const std::size_t comma = first ? 0 : 2;
  char* out = extend(comma + indent_ + n);
  if (comma) out = std::copy_n(",\n", 2, out);
  return std::fill_n(out, indent_, ' ');
}

void PrettyWriter::next(bool first) { start_member(first, 0); }

void PrettyWriter::key(std::string_view name, bool first) {
  // As `string` would write it, with no scan: a field's name is plain.
  char* out = start_member(first, name.size() + 4);
  *out++ = '"';
  out = std::copy_n(name.data(), name.size(), out);
  std::copy_n("\": ", 3, out);
}

void PrettyWriter::close(char bracket) {
  text += '\n';
  indent_ -= 2;
  --depth_;
  text.append(indent_, ' ');
  text += bracket;
}

}  // namespace json::detail
