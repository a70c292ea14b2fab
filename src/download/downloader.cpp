/*
 * Keeps a working copy of the shipped downloader and decides which of the two a run uses. The
 * choice rests on a record file holding the shipped file's size and modification time: the copy is
 * used only while the record equals the present facts. Making the copy does not write that record,
 * so a fresh copy without a matching one is not yet chosen by program().
 */
#include "download/downloader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "json/parse.hpp"
#include "util/atomic_file.hpp"
#include "util/os_error.hpp"
#include "util/uuid.hpp"

namespace download {
namespace {

// Copies `from` to the new file `to`, born with `from`'s permission bits.
std::expected<void, std::string> copy_new_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return std::unexpected(util::os_error_text(errno));
  struct stat facts {};
  if (::fstat(in, &facts) != 0) {
    // The error text is taken before close, which may overwrite errno.
    auto error = util::os_error_text(errno);
    ::close(in);
    return std::unexpected(error);
  }
  // O_EXCL refuses a name that already exists, so no other file is overwritten. The 07777 mask
  // drops the file type bits from st_mode and keeps the permissions.
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, facts.st_mode & 07777);
  if (out < 0) {
    auto error = util::os_error_text(errno);
    ::close(in);
    return std::unexpected(error);
  }
  std::string failure;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = util::os_error_text(errno);
      break;
    }
    if (n == 0) break;
    // A write may take fewer bytes than asked: if 40000 of 65536 go out, the next call starts at
    // offset 40000 with 25536 left.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        failure = util::os_error_text(errno);
        break;
      }
      done += w;
    }
    // The break above leaves only the inner loop; this one ends the copying.
    if (!failure.empty()) break;
  }
  // The umask may have narrowed the bits given at creation.
  if (failure.empty() && ::fchmod(out, facts.st_mode & 07777) != 0) failure = util::os_error_text(errno);
  // Contents reach the disk before the caller renames the file into place, so the final name does
  // not point at data still unwritten.
  if (failure.empty() && ::fsync(out) != 0) failure = util::os_error_text(errno);
  // Closing can report a late write error. It counts only when nothing failed earlier, so the
  // first cause is the one answered.
  if (::close(out) != 0 && failure.empty()) failure = util::os_error_text(errno);
  ::close(in);
  if (!failure.empty()) return std::unexpected(failure);
  return {};
}

}  // namespace

std::expected<Shipped, std::string> Shipped::of(const std::filesystem::path& path) {
  if (!path.has_parent_path())
    return std::unexpected(path.string() + " is a bare program name, found on PATH when run; it has no file to copy");
  struct stat facts {};
  if (::stat(path.c_str(), &facts) != 0) return std::unexpected(std::error_code(errno, std::system_category()).message());
  if (!S_ISREG(facts.st_mode)) return std::unexpected(path.string() + " is not a file");
  Shipped shipped;
  shipped.bytes = static_cast<std::uint64_t>(facts.st_size);
  // A time before 1970 would wrap in the unsigned field, so modified_ms stays 0. Otherwise 12 s
  // and 345678901 ns give 12345.
  if (facts.st_mtim.tv_sec >= 0) {
    shipped.modified_ms = static_cast<std::uint64_t>(facts.st_mtim.tv_sec) * 1000 +
                          static_cast<std::uint64_t>(facts.st_mtim.tv_nsec) / 1'000'000;
  }
  return shipped;
}

Downloader Downloader::create(const std::filesystem::path& shipped, const std::filesystem::path& app_data) {
  Downloader downloader;
  downloader.shipped_ = shipped;
  downloader.copy_ = app_data / "downloader" / "yt-dlp";
  downloader.record_ = app_data / "downloader" / "shipped.json";
  return downloader;
}

bool Downloader::copy_is_current() const {
  // Without facts for the shipped file, as with a bare program name, there is nothing to compare,
  // so the copy does not count as current.
  auto shipped = Shipped::of(shipped_);
  if (!shipped) return false;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(copy_, ec)) return false;
  auto text = util::read_file(record_);
  if (!text) return false;
  // Only the object form counts as a record.
  auto value = json::parse(*text);
  if (!value || !value->is_object()) return false;
  auto recorded = json::from_text<Shipped>(*text);
  return recorded && *recorded == *shipped;
}

std::filesystem::path Downloader::program() const { return copy_is_current() ? copy_ : shipped_; }

std::expected<std::filesystem::path, std::string> Downloader::updatable() const {
  if (copy_is_current()) return copy_;
  if (auto facts = Shipped::of(shipped_); !facts) return std::unexpected(facts.error());
  const auto folder = copy_.parent_path();
  if (folder.empty()) return std::unexpected(std::string("the copy has no directory"));
  std::error_code ec;
  ec = util::make_private_folders(folder);
  if (ec) return std::unexpected(util::os_error_text(ec));

  // Lies in the copy's own folder so that the rename stays within one file system. The random part
  // keeps simultaneous attempts from meeting on one name.
  const auto partial = folder / ("yt-dlp." + util::Uuid::random_v4().to_string() + ".partial");
  if (auto copied = copy_new_file(shipped_, partial); !copied) {
    ::unlink(partial.c_str());
    return std::unexpected(copied.error());
  }
  // Replaces an older copy in one step: whoever opens that path finds the old file or the complete
  // new one.
  if (::rename(partial.c_str(), copy_.c_str()) != 0) {
    auto error = util::os_error_text(errno);
    ::unlink(partial.c_str());
    return std::unexpected(error);
  }
  // Makes the new directory entry durable as well; syncing the file covered only its contents.
  util::sync_folder(folder);
  return copy_;
}

}  // namespace download
