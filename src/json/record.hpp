#pragma once
// Strict records: each record type declares its fields once, and the reader
// and writer follow that declaration.
//
// Writing: every field in declaration order, absent optional values as null.
// Reading: keys in any order, unknown keys skipped, a known key given twice
// refused ("duplicate field `x`"), wrong JSON types refused, unsigned integers
// refuse fractions, exponents and negatives, and the array form (values in
// declaration order) accepted.
//
// A record type R opts in by specialising json::Fields<R>:
//
//   template <> struct json::Fields<Chapter> {
//     static constexpr std::string_view name = "Chapter";
//     static constexpr auto list = std::tuple{
//         json::field("title", &Chapter::title), ...};
//   };
//
// Enumerations opt in by specialising json::EnumNames<E> with `names`.
#include <cmath>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "json/parse.hpp"
#include "json/value.hpp"
#include "util/text.hpp"
#include "util/uuid.hpp"

namespace json {

template <class R>
struct Fields;  // specialised per record type

template <class E>
struct EnumNames;  // specialised per enumeration: static constexpr std::array names

enum class Rule : std::uint8_t {
  required,  // missing key refuses the record
  optional,  // std::optional: missing or null is absent (array form: required)
  defaulted  // missing key (also at the end of the array form) takes the default
};

template <class R, class M>
struct FieldSpec {
  std::string_view key;
  M R::*member;
  Rule rule;
  M (*make_default)() = nullptr;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// A required field, or an optional one when M is std::optional.
template <class R, class M>
constexpr FieldSpec<R, M> field(std::string_view key, M R::*member) {
  return {key, member, is_optional<M>::value ? Rule::optional : Rule::required, nullptr};
}

template <class M>
M value_initialised() {
  return M{};
}

// A field whose missing key takes `make_default()` (M{} without one).
template <class R, class M>
constexpr FieldSpec<R, M> defaulted(std::string_view key, M R::*member, M (*make_default)() = &value_initialised<M>) {
  return {key, member, Rule::defaulted, make_default};
}

// A refusal on the way through a document; caught at the entry points.
struct Refusal {
  std::string message;
  std::string path;  // "options.clip_ranges[0]"
  std::size_t offset = kNoOffset;
};

struct WriteFailure {
  std::string message;
};

struct Cursor {
  const Positions* positions = nullptr;
  std::size_t offset = kNoOffset;  // just past this value, when known
};

namespace detail {

std::string describe_value(const Value& v);
// A given value's text as a message shows it (util::shown): at most
// kShownChars characters, with "…" where it was cut.
inline constexpr std::size_t kShownChars = 80;
std::string shown(std::string_view text);
[[noreturn]] void refuse_type(const Value& v, std::string_view expected, Cursor at);
[[noreturn]] void refuse_value(const Value& v, std::string_view expected, Cursor at);
[[noreturn]] void refuse(std::string message, Cursor at);
std::string_view check_utf8_path(const std::string& text);
void prefix_path(Refusal& r, std::string_view step);

}  // namespace detail

template <class T, class = void>
struct Codec;

template <class T>
T read_value(const Value& v, Cursor at) {
  return Codec<T>::read(v, at);
}
template <class T>
Value write_value(const T& x) {
  return Codec<T>::write(x);
}

template <>
struct Codec<std::string> {
  static std::string read(const Value& v, Cursor at) {
    if (!v.is_string()) detail::refuse_type(v, "a string", at);
    return v.get<std::string>();
  }
  static Value write(const std::string& s) { return Value(s); }
};

template <>
struct Codec<bool> {
  static bool read(const Value& v, Cursor at) {
    if (!v.is_boolean()) detail::refuse_type(v, "a boolean", at);
    return v.get<bool>();
  }
  static Value write(bool b) { return Value(b); }
};

template <>
struct Codec<double> {
  static double read(const Value& v, Cursor at) {
    if (v.is_number_unsigned()) return static_cast<double>(v.get<std::uint64_t>());
    if (v.is_number_integer()) return static_cast<double>(v.get<std::int64_t>());
    if (v.is_number_float()) return v.get<double>();
    detail::refuse_type(v, "f64", at);
  }
  static Value write(double d) { return std::isfinite(d) ? Value(d) : Value(nullptr); }
};

template <class U>
struct UnsignedCodec {
  static constexpr std::string_view expected = sizeof(U) == 8 ? "u64" : sizeof(U) == 4 ? "u32" : sizeof(U) == 2 ? "u16" : "u8";
  static U read(const Value& v, Cursor at) {
    if (v.is_number_unsigned()) {
      auto n = v.get<std::uint64_t>();
      if (n > std::numeric_limits<U>::max()) detail::refuse_value(v, expected, at);
      return static_cast<U>(n);
    }
    if (v.is_number_integer()) {
      // Values built in code hold small numbers as signed integers.
      auto n = v.get<std::int64_t>();
      if (n < 0 || static_cast<std::uint64_t>(n) > std::numeric_limits<U>::max()) detail::refuse_value(v, expected, at);
      return static_cast<U>(n);
    }
    detail::refuse_type(v, expected, at);
  }
  static Value write(U n) { return Value(static_cast<std::uint64_t>(n)); }
};
template <>
struct Codec<std::uint64_t> : UnsignedCodec<std::uint64_t> {};
template <>
struct Codec<std::uint32_t> : UnsignedCodec<std::uint32_t> {};
template <>
struct Codec<std::uint16_t> : UnsignedCodec<std::uint16_t> {};
template <>
struct Codec<std::uint8_t> : UnsignedCodec<std::uint8_t> {};

template <>
struct Codec<std::int64_t> {
  static std::int64_t read(const Value& v, Cursor at) {
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
    if (v.is_number_unsigned()) {
      auto n = v.get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) detail::refuse_value(v, "i64", at);
      return static_cast<std::int64_t>(n);
    }
    detail::refuse_type(v, "i64", at);
  }
  static Value write(std::int64_t n) { return Value(n); }
};

template <>
struct Codec<std::filesystem::path> {
  static std::filesystem::path read(const Value& v, Cursor at) {
    if (!v.is_string()) detail::refuse_type(v, "path string", at);
    return std::filesystem::path(v.get<std::string>());
  }
  static Value write(const std::filesystem::path& p) { return Value(std::string(detail::check_utf8_path(p.native()))); }
};

template <>
struct Codec<util::Uuid> {
  static util::Uuid read(const Value& v, Cursor at) {
    if (!v.is_string()) detail::refuse_type(v, "a UUID string", at);
    auto id = util::Uuid::parse(v.get_ref<const std::string&>());
    if (!id) detail::refuse(fmt::format("invalid UUID {}", detail::shown(v.dump())), at);
    return *id;
  }
  static Value write(const util::Uuid& id) { return Value(id.to_string()); }
};

// Any JSON value, kept verbatim.
template <>
struct Codec<Value> {
  static Value read(const Value& v, Cursor) { return v; }
  static Value write(const Value& v) { return v; }
};

template <class T>
struct Codec<std::optional<T>> {
  static std::optional<T> read(const Value& v, Cursor at) {
    if (v.is_null()) return std::nullopt;
    return read_value<T>(v, at);
  }
  static Value write(const std::optional<T>& x) { return x ? write_value<T>(*x) : Value(nullptr); }
};

Cursor element_cursor(const Value& container, std::size_t index, Cursor at);

template <class T>
struct Codec<std::vector<T>> {
  static std::vector<T> read(const Value& v, Cursor at) {
    if (!v.is_array()) detail::refuse_type(v, "a sequence", at);
    std::vector<T> out;
    out.reserve(v.size());
    std::size_t i = 0;
    for (const auto& item : v) {
      try {
        out.push_back(read_value<T>(item, element_cursor(v, i, at)));
      } catch (Refusal& r) {
        detail::prefix_path(r, fmt::format("[{}]", i));
        throw;
      }
      ++i;
    }
    return out;
  }
  static Value write(const std::vector<T>& xs) {
    Value out = Value::array();
    for (const auto& x : xs) out.push_back(write_value<T>(x));
    return out;
  }
};

template <class E>
struct Codec<E, std::enable_if_t<std::is_enum_v<E>>> {
  static constexpr auto& names = EnumNames<E>::names;
  static constexpr bool by_names = true;  // written by PrettyWriter as the name

