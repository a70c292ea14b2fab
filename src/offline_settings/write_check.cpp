#include "offline_settings/write_check.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace offline_settings
