#pragma once
// Files of a data folder name each other by absolute path. A data folder
// copied, restored or moved keeps those paths in its earlier place; they are
// read in its present place by one rule, here: a path below a folder named
// as the present one is (other than the present one), or that folder, is
// taken to the same place below the present one, when something is there. Any other path (a
// user's own file elsewhere, a file the copy lacks) stays as it is.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace util {

// The path in `home`'s present place, or none when it stays as it is.
std::optional<std::filesystem::path> moved_into(const std::filesystem::path& path, const std::filesystem::path& home);

// The text of `path` moved into `home`, or none when it stays as it is.
std::optional<std::string> moved_text(std::string_view path, const std::filesystem::path& home);

}  // namespace util
