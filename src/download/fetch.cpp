/*
 * Turns the downloader's progress lines into byte counts, picks the finished video or poster out
 * of a folder, and moves the video to a name built from its title. Parsing runs from
 * parse_progress through split_whitespace to read_number; both folder lookups go through
 * file_with_stem. rename_to_title takes the new stem from name_for, checks that the target is free
 * and then renames. Bad input comes back as an empty optional or the unchanged path, and a failed
 * rename is also logged.
 */
#include "download/fetch.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <locale.h>
#include <limits>
#include <system_error>
#include <vector>

#include "download/arguments.hpp"
#include "logging/log.hpp"
#include "util/text.hpp"

namespace download {
namespace {

constexpr std::string_view kTarget = "tolvo::download";

// The tokens are views into `text`, so the caller's buffer has to outlive them.
std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  std::size_t start = std::string_view::npos;
  while (i < text.size()) {
    // next_scalar moves `i` past the character, so its start is kept first; a token ends there,
    // whatever the separator's byte length.
    std::size_t at = i;
    bool space = util::is_whitespace(util::next_scalar(text, i));
    if (space && start != std::string_view::npos) {
      tokens.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) tokens.push_back(text.substr(start));
  return tokens;
}

// Thumbnails and subtitles that the downloader leaves under the video's own
// stem until it renames them at the end.
bool is_picture_or_subtitle(std::string_view extension) {
  static constexpr std::string_view kSide[] = {".jpg", ".jpeg", ".png",  ".webp", ".gif",  ".bmp",  ".avif",
                                               ".heic", ".tif", ".tiff", ".vtt",  ".srt",  ".ass",  ".ssa",
                                               ".lrc",  ".ttml", ".sbv", ".srv1", ".srv2", ".srv3", ".json3"};
  for (auto side : kSide)
    if (util::iequals_ascii(extension, side)) return true;
  return false;
}

// The finished file with this stem; of several, the first by name, so the
// answer never depends on the order the folder lists them in.
std::optional<std::filesystem::path> file_with_stem(const std::filesystem::path& folder, std::string_view stem,
                                                    bool media_only) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::optional<std::filesystem::path> chosen;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto& path = it->path();
    auto name = path.filename();
    auto extension = name.extension().native();
    // stem() drops the last extension only: "source.f137.mp4" has the stem "source.f137" and is
    // passed over. A size under 2 means no extension or a bare dot.
    if (name.stem().native() != stem || extension.size() < 2 || extension == ".part") continue;
    if (media_only && is_picture_or_subtitle(extension)) continue;
    std::error_code status_ec;
    if (!std::filesystem::is_regular_file(path, status_ec)) continue;
    if (!chosen || path.filename() < chosen->filename()) chosen = path;
  }
  return chosen;
}

bool replaced_in_names(char32_t c) {
  if (c <= 0x1F || c == 0x7F) return true;
  // Zero-width and text-direction marks can't be seen, yet could make equal-looking names differ
  // or show a name in another order.
  if ((c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E)) return true;
  switch (c) {
    case '"': case '#': case '%': case '*': case '/': case ':':
    case '<': case '>': case '?': case '\\': case '|':
      return true;
    default:
      return false;
  }
}

std::string_view trim_dots_and_spaces(std::string_view text) {
  while (!text.empty() && (text.front() == '.' || text.front() == ' ')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.remove_suffix(1);
  return text;
}

// The first `count` scalar values of valid UTF-8 text.
std::string_view first_scalars(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < text.size(); ++n) util::next_scalar(text, i);
  return text.substr(0, i);
}

// Valid UTF-8 text cut to at most `bytes`, at a character boundary.
std::string_view at_most_bytes(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  // Steps back over continuation bytes to the start of the character being cut. One ASCII letter
  // followed by three-byte characters, limited to 180: bytes 180 and 179 are continuations, byte
  // 178 leads, so 178 bytes stay.
  std::size_t cut = bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

// Expects the name without its extension and compares it whole: "LPT1" matches, "lpt10" and
// "console" do not.
bool is_reserved_device(std::string_view name) {
  auto lower = util::to_lower(name);
  if (lower == "con" || lower == "prn" || lower == "aux" || lower == "nul") return true;
  return lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) && lower[3] >= '0' &&
         lower[3] <= '9';
}

// Moves `from` to `to` unless something already lies at `to`.
std::error_code rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The kernel checks and renames in one step, so a file that appears at `to` after the caller's
  // check is not replaced.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return {errno, std::system_category()};
  // A file system without the flag: the caller has already looked at the target.
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  return ec;
}

}  // namespace

