/*
 * Climbs from the path to the nearest ancestor that stat can reach, then reads the block counts of
 * its volume.
 */
#include "platform/disk_space.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace platform {

DiskSpace space_at(const std::filesystem::path& path) {
  std::filesystem::path at = path;
  struct stat st {};
  while (::stat(at.c_str(), &st) != 0) {
    // A root is its own parent, and "a/b" stops after "a", whose parent is empty.
    if (!at.has_relative_path() || at.parent_path() == at || at.parent_path().empty()) return {};
    at = at.parent_path();
  }
  DiskSpace space;
  struct statvfs vfs {};
  if (::statvfs(at.c_str(), &vfs) == 0) {
    space.free_bytes = static_cast<std::uint64_t>(vfs.f_bavail) * static_cast<std::uint64_t>(vfs.f_frsize);
    space.total_bytes = static_cast<std::uint64_t>(vfs.f_blocks) * static_cast<std::uint64_t>(vfs.f_frsize);
  }
  return space;
}

}  // namespace platform
