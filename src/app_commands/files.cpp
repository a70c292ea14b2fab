/*
 * Resolves a path given as text before it is shown or opened, and reports space used and left.
 * Both actions start at existing_path; reveal_path goes no further, while open_path also needs the
 * scope's consent through existing_in_scope. The opener receives the canonical path, the same one
 * that was checked.
 */
#include "app_commands/files.hpp"

#include "library/store.hpp"
#include "logging/log.hpp"
#include "platform/disk_space.hpp"
#include "util/os_error.hpp"

namespace app_commands {
namespace fs = std::filesystem;

std::string unusable_path(std::string_view, json::PathFault fault) {
  return std::string(fault == json::PathFault::nul ? kNoSuchItem : kNotAbsolute);
}

std::expected<fs::path, std::string> existing_path(std::string_view path) {
  // Comes before any file system call: a NUL would cut the path short there, and a relative path
  // would depend on the working directory.
  if (auto fault = json::path_fault(path)) return std::unexpected(unusable_path(path, *fault));
  std::error_code ec;
  // Resolves links and dot parts and fails when any part is missing, so a dangling link is refused
  // too.
  fs::path canonical = fs::canonical(fs::path(path), ec);
  if (ec) {
    logging::info("tolvo::files", "a path to show could not be followed", {{"path", std::string(path)}, {"error", util::os_error_text(ec)}});
    // Every other failure, a loop of links included, reads as kNoSuchItem.
    const bool barred = ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted;
    return std::unexpected(std::string(barred ? kNotAllowedHere : kNoSuchItem));
  }
  return canonical;
}

std::expected<fs::path, std::string> existing_in_scope(std::string_view path, const asset::Scope& scope) {
  auto canonical = existing_path(path);
  // The canonical form is judged, so a link inside the scope that leads out is refused by its
  // target.
  if (canonical && !scope.allows_canonical(*canonical)) return std::unexpected(std::string(kOutsideScope));
  return canonical;
}

json::Answer reveal_path(std::string_view path, platform::Opener& opener) {
  auto item = existing_path(path);
  if (!item) return std::unexpected(item.error());
  if (auto shown = opener.reveal(*item); !shown) {
    logging::warn("tolvo::files", "the file manager could not be asked", {{"path", *item}, {"error", shown.error()}});
    return std::unexpected(std::string(kNoFileManager));
  }
  return json::Value(nullptr);
}

std::expected<void, std::string> open_path(std::string_view path, const asset::Scope& scope,
                                           platform::Opener& opener) {
  auto item = existing_in_scope(path, scope);
  if (!item) return std::unexpected(item.error());
  // The opener's own error text is passed on, where reveal_path replaces it with a fixed sentence.
  return opener.open(*item);
}

json::Answer sources_usage(const engine::EnginePaths& paths) {
  return json::Value(library::directory_size(paths.sources_dir));
}

json::Answer disk_space(const engine::EnginePaths& paths) {
  const platform::DiskSpace space = platform::space_at(paths.sources_dir);
  json::Value answer = json::Value::object();
  // A known zero stays 0; only a missing value becomes null.
  answer["free_bytes"] = space.free_bytes ? json::Value(*space.free_bytes) : json::Value(nullptr);
  answer["total_bytes"] = space.total_bytes ? json::Value(*space.total_bytes) : json::Value(nullptr);
  return answer;
}

}  // namespace app_commands
