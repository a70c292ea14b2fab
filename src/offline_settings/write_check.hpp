#pragma once
// Whether new files can be made in a folder the user chose, checked without
// leaving anything there: an unnamed file where the file system allows one,
// else a named one (".tolvo-write-check-<uuid>", its partial file
// "<name>.partial") removed at once, and at the next start if a kill left it.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace offline_settings {

inline constexpr std::string_view kWriteCheckPrefix = ".tolvo-write-check-";
// The file, in the local store's folder, noting the folders found clean.
inline constexpr std::string_view kWriteChecksSeen = "write-checks-seen.json";

std::expected<void, std::string> check_writable(const std::filesystem::path& folder);

// A name a write check gives its files.
bool is_write_check(std::string_view name);

// Removes the files write checks left directly in the folder; answers how many.
std::size_t remove_write_checks(const std::filesystem::path& folder);

// `remove_write_checks` for each folder, listing only those changed since
// the listing noted in `seen` found them clean: a check made or removed
// since changes the folder's times. With `none_made`, no check can be in
// them (none was ever made with these settings' store): they are noted as
// clean without a listing. `seen` is the caller's own file, rewritten
// (unflushed: when it is lost, every folder is listed again) when it changes.
std::size_t remove_write_checks(const std::vector<std::filesystem::path>& folders,
                                const std::filesystem::path& seen, bool none_made = false);

}  // namespace offline_settings