std::optional<std::uint64_t> read_number(std::string_view token) {
  if (util::iequals_ascii(token, "NA") || token == "None") return std::nullopt;
  // One leading '+' is allowed; from_chars itself takes none.
  std::string_view text = token.starts_with('+') ? token.substr(1) : token;
  if (text.empty() || text.front() == '+' || (text.front() == '-' && token.front() == '+')) return std::nullopt;
  const char* first = text.data();
  const char* last = text.data() + text.size();

  std::uint64_t whole = 0;
  // Integers are tried first because a double holds just 53 bits exactly. A value past 64 bits is
  // out of range here and goes on to the double reading.
  if (auto [end, ec] = std::from_chars(first, last, whole); ec == std::errc() && end == last) return whole;

  double value = 0;
  auto [end, ec] = std::from_chars(first, last, value);
  if (end != last) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone; the C reader gives the overflow's
    // sign or the underflow's tiny value.
    static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    // 1e400 comes back as infinity and ends as the largest value below; 1e-400 ends as 0.
    value = ::strtod_l(std::string(text).c_str(), nullptr, c_locale);
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  // This check and the next must precede the cast, which is undefined for NaN, for -1 and less,
  // and from 2^64 up.
  if (std::isnan(value) || value <= 0) return 0;
  if (value >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

std::optional<Progress> parse_progress(std::string_view line) {
  auto trimmed = util::trim(line);
  if (!trimmed.starts_with(kProgressTag)) return std::nullopt;
  auto tokens = split_whitespace(trimmed.substr(kProgressTag.size()));
  auto token = [&](std::size_t i) { return i < tokens.size() ? tokens[i] : std::string_view("NA"); };
  if (tokens.empty()) return std::nullopt;
  auto downloaded = read_number(tokens[0]);
  if (!downloaded) return std::nullopt;
  auto total = read_number(token(1));
  // The estimate is read only when the total is absent; a total of 0 is present and stays.
  if (!total) total = read_number(token(2));
  return Progress{*downloaded, total};
}

std::optional<std::filesystem::path> downloaded_file(const std::filesystem::path& folder) {
  return file_with_stem(folder, "source", true);
}

std::optional<std::filesystem::path> downloaded_poster(const std::filesystem::path& folder) {
  return file_with_stem(folder, "poster", false);
}

std::string name_for(std::string_view title) {
  std::string cleaned;
  cleaned.reserve(title.size());
  // A space stands in for a replaced character so that words stay apart: "a/b:c" gives "a b c".
  // Splitting and joining then shrinks runs of spaces to one.
  util::for_each_scalar(title, [&](char32_t c) { util::append_utf8(cleaned, replaced_in_names(c) ? U' ' : c); });

  std::string joined;
  for (auto word : split_whitespace(cleaned)) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }

  std::string_view name = trim_dots_and_spaces(joined);
  name = first_scalars(name, 100);
  // The character limit alone would let 100 three-byte characters take 300 bytes; this cuts them
  // to 60 characters.
  name = at_most_bytes(name, 180);
  // The cuts can leave a dot or space at the end that was inside the name before.
  name = trim_dots_and_spaces(name);

  // A video with the stem "poster" would be found by downloaded_poster. That match is
  // case-sensitive, so "Poster" can stay.
  if (name.empty() || name == "poster") return "source";
  if (is_reserved_device(name)) return std::string(name) + "_";
  return std::string(name);
}

std::filesystem::path rename_to_title(const std::filesystem::path& file, std::string_view title) {
  auto folder = file.parent_path();
  if (folder.empty() || !file.has_filename()) return file;

  std::string name = name_for(title);
  auto extension = file.filename().extension().native();
  if (!extension.empty() && util::is_valid_utf8(extension)) name += extension;
  auto target = folder / name;
  // name_for never yields a separator or a dot-only name, so the target
  // stays in the file's own folder.
  if (target.parent_path() != folder || target == file) return file;

  std::error_code ec;
  // Looks at the entry itself, not through a link, so a dangling link counts as taken. A failed
  // lookup doesn't give not_found either and leaves the file alone.
  auto status = std::filesystem::symlink_status(target, ec);
  if (status.type() != std::filesystem::file_type::not_found) return file;

  if (auto error = rename_without_replacing(file, target)) {
    logging::warn(kTarget, "the fetched file keeps its name", {{"file", file}, {"target", target}, {"error", error}});
    return file;
  }
  return target;
}

}  // namespace download
