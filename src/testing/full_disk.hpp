#pragma once
// A disk with no free space, for one test: a small tmpfs mounted in a mount
// namespace of a child process's own, so the mount cannot outlive the test.
// Making it needs the right to mount; where that is missing the test skips.
#include <filesystem>
#include <functional>
#include <string>

namespace testing_support {

struct FullDiskRun {
  bool made = false;   // false: no such disk could be made (`reason` says why)
  std::string reason;
  std::string answer;  // what `read` answered
};

// In a child process: mounts a small tmpfs, runs `prepare` on it while it
// has room, fills it until no byte more fits, then runs `read` on it.
FullDiskRun on_full_disk(const std::function<void(const std::filesystem::path& root)>& prepare,
                         const std::function<std::string(const std::filesystem::path& root)>& read);

}  // namespace testing_support
