#pragma once
// What surrounds a fetch: reading its progress lines, finding the fetched
// video and poster in the folder, and naming the video after a title.
// None of these fails: bad input means no progress, no file or no rename.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace download {

struct Progress {
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;  // the exact total, else the estimate
  friend bool operator==(const Progress&, const Progress&) = default;
};

// A line printed with the fetch's progress template; nothing for any other line.
std::optional<Progress> parse_progress(std::string_view line);

// One field of a progress line: "NA" (any case) and "None" are absent;
// fractions are cut to their whole part, negatives give 0 and values beyond
// 64 bits the largest value.
std::optional<std::uint64_t> read_number(std::string_view token);

// The finished file with the stem "source" (or "poster") and any extension
// but "part" in `folder`; for the video, pictures and subtitles do not count.
// Of several, the first by name.
std::optional<std::filesystem::path> downloaded_file(const std::filesystem::path& folder);
std::optional<std::filesystem::path> downloaded_poster(const std::filesystem::path& folder);

// A file name made from a title that is safe on every common file system:
// never empty, never a path, never a reserved device name.
std::string name_for(std::string_view title);

// Renames `file` in its folder to name_for(title) with the file's extension,
// unless something already lies there; answers where the file now is.
std::filesystem::path rename_to_title(const std::filesystem::path& file, std::string_view title);

}  // namespace download
