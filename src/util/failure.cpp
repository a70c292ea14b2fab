/*
 * Sorts failures into kinds and gives a kind its sentence for the user. failure_of_errno sorts
 * error numbers; failure_in sorts message texts, handing over to failure_of_errno when the text
 * carries a number; failure_sentence then supplies the wording.
 */
#include "util/failure.hpp"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstdlib>

#include "util/shown.hpp"
#include "util/text.hpp"

namespace util {

std::string failure_sentence(FailureKind kind, std::string_view name) {
  switch (kind) {
    case FailureKind::disk_full:
      return "The disk is full, so this was not saved; nothing saved before was lost. Free some space, then try again.";
    case FailureKind::below_a_file:
      return "TolvoClip can't use one of its folders: part of its path is a file, not a folder. Choose another folder in "
             "Settings.";
    case FailureKind::recording_moved:
      return "The recording this clip was made from is no longer where it was (" + shown(name) +
             "). Put it back, then try again.";
    case FailureKind::source_moved:
      return "The recording of this project is no longer where it was chosen (" + shown(name) +
             "). Put it back, then run the project again.";
    case FailureKind::damaged_document:
      return std::string(kDamagedDocument);
    case FailureKind::not_allowed:
      return "TolvoClip isn't allowed to use a file or folder it needs. Check the folder's permissions, then try again.";
    case FailureKind::file_trouble:
      // Leaves the switch for the general sentence at the end, which also answers for a value
      // outside the enumeration.
      break;
  }
  return "TolvoClip could not read or write a file it needs. Try again; the application's log has the details.";
}

bool no_room_at(const std::filesystem::path& place) {
  struct statvfs st {};
  // Climbs from the place until statvfs answers, so a file not yet made is judged by the nearest
  // folder above it. If nothing answers, the result is false.
  for (std::filesystem::path at = place; !at.empty(); at = at.parent_path()) {
    // f_bavail counts the blocks open to ordinary users, so a disk with only root's reserve left
    // has no room.
    if (::statvfs(at.c_str(), &st) == 0) return st.f_bavail == 0;
    if (at == at.parent_path()) break;
  }
  return false;
}

// Numbers without a case of their own become file_trouble, so a caller always gets a kind.
FailureKind failure_of_errno(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return FailureKind::disk_full;
    case ENOTDIR:
      return FailureKind::below_a_file;
    case EACCES:
    case EPERM:
    case EROFS:
      return FailureKind::not_allowed;
    default:
      return FailureKind::file_trouble;
  }
}

std::optional<FailureKind> failure_in(std::string_view text) {
  // Lowered once, so the phrases below must be written in lower case to match.
  const std::string lower = to_lower(text);
  // "(os error " is 10 characters long, so atoi starts at the digits and stops at the bracket:
  // "(os error 28)" gives 28, ENOSPC on Linux, and so disk_full. A number decides before any of
  // the words are looked at.
  if (const auto at = lower.find("(os error "); at != std::string::npos)
    return failure_of_errno(std::atoi(lower.c_str() + at + 10));
  for (std::string_view full : {"no space left on device", "disk quota exceeded", "database or disk is full"})
    if (lower.find(full) != std::string::npos) return FailureKind::disk_full;
  // SQLite's messages about a database it can't open, read or write.
  for (std::string_view words : {"disk i/o error", "unable to open database file", "database disk image is malformed",
                                 "attempt to write a readonly database", "file is not a database"})
    if (lower.find(words) != std::string::npos) return FailureKind::file_trouble;
  if (lower.find("not a directory") != std::string::npos) return FailureKind::below_a_file;
  return std::nullopt;
}

}  // namespace util
