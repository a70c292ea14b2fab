#pragma once
// What every builder of the editor's view of a clip shares: the value type
// of the view, the readers of numbers, ranges and names out of a clip
// document, and the URLs by which the page loads local files.
//
// The view is built as `editor::Json`, whose objects keep their members in
// ascending byte order of the keys whatever order they were set in. Numbers
// read out of a document are written as floating-point JSON numbers (a
// number that is not finite as null); the few integers and copied values say
// so where they are made.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "library/clip_document.hpp"

namespace editor {

using Json = nlohmann::json;

// A computed number as the view writes it: null when not finite.
Json num(double value);

// The value a JSON pointer ("/a/0/b") leads to, or nothing. Never throws:
// a token that names no member or element leads nowhere.
const Json* at(const Json& value, std::string_view pointer);
// The member `key` of an object, or nothing.
const Json* member(const Json* value, std::string_view key);

// The number at the pointer made of `pieces` ("source", "span", "start" give
// "/source/span/start"), any JSON number form; nothing otherwise.
std::optional<double> number(const Json& value, std::initializer_list<std::string_view> pieces);
std::optional<double> number_at(const Json* value, std::string_view pointer);

// Member readers with a fallback for anything absent or of another kind.
double number_or(const Json* value, std::string_view pointer, double fallback);
std::optional<std::string> string_at(const Json* value, std::string_view pointer);
bool is_true(const Json* value, std::string_view pointer);
// A JSON integer that is not negative.
std::optional<std::uint64_t> whole_at(const Json* value, std::string_view pointer);
// The value copied unchanged, or null when absent.
Json copied(const Json* value);
// A value of the clip document copied unchanged, or null when absent.
Json copied(const json::Value* value);

// A number truncated toward zero into signed 64 bits, saturating at the ends.
std::int64_t truncated(double value);

// {"end", "start"}: the numbers at "/end" and "/start" of the value, each 0.0
// when absent; no value gives both 0.0.
Json range(const Json* value);
// The same of a range read from a clip document.
Json range(const clip_model::Range& range);

// The number at "/safe_zones/<side>" of a reframing plan, else the fallback.
double zone(const Json* plan, std::string_view side, double fallback);

// The path's last component when it is an ordinary name (a trailing "/"
// ignored), else the whole path; as UTF-8 text with invalid bytes replaced.
std::string name_of(const std::filesystem::path& path);

// Letters, digits and "-", "." "/", "_", "~" unchanged; every other byte as
// "%" and two upper-case hexadecimal digits.
std::string urlencoding(std::string_view text);

// The URL the page loads a local file by: `base` ("asset://localhost/" or the
// loopback listener's base) followed by the encoded path. The file is neither
// tested nor made absolute.
inline constexpr std::string_view kAssetBase = "asset://localhost/";
std::string convert_file_src(const std::filesystem::path& path, std::string_view base);

// Compact text of a view value; invalid UTF-8 replaced, never thrown.
std::string compact(const Json& value);

// Writers of compact text straight into `out`, for the view's large
// sections, byte for byte as `compact` writes the same values.
void write(std::string& out, const Json& value);
void write_string(std::string& out, std::string_view text);
// A number as `num` makes it: null when not finite.
void write_number(std::string& out, double value);
void write_whole(std::string& out, std::int64_t value);

// An object member written by its own writer.
struct Streamed {
  std::string_view key;
  std::function<void(std::string&)> write;
};
// The object's members and the streamed ones merged in ascending key order;
// a streamed key must not also be a member of `object`.
void write_object(std::string& out, const Json& object, std::initializer_list<Streamed> streamed);

}  // namespace editor
