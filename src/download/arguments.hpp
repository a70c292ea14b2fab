#pragma once
// Argument lists for downloader runs. Each word is one process argument,
// handed over without a shell; the order is part of the contract.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "download/cookie_source.hpp"

namespace download {

// Tallest video the format selector asks for, in pixels.
inline constexpr std::uint32_t kMaxHeight = 1440;
// Marks the fetch's progress lines.
inline constexpr std::string_view kProgressTag = "tolvo-progress";

// Best video up to kMaxHeight with best audio, else the best single file up
// to kMaxHeight, else the best of either whatever its height.
std::string format_selector();

// "--js-runtimes", "deno:<path>" when `deno` is a path with a folder; nothing
// for a bare program name.
std::vector<std::string> script_runtime_arguments(const std::filesystem::path& deno);

// "--cookies <file>" or "--cookies-from-browser <name>"; nothing without a source.
std::vector<std::string> cookie_arguments(const std::optional<CookieSource>& source);

// Describes one link as a single JSON document without fetching anything.
// Like the fetch, it reads no configuration file and ends its options with
// "--" before the link.
std::vector<std::string> listing_arguments(std::string_view link, const std::filesystem::path& deno,
                                           const std::optional<CookieSource>& source);

// Lets the working copy replace itself with a newer release.
std::vector<std::string> update_arguments();

// Fetches one video into `folder` as "source.<ext>" (merged into MP4 when
// video and audio come apart) with its thumbnail as "poster.<ext>", printing
// one line per update that begins with kProgressTag followed by the
// downloaded bytes, total bytes and estimated total bytes. The user's and
// the system's configuration files are not read. The link comes last, after
// "--", so a link can never be read as an option. `ffmpeg` should be a path
// (see platform::located): the downloader does not look a bare name up.
std::vector<std::string> fetch_arguments(std::string_view link, const std::filesystem::path& folder,
                                         const std::filesystem::path& ffmpeg, const std::filesystem::path& deno,
                                         const std::optional<CookieSource>& source);

}  // namespace download
