#pragma once
// Files that must never be seen half written: the bytes go to "<name>.partial",
// are flushed to disk, moved over the target, and the folder is flushed too.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace util {

std::filesystem::path partial_path(const std::filesystem::path& target);

// What the application makes on disk is its user's alone, wherever the user
// put the folder that holds it: files owner read and write only, folders
// owner only. The mode is given at creation, so there is no moment when
// another user could open it.
inline constexpr mode_t kPrivateFile = 0600;
inline constexpr mode_t kPrivateFolder = 0700;

// Writes `bytes` to `target` through `partial` (default: partial_path(target)).
// On failure the target is unchanged and the partial file removed. A
// left-over partial file is removed first and the new one is created
// exclusively, so it is born with `mode` and never follows a link.
std::expected<void, std::error_code> write_atomically(
    const std::filesystem::path& target, std::string_view bytes,
    const std::filesystem::path& partial = {}, mode_t mode = kPrivateFile);

// Makes the folder and every missing folder above it, each born 0700; a
// folder that is already there keeps its mode. Fails when something other
// than a folder stands on the way.
std::error_code make_private_folders(const std::filesystem::path& folder);

// Flushes a folder's entries to disk (after a rename or a removal inside it).
std::error_code sync_folder(const std::filesystem::path& folder);

// Reads a whole file.
std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path);

// Whether a regular file stands at the path (links followed); false on any error.
bool is_regular_file(const std::filesystem::path& path);

}  // namespace util
