// The record cache: rows for the listing operations, filled from the row
// index and from the records, and kept current through change notices.
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "json/parse.hpp"
#include "library/row_index.hpp"
#include "library/store_shared.hpp"
#include "library/summary.hpp"
#include "logging/log.hpp"
#include "util/text.hpp"

namespace library {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = kStoreTarget;

using row_index::FileKey;
using row_index::key_of;

// Reads a whole open file.
std::expected<std::string, std::error_code> read_fd(int fd, std::size_t hint) {
  std::string out;
  out.resize(hint + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == out.size()) out.resize(out.size() * 2 + 4096);
    ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  out.resize(used);
  return out;
}

constexpr std::uint32_t kRootEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                                        IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// On the record's own file, so a change made through another link is seen too.
constexpr std::uint32_t kRecordEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE;
}  // namespace

void Library::Shared::stop_watching() {
  if (notices >= 0) ::close(notices);
  notices = -1;
  watching = false;
  root_watch = -1;
  watched.clear();
  folder_watch.clear();
}

bool Library::Shared::watch(const std::string& name, bool record) {
  const auto path = record ? root / name / "project.json" : root / name;
  const int wd = ::inotify_add_watch(notices, path.c_str(), record ? kRecordEvents : kFolderEvents);
  if (wd < 0) return errno == ENOENT || errno == ENOTDIR;  // gone meanwhile: nothing to watch
  watched[wd] = name;
  if (!record) folder_watch[name] = wd;
  return true;
}

void Library::Shared::unwatch(const std::string& name) {
  auto it = folder_watch.find(name);
  if (it == folder_watch.end()) return;
  ::inotify_rm_watch(notices, it->second);
  watched.erase(it->second);
  folder_watch.erase(it);
}

bool Library::Shared::watch_held(std::set<std::string>& dirty, bool all) {
  std::set<std::string> changed;
  std::set<std::string> wanted;
  {
    std::lock_guard lock(held_mutex);
    changed.swap(held_changed);
    if (all)
      for (const auto& [name, count] : held) changed.insert(name);
    for (const auto& name : changed)
      if (held.contains(name)) wanted.insert(name);
  }
  for (const auto& name : changed) {
    if (!wanted.contains(name)) {
      unwatch(name);
      continue;
    }
    // Whatever changed while it was not watched is looked at once.
    dirty.insert(name);
    if (!folder_watch.contains(name) && !watch(name, false)) return false;
  }
  return true;
}

bool Library::Shared::drain(int root_fd, std::set<std::string>& dirty) {
  alignas(inotify_event) char buf[64 * 1024];
  bool whole = true;
  for (;;) {
    const ssize_t n = ::read(notices, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (n <= 0) return false;
    for (std::size_t at = 0; at < static_cast<std::size_t>(n);) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      at += sizeof(inotify_event) + e->len;
      if (e->mask & IN_Q_OVERFLOW) {
        whole = false;
        continue;
      }
      if (e->wd == root_watch) {
        if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) whole = false;
        if (e->len == 0) continue;
        // Whatever happened, the folder's present state decides.
        const std::string name(e->name);
        if (name == row_index::kFolderName) continue;
        struct stat st {};
        if (::fstatat(root_fd, name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode)) {
          bool held_now = false;
          {
            std::lock_guard lock(held_mutex);
            held_now = held.contains(name);
          }
          if (held_now && !folder_watch.contains(name) && !watch(name, false)) whole = false;
          names[name] = static_cast<std::uint64_t>(st.st_ino);
        } else {
          unwatch(name);
          names.erase(name);
        }
        dirty.insert(name);
        continue;
      }
      auto it = watched.find(e->wd);
      if (it == watched.end()) continue;
      dirty.insert(it->second);
      if (e->mask & IN_IGNORED) {
        auto f = folder_watch.find(it->second);
        if (f != folder_watch.end() && f->second == e->wd) folder_watch.erase(f);
        watched.erase(it);
      }
    }
  }
  return whole;
}

