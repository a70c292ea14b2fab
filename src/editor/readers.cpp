/*
 * Reads values out of loosely typed JSON and writes compact text for the view. The pointer readers
 * build on one another: `number` joins a pointer for `number_at`, `number_or` adds a fallback to
 * it, and `zone` and the JSON form of `range` rest on `number_or`. A value of the wrong kind is
 * treated like an absent one. The writers append to the caller's `out` and must give the same
 * bytes as `compact`, so that `write_object` can stream a large section without first making it a
 * `Json`.
 */
#include "editor/readers.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "asset/url.hpp"
#include "json/pointer.hpp"
#include "util/text.hpp"

namespace editor {

Json num(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

const Json* at(const Json& value, std::string_view pointer) { return json::at(value, pointer); }

const Json* member(const Json* value, std::string_view key) {
  if (!value || !value->is_object()) return nullptr;
  auto it = value->find(key);
  return it == value->end() ? nullptr : &*it;
}

// Pieces are joined without escaping, so a name such as "a/b" is read as two steps.
std::optional<double> number(const Json& value, std::initializer_list<std::string_view> pieces) {
  std::string pointer;
  for (auto piece : pieces) {
    pointer += '/';
    pointer += piece;
  }
  return number_at(&value, pointer);
}

std::optional<double> number_at(const Json* value, std::string_view pointer) {
  if (!value) return std::nullopt;
  const Json* v = at(*value, pointer);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

double number_or(const Json* value, std::string_view pointer, double fallback) {
  return number_at(value, pointer).value_or(fallback);
}

std::optional<std::string> string_at(const Json* value, std::string_view pointer) {
  const Json* v = value ? at(*value, pointer) : nullptr;
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

bool is_true(const Json* value, std::string_view pointer) {
  const Json* v = value ? at(*value, pointer) : nullptr;
  return v && v->is_boolean() && v->get<bool>();
}

std::optional<std::uint64_t> whole_at(const Json* value, std::string_view pointer) {
  const Json* v = value ? at(*value, pointer) : nullptr;
  if (!v) return std::nullopt;
  // Tested first because values from 2^63 up do not fit the signed read below.
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  // An integer set from a signed C++ value is stored as signed, so 5 may arrive here; 5.0 is
  // floating-point and gives nothing.
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
  return std::nullopt;
}

Json copied(const Json* value) { return value ? *value : Json(nullptr); }

Json copied(const json::Value* value) { return value ? Json(*value) : Json(nullptr); }

std::int64_t truncated(double value) {
  // 2^63 is the first double past the largest signed 64-bit value.
  constexpr double kLimit = 9223372036854775808.0;
  // NaN compares false with both limits and would otherwise reach the cast, which is undefined for
  // it.
  if (std::isnan(value)) return 0;
  if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (value <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

Json range(const Json* value) {
  // Member by member: an initializer list copies each value once more.
  Json out(Json::value_t::object);
  out["end"] = number_or(value, "/end", 0.0);
  out["start"] = number_or(value, "/start", 0.0);
  return out;
}

Json range(const clip_model::Range& range) {
  Json out(Json::value_t::object);
  out["end"] = range.end.number().value_or(0.0);
  out["start"] = range.start.number().value_or(0.0);
  return out;
}

double zone(const Json* plan, std::string_view side, double fallback) {
  return number_or(plan, "/safe_zones/" + std::string(side), fallback);
}

std::string name_of(const std::filesystem::path& path) {
  std::string_view text = path.native();
  // Only this view is trimmed: "a/b/" gives "b", but "/" and "a/.." have no ordinary last name and
  // fall back to the untouched text.
  std::string_view trimmed = text;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  const auto slash = trimmed.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  if (last.empty() || last == "." || last == ".." || last == "/") return util::to_valid_utf8(text);
  return util::to_valid_utf8(last);
}

std::string urlencoding(std::string_view text) { return asset::urlencoding(text); }

std::string convert_file_src(const std::filesystem::path& path, std::string_view base) {
  return asset::url_under(base, path);
}

std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

void write(std::string& out, const Json& value) { out += compact(value); }

void write_string(std::string& out, std::string_view text) {
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x20 && b < 0x7f && c != '"' && c != '\\';
  });
  // Quotes, backslashes, control bytes and bytes from 0x7f up go through the library, so escaping
  // and the replacement of invalid UTF-8 match `compact`.
  if (!plain) return write(out, Json(text));
  out += '"';
  out += text;
  out += '"';
}

void write_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buf[64];
  // The library's own routine writes 1.0 as "1.0", where std::to_chars gives "1"; it needs a
  // finite value.
  char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

void write_whole(std::string& out, std::int64_t value) {
  // The longest value, the smallest 64-bit one, takes 20 characters, so the conversion cannot run
  // out of room.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

void write_object(std::string& out, const Json& object, std::initializer_list<Streamed> streamed) {
  out += '{';
  bool first = true;
  auto next = [&](std::string_view key) {
    if (!first) out += ',';
    first = false;
    write_string(out, key);
    out += ':';
  };
  // One pass merges both lists, so `streamed` must itself be in ascending order: members a and d
  // with streamed b and e come out as a, b, d, e.
  auto extra = streamed.begin();
  for (const auto& [key, value] : object.items()) {
    for (; extra != streamed.end() && extra->key < key; ++extra) {
      next(extra->key);
      extra->write(out);
    }
    next(key);
    write(out, value);
  }
  for (; extra != streamed.end(); ++extra) {
    next(extra->key);
    extra->write(out);
  }
  out += '}';
}

}  // namespace editor