  static E read(const Value& v, Cursor at) {
    const std::string* text = nullptr;
    // The alternative form: an object whose only key is the name, value null.
    if (v.is_object() && v.size() == 1 && v.begin().value().is_null())
      text = &v.begin().key();
    else if (v.is_string())
      text = &v.get_ref<const std::string&>();
    else
      detail::refuse_type(v, "a variant name", at);
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == *text) return static_cast<E>(i);
    std::string expected;
    for (std::size_t i = 0; i < names.size(); ++i)
      expected += fmt::format("{}`{}`", i ? ", " : "", names[i]);
    detail::refuse(fmt::format("unknown variant `{}`, expected one of {}", detail::shown(*text), expected), at);
  }
  static Value write(E e) { return Value(std::string(names[static_cast<std::size_t>(e)])); }
};

template <class R>
concept Record = requires { Fields<R>::list; };

namespace detail {
// A byte written as an escape between quotes.
constexpr bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// A name written between quotes as it stands: no byte that asks for an escape
// and none outside ASCII.
constexpr bool plain_name(std::string_view s) {
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (needs_escape(c) || c >= 0x80) return false;
  }
  return true;
}
}  // namespace detail

template <Record R>
struct Codec<R> {
  static constexpr auto& list = Fields<R>::list;
  static constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(list)>>;
  static constexpr bool by_fields = true;  // written by PrettyWriter field by field
  static_assert(std::apply([](const auto&... f) { return (detail::plain_name(f.key) && ...); }, list),
                "field names are written without escapes");