void Library::Shared::read_index() {
  if (index_read) return;
  index_read = true;
  // Mapped, not copied: the rows' texts stay views into the file's pages.
  auto mapped = row_index::map_file(index_path());
  if (!mapped) return;
  auto bytes = mapped->second;
  auto decoded = row_index::decode_rows(mapped->first, std::move(mapped->second));
  if (!decoded) {
    logging::debug(kTarget, "the row index could not be read; it is made again", {{"path", index_path()}});
    return;
  }
  unchecked_texts = decoded->texts;
  index_bytes = std::move(bytes);
  auto* entries = &decoded->entries;
  {
    std::lock_guard lock(mark_mutex);
    index_current = !cut_off || cut_off_names.has_value();
    // A cut-off run's changes of folders' contents are in its mark; its
    // folders coming and going changed the root.
    if (index_current) index_root = decoded->root;
  }
  if (index_root) {
    index_names.reserve(entries->size() + decoded->others.size());
    for (auto& folder : decoded->others) index_names.push_back(std::move(folder));
  }
  cache.reserve(entries->size());
  for (auto& e : *entries) {
    if (index_root) index_names.emplace_back(e.name, e.folder_ino);
    // A record the library changed before the index was read is read again.
    if (generation.contains(e.name)) continue;
    cache.emplace(std::move(e.name), Cached{e.folder_ino, e.key, e.read_at_ns, std::move(e.summary), 0});
  }
}

bool Library::Shared::check_texts() {
  if (!unchecked_texts) return false;
  const bool intact = unchecked_texts->intact();
  unchecked_texts.reset();
  const auto damaged = [&](const auto& item) {
    const auto& summary = *item.second.summary;
    return summary.bytes == index_bytes && (!intact || !row_index::titles_within(summary));
  };
  const bool dropped = std::erase_if(cache, damaged) > 0;
  // Rows kept hold the bytes themselves.
  index_bytes.reset();
  if (!dropped) return false;
  logging::debug(kTarget, "the row index's texts could not be read; their records are read again",
                 {{"path", index_path()}});
  // Its rows stand for their records no longer.
  index_root.reset();
  return true;
}

void Library::forget(const fs::path& record) const {
  const auto name = record.parent_path().filename().native();
  bool erased = false;
  {
    std::lock_guard lock(shared_->cache_mutex);
    erased = shared_->cache.erase(name) > 0;
    ++shared_->generation[name];
  }
  if (erased) shared_->changed();
}

