// The record cache: rows for the listing operations, filled from the row
// index and from the records, and kept current through change notices.
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <fmt/format.h>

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

// From this many records without a row, they are read in the background.
constexpr std::size_t kReadBehindFrom = 200;
// A record's beginning: what the library writes before its clips.
constexpr std::size_t kHeadBytes = 16384;
// The reader tells its progress at least this often while it grows.
constexpr auto kTellEvery = std::chrono::milliseconds(250);

// The text of a member's value on one line of a record as the library writes
// it (indented by `indent`), the comma after it left out; empty when absent.
std::string_view member_text(std::string_view text, std::string_view indent, std::string_view key) {
  const std::string mark = fmt::format("\n{}\"{}\": ", indent, key);
  auto at = text.find(mark);
  if (at == std::string_view::npos) return {};
  at += mark.size();
  const auto end = text.find('\n', at);
  if (end == std::string_view::npos) return {};
  auto value = text.substr(at, end - at);
  if (value.ends_with(',')) value.remove_suffix(1);
  return value;
}

std::optional<std::string> string_of(std::string_view text) {
  if (!text.starts_with('"')) return std::nullopt;
  auto value = json::Value::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

// A record's quick row: its id, name, job state and time of making, read
// from the beginning of its file; none when they are not all there.
std::shared_ptr<const Library::Summary> quick_summary(int root_fd, const std::string& name) {
  const std::string relative = name + "/project.json";
  const int fd = ::openat(root_fd, relative.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::string head(kHeadBytes, '\0');
  std::size_t used = 0;
  while (used < head.size()) {
    const ssize_t n = ::read(fd, head.data() + used, head.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<std::size_t>(n);
  }
  ::close(fd);
  head.resize(used);
  const std::string_view text = head;
  const auto job = text.find("\n  \"job\": {\n");
  if (!text.starts_with("{\n") || job == std::string_view::npos) return nullptr;
  // The members before the job's, each line with its end.
  const std::string_view before = text.substr(0, job + 1);
  const auto id = string_of(member_text(before, "  ", "id"));
  const auto named = string_of(member_text(before, "  ", "name"));
  const auto created = parse_decimal(member_text(before, "  ", "created_at_ms"));
  // The job's own state: before the job's members end.
  const std::string_view job_text = text.substr(job, text.find("\n  }", job + 1) - job);
  const auto state_name = string_of(member_text(job_text, "    ", "state"));
  if (!id || !named || !created || !state_name) return nullptr;
  const auto uuid = util::Uuid::parse(*id);
  const auto job_state = state::parse(*state_name);
  if (!uuid || !job_state) return nullptr;
  Project project;
  project.id = *uuid;
  project.name = *named;
  project.created_at_ms = *created;
  project.job.state = *job_state;
  return std::make_shared<const Library::Summary>(Library::Summary::of(project));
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

bool Library::Shared::watch_held(std::set<std::string, std::less<>>& dirty, bool all) {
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

bool Library::Shared::drain(int root_fd, std::set<std::string, std::less<>>& dirty) {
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
          set_name(name, static_cast<std::uint64_t>(st.st_ino));
        } else {
          unwatch(name);
          drop_name(name);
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
  index_bytes = bytes;
  auto& rows = decoded->rows;
  {
    std::lock_guard lock(mark_mutex);
    index_current = !cut_off || cut_off_names.has_value();
    // A cut-off run's changes of folders' contents are in its mark; its
    // folders coming and going changed the root.
    if (index_current) index_root = decoded->root;
  }
  // The names below stay views into the index.
  name_bytes = bytes;
  if (index_root) {
    index_names = std::move(decoded->others);
    index_names.reserve(index_names.size() + rows.size());
  }
  cache.reserve(rows.size());
  for (auto& row : rows) {
    if (index_root) index_names.emplace_back(row.name, row.folder_ino);
    // A record the library changed before the index was read is read again.
    if (!generation.empty() && generation.contains(row.name)) continue;
    cache.emplace(row.name, Cached{row.folder_ino, row.key, row.read_at_ns, std::move(row.summary), 0});
  }
}

std::string_view Library::Shared::intern(std::string_view name, bool cached) {
  if (cached)
    if (auto hit = cache.find(name); hit != cache.end()) return hit->first;
  std::lock_guard lock(interned_mutex);
  auto at = interned.lower_bound(name);
  if (at == interned.end() || *at != name) at = interned.emplace_hint(at, name);
  return *at;
}

namespace {
bool by_name(const std::pair<std::string_view, std::uint64_t>& a, const std::pair<std::string_view, std::uint64_t>& b) {
  return a.first < b.first;
}
}  // namespace

void Library::Shared::set_name(std::string_view name, std::uint64_t ino) {
  auto at = std::lower_bound(names.begin(), names.end(), std::make_pair(name, ino), by_name);
  if (at != names.end() && at->first == name)
    at->second = ino;
  else
    names.emplace(at, intern(name), ino);
}

void Library::Shared::sort_names() {
  // Mostly two sorted runs, as the index holds them.
  std::inplace_merge(names.begin(), std::is_sorted_until(names.begin(), names.end(), by_name), names.end(), by_name);
  if (!std::is_sorted(names.begin(), names.end(), by_name)) std::stable_sort(names.begin(), names.end(), by_name);
  names.erase(std::unique(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
              names.end());
}

void Library::Shared::drop_name(std::string_view name) {
  auto at = std::lower_bound(names.begin(), names.end(), std::make_pair(name, std::uint64_t{0}), by_name);
  if (at != names.end() && at->first == name) names.erase(at);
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

std::shared_ptr<const Library::Summary> Library::summary_of(int root_fd, std::string_view name,
                                                            std::uint64_t folder_ino, std::uint64_t scan) const {
  const std::string relative = std::string(name) + "/project.json";
  struct stat st {};
  if (::fstatat(root_fd, relative.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  const auto key = key_of(st);
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(shared_->cache_mutex);
    auto hit = shared_->cache.find(name);
    if (hit != shared_->cache.end() && hit->second.key == key && row_index::settled(key, hit->second.read_at_ns)) {
      hit->second.seen = scan ? scan : shared_->scans;
      hit->second.folder_ino = folder_ino;
      return hit->second.summary;
    }
    if (!shared_->generation.empty())
      if (auto g = shared_->generation.find(name); g != shared_->generation.end()) generation = g->second;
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
          auto g = shared_->generation.empty() ? shared_->generation.end() : shared_->generation.find(name);
          if ((g == shared_->generation.end() ? 0 : g->second) == generation) {
            Shared::Cached row{folder_ino, key_of(opened), read_at, summary, scan ? scan : shared_->scans};
            if (auto hit = shared_->cache.find(name); hit != shared_->cache.end())
              hit->second = std::move(row);
            else
              shared_->cache.emplace(shared_->intern(name), std::move(row));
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
    std::set<std::string, std::less<>> dirty;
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
        sh.names = std::move(sh.index_names);
        sh.sort_names();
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
        {
          // Names the cache holds are taken from it.
          std::lock_guard lock(sh.cache_mutex);
          while (struct dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == ".." || name == row_index::kFolderName || entry->d_type == DT_REG) continue;
            sh.names.emplace_back(sh.intern(name, true), static_cast<std::uint64_t>(entry->d_ino));
          }
        }
        ::closedir(dir);
        sh.sort_names();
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
    // Records without a row, read once the others are met: in the background when many.
    struct Unread {
      std::size_t at;
      std::string_view name;
      std::uint64_t ino;
    };
    std::vector<Unread> unread;
    // Held across the rows taken as they are; let go around any reading.
    std::unique_lock cache_lock(sh.cache_mutex);
    const bool no_dirty = dirty.empty();
    for (const auto& [name, ino] : sh.names) {
      if ((!whole || trusted) && (no_dirty || !dirty.contains(name))) {
        auto hit = sh.cache.find(name);
        // A folder made anew under an old name is read again.
        if (hit != sh.cache.end() && row_index::settled(hit->second.key, hit->second.read_at_ns) &&
            (!whole || hit->second.folder_ino == ino)) {
          hit->second.seen = scan;
          rows.push_back(hit->second.summary);
          continue;
        }
      }
      cache_lock.unlock();
      // A held record's own watch comes before its reading.
      if (held_any && sh.watching) {
        const std::string held_name(name);
        if (sh.folder_watch.contains(held_name) && !sh.watch(held_name, true)) sh.watching = false;
      }
      bool cached = false;
      {
        std::lock_guard lock(sh.cache_mutex);
        cached = sh.cache.contains(name);
      }
      if (!cached) {
        unread.push_back({rows.size(), name, ino});
        rows.emplace_back();
      } else if (auto summary = summary_of(root_fd, name, ino, scan)) {
        rows.push_back(std::move(summary));
      }
      cache_lock.lock();
    }
    cache_lock.unlock();
    const bool behind = sh.reading || unread.size() >= kReadBehindFrom;
    std::vector<std::pair<std::string, std::uint64_t>> to_read;
    for (const auto& u : unread) {
      SummaryRef row;
      if (behind) {
        std::lock_guard lock(sh.cache_mutex);
        if (auto q = sh.quick.find(std::string(u.name)); q != sh.quick.end()) row = q->second;
      }
      // One the reader will not come to is read now.
      if (behind && !row && !sh.reading) {
        row = quick_summary(root_fd, std::string(u.name));
        if (row) {
          std::lock_guard lock(sh.cache_mutex);
          sh.quick[std::string(u.name)] = row;
          to_read.emplace_back(std::string(u.name), u.ino);
        }
      }
      if (!row) row = summary_of(root_fd, u.name, u.ino, scan);
      rows[u.at] = std::move(row);
    }
    std::erase(rows, nullptr);
    ::close(root_fd);
    if (!to_read.empty()) read_behind(std::move(to_read));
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

void Library::read_behind(std::vector<std::pair<std::string, std::uint64_t>> folders) const {
  auto& sh = *shared_;
  if (sh.reader.joinable()) sh.reader.join();  // one that has ended
  sh.to_read = folders.size();
  sh.have_read = 0;
  sh.reading = true;
  logging::info(kTarget, "reading the library's records in the background", {{"records", folders.size()}, {"path", root_}});
  // The reader's copy does not keep the shared state alive: its end joins the reader.
  Library self = *this;
  self.shared_ = std::shared_ptr<Shared>(std::shared_ptr<Shared>(), shared_.get());
  sh.reader = std::thread([self, folders = std::move(folders)] {
    auto& sh = *self.shared_;
    const int root_fd = ::open(self.root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    auto told = std::chrono::steady_clock::now();
    for (const auto& [name, ino] : folders) {
      if (sh.stop_reading || root_fd < 0) break;
      (void)self.summary_of(root_fd, name, ino, 0);
      {
        std::lock_guard lock(sh.cache_mutex);
        sh.quick.erase(name);
      }
      ++sh.have_read;
      if (std::chrono::steady_clock::now() - told >= kTellEvery) {
        told = std::chrono::steady_clock::now();
        sh.tell_indexing();
      }
    }
    if (root_fd >= 0) ::close(root_fd);
    {
      std::lock_guard lock(sh.cache_mutex);
      sh.quick.clear();
    }
    sh.have_read = sh.to_read.load();
    sh.reading = false;
    sh.tell_indexing();
    // The index is written with every row.
    sh.changed();
  });
}

void Library::Shared::tell_indexing() {
  std::lock_guard lock(listener_mutex);
  if (listener) listener({have_read, to_read});
}

std::optional<Library::Indexing> Library::indexing() const {
  if (!shared_->reading) return std::nullopt;
  return Indexing{shared_->have_read, shared_->to_read};
}

void Library::on_indexing(std::function<void(Indexing)> listener) const {
  std::lock_guard lock(shared_->listener_mutex);
  shared_->listener = std::move(listener);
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
