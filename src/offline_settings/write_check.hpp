#pragma once
// Whether new files can be made in a folder the user chose, checked without
// leaving anything there: an unnamed file where the file system allows one,
// else a named one (".tolvo-write-check-<uuid>", its partial file
// "<name>.partial") removed at once, and at the next start if a kill left it.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace offline_settings {

inline constexpr std::string_view kWriteCheckPrefix = ".tolvo-write-check-";

std::expected<void, std::string> check_writable(const std::filesystem::path& folder);

// A name a write check gives its files.
bool is_write_check(std::string_view name);

// Removes the files write checks left directly in the folder; answers how many.
std::size_t remove_write_checks(const std::filesystem::path& folder);

}  // namespace offline_settings
