#include "app/leftovers.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <system_error>

#include "engine/protocol.hpp"
#include "logging/log.hpp"
#include "repository/local.hpp"
#include "util/uuid.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kTarget = "tolvo::app";

constexpr std::string_view kRecordPartials[] = {
    "downloads.json.partial",
    "cookies.txt.partial",
    "session.json.partial",
    "vocabulary.json.partial",
};

bool lower_hex(std::string_view text) { return text.find_first_not_of("0123456789abcdef") == std::string_view::npos; }

// "vocabulary.json.<hex>.partial", as earlier versions named theirs.
bool old_corrections_partial(std::string_view name) {
  constexpr std::string_view head = "vocabulary.json.", tail = ".partial";
  if (name.size() <= head.size() + tail.size() || !name.starts_with(head) || !name.ends_with(tail)) return false;
  return lower_hex(name.substr(head.size(), name.size() - head.size() - tail.size()));
}

// Removes a file or link (never a folder) standing at `path`.
bool remove_file(const fs::path& path) {
  std::error_code ec;
  auto st = fs::symlink_status(path, ec);
  if (ec || !(fs::is_regular_file(st) || fs::is_symlink(st))) return false;
  if (!fs::remove(path, ec) || ec) {
    logging::warn(kTarget, "could not remove a partial file", {{"path", path}, {"error", ec}});
    return false;
  }
  return true;
}

// A file the engine was writing when it stopped: "<name>.partial", or a
// drawing's "<file><extension>[.<hex token>].partial<extension>".
bool engine_partial(std::string_view name) {
  constexpr std::string_view infix = engine::protocol::kDrawingInfix;
  if (name.ends_with(infix)) return name.size() > infix.size();
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const auto extension = name.substr(dot);
  auto rest = name.substr(0, dot);
  if (!rest.ends_with(infix)) return false;
  rest.remove_suffix(infix.size());
  if (rest.size() > extension.size() && rest.ends_with(extension)) return true;
  const auto token_at = rest.rfind('.');
  if (token_at == std::string_view::npos) return false;
  const auto token = rest.substr(token_at + 1), file = rest.substr(0, token_at);
  return !token.empty() && lower_hex(token) && file.size() > extension.size() && file.ends_with(extension);
}

// A drawing's caption script: "<name>.<token>" and a script ending.
bool drawing_script(std::string_view name) {
  for (std::string_view ending : engine::protocol::kScriptEndings) {
    if (!name.ends_with(ending)) continue;
    const auto rest = name.substr(0, name.size() - ending.size());
    const auto dot = rest.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const auto token = rest.substr(dot + 1);
    return token.size() == 2 * engine::protocol::kDrawingTokenBytes && lower_hex(token);
  }
  return false;
}

// A file or folder last written before `started`.
bool written_before(const fs::path& path, fs::file_time_type started) {
  std::error_code ec;
  const auto at = fs::last_write_time(path, ec);
  return !ec && at < started;
}

// The drawn file a drawing's lock ".<file>.lock" is of, or nothing.
std::optional<std::string_view> locked_file(std::string_view name) {
  constexpr std::string_view ending = engine::protocol::kLockEnding;
  if (name.size() <= 1 + ending.size() || name.front() != '.' || !name.ends_with(ending)) return std::nullopt;
  return name.substr(1, name.size() - 1 - ending.size());
}

// The drawn file a drawing's stretches ".<file>.<token>.parts" are of, or nothing.
std::optional<std::string_view> parted_file(std::string_view name) {
  constexpr std::string_view ending = engine::protocol::kPartsEnding;
  if (name.size() <= 1 + ending.size() || name.front() != '.' || !name.ends_with(ending)) return std::nullopt;
  const auto rest = name.substr(1, name.size() - 1 - ending.size());
  const auto dot = rest.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const auto token = rest.substr(dot + 1);
  if (token.size() != 2 * engine::protocol::kDrawingTokenBytes || !lower_hex(token)) return std::nullopt;
  return rest.substr(0, dot);
}

// Whether a drawing holds the lock file at `path` now. One that is not
// there, or is a link, is held by none.
bool lock_held(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno != ENOENT && errno != ELOOP;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return held;
}

