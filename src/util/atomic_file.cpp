/*
 * Reads and writes whole files and makes owner-only folders through POSIX calls, reporting
 * failures as error codes. write_atomically fills a partial file, flushes it, renames it over the
 * target and flushes the folder; the first error is kept and leads to the partial's removal.
 * last_error reads errno, so it has to run before another call can change it.
 */
#include "util/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace util {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

std::error_code write_all(int fd, std::string_view bytes) {
  // write may take fewer bytes than offered: if it takes 4 of 10, the next round offers the
  // remaining 6.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      // An interrupted write took nothing, so the same bytes are offered again.
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

std::filesystem::path partial_path(const std::filesystem::path& target) {
  auto p = target;
  // The suffix joins the whole name, so record.json becomes record.json.partial in the same
  // folder; rename cannot cross file systems.
  p += ".partial";
  return p;
}

std::error_code sync_folder(const std::filesystem::path& folder) {
  // A bare name such as "x.json" has an empty parent path, which stands for the current folder.
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  std::error_code ec;
  if (::fsync(fd) != 0) ec = last_error();
  ::close(fd);
  return ec;
}

std::expected<void, std::error_code> write_atomically(const std::filesystem::path& target,
                                                      std::string_view bytes,
                                                      const std::filesystem::path& partial_in, mode_t mode) {
  const auto partial = partial_in.empty() ? partial_path(target) : partial_in;
  // No left-over is the usual case, so ENOENT passes. For a link, unlink removes the link and
  // leaves what it points to.
  if (::unlink(partial.c_str()) != 0 && errno != ENOENT) return std::unexpected(last_error());
  // O_EXCL makes the open fail if something took the name again after the unlink, rather than
  // write into it.
  int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(last_error());
  std::error_code ec = write_all(fd, bytes);
  // The flush comes before the rename; otherwise a crash could leave the target's name on an empty
  // or short file.
  if (!ec && ::fsync(fd) != 0) ec = last_error();
  // close runs after a failed write too, so the descriptor is not leaked, and its error counts
  // only when none came earlier.
  if (::close(fd) != 0 && !ec) ec = last_error();
  if (!ec && ::rename(partial.c_str(), target.c_str()) != 0) ec = last_error();
  if (ec) {
    ::unlink(partial.c_str());
    return std::unexpected(ec);
  }
  // The rename is in place; a failed folder flush only weakens durability.
  sync_folder(target.parent_path());
  return {};
}

std::expected<std::string, std::error_code> read_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Taken before close, which may change errno.
      auto ec = last_error();
      ::close(fd);
      return std::unexpected(ec);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::error_code make_private_folders(const std::filesystem::path& folder) {
  // The folders missing on the way, deepest first.
  std::vector<std::filesystem::path> missing;
  // Climbs until something exists. With only "a" there, "a/b/c" collects "a/b/c" and "a/b". A
  // trailing slash adds one more entry for the same folder, which mkdir later answers with EEXIST.
  for (auto p = folder; !p.empty();) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
      break;
    }
    if (errno != ENOENT) return last_error();
    missing.push_back(p);
    auto parent = p.parent_path();
    // The root is its own parent, so without this check the climb would never end.
    if (parent == p) break;
    p = std::move(parent);
  }
  // Walked backwards, so a parent is made before its child.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), kPrivateFolder) == 0) continue;
    if (errno != EEXIST) return last_error();
    // Made by someone else meanwhile: fine when it is a folder.
    struct stat st {};
    if (::stat(it->c_str(), &st) != 0) return last_error();
    if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  }
  return {};
}

bool is_regular_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace util
