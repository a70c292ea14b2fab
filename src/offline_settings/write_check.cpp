#include "offline_settings/write_check.hpp"

#include <fcntl.h>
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
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (!is_write_check(it->path().filename().native()) || !it->is_regular_file(kind)) continue;
    std::error_code gone;
    removed += fs::remove(it->path(), gone) && !gone;
  }
  return removed;
}

}  // namespace offline_settings
