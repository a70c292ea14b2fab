#include "offline_updates/install.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "logging/log.hpp"
#include "offline_updates/release.hpp"
#include "platform/process.hpp"
#include "util/os_error.hpp"

namespace offline_updates {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "tolvo::updates";

std::string leftover_prefix(const fs::path& install_dir) { return install_dir.filename().string() + ".update-"; }

// Flushes everything written under the folder's file system.
std::expected<void, std::string> flush(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(util::os_error_text(errno));
  const int synced = ::syncfs(fd);
  const int error = errno;
  ::close(fd);
  if (synced != 0) return std::unexpected(util::os_error_text(error));
  return {};
}

std::expected<void, std::string> unpack(const fs::path& package, const fs::path& into) {
  platform::Command tar;
  tar.program = "tar";
  tar.arguments = {"-xzf", package.string(), "-C", into.string(), "--no-same-owner"};
  tar.time_limit = std::chrono::minutes(10);
  // The release's own modes: what is installed stays runnable by whoever may run it.
  tar.private_files = false;
  auto ran = platform::run_to_end(tar);
  if (!ran) return std::unexpected(ran.error());
  if (!ran->status.success()) {
    logging::warn(kTarget, "the update could not be unpacked", {{"tar", ran->stderr_bytes}});
    return std::unexpected(std::string(kNotUnpacked));
  }
  return {};
}

// True when `path` is `base` or lies below it.
bool within(const fs::path& path, const fs::path& base) {
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++p)
    if (p == path.end() || *p != *b) return false;
  return true;
}

// What was unpacked holds only plain files, folders and links that end
// inside it; set-user and set-group bits, and group and other write bits,
// are cleared. Nothing is opened on
// the way, so a FIFO or a device node is only looked at.
std::expected<void, std::string> check_unpacked(const fs::path& root) {
  std::error_code ec;
  const auto base = fs::canonical(root, ec);
  if (ec) return std::unexpected(util::os_error_text(ec));
  for (fs::recursive_directory_iterator it(root, ec), end; it != end; it.increment(ec)) {
    if (ec) break;
    const auto& path = it->path();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::unexpected(util::os_error_text(errno));
    if (S_ISLNK(st.st_mode)) {
      // Read from the link's own folder, whether or not it ends anywhere;
      // every link on the way is checked on its own turn.
      std::error_code link_ec;
      const auto written = fs::read_symlink(path, link_ec);
      fs::path target;
      if (!link_ec && written.is_relative()) target = fs::weakly_canonical(fs::canonical(path.parent_path(), link_ec) / written, link_ec);
      if (link_ec || written.is_absolute() || !within(target, base)) {
        logging::warn(kTarget, "the update holds a link leading out of it", {{"path", path}});
        return std::unexpected(std::string(kForeignEntry));
      }
      continue;
    }
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      logging::warn(kTarget, "the update holds neither a file, a folder nor a link", {{"path", path}});
      return std::unexpected(std::string(kForeignEntry));
    }
    // Nobody but the owner may change what runs: no write bits for group or others.
    const mode_t kept = st.st_mode & 07777 & ~(S_ISUID | S_ISGID | S_IWGRP | S_IWOTH);
    if (kept != (st.st_mode & 07777) && ::chmod(path.c_str(), kept) != 0)
      return std::unexpected(util::os_error_text(errno));
  }
  if (ec) return std::unexpected(util::os_error_text(ec));
  return {};
}

}  // namespace

std::expected<void, std::string> exchange_folders(const fs::path& a, const fs::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0)
    return std::unexpected(util::os_error_text(errno));
  return {};
}

std::expected<void, std::string> install_package(const Settings& settings, const fs::path& package) {
  const auto& install_dir = settings.install_dir;
  struct stat original{};
  if (::stat(install_dir.c_str(), &original) != 0) return std::unexpected(util::os_error_text(errno));

  LocalFile fresh(sibling_path(install_dir));
  if (::mkdir(fresh.path().c_str(), 0700) != 0) return std::unexpected(util::os_error_text(errno));
  if (auto unpacked = unpack(package, fresh.path()); !unpacked) return unpacked;
  if (auto checked = check_unpacked(fresh.path()); !checked) return checked;

  std::error_code ec;
  const auto program = fresh.path() / settings.main_program;
  if (settings.main_program.empty() || !fs::is_regular_file(fs::symlink_status(program, ec)) ||
      ::access(program.c_str(), X_OK) != 0)
    return std::unexpected(fmt::format("The update does not hold the program {}.", settings.main_program));

  if (::chmod(fresh.path().c_str(), original.st_mode & 07777 & ~(S_ISUID | S_ISGID | S_IWGRP | S_IWOTH)) != 0)
    return std::unexpected(util::os_error_text(errno));
  if (auto flushed = flush(fresh.path()); !flushed) return flushed;

  auto exchanged = settings.exchange ? settings.exchange(fresh.path(), install_dir)
                                     : exchange_folders(fresh.path(), install_dir);
  if (!exchanged) return exchanged;
  // The old files now sit in the fresh folder's place; they are removed at
  // the next start, as the running program still uses them.
  const auto old_files = fresh.release();
  if (auto flushed = flush(install_dir.parent_path()); !flushed)
    logging::warn(kTarget, "the exchanged folders could not be flushed", {{"reason", flushed.error()}});
  logging::info(kTarget, "update installed", {{"install", install_dir}, {"old_files", old_files}});
  return {};
}

std::size_t remove_leftovers(const fs::path& install_dir) {
  const auto prefix = leftover_prefix(install_dir);
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(install_dir.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->path().filename().string().starts_with(prefix)) continue;
    std::error_code gone;
    fs::remove_all(it->path(), gone);
    if (gone)
      logging::warn(kTarget, "an earlier update's files could not be removed",
                    {{"path", it->path()}, {"reason", util::os_error_text(gone)}});
    else
      ++removed;
  }
  return removed;
}

}  // namespace offline_updates
