/*
 * Replaces an installed folder by building the new one in full beside it and swapping the two, so
 * the install path holds either the old files or the new ones. install_package unpacks with tar,
 * checks the main program, copies the old folder's mode, flushes, then exchanges; an error before
 * the exchange returns with the installed files untouched. The files swapped out stay on disk
 * until remove_leftovers deletes them by their name prefix.
 */
#include "updates/install.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "log/log.hpp"
#include "platform/process.hpp"
#include "updates/release.hpp"
#include "util/os_error.hpp"

namespace offline_updates {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "tolvo::updates";

// For an install folder /opt/app this gives "app.update-", which remove_leftovers compares with
// the names found in /opt.
std::string leftover_prefix(const fs::path& install_dir) { return install_dir.filename().string() + ".update-"; }

// Flushes everything written under the folder's file system.
std::expected<void, std::string> flush(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(util::os_error_text(errno));
  const int synced = ::syncfs(fd);
  // errno is saved at once because close may overwrite it.
  const int error = errno;
  ::close(fd);
  if (synced != 0) return std::unexpected(util::os_error_text(error));
  return {};
}

std::expected<void, std::string> unpack(const fs::path& package, const fs::path& into) {
  platform::Command tar;
  tar.program = "tar";
  // --no-same-owner gives the files to the user running tar, even when that is root, instead of to
  // the owner ids stored in the archive.
  tar.arguments = {"-xzf", package.string(), "-C", into.string(), "--no-same-owner"};
  tar.time_limit = std::chrono::minutes(10);
  auto ran = platform::run_to_end(tar);
  if (!ran) return std::unexpected(ran.error());
  // run_to_end can succeed while tar itself fails, so the exit status is checked apart; tar's own
  // words become the message when it printed some.
  if (!ran->status.success()) {
    auto text = ran->stderr_bytes;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return std::unexpected(fmt::format("The update could not be unpacked: {}", text.empty() ? "tar failed" : text));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> exchange_folders(const fs::path& a, const fs::path& b) {
  // RENAME_EXCHANGE needs both paths to exist on one file system, and no moment passes in which
  // either name is missing.
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0)
    return std::unexpected(util::os_error_text(errno));
  return {};
}

std::expected<void, std::string> install_package(const Settings& settings, const fs::path& package) {
  const auto& install_dir = settings.install_dir;
  struct stat original{};
  // Read before anything is made: a missing install folder ends here, and the mode is needed
  // further down for the new folder.
  if (::stat(install_dir.c_str(), &original) != 0) return std::unexpected(util::os_error_text(errno));

  LocalFile fresh(sibling_path(install_dir));
  if (::mkdir(fresh.path().c_str(), 0700) != 0) return std::unexpected(util::os_error_text(errno));
  if (auto unpacked = unpack(package, fresh.path()); !unpacked) return unpacked;

  std::error_code ec;
  const auto program = fresh.path() / settings.main_program;
  // symlink_status does not follow links, so a main program that is a link is refused. The empty
  // name is refused by itself, as it would leave only the folder's own path to test.
  if (settings.main_program.empty() || !fs::is_regular_file(fs::symlink_status(program, ec)) ||
      ::access(program.c_str(), X_OK) != 0)
    return std::unexpected(fmt::format("The update does not hold the program {}.", settings.main_program));

  // The mask drops the file type bits and keeps the permissions with setuid, setgid and sticky:
  // 040755 becomes 0755.
  if (::chmod(fresh.path().c_str(), original.st_mode & 07777) != 0) return std::unexpected(util::os_error_text(errno));
  // The new files must be on disk before the exchange, or a power cut could leave the install path
  // naming files without their contents.
  if (auto flushed = flush(fresh.path()); !flushed) return flushed;

  auto exchanged = settings.exchange ? settings.exchange(fresh.path(), install_dir)
                                     : exchange_folders(fresh.path(), install_dir);
  if (!exchanged) return exchanged;
  // The old files now sit in the fresh folder's place; they are removed at
  // the next start, as the running program still uses them.
  const auto old_files = fresh.release();
  // The exchange has already taken place, so a failed flush is only logged; an error here would
  // tell the caller that the old files are still installed.
  if (auto flushed = flush(install_dir.parent_path()); !flushed)
    logging::warn(kTarget, "the exchanged folders could not be flushed", {{"reason", flushed.error()}});
  logging::info(kTarget, "update installed", {{"install", install_dir}, {"old_files", old_files}});
  return {};
}

std::size_t remove_leftovers(const fs::path& install_dir) {
  const auto prefix = leftover_prefix(install_dir);
  std::size_t removed = 0;
  std::error_code ec;
  // A parent folder that can't be read sets ec and ends the loop, leaving the count reached so
  // far.
  for (fs::directory_iterator it(install_dir.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->path().filename().string().starts_with(prefix)) continue;
    // A separate error code keeps one failed removal from ending the loop through ec.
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