std::shared_ptr<const Library::Summary> Library::summary_of(int root_fd, const std::string& name,
                                                            std::uint64_t folder_ino, std::uint64_t scan) const {
  const std::string relative = name + "/project.json";
  struct stat st {};
  if (::fstatat(root_fd, relative.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  const auto key = key_of(st);
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(shared_->cache_mutex);
    auto hit = shared_->cache.find(name);
    if (hit != shared_->cache.end() && hit->second.key == key && row_index::settled(key, hit->second.read_at_ns)) {
      hit->second.seen = scan;
      hit->second.folder_ino = folder_ino;
      return hit->second.summary;
    }
    auto g = shared_->generation.find(name);
    if (g != shared_->generation.end()) generation = g->second;
  }
  // Read and identify the same open file, so the key always matches the bytes.
  const auto read_at = row_index::now_ns();
  int fd = ::openat(root_fd, relative.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    struct stat opened {};
    std::expected<std::string, std::error_code> bytes = std::unexpected(std::error_code());
    if (::fstat(fd, &opened) == 0) bytes = read_fd(fd, static_cast<std::size_t>(opened.st_size));
    ::close(fd);
    if (bytes) {
      if (auto project = read_project(*bytes)) {
        resolve_paths(*project, project_folder_of(root_ / relative));
        auto summary = std::make_shared<const Summary>(Summary::of(*project));
        bool kept = false;
        {
          std::lock_guard lock(shared_->cache_mutex);
          auto g = shared_->generation.find(name);
          if ((g == shared_->generation.end() ? 0 : g->second) == generation) {
            shared_->cache[name] = Shared::Cached{folder_ino, key_of(opened), read_at, summary, scan};
            kept = true;
          }
        }
        if (kept) shared_->changed();
        return summary;
      }
    }
  }
  // Damaged or vanished: the full read with its fallback and warning.
  const auto record = root_ / name / "project.json";
  auto project = read(record);
  if (!project) {
    logging::warn(kTarget, "skipping an unreadable record", {{"error", project.error().text()}, {"path", record}});
    return nullptr;
  }
  return std::make_shared<const Summary>(Summary::of(*project));
}

std::expected<void, LibraryError> Library::each(const std::function<void(const SummaryRef&)>& take,
                                                bool texts) const {
  std::vector<SummaryRef> rows;
  {
    auto& sh = *shared_;
    std::lock_guard scanning(sh.scan_mutex);
    std::uint64_t scan = 0;
    bool trusted = false;
    bool dropped_texts = false;
    std::optional<FileKey> index_root;
    bool listed = false;
    {
      std::lock_guard lock(sh.cache_mutex);
      sh.read_index();
      if (texts) dropped_texts = sh.check_texts();
      scan = ++sh.scans;
      // The first whole scan on a current index takes its rows as they are.
      trusted = sh.index_current && !sh.verified;
      if (trusted) index_root = sh.index_root;
    }
    if (dropped_texts) sh.changed();
    const int root_fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_fd < 0) return std::unexpected(LibraryError::io(root_, "read the library directory", last_error()));
    std::set<std::string> dirty;
    const bool whole = !sh.watching || !sh.drain(root_fd, dirty);
    if (whole) {
      // Notices are set up before the folder is listed, so nothing changed
      // after the listing goes unseen.
      sh.stop_watching();
      if (!sh.no_notices) {
        sh.notices = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (sh.notices >= 0) sh.root_watch = ::inotify_add_watch(sh.notices, root_.c_str(), kRootEvents);
        if (sh.root_watch < 0) {
          sh.stop_watching();
          sh.no_notices = true;
        } else {
          sh.watching = true;
        }
      }
      sh.names.clear();
      // A root unchanged since the index was written (looked at once its
      // notices are set up) holds the index's folders: no listing.
      struct stat st {};
      if (index_root && ::fstat(root_fd, &st) == 0 && key_of(st) == *index_root) {
        // Sorted when written; the index's folders without a row come first.
        for (auto& [name, ino] : sh.index_names) sh.names.emplace_hint(sh.names.end(), std::move(name), ino);
      } else {
        // Folders may have come, gone or been made anew (perhaps with an
        // inode number used before): every record's stamp is looked at.
        listed = true;
        trusted = false;
        DIR* dir = ::fdopendir(::dup(root_fd));
        if (!dir) {
          auto err = last_error();
          ::close(root_fd);
          sh.stop_watching();
          return std::unexpected(LibraryError::io(root_, "read the library directory", err));
        }
        while (struct dirent* entry = ::readdir(dir)) {
          std::string name = entry->d_name;
          if (name == "." || name == ".." || name == row_index::kFolderName || entry->d_type == DT_REG) continue;
          sh.names.emplace_hint(sh.names.end(), std::move(name), static_cast<std::uint64_t>(entry->d_ino));
        }
        ::closedir(dir);
      }
      sh.index_names = {};
      // A run cut off mid-change left the folders it changed named.
      if (trusted && sh.cut_off_names) dirty.insert(sh.cut_off_names->begin(), sh.cut_off_names->end());
    } else {
      trusted = false;
    }
    if (sh.watching && !sh.watch_held(dirty, whole)) {
      logging::debug(kTarget, "change notices are not available; every call looks at every record", {{"path", root_}});
      sh.stop_watching();
      sh.no_notices = true;
    }
    bool held_any = false;
    {
      std::lock_guard lock(sh.held_mutex);
      held_any = !sh.held.empty();
    }
    rows.reserve(sh.names.size());
    for (const auto& [name, ino] : sh.names) {
      if ((!whole || trusted) && !dirty.contains(name)) {
        std::lock_guard lock(sh.cache_mutex);
        auto hit = sh.cache.find(name);
        // A folder made anew under an old name is read again.
        if (hit != sh.cache.end() && row_index::settled(hit->second.key, hit->second.read_at_ns) &&
            (!whole || hit->second.folder_ino == ino)) {
          hit->second.seen = scan;
          rows.push_back(hit->second.summary);
          continue;
        }
      }
      // A held record's own watch comes before its reading.
      if (held_any && sh.watching && sh.folder_watch.contains(name) && !sh.watch(name, true)) sh.watching = false;
      if (auto summary = summary_of(root_fd, name, ino, scan)) rows.push_back(std::move(summary));
    }
    ::close(root_fd);
    // Drop rows of records that are gone (or were met by no scan since).
    bool dropped = false;
    {
      std::lock_guard lock(sh.cache_mutex);
      dropped = std::erase_if(sh.cache, [&](const auto& item) { return item.second.seen < scan; }) > 0;
      if (whole && !sh.verified) {
        sh.verified = true;
        // The index read at start is now surely met; written again (and its
        // changes mark dropped) when it was not current, or to note the
        // root's identity when the root held just its folders.
        if (!sh.index_current || sh.cut_off_names) dropped = true;
        if (listed && sh.index_current) dropped = true;
      }
    }
    if (dropped) sh.changed();
  }
  for (const auto& row : rows) take(row);
  return {};
}

