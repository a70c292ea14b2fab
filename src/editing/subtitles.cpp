/*
 * Saves text from the editor as a subtitle file at a place the user picks. save_subtitles checks
 * the suggested name, asks the dialog, and checks the chosen path by the same name rule before
 * write_subtitles touches the disk. The new contents go to a temporary file that takes the
 * target's name only once it is complete.
 */
#include "editing/subtitles.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/atomic_file.hpp"
#include "util/os_error.hpp"
#include "util/random.hpp"
#include "util/text.hpp"

namespace editing {

namespace {

namespace fs = std::filesystem;

// Reads errno, so call it before another system call can overwrite the value.
std::string errno_text() { return util::os_error_text(errno); }

}  // namespace

std::optional<std::pair<std::string, std::string>> subtitle_file_name(std::string_view suggested) {
  const auto slash = suggested.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? suggested : suggested.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string extension(name.substr(dot + 1));
  // Only ASCII letters are lowered, so the result does not depend on the locale.
  for (char& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (extension != "srt" && extension != "vtt") return std::nullopt;
  return std::pair{std::string(name), std::move(extension)};
}

bool is_a_subtitle_file(const fs::path& path) { return subtitle_file_name(path.native()).has_value(); }

std::expected<void, std::string> write_subtitles(const fs::path& path, std::string_view contents) {
  // lstat describes a link itself, where stat would follow it and hide that it is one.
  struct stat before {};
  const bool exists = ::lstat(path.c_str(), &before) == 0;
  if (exists && S_ISLNK(before.st_mode)) return std::unexpected(std::string(kSubtitleIsLink));

  // A new file beside the target, renamed over it: a failed write leaves the
  // old file whole, and a link put there after the check is replaced, not
  // followed.
  fs::path partial = path.parent_path() / ("." + path.filename().string() + "." + util::random_hex(6) + ".partial");
  // With O_EXCL an existing file or link of this name makes open fail and is not written to.
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, util::kPrivateFile);
  if (fd < 0) return std::unexpected(errno_text());
  std::string failure;
  // The umask can take bits away from the mode given to open, so the old bits are set explicitly.
  if (exists && S_ISREG(before.st_mode) && ::fchmod(fd, before.st_mode & 07777) != 0) failure = errno_text();
  // write may take fewer bytes than offered, so the loop drops what was taken and offers the rest.
  for (std::string_view rest = contents; failure.empty() && !rest.empty();) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = errno_text();
    } else {
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // The data must reach the disk before the rename, or a crash could leave the name on an
  // incomplete file.
  if (failure.empty() && ::fsync(fd) != 0) failure = errno_text();
  // Closes after a failure too, but keeps the first error as the reason.
  if (::close(fd) != 0 && failure.empty()) failure = errno_text();
  if (failure.empty() && ::rename(partial.c_str(), path.c_str()) != 0) failure = errno_text();
  if (!failure.empty()) {
    ::unlink(partial.c_str());
    return std::unexpected(failure);
  }
  util::sync_folder(path.parent_path());
  return {};
}

json::Answer save_subtitles(SaveDialog* dialog, const std::string& suggested, const std::string& contents) {
  if (!dialog) return std::unexpected(std::string(kNoWindowForDialog));

  auto name = subtitle_file_name(suggested);
  if (!name) return std::unexpected(std::string(kOnlySubtitles));
  auto chosen = dialog->ask({{"Subtitles", {name->second}}, name->first});
  if (!chosen) return std::unexpected(chosen.error());
  if (!*chosen) return json::Value(false);
  // The filter is only a request to the dialog, so the path it returns is checked again.
  if (!is_a_subtitle_file(**chosen)) return std::unexpected(std::string(kOnlySubtitles));
  if (auto written = write_subtitles(**chosen, contents); !written) return std::unexpected(written.error());
  return json::Value(util::to_valid_utf8((*chosen)->string()));
}

}  // namespace editing
