#pragma once
// How the command table declares a command's arguments and hands its body the
// values read.
//
// Each argument is declared once: its key, its kind (the JSON it takes and
// the value the body receives), whether it may be missing or null, and any
// check of its value. A call is read in two rounds, each in declaration
// order: first every argument's kind, where the first failure answers
// "invalid args `{key}` for command `{name}`: {reason}"; then the checks,
// whose sentences are answered as they are. The body runs only once both
// rounds pass, with the values read; it never sees the call's JSON.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "json/arguments.hpp"

struct AppState;

namespace commands {

// A command's answer and, for a failure the page sorts by more than its
// sentence, the failure's kind (a name both sides declare; empty for none).
struct Answered {
  json::Answer answer;
  std::string_view kind;

  Answered(json::Answer given, std::string_view failure_kind = {}) : answer(std::move(given)), kind(failure_kind) {}
  Answered(json::Value value) : answer(std::move(value)) {}
  Answered(std::unexpected<std::string> failure) : answer(std::move(failure)) {}
  operator json::Answer() const& { return answer; }
  operator json::Answer() && { return std::move(answer); }
};

// A call whose arguments were read and checked: its body with their values.
using Bound = std::function<Answered(AppState& app)>;

// Reads a call's arguments for one command. `positions` (null when unknown)
// are those of the call's text, so that a record can refuse a field given
// twice.
using Reader = std::function<std::expected<Bound, std::string>(const json::Value& args, const json::Positions* positions)>;

// What a kind reads from a present, non-null value; the reason on a mismatch.
template <class T>
struct Kind {
  std::expected<T, std::string> (*read)(const json::Value& value, const json::Positions* positions);
};

// A kind read by the value's JSON codec.
template <class T>
std::expected<T, std::string> read_as(const json::Value& value, const json::Positions* positions) {
  try {
    return json::read_value<T>(value, json::Cursor{positions, json::kNoOffset});
  } catch (const json::Refusal& r) {
    return std::unexpected(json::refusal_text(r, {}, false));
  }
}

template <class T>
constexpr Kind<T> kind_of() {
  return {&read_as<T>};
}

// One declared argument; its body receives a T.
template <class T>
struct Arg {
  std::string_view key;
  bool optional = false;
  // `given` is null for an optional argument that is missing or null.
  std::function<std::expected<T, std::string>(const json::Value* given, const json::Positions* positions)> read;
  // Empty, or the argument's own check: its failure is the command's sentence.
  std::function<std::expected<void, std::string>(const T& value)> check;

  Arg checked(std::function<std::expected<void, std::string>(const T& value)> with) && {
    check = std::move(with);
    return std::move(*this);
  }
};

// A required argument.
template <class T>
Arg<T> need(std::string_view key, Kind<T> kind) {
  return {key, false, [kind](const json::Value* given, const json::Positions* positions) { return kind.read(*given, positions); }, {}};
}

// An optional argument: missing or null is absent.
template <class T>
Arg<std::optional<T>> maybe(std::string_view key, Kind<T> kind) {
  return {key, true,
          [kind](const json::Value* given, const json::Positions* positions) -> std::expected<std::optional<T>, std::string> {
            if (!given) return std::optional<T>{};
            auto read = kind.read(*given, positions);
            if (!read) return std::unexpected(std::move(read.error()));
            return std::optional<T>(std::move(*read));
          },
          {}};
}

// An optional argument that is `fallback()` when missing or null.
template <class T>
Arg<T> maybe_or(std::string_view key, Kind<T> kind, T (*fallback)()) {
  return {key, true,
          [kind, fallback](const json::Value* given, const json::Positions* positions) -> std::expected<T, std::string> {
            if (!given) return fallback();
            return kind.read(*given, positions);
          },
          {}};
}

// A required path: text, refused with the command's `no_file` sentence when
// it holds a NUL byte or is not absolute.
inline Arg<std::filesystem::path> need_path(std::string_view key, json::NoFile no_file) {
  return {key, false,
          [](const json::Value* given, const json::Positions* positions) -> std::expected<std::filesystem::path, std::string> {
            auto text = read_as<std::string>(*given, positions);
            if (!text) return std::unexpected(std::move(text.error()));
            return std::filesystem::path(std::move(*text));
          },
          [no_file](const std::filesystem::path& path) -> std::expected<void, std::string> {
            if (auto fault = json::path_fault(path.native())) return std::unexpected(no_file(path.native(), *fault));
            return {};
          }};
}

// The arguments of one command, in the order they are read.
template <class... T>
std::tuple<Arg<T>...> with(Arg<T>... args) {
  return {std::move(args)...};
}

namespace detail {

template <class T>
bool read_one(std::string_view command, const Arg<T>& arg, const json::Value& args, const json::Positions* positions,
              std::optional<T>& out, std::string& failure) {
  const bool present = args.is_object() && args.contains(arg.key);
  if (!present && !arg.optional) {
    failure = json::invalid_args(arg.key, command, fmt::format("command {} missing required key {}", command, arg.key));
    return false;
  }
  const json::Value* given = present ? &args.at(arg.key) : nullptr;
  if (arg.optional && given && given->is_null()) given = nullptr;
  auto read = arg.read(given, positions);
  if (!read) {
    failure = json::invalid_args(arg.key, command, read.error());
    return false;
  }
  out.emplace(std::move(*read));
  return true;
}

template <class T>
bool check_one(const Arg<T>& arg, const T& value, std::string& failure) {
  if (!arg.check) return true;
  auto checked = arg.check(value);
  if (!checked) failure = std::move(checked.error());
  return static_cast<bool>(checked);
}

}  // namespace detail

// Reads the declared arguments and binds them to `body`, called as
// body(app, values...) with the values in declaration order.
template <class F, class... T>
Reader reader(std::string_view command, std::tuple<Arg<T>...> args, F body) {
  return [command, args = std::move(args), body = std::move(body)](
             const json::Value& given, const json::Positions* positions) -> std::expected<Bound, std::string> {
    std::tuple<std::optional<T>...> values;
    std::string failure;
    const bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (detail::read_one(command, std::get<I>(args), given, positions, std::get<I>(values), failure) && ...) &&
             (detail::check_one(std::get<I>(args), *std::get<I>(values), failure) && ...);
    }(std::index_sequence_for<T...>{});
    if (!ok) return std::unexpected(std::move(failure));
    return Bound([body, values = std::move(values)](AppState& app) mutable -> Answered {
      return std::apply([&](auto&... value) { return body(app, std::move(*value)...); }, values);
    });
  };
}

}  // namespace commands