Library::Summary Library::Summary::of(const Project& project) {
  Summary s;
  s.id = project.id;
  const auto lower_name = util::to_lower(project.name);
  const auto row_json = json::to_compact(ProjectRow::of(project)).value_or(std::string());
  auto bytes = std::make_shared<std::string>(project.name + lower_name + row_json);
  const std::size_t texts_at = bytes->size();
  std::string titles;
  s.created_at_ms = project.created_at_ms;
  s.state = project.job.state;
  s.finished_at_ms = project.job.finished_at_ms;
  s.clips_count = project.clips.size();
  s.processing_ms = project.job.processing_ms;
  s.source_duration_ms = project.job.source_duration_ms;
  s.transcribe = project.options.transcribe;
  for (const auto& clip : project.clips) {
    if (!clip.title) continue;
    const auto lower = util::to_lower(*clip.title);
    Title t{clip.rank, static_cast<std::uint32_t>(bytes->size() - texts_at),
            static_cast<std::uint32_t>(clip.title->size()), 0, static_cast<std::uint32_t>(lower.size())};
    *bytes += *clip.title;
    t.lower_at = static_cast<std::uint32_t>(bytes->size() - texts_at);
    *bytes += lower;
    Titles::append(titles, t);
  }
  const std::size_t titles_at = bytes->size();
  *bytes += titles;
  const std::string_view all(*bytes);
  s.name = all.substr(0, project.name.size());
  s.lower_name = all.substr(project.name.size(), lower_name.size());
  s.row_json = all.substr(project.name.size() + lower_name.size(), row_json.size());
  s.texts = all.substr(texts_at, titles_at - texts_at);
  s.titles = Titles(all.substr(titles_at));
  s.bytes = std::move(bytes);
  return s;
}

ProjectRow Library::Summary::row() const {
  if (auto value = json::parse(row_json))
    if (auto row = json::from_value<ProjectRow>(*value)) return std::move(*row);
  ProjectRow row;
  row.id = id;
  row.name = std::string(name);
  row.created_at_ms = created_at_ms;
  row.clips_count = clips_count;
  row.job.state = state;
  row.job.finished_at_ms = finished_at_ms;
  return row;
}

}  // namespace library
