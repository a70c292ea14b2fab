/*
 * Turns the user's cookie choice into what a downloader run needs and keeps it on disk. A choice
 * comes in as a browser name, which is checked against a fixed list, or as a picked file, which is
 * read under a size cap, tested for the Netscape layout and copied. Either way the result is saved
 * as JSON and handed back, and a later load turns that JSON into settings that give one cookie
 * source. Choosing fails with a sentence for the user, while the system's error text goes to the
 * log.
 */
#include "download/settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "logging/log.hpp"
#include "util/atomic_file.hpp"
#include "util/failure.hpp"
#include "util/os_error.hpp"
#include "util/shown.hpp"
#include "util/text.hpp"

namespace download {
namespace {

// Starts with '#' like a comment but marks a real cookie, so is_cookie_line has to strip it before
// it looks for comments.
constexpr std::string_view kHttpOnly = "#HttpOnly_";

// At most `limit` bytes of a regular file. The file is opened without waiting
// (a FIFO or a device would stall the caller) and refused unless regular.
// Why a chosen file could not be read, after "That file could not be read: ";
// the system's own text goes to the log.
std::string read_failure(const std::filesystem::path& path, int error) {
  logging::info("tolvo::download", "a chosen file could not be read",
                {{"path", path}, {"error", util::os_error_text(error)}});
  // A missing file, a path through something that is no folder and a loop of symbolic links all
  // read the same to the user: nothing can be found at that path.
  if (error == ENOENT || error == ENOTDIR || error == ELOOP) return "there is no file there any more";
  if (error == EACCES || error == EPERM) return "TolvoClip isn't allowed to open it";
  if (error == ENAMETOOLONG) return "there is no file by that name";
  return "the system refused to read it";
}

std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path, std::size_t limit) {
  // O_NONBLOCK lets the open of a FIFO return without a writer, O_NOCTTY keeps a terminal from
  // becoming the controlling one, and O_CLOEXEC keeps the descriptor out of programs started
  // meanwhile.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(read_failure(path, errno));
  // The check is made on the open descriptor, not the path, so the file tested is the file read
  // even if the path is replaced in between.
  struct stat facts {};
  if (::fstat(fd, &facts) != 0) {
    // The sentence is made before the descriptor is closed, because ::close may overwrite errno.
    auto error = read_failure(path, errno);
    ::close(fd);
    return std::unexpected(error);
  }
  if (!S_ISREG(facts.st_mode)) {
    ::close(fd);
    return std::unexpected(std::string("it is not a regular file"));
  }
  std::string bytes;
  char buffer[65536];
  // A read may give less than was asked for, so the loop runs until the limit or the end of the
  // file. With a limit of 2,097,153 and full reads, 32 rounds of 65,536 bytes leave 1, and the
  // last round asks for just that byte.
  while (bytes.size() < limit) {
    ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - bytes.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      auto error = read_failure(path, errno);
      ::close(fd);
      return std::unexpected(error);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// Lines split at line feeds, a carriage return before each dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // The text after the last line feed is a line too, even when empty: "a\r\nb\n" gives "a", "b"
  // and "". The result therefore holds at least one line, and its views are valid only while the
  // text lives.
  for (;;) {
    auto end = text.find('\n', start);
    auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

bool is_cookie_line(std::string_view line) {
  if (line.starts_with(kHttpOnly)) line.remove_prefix(kHttpOnly.size());
  if (line.starts_with('#')) return false;
  while (line.ends_with('\r')) line.remove_suffix(1);
  // Six tabs separate the seven fields of a Netscape cookie line; the fields themselves are not
  // looked at.
  return std::count(line.begin(), line.end(), '\t') == 6;
}

}  // namespace

// The name is trimmed but neither lower-cased nor looked up in kBrowsers; that is the work of
// checked(), which load() does not call. A name typed by hand into the JSON thus arrives here as
// written.
std::optional<CookieSource> DownloadSettings::cookies() const {
  if (cookies_file) return CookieFile{*cookies_file};
  if (cookies_from_browser) {
    auto name = util::trim(*cookies_from_browser);
    if (!name.empty()) return CookieBrowser{std::string(name)};
  }
  return std::nullopt;
}

std::expected<DownloadSettings, std::string> DownloadSettings::checked() const {
  if (!cookies_from_browser) return *this;
  auto name = util::to_lower(util::trim(*cookies_from_browser));
  // A blank name means no browser rather than an error, and the cookies file is carried over
  // unchanged.
  if (name.empty()) return DownloadSettings{std::nullopt, cookies_file};
  if (std::find(kBrowsers.begin(), kBrowsers.end(), name) == kBrowsers.end())
    return std::unexpected(fmt::format("The downloader cannot read cookies from {}. It knows: {}.", util::shown(name),
                                       fmt::join(kBrowsers, ", ")));
  return DownloadSettings{std::move(name), cookies_file};
}

// Only joins paths; the folder is neither made nor looked for, so a missing one shows up later,
// when something is saved.
DownloadStore DownloadStore::create(const std::filesystem::path& app_data) {
  DownloadStore store;
  store.settings_path_ = app_data / "downloads.json";
  store.cookies_path_ = app_data / "cookies.txt";
  return store;
}

DownloadSettings DownloadStore::load() const {
  auto text = util::read_file(settings_path_);
  if (!text) return {};
  auto settings = json::from_text<DownloadSettings>(*text);
  if (!settings) return {};
  return *settings;
}

std::expected<void, std::string> DownloadStore::save(const DownloadSettings& settings) const {
  auto text = json::to_pretty(settings);
  if (!text) return std::unexpected(text.error());
  if (auto written = util::write_atomically(settings_path_, *text); !written) {
    logging::error("tolvo::download", "the download settings could not be saved",
                   {{"error", util::os_error_text(written.error())}});
    // A full disk gets its own sentence; other causes share the general one below.
    if (util::failure_of_errno(written.error().value()) == util::FailureKind::disk_full)
      return std::unexpected(util::failure_sentence(util::FailureKind::disk_full));
    return std::unexpected(std::string("The download settings could not be saved. Check that the disk has room."));
  }
  return {};
}

std::expected<DownloadSettings, std::string> DownloadStore::choose_browser(
    const std::optional<std::string>& browser) const {
  auto settings = DownloadSettings{browser, std::nullopt}.checked();
  if (!settings) return settings;
  // Saving comes before deleting: if it fails, the old settings still name a cookies file that
  // exists.
  if (auto saved = save(*settings); !saved) return std::unexpected(saved.error());
  // No kept file is the normal case when none was imported, so ENOENT counts as done.
  if (::unlink(cookies_path_.c_str()) != 0 && errno != ENOENT) {
    logging::error("tolvo::download", "the old cookies file could not be removed", {{"error", util::os_error_text(errno)}});
    return std::unexpected(std::string("The old cookies file could not be removed. Try again."));
  }
  return settings;
}

std::expected<DownloadSettings, std::string> DownloadStore::import_cookies(const std::filesystem::path& picked) const {
  // One byte beyond the maximum is asked for, so that a file of exactly 2 MiB can be told from a
  // longer one without reading the rest of it.
  auto bytes = read_regular_file(picked, kMaxCookiesBytes + 1);
  if (!bytes) return std::unexpected("That file could not be read: " + bytes.error());
  if (bytes->size() > kMaxCookiesBytes)
    return std::unexpected(std::string(
        "That file is too large to be a cookies file. Choose the cookies.txt the browser extension exported."));

  const auto text = util::to_valid_utf8(*bytes);
  const auto lines = split_lines(text);
  // There is a first line even for an empty file, which then fails the header test below.
  const auto first = lines.front();
  if (first.find("# Netscape HTTP Cookie File") == std::string_view::npos &&
      first.find("# HTTP Cookie File") == std::string_view::npos)
    return std::unexpected(std::string(
        "That is not a cookies.txt file. Export the cookies in the Netscape format - the one the steps under "
        "Settings produce - rather than as JSON."));
  if (std::none_of(lines.begin(), lines.end(), is_cookie_line))
    return std::unexpected(std::string("That file has no cookies in it. Export it again while signed in to the site."));

  // The bytes as read are kept, not the UTF-8 text made for the checks, so the copy equals the
  // picked file.
  if (auto kept = util::write_atomically(cookies_path_, *bytes, {}, util::kPrivateFile); !kept) {
    logging::error("tolvo::download", "the cookies file could not be kept", {{"error", util::os_error_text(kept.error())}});
    return std::unexpected(std::string("The cookies file could not be kept. Check that the disk has room."));
  }

  // The settings name the kept copy, not the picked file, and are saved only once that copy is
  // written. The browser is cleared in the same step.
  DownloadSettings settings{std::nullopt, cookies_path_};
  if (auto saved = save(settings); !saved) return std::unexpected(saved.error());
  return settings;
}

}  // namespace download
