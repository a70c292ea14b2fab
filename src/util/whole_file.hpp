#pragma once
// A file still being written (a copy arriving, a recording under way) is not
// taken as it stands: its size and last change must hold still first, and
// again across the work done on it.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace util {

inline constexpr std::string_view kStillWritten = "This file is still being written. Try again when it is complete.";
// Nothing is at the path any more: moved, renamed or deleted meanwhile.
inline constexpr std::string_view kMovedAway = "That file isn't there any more. Choose it again.";
// Another file stands at the path now (a link pointed elsewhere, a file put in its place).
inline constexpr std::string_view kReplaced =
    "Another file took this one's place while TolvoClip read it. Choose the file again.";

// What changes while a file is written; all zero when it can't be looked at.
struct FileMark {
  std::uintmax_t device = 0, inode = 0, size = 0;
  std::int64_t changed_ns = 0;  // the last modification
  friend bool operator==(const FileMark&, const FileMark&) = default;
};

// The file's mark now, links followed.
FileMark mark_of(const std::filesystem::path& file);

inline constexpr std::chrono::milliseconds kSettle{500};
inline constexpr std::chrono::milliseconds kLongestWait{10'000};

// The file's mark once it has held still for `settle`: at once when it was
// last changed longer ago than that, else after watching it (a change dated
// ahead of the clock is watched too). kStillWritten when it is still changing
// after `longest`.
std::expected<FileMark, std::string> settled(const std::filesystem::path& file,
                                             std::chrono::milliseconds settle = kSettle,
                                             std::chrono::milliseconds longest = kLongestWait);

// Why the file at `file` is no longer the one marked `before`: kMovedAway when
// nothing is there, kReplaced when another file is, kStillWritten when it
// changed; none when it is as it was.
std::optional<std::string> changed_since(const std::filesystem::path& file, const FileMark& before);

// Whether `sentence` is one of those, or settled's.
inline bool is_change(std::string_view sentence) {
  return sentence == kStillWritten || sentence == kMovedAway || sentence == kReplaced;
}

}  // namespace util