  static R read(const Value& v, Cursor at) {
    if (v.is_object()) return read_object(v, at);
    if (v.is_array()) return read_array(v, at);
    detail::refuse_type(v, fmt::format("struct {}", Fields<R>::name), at);
  }

  static Value write(const R& r) {
    Value out = Value::object();
    std::apply([&](const auto&... f) { (write_field(out, r, f), ...); }, list);
    return out;
  }

 private:
  template <class F>
  static void write_field(Value& out, const R& r, const F& f) {
    out[std::string(f.key)] = write_value(r.*(f.member));
  }

  static R read_object(const Value& v, Cursor at) {
    const ContainerInfo* info = at.positions ? at.positions->find(v) : nullptr;
    if (info && !info->duplicate_keys.empty()) {
      for (const auto& dup : info->duplicate_keys) {
        bool known = std::apply([&](const auto&... f) { return ((f.key == dup) || ...); }, list);
        if (known) detail::refuse(fmt::format("duplicate field `{}`", dup), Cursor{at.positions, info->end});
      }
    }
    R r{};
    std::array<bool, count> seen{};
    std::size_t index = 0;
    for (auto it = v.begin(); it != v.end(); ++it, ++index) {
      Cursor item_at{at.positions, info && index < info->items.size() ? info->items[index] : kNoOffset};
      read_member(r, it.key(), it.value(), item_at, seen, std::make_index_sequence<count>{});
    }
    fill_missing(r, seen, Cursor{at.positions, info ? info->end : kNoOffset}, std::make_index_sequence<count>{});
    return r;
  }

  template <std::size_t... I>
  static void read_member(R& r, const std::string& key, const Value& value, Cursor at, std::array<bool, count>& seen,
                          std::index_sequence<I...>) {
    (void)((std::get<I>(list).key == key ? (read_into<I>(r, value, at), seen[I] = true, true) : false) || ...);
  }

  template <std::size_t I>
  static void read_into(R& r, const Value& value, Cursor at) {
    const auto& f = std::get<I>(list);
    using M = std::remove_cvref_t<decltype(r.*(f.member))>;
    try {
      r.*(f.member) = read_value<M>(value, at);
    } catch (Refusal& refusal) {
      detail::prefix_path(refusal, f.key);
      throw;
    }
  }

  template <std::size_t... I>
  static void fill_missing(R& r, const std::array<bool, count>& seen, Cursor at, std::index_sequence<I...>) {
    (fill_one<I>(r, seen[I], at, false), ...);
  }

