/*
 * Tells whether a file is at rest by comparing FileMarks taken at different moments. A caller
 * keeps the mark from settled and passes it to changed_since after its work, to learn whether the
 * file stayed the same meanwhile.
 */
#include "util/whole_file.hpp"

#include <sys/stat.h>

#include <thread>

namespace util {

FileMark mark_of(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return {};
  return {static_cast<std::uintmax_t>(st.st_dev), static_cast<std::uintmax_t>(st.st_ino),
          static_cast<std::uintmax_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::expected<FileMark, std::string> settled(const std::filesystem::path& file, std::chrono::milliseconds settle,
                                             std::chrono::milliseconds longest) {
  using namespace std::chrono;
  FileMark last = mark_of(file);
  const auto age = nanoseconds(duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() - last.changed_ns);
  // A modification time ahead of the clock gives a negative age, which fails this test and leads
  // to the watching loop.
  if (age >= settle) return last;
  const auto until = steady_clock::now() + longest;
  for (;;) {
    std::this_thread::sleep_for(settle);
    const FileMark now = mark_of(file);
    if (now == last) return now;
    // Tested only after a changed mark, so a file that has just come to rest is accepted even past
    // the deadline.
    if (steady_clock::now() >= until) return std::unexpected(std::string(kStillWritten));
    last = now;
  }
}

std::optional<std::string> changed_since(const std::filesystem::path& file, const FileMark& before) {
  const FileMark now = mark_of(file);
  if (now == before) return std::nullopt;
  // Must come before the device and inode test, since the zero mark would differ there too and be
  // reported as replaced.
  if (now == FileMark{}) return std::string(kMovedAway);
  if (now.device != before.device || now.inode != before.inode) return std::string(kReplaced);
  return std::string(kStillWritten);
}

}  // namespace util
