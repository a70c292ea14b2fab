#pragma once
// Free and total bytes of the volume that holds a path.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {

struct DiskSpace {
  std::optional<std::uint64_t> free_bytes;   // available to an unprivileged user
  std::optional<std::uint64_t> total_bytes;  // size of the volume
};

// Measures the volume of the nearest existing path, the path itself or one of
// its parents (links followed); both values are none when nothing along the
// path exists or its statistics cannot be read. Never fails.
DiskSpace space_at(const std::filesystem::path& path);

}  // namespace platform
