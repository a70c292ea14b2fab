#pragma once
// Everyday failures as users read them: one table from a failure's kind to
// the application's own sentence, for the application and the engine alike.
// The path and the system's words go to the log, never into the sentence.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace util {

// A clip's document that can't be read as one; the path and the reader's words go to the log.
inline constexpr std::string_view kDamagedDocument =
    "This clip's document is damaged, so the clip can't be opened or changed. Run the project again to make it "
    "afresh.";

enum class FailureKind : std::uint8_t {
  disk_full,         // no room left for a write (ENOSPC, EDQUOT, the store's "full")
  below_a_file,      // a folder setting names a place below a file (ENOTDIR)
  recording_moved,   // a clip's recording is gone from where its project has it
  source_moved,      // a waiting project's source is gone from where it was chosen
  damaged_document,  // a clip's document can't be read as one
  not_allowed,       // the system refused to read or write (EACCES, EPERM, EROFS)
  file_trouble,      // any other failure of a file the application reads or writes
};

// The kind's sentence; `name` (a file's name, never its folder) fills the
// kinds that name their file, shown as util::shown shows echoed values.
std::string failure_sentence(FailureKind kind, std::string_view name = {});

// Whether the disk holding `place` (a file or folder, or the nearest folder
// above it that is there) has no room left for one more block.
bool no_room_at(const std::filesystem::path& place);

// The kind of a system error number.
FailureKind failure_of_errno(int error);

// When `text` carries the system's or the store's own words (an "(os error N)"
// text, "No space left on device", SQLite's "disk I/O error" and the like),
// the kind they say; none for a text that is a sentence of the application's.
std::optional<FailureKind> failure_in(std::string_view text);

}  // namespace util
