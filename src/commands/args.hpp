#pragma once
// Reading a command's arguments: a missing or refused argument fails the
// command before its body runs with
// "invalid args `{key}` for command `{command}`: {reader's message}".
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "json/record.hpp"

namespace commands {

// A command's answer: one JSON value, or one sentence the page shows as is.
using Answer = std::expected<json::Value, std::string>;

inline std::string invalid_args(std::string_view key, std::string_view command, std::string_view message) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, message);
}

// A required argument.
template <class T>
std::expected<T, std::string> arg(const json::Value& args, std::string_view key, std::string_view command) {
  const json::Value& v = json::member(args, key);
  if (!args.is_object() || !args.contains(key))
    return std::unexpected(invalid_args(key, command, fmt::format("command {} missing required key {}", command, key)));
  auto read = json::from_value<T>(v);
  if (!read) return std::unexpected(invalid_args(key, command, read.error()));
  return std::move(*read);
}

// An optional argument: missing or null is absent.
template <class T>
std::expected<std::optional<T>, std::string> optional_arg(const json::Value& args, std::string_view key,
                                                          std::string_view command) {
  const json::Value& v = json::member(args, key);
  if (v.is_null()) return std::optional<T>{};
  auto read = json::from_value<T>(v);
  if (!read) return std::unexpected(invalid_args(key, command, read.error()));
  return std::optional<T>(std::move(*read));
}

}  // namespace commands
