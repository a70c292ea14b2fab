#pragma once
// Reading a command's arguments: a missing or refused argument fails the
// command before its body runs with
// "invalid args `{key}` for command `{command}`: {reader's message}".
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "json/answer.hpp"
#include "json/record.hpp"

namespace json {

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

// Why a path argument cannot name a file: it holds a NUL byte (the system
// would see only the part before it) or is not absolute (it would be resolved
// against whatever folder the process runs in).
enum class PathFault : std::uint8_t { nul, relative };

inline std::optional<PathFault> path_fault(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return PathFault::nul;
  if (!path.starts_with('/')) return PathFault::relative;
  return std::nullopt;
}

// A command's sentence for a path that names no file, from the path as given.
using NoFile = std::string (*)(std::string_view given, PathFault fault);

// The one reader of path arguments: the text as `arg` reads it, refused with
// the command's `no_file` sentence when it holds a NUL byte or is not
// absolute, before the command stores or starts anything.
inline std::expected<std::filesystem::path, std::string> path_arg(const json::Value& args, std::string_view key,
                                                                  std::string_view command, NoFile no_file) {
  auto text = arg<std::string>(args, key, command);
  if (!text) return std::unexpected(text.error());
  if (auto fault = path_fault(*text)) return std::unexpected(no_file(*text, *fault));
  return std::filesystem::path(std::move(*text));
}

}  // namespace json
