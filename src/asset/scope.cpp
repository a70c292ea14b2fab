/*
 * Decides which local files may be served, from two lists under one shared mutex: entries that
 * allow and paths that are refused. A caller passes a name to resolve, opens the path it returns,
 * then passes the descriptor to allows_open, which judges what was really opened. Both rely on
 * allows_canonical, where a refused path wins over any entry. Changes to the lists take the lock
 * exclusively, checks take it shared.
 */
#include "asset/scope.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

namespace asset {
namespace fs = std::filesystem;
namespace {

// The character after the folder must be a slash, so "/data/app2/x" is not within "/data/app". The
// root is handled apart because it already ends in that slash.
bool within(const std::string& path, const std::string& folder) {
  if (folder == "/") return true;
  return path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

}  // namespace

// When links cannot be resolved, the path is only tidied as text, so the result may still contain
// a link.
fs::path canonical_form(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = path;
  fs::path canonical = fs::weakly_canonical(absolute, ec);
  return ec ? absolute.lexically_normal() : canonical;
}

void Scope::add(fs::path path, Entry::Kind kind) {
  std::unique_lock lock(mutex_);
  entries_.push_back(Entry{std::move(path), kind});
}

void Scope::allow_app_data(const fs::path& app_data) {
  add(canonical_form(app_data), Entry::Kind::Tree);
  for (std::string_view secret : kSecrets) forbid_file(app_data / secret);
}

void Scope::allow_directory(const fs::path& folder, bool recursive) {
  add(canonical_form(folder), recursive ? Entry::Kind::Tree : Entry::Kind::Folder);
}

void Scope::allow_file(const fs::path& file) { add(canonical_form(file), Entry::Kind::File); }

void Scope::forbid_file(const fs::path& file) {
  // Both the path as named (its folder resolved) and, when the file is a link,
  // where it leads.
  const fs::path named = canonical_form(file.parent_path()) / file.filename();
  const fs::path target = canonical_form(file);
  std::unique_lock lock(mutex_);
  forbidden_.push_back(named);
  if (target != named) forbidden_.push_back(target);
}

namespace {

// The path the system holds for an open descriptor; none when it cannot tell.
std::optional<fs::path> real_path(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string buffer(4096, '\0');
  for (;;) {
    // readlink cuts a long path without an error, so a result that fills the buffer may be
    // incomplete and is read again with twice the room: 4096, then 8192.
    const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return fs::path(std::move(buffer));
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

bool Scope::allows_open(int fd) const {
  struct stat opened {};
  if (::fstat(fd, &opened) != 0) return false;
  // Sockets, pipes and the like have no path ("pipe:[...]"): refused.
  const auto real = real_path(fd);
  if (!real || !real->is_absolute() || !allows_canonical(*real)) return false;
  // Taken only now because allows_canonical locks the same mutex, which a thread must not lock
  // again while holding it.
  std::shared_lock lock(mutex_);
  return std::none_of(forbidden_.begin(), forbidden_.end(), [&](const fs::path& secret) {
    // Looked up at each check, so a secret created or replaced after it was forbidden is still
    // matched; one that does not exist matches nothing.
    struct stat st {};
    return ::stat(secret.c_str(), &st) == 0 && st.st_dev == opened.st_dev && st.st_ino == opened.st_ino;
  });
}

bool Scope::allows_canonical(const fs::path& canonical) const {
  const std::string& p = canonical.native();
  std::shared_lock lock(mutex_);
  if (std::find(forbidden_.begin(), forbidden_.end(), canonical) != forbidden_.end()) return false;
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
    switch (e.kind) {
      case Entry::Kind::Tree: return within(p, e.path.native());
      // "/a" matches itself and "/a/f", but not "/a/b/f", whose parent is "/a/b".
      case Entry::Kind::Folder: return canonical == e.path || canonical.parent_path() == e.path;
      case Entry::Kind::File: return canonical == e.path;
    }
    return false;
  });
}

std::expected<fs::path, Refusal> Scope::resolve(std::string_view path) const {
  // A C string ends at the first NUL, so a name like "a.bin", NUL, ".txt" would otherwise open
  // "a.bin".
  if (path.find('\0') != std::string_view::npos) return std::unexpected(Refusal::Nul);
  if (!path.starts_with('/')) return std::unexpected(Refusal::Relative);
  const fs::path named(path);
  for (const auto& part : named)
    if (part == "..") return std::unexpected(Refusal::ParentStep);
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(named, ec);
  if (ec) return std::unexpected(Refusal::Unresolved);
  // A trailing "/" names the same file; drop it so the comparisons below see it.
  if (canonical.has_relative_path() && !canonical.has_filename()) canonical = canonical.parent_path();
  {
    // A secret named through the folder that holds it is refused even when
    // the file itself is a link elsewhere.
    const fs::path lexical = named.lexically_normal();
    // Held for this block only, as allows_canonical below takes the lock itself.
    std::shared_lock lock(mutex_);
    if (std::find(forbidden_.begin(), forbidden_.end(), lexical) != forbidden_.end())
      return std::unexpected(Refusal::OutOfScope);
  }
  if (!allows_canonical(canonical)) return std::unexpected(Refusal::OutOfScope);
  return canonical;
}

}  // namespace asset
