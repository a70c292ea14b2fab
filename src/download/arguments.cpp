/*
 * Builds the word lists for three kinds of downloader run: listing, fetching and self-update. The
 * listing and fetch builders share one layout: fixed options, the script runtime words, the cookie
 * words, then "--" and the link. The runtime and cookie helpers answer an empty list when they
 * have nothing to add, so the builders append their results without a check.
 */
#include "download/arguments.hpp"

#include <fmt/format.h>

#include "util/text.hpp"

namespace download {
namespace {

// Replaces bytes that are not valid UTF-8, so each path word is valid text: "/data/\xFF" comes out
// as "/data/" followed by U+FFFD.
std::string path_text(const std::filesystem::path& path) { return util::to_valid_utf8(path.native()); }

void append(std::vector<std::string>& words, std::vector<std::string> more) {
  for (auto& word : more) words.push_back(std::move(word));
}

}  // namespace

std::string format_selector() {
  // With kMaxHeight at 1440 the first choice reads "bv*[height<=1440]+ba". The slashes separate
  // fallbacks tried from left to right, so the one without a height limit has to stay last.
  return fmt::format("bv*[height<={0}]+ba/b[height<={0}]/bv*+ba/b", kMaxHeight);
}

std::vector<std::string> script_runtime_arguments(const std::filesystem::path& deno) {
  // "deno" has an empty parent path and adds nothing; "./deno" has the parent "." and is passed
  // on.
  if (deno.parent_path().empty()) return {};
  return {"--js-runtimes", "deno:" + path_text(deno)};
}

std::vector<std::string> cookie_arguments(const std::optional<CookieSource>& source) {
  if (!source) return {};
  if (const auto* file = std::get_if<CookieFile>(&*source)) return {"--cookies", path_text(file->path)};
  // The variant holds one of two types, so once CookieFile is ruled out this std::get cannot
  // throw.
  return {"--cookies-from-browser", std::get<CookieBrowser>(*source).name};
}

std::vector<std::string> listing_arguments(std::string_view link, const std::filesystem::path& deno,
                                           const std::optional<CookieSource>& source) {
  std::vector<std::string> words = {
      "--ignore-config", "--dump-single-json", "--no-playlist", "--flat-playlist",
      "--no-warnings",   "--no-progress",      "-f",            format_selector(),
  };
  append(words, script_runtime_arguments(deno));
  append(words, cookie_arguments(source));
  words.emplace_back("--");
  words.emplace_back(link);
  return words;
}

std::vector<std::string> update_arguments() { return {"--update", "--no-warnings"}; }

std::vector<std::string> fetch_arguments(std::string_view link, const std::filesystem::path& folder,
                                         const std::filesystem::path& ffmpeg, const std::filesystem::path& deno,
                                         const std::optional<CookieSource>& source) {
  // Both "-o" words are needed: the plain one names the video, the one prefixed "thumbnail:" the
  // picture. The "%(...)s" fields pass through fmt untouched, since it replaces braces only.
  std::vector<std::string> words = {
      "--ignore-config",
      "--no-playlist",
      "--continue",
      "--no-warnings",
      "--newline",
      "--progress-template",
      fmt::format("download:{} %(progress.downloaded_bytes)s %(progress.total_bytes)s "
                  "%(progress.total_bytes_estimate)s",
                  kProgressTag),
      "-f",
      format_selector(),
      "--merge-output-format",
      "mp4",
      "--ffmpeg-location",
      path_text(ffmpeg),
      "-o",
      path_text(folder / "source.%(ext)s"),
      "--write-thumbnail",
      "-o",
      "thumbnail:" + path_text(folder / "poster.%(ext)s"),
  };
  append(words, script_runtime_arguments(deno));
  append(words, cookie_arguments(source));
  words.emplace_back("--");
  words.emplace_back(link);
  return words;
}

}  // namespace download
