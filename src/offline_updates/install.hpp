#pragma once
// Installing a release package (a gzip'd tar of the install folder): unpacked
// into a fresh folder beside the install folder, checked for the main
// program and for anything but plain files, folders and links that stay
// inside it (set-user and set-group bits cleared), flushed, then the two
// folders exchanged in one step. The old files
// stay beside it until the next start removes them; the running program keeps
// using them until then.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "offline_updates/settings.hpp"

namespace offline_updates {

inline constexpr std::string_view kForeignEntry =
    "The update holds something other than files, folders and links inside it, so it was not installed.";
inline constexpr std::string_view kNotUnpacked = "The update could not be unpacked.";

// The install folder ends up holding the package's files, or, on failure, as
// it was with nothing left beside it.
std::expected<void, std::string> install_package(const Settings& settings, const std::filesystem::path& package);

// Exchanges two folders with renameat2(RENAME_EXCHANGE).
std::expected<void, std::string> exchange_folders(const std::filesystem::path& a, const std::filesystem::path& b);

// Removes what earlier installations left beside the install folder (old
// files, unpacked folders and downloads a crash left). Answers how many.
std::size_t remove_leftovers(const std::filesystem::path& install_dir);

}  // namespace offline_updates