// Removes a drawing's stretches folder (or a link in its place).
bool remove_parts(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) {
    logging::warn(kTarget, "could not remove a drawing's stretches", {{"path", path}, {"error", ec}});
    return false;
  }
  return true;
}

// What a drawing that no longer runs left in `folder`: its lock file, free
// now, and its stretches folder, written before `started` and of a file no
// drawing holds.
std::size_t remove_stopped_drawings(const fs::path& folder, fs::file_time_type started) {
  std::size_t removed = 0;
  std::error_code listing;
  for (fs::directory_iterator it(folder, listing), end; !listing && it != end; it.increment(listing)) {
    const auto name = it->path().filename().native();
    if (const auto file = parted_file(name)) {
      if (written_before(it->path(), started) &&
          !lock_held(folder / engine::protocol::drawing_lock_name(*file)))
        removed += remove_parts(it->path());
    } else if (locked_file(name) && !lock_held(it->path())) {
      removed += remove_file(it->path());
    }
  }
  return removed;
}

// "<ms>.json.partial", a checkpoint cut off before its rename.
bool checkpoint_partial(std::string_view name) {
  constexpr std::string_view ending = ".json.partial";
  if (!name.ends_with(ending) || name.size() == ending.size()) return false;
  return name.substr(0, name.size() - ending.size()).find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::size_t remove_unnamed_copies(const fs::path& app_data) {
  auto store = repository::local::LocalRepository::existing(app_data / "local");
  if (!store || !*store) return 0;
  const std::size_t removed = (*store)->remove_unnamed_copies();
  if (removed > 0) logging::info(kTarget, "removed brand-kit copies no kit names", {{"count", removed}});
  return removed;
}

std::size_t remove_partial_renders(const fs::path& jobs, fs::file_time_type started) {
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator job(jobs, ec), end; !ec && job != end; job.increment(ec)) {
    std::error_code kind;
    if (!job->is_directory(kind)) continue;
    // The job folder and the folders in it (clips, exports, follow, ...).
    std::vector<fs::path> folders = {job->path()};
    std::error_code inner;
    for (fs::directory_iterator it(job->path(), inner); !inner && it != end; it.increment(inner))
      if (std::error_code is; it->is_directory(is) && !it->is_symlink(is) && !parted_file(it->path().filename().native()))
        folders.push_back(it->path());
    for (const auto& folder : folders) {
      // Scripts are looked for only where a job (named by its id) draws.
      const auto kind = folder.filename().native();
      const bool drawn_here = folder != job->path() && util::Uuid::parse(job->path().filename().native()) &&
                              (kind == engine::protocol::kClipsDir || kind == engine::protocol::kExportsDir);
      std::error_code listing;
      for (fs::directory_iterator it(folder, listing); !listing && it != end; it.increment(listing)) {
        const auto name = it->path().filename().native();
        if (engine_partial(name) || (drawn_here && drawing_script(name) && written_before(it->path(), started)))
          removed += remove_file(it->path());
      }
      removed += remove_stopped_drawings(folder, started);
    }
  }
  if (removed > 0) logging::info(kTarget, "removed partial files a stopped engine left", {{"count", removed}});
  return removed;
}

std::size_t remove_stray_partials(const fs::path& app_data, const fs::path& projects,
                                  const std::vector<std::string>& project_folders, fs::file_time_type started) {
  std::size_t removed = 0;
  for (auto name : kRecordPartials) removed += remove_file(app_data / name);
  std::error_code ec;
  for (fs::directory_iterator it(app_data, ec), end; !ec && it != end; it.increment(ec))
    if (old_corrections_partial(it->path().filename().native())) removed += remove_file(it->path());
  for (const auto& folder : project_folders) {
    removed += remove_file(projects / folder / "project.json.partial");
    std::error_code listing;
    for (fs::directory_iterator it(projects / folder / "checkpoints", listing), end; !listing && it != end;
         it.increment(listing))
      if (checkpoint_partial(it->path().filename().native()) && written_before(it->path(), started))
        removed += remove_file(it->path());
  }
  if (removed > 0) logging::info(kTarget, "removed partial files an earlier run left", {{"count", removed}});
  return removed;
}

}  // namespace app
