#pragma once
// Installing a release package (a gzip'd tar of the install folder): unpacked
// into a fresh folder beside the install folder, checked for the main
// program, flushed, then the two folders exchanged in one step. The old files
// stay beside it until the next start removes them; the running program keeps
// using them until then.
#include <expected>
#include <filesystem>
#include <string>

#include "updates/settings.hpp"

namespace offline_updates {

// The install folder ends up holding the package's files, or, on failure, as
// it was with nothing left beside it.
std::expected<void, std::string> install_package(const Settings& settings, const std::filesystem::path& package);

// Exchanges two folders with renameat2(RENAME_EXCHANGE).
std::expected<void, std::string> exchange_folders(const std::filesystem::path& a, const std::filesystem::path& b);

// Removes what earlier installations left beside the install folder (old
// files, unpacked folders and downloads a crash left). Answers how many.
std::size_t remove_leftovers(const std::filesystem::path& install_dir);

}  // namespace offline_updates
