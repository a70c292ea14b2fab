#include "offline_settings/write_check.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>

#include "json/parse.hpp"
#include "util/atomic_file.hpp"
#include "util/os_error.hpp"
#include "util/uuid.hpp"

namespace offline_settings {

namespace fs = std::filesystem;

std::expected<void, std::string> check_writable(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  // Only a file system without unnamed files gets a named one.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return std::unexpected(util::os_error_text(errno));
  const fs::path probe = folder / (std::string(kWriteCheckPrefix) + util::Uuid::random_v4().to_string());
  auto written = util::write_atomically(probe, "", fs::path(probe.string() + ".partial"));
  if (!written) return std::unexpected(util::os_error_text(written.error()));
  std::error_code ec;
  fs::remove(probe, ec);
  if (ec) return std::unexpected(util::os_error_text(ec));
  return {};
}

bool is_write_check(std::string_view name) {
  if (!name.starts_with(kWriteCheckPrefix)) return false;
  name.remove_prefix(kWriteCheckPrefix.size());
  if (name.ends_with(".partial")) name.remove_suffix(8);
  return util::Uuid::parse(name).has_value();
}

std::size_t remove_write_checks(const fs::path& folder) {
  // Listed by name alone: a projects folder may hold thousands of entries.
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  std::size_t removed = 0;
  const int fd = ::dirfd(dir);
  while (const struct dirent* entry = ::readdir(dir)) {
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    if (!is_write_check(entry->d_name)) continue;
    struct stat st {};
    if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    removed += ::unlinkat(fd, entry->d_name, 0) == 0;
  }
  ::closedir(dir);
  return removed;
}

namespace {

// What changes whenever an entry is made in or removed from a folder.
using Stamp = std::vector<std::int64_t>;

std::optional<Stamp> stamp_of(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return Stamp{static_cast<std::int64_t>(st.st_dev), static_cast<std::int64_t>(st.st_ino), st.st_mtim.tv_sec,
               st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

std::int64_t nanoseconds(std::int64_t s, std::int64_t ns) { return s * 1'000'000'000 + ns; }

// A change this long before a listing has surely moved the folder's times
// past those it had: a change within the clock's tick may keep them.
constexpr std::int64_t kClockTickNs = 50'000'000;

json::Value read_seen(const fs::path& seen) {
  std::ifstream in(seen, std::ios::binary);
  if (!in) return json::Value::object();
  std::stringstream text;
  text << in.rdbuf();
  auto value = json::parse(text.str());
  return value && value->is_object() ? std::move(*value) : json::Value::object();
}

}  // namespace

std::size_t remove_write_checks(const std::vector<fs::path>& folders, const fs::path& seen, bool none_made) {
  const json::Value was = read_seen(seen);
  json::Value now = json::Value::object();
  std::size_t removed = 0;
  for (const auto& folder : folders) {
    const auto key = folder.string();
    const auto before = stamp_of(folder);
    if (!before) continue;
    if (auto at = was.find(key); at != was.end() && *at == json::Value(*before)) {
      now[key] = *at;
      continue;
    }
    struct timespec listed {};
    ::clock_gettime(CLOCK_REALTIME, &listed);
    const std::size_t here = none_made ? 0 : remove_write_checks(folder);
    removed += here;
    // Noted only when nothing changed it since shortly before the listing.
    const auto after = stamp_of(folder);
    if (here == 0 && after == before &&
        nanoseconds((*after)[4], (*after)[5]) < nanoseconds(listed.tv_sec, listed.tv_nsec) - kClockTickNs)
      now[key] = *after;
  }
  if (now != was) {
    const fs::path partial = seen.string() + ".partial";
    // A folder's name that is not UTF-8 is noted as no folder: it is listed each time.
    const auto text = now.dump(-1, ' ', false, json::Value::error_handler_t::replace);
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, util::kPrivateFile);
    if (fd >= 0) {
      const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (::close(fd) == 0 && written) ::rename(partial.c_str(), seen.c_str());
      else ::unlink(partial.c_str());
    }
  }
  return removed;
}

}  // namespace offline_settings
