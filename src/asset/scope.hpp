#pragma once
// The set of local paths the page may load: folder trees, single folders and
// single files, grown while the application runs and shared by every request.
// Paths are compared in canonical form (symbolic links followed), so a link
// inside an allowed folder cannot lead out of it; a file about to be served is
// judged again once open, by its real path and its identity. The application data folder
// is allowed as a whole except the secrets kept in it, which are refused
// whatever entry would allow them.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <shared_mutex>
#include <string_view>
#include <vector>

namespace asset {

// Files in the application data folder that are never served: the kept
// cookies, the stored session, the document store's database and their
// companions, relative to that folder.
inline constexpr std::string_view kSecrets[] = {
    "cookies.txt",
    "cookies.txt.partial",
    "session.json",
    "session.json.partial",
    "local/library.sqlite3",
    "local/library.sqlite3-wal",
    "local/library.sqlite3-shm",
    "local/library.sqlite3-journal",
};

// Why a path is refused.
enum class Refusal : std::uint8_t {
  Nul,          // the path holds a NUL byte
  Relative,     // the path is not absolute
  ParentStep,   // a component is ".."
  Unresolved,   // its canonical form could not be found
  OutOfScope,   // no entry allows it, or it is a secret
};

class Scope {
 public:
  Scope() = default;
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  // Every file at any depth under the application data folder ("$APPDATA/**"),
  // less the secrets.
  void allow_app_data(const std::filesystem::path& app_data);
  // A folder and, when `recursive`, everything below it; else its direct
  // entries only.
  void allow_directory(const std::filesystem::path& folder, bool recursive = true);
  void allow_file(const std::filesystem::path& file);
  // Refuses one file whatever entry would allow it.
  void forbid_file(const std::filesystem::path& file);

  // The canonical form of `path` when the scope allows it. The path must be
  // absolute, free of NUL bytes and of ".." components; a missing file is
  // resolved as far as it exists, so that it can be told apart (not found
  // inside the scope) from one outside it.
  std::expected<std::filesystem::path, Refusal> resolve(std::string_view path) const;

  // Whether a path already in canonical form is allowed.
  bool allows_canonical(const std::filesystem::path& canonical) const;

  // Whether the file open as `fd` is allowed, judged by what was opened
  // rather than by the name it was asked for: the real path the system holds
  // for the descriptor must be allowed, and its device and inode must be no
  // refused file's (a hard link to a secret is the secret).
  bool allows_open(int fd) const;

 private:
  struct Entry {
    std::filesystem::path path;  // canonical
    enum class Kind : std::uint8_t { Tree, Folder, File } kind;
  };
  void add(std::filesystem::path path, Entry::Kind kind);

  mutable std::shared_mutex mutex_;
  std::vector<Entry> entries_;
  std::vector<std::filesystem::path> forbidden_;
};

// The canonical form of a path that may not exist yet: its existing part
// resolved, the rest appended. Relative paths are taken from the current folder.
std::filesystem::path canonical_form(const std::filesystem::path& path);

}  // namespace asset
