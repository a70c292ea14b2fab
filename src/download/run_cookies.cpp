/*
 * Gives one downloader run its cookies and cleans up after it. The folder made by prepare belongs
 * to the returned object, so that object has to live until the program reading the copy has ended.
 * A move passes the folder on, and the last owner's destructor removes it.
 */
#include "download/run_cookies.hpp"

#include <stdlib.h>

#include <cerrno>
#include <system_error>

#include "util/atomic_file.hpp"
#include "util/os_error.hpp"

namespace download {

std::expected<RunCookies, std::string> RunCookies::prepare(const std::optional<CookieSource>& kept) {
  RunCookies run;
  const auto* file = kept ? std::get_if<CookieFile>(&*kept) : nullptr;
  if (!file) {
    run.source_ = kept;
    return run;
  }

  std::error_code ec;
  auto base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / "tolvo-cookies-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)  // born 0700
    return std::unexpected("the cookies file could not be prepared: " + util::os_error_text(errno));
  // Set before the file is read, so the error returns below also remove the folder.
  run.folder_ = pattern;
  const auto copy = run.folder_ / "cookies.txt";

  auto bytes = util::read_file(file->path);
  if (!bytes && bytes.error() != std::errc::no_such_file_or_directory)
    return std::unexpected("the cookies file could not be prepared: " + util::os_error_text(bytes.error()));
  if (bytes) {
    if (auto written = util::write_atomically(copy, *bytes, {}, util::kPrivateFile); !written)
      return std::unexpected("the cookies file could not be prepared: " + util::os_error_text(written.error()));
  }
  run.source_ = CookieFile{copy};
  return run;
}

RunCookies::RunCookies(RunCookies&& other) noexcept
    : source_(std::move(other.source_)), folder_(std::move(other.folder_)) {
  // A moved-from path may still hold its old value, and this destructor would then delete the new
  // owner's folder.
  other.folder_.clear();
}

RunCookies::~RunCookies() {
  if (folder_.empty()) return;
  // With an error code remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

}  // namespace download