  template <std::size_t I>
  static void fill_one(R& r, bool seen, Cursor at, bool array_form) {
    if (seen) return;
    const auto& f = std::get<I>(list);
    using M = std::remove_cvref_t<decltype(r.*(f.member))>;
    switch (f.rule) {
      case Rule::defaulted:
        r.*(f.member) = f.make_default();
        return;
      case Rule::optional:
        if (!array_form) {
          r.*(f.member) = M{};
          return;
        }
        [[fallthrough]];
      case Rule::required:
        if (array_form) throw Refusal{};  // reported by read_array with the length
        detail::refuse(fmt::format("missing field `{}`", f.key), at);
    }
  }

  static R read_array(const Value& v, Cursor at) {
    const ContainerInfo* info = at.positions ? at.positions->find(v) : nullptr;
    Cursor end_at{at.positions, info ? info->end : kNoOffset};
    if (v.size() > count)
      detail::refuse(fmt::format("invalid length {}, expected struct {} with {} elements", v.size(), Fields<R>::name, count),
                     end_at);
    R r{};
    std::array<bool, count> seen{};
    for (std::size_t i = 0; i < v.size(); ++i) seen[i] = true;
    read_elements(r, v, at, std::make_index_sequence<count>{});
    try {
      fill_array_missing(r, seen, end_at, std::make_index_sequence<count>{});
    } catch (Refusal& refusal) {
      if (refusal.message.empty())
        detail::refuse(fmt::format("invalid length {}, expected struct {} with {} elements", v.size(), Fields<R>::name, count),
                       end_at);
      throw;
    }
    return r;
  }

  template <std::size_t... I>
  static void read_elements(R& r, const Value& v, Cursor at, std::index_sequence<I...>) {
    ((I < v.size() ? read_into<I>(r, v[I], element_cursor(v, I, at)) : void()), ...);
  }

  template <std::size_t... I>
  static void fill_array_missing(R& r, const std::array<bool, count>& seen, Cursor at, std::index_sequence<I...>) {
    (fill_one<I>(r, seen[I], at, true), ...);
  }
};

// Pretty text written straight from a record: the same bytes as
// `pretty(*to_value(x))`, without building the value first.
namespace detail {

class PrettyWriter {
 public:
  PrettyWriter();
  ~PrettyWriter();
  PrettyWriter(const PrettyWriter&) = delete;
  PrettyWriter& operator=(const PrettyWriter&) = delete;

  std::string text;
  // Cleared when something went into the text that the reader may refuse:
  // null for a number that is not finite where a number is required, a
  // verbatim value the reader might not take back, or a type written
  // through a codec of its own.
  bool reads_back = true;

  void null() { text += "null"; }
  void boolean(bool b) { text += b ? "true" : "false"; }
  void number(std::uint64_t n);
  void number(std::int64_t n);
  // A number where one is required: null when not finite.
  void number(double d);
  void string(std::string_view s);
  // A value kept verbatim, at the current indentation.
  void value(const Value& v);
  // A value made by a codec of its own.
  void made(const Value& v) {
    reads_back = false;
    value(v);
  }

  // Containers with at least one member; empty ones are written as "{}" and "[]".
  void open(char bracket);
  void next(bool first);
  // A field's name: plain, as its codec makes sure.
  void key(std::string_view name, bool first);
  void close(char bracket);

 private:
  struct Numbers;
  Numbers& numbers();
  // `n` more characters at the end of the text, to be written.
  char* extend(std::size_t n);
  // A member's start (the comma after the one before it, the indentation)
  // and room for `n` more characters after it, to be written.
  char* start_member(bool first, std::size_t n);

