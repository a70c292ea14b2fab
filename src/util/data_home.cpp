/*
 * Finds the present place of an absolute path recorded when the data folder lay elsewhere. It
 * looks for a component named like the present folder, puts what follows it below that folder, and
 * accepts the result only when something is there.
 */
#include "util/data_home.hpp"

#include <system_error>

namespace util {

namespace fs = std::filesystem;

namespace {

// Lexically normal, without a trailing separator.
fs::path normal(const fs::path& path) {
  auto n = path.lexically_normal();
  // "/new/data/" has an empty file name after its last separator, so the parent path drops the
  // slash; the root has no relative part and stays.
  if (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
  return n;
}

// Whether `path` is `folder` or below it (both normal), by components.
bool within(const fs::path& path, const fs::path& folder) {
  // Comparing components keeps "/new/database" from counting as below "/new/data".
  auto pi = path.begin();
  for (const auto& part : folder) {
    if (pi == path.end() || *pi != part) return false;
    ++pi;
  }
  return true;
}

}  // namespace

std::optional<fs::path> moved_into(const fs::path& path, const fs::path& home) {
  if (!path.is_absolute() || !home.is_absolute()) return std::nullopt;
  const fs::path base = normal(home);
  const fs::path name = base.filename();
  const fs::path p = normal(path);
  // A home of "/" has no name to look for, and a path already in the present place needs no move.
  if (name.empty() || within(p, base)) return std::nullopt;
  // The name may occur twice: with home /new/data, /old/data/x/data/y tries /new/data/x/data/y
  // first, then /new/data/y.
  for (auto it = p.begin(); it != p.end(); ++it) {
    if (*it != name) continue;
    fs::path rest;
    for (auto r = std::next(it); r != p.end(); ++r) rest /= *r;
    const fs::path there = rest.empty() ? base : base / rest;
    std::error_code ec;
    // Links are not followed, so a dangling link still counts as something there.
    if (fs::exists(fs::symlink_status(there, ec))) return there;
  }
  return std::nullopt;
}

std::optional<std::string> moved_text(std::string_view path, const fs::path& home) {
  if (!path.starts_with('/')) return std::nullopt;
  auto moved = moved_into(fs::path(path), home);
  if (!moved) return std::nullopt;
  return moved->native();
}

}  // namespace util