  std::size_t indent_ = 0;
  std::size_t depth_ = 0;
  std::unique_ptr<Numbers> numbers_;
};

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

template <class T>
void put(PrettyWriter& w, const T& x) {
  if constexpr (std::is_same_v<T, std::string>) {
    w.string(x);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.boolean(x);
  } else if constexpr (std::is_same_v<T, double>) {
    w.number(x);
  } else if constexpr (std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::uint32_t> ||
                       std::is_same_v<T, std::uint16_t> || std::is_same_v<T, std::uint8_t>) {
    w.number(static_cast<std::uint64_t>(x));
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    w.number(x);
  } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
    w.string(check_utf8_path(x.native()));
  } else if constexpr (std::is_same_v<T, util::Uuid>) {
    w.string(x.to_string());
  } else if constexpr (std::is_same_v<T, Value>) {
    w.value(x);
  } else if constexpr (is_optional<T>::value) {
    using U = typename T::value_type;
    if (!x)
      w.null();
    else if constexpr (std::is_floating_point_v<U>) {
      // Not finite: null, which reads back as absent.
      if (!std::isfinite(*x))
        w.null();
      else
        put<U>(w, *x);
    } else
      put<U>(w, *x);
  } else if constexpr (is_vector<T>::value) {
    if (x.empty()) {
      w.text += "[]";
      return;
    }
    w.open('[');
    bool first = true;
    for (const auto& item : x) {
      w.next(first);
      first = false;
      put<typename T::value_type>(w, item);
    }
    w.close(']');
  } else if constexpr (requires { Codec<T>::by_names; }) {
    const auto& names = Codec<T>::names;
    const auto i = static_cast<std::size_t>(x);
    if (i >= names.size()) throw WriteFailure{fmt::format("no name for the value {}", i)};
    w.string(names[i]);
  } else if constexpr (requires { Codec<T>::by_fields; }) {
    if constexpr (Codec<T>::count == 0) {
      w.text += "{}";
    } else {
      w.open('{');
      bool first = true;
      std::apply(
          [&](const auto&... f) {
            ((w.key(f.key, first), first = false, put<std::remove_cvref_t<decltype(x.*(f.member))>>(w, x.*(f.member))),
             ...);
          },
          Fields<T>::list);
      w.close('}');
    }
  } else {
    w.made(Codec<T>::write(x));
  }
}

}  // namespace detail

// Entry points. Readers answer the refusal's message; the text reader adds
// "at line L column C".

std::string refusal_text(const Refusal& r, std::string_view text, bool with_position);

// Reads a record from JSON text (records on disk, result files).
template <class T>
std::expected<T, std::string> from_text(std::string_view text) {
  // Most texts are sound: read them without keeping positions, and parse
  // again with positions only to say where a refused text goes wrong.
  if (auto root = parse_plain(text)) {
    try {
      return read_value<T>(*root, Cursor{});
    } catch (const Refusal&) {
    }
  }
  auto doc = parse_document(text);
  if (!doc) return std::unexpected(doc.error());
  try {
    return read_value<T>(doc->root, Cursor{&doc->positions, doc->text.size()});
  } catch (const Refusal& r) {
    return std::unexpected(refusal_text(r, doc->text, true));
  }
}

// Reads a value already parsed (command arguments): no positions.
template <class T>
std::expected<T, std::string> from_value(const Value& v) {
  try {
    return read_value<T>(v, Cursor{});
  } catch (const Refusal& r) {
    return std::unexpected(refusal_text(r, {}, false));
  }
}

template <class T>
std::expected<Value, std::string> to_value(const T& x) {
  try {
    return write_value<T>(x);
  } catch (const WriteFailure& f) {
    return std::unexpected(f.message);
  }
}

// Pretty text, and whether the writer vouches that the reader takes it back
// (when not, only reading it tells).
struct PrettyText {
  std::string text;
  bool reads_back = true;
};

template <class T>
std::expected<PrettyText, std::string> write_pretty(const T& x) {
  try {
    detail::PrettyWriter w;
    detail::put<T>(w, x);
    return PrettyText{std::move(w.text), w.reads_back};
  } catch (const WriteFailure& f) {
    return std::unexpected(f.message);
  }
}

// Two-space indented text, as `pretty` writes the record's value.
template <class T>
std::expected<std::string, std::string> to_pretty(const T& x) {
  auto written = write_pretty(x);
  if (!written) return std::unexpected(written.error());
  return std::move(written->text);
}

template <class T>
std::expected<std::string, std::string> to_compact(const T& x) {
  auto v = to_value(x);
  if (!v) return std::unexpected(v.error());
  return compact(*v);
}

}  // namespace json
