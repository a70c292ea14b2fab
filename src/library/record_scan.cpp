// One pass over the library's records for the listing operations: the rows
// met in the cache, the records read that it lacks (in the background when
// many), and the rows of records that are gone dropped.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "library/store_shared.hpp"
#include "logging/log.hpp"

namespace library {

namespace {

constexpr std::string_view kTarget = kStoreTarget;
// From this many records without a row, they are read in the background.
constexpr std::size_t kReadBehindFrom = 200;

}  // namespace

// The phases of one pass, each with the locks it takes; the pass itself runs
// under the scan lock.
struct Library::Shared::Scan {
  Scan(const Library& library, Shared& sh) : library(library), sh(sh) {}
  ~Scan() { close_root(); }
  Scan(const Scan&) = delete;
  Scan& operator=(const Scan&) = delete;

  const Library& library;
  Shared& sh;
  std::uint64_t scan = 0;
  // The index's rows are taken as they are (the first whole scan on a current index).
  bool trusted = false;
  std::optional<FileKey> index_root;
  // Every folder looked at, not just those the notices name; `listed` when the root was read for them.
  bool whole = false;
  bool listed = false;
  int root_fd = -1;
  std::set<std::string, std::less<>> dirty;
  std::vector<SummaryRef> rows;
  // Rows of the cache met as they were: when they are all of it, none is gone.
  std::size_t met_cached = 0;
  // Records without a row, read once the others are met: in the background when many.
  struct Unread {
    std::size_t at;
    std::string_view name;
    std::uint64_t ino;
  };
  std::vector<Unread> unread;

  void close_root() {
    if (root_fd >= 0) ::close(root_fd);
    root_fd = -1;
  }

  // Under the cache lock: the index read, its texts checked when asked for, the pass numbered.
  void begin(bool texts) {
    bool dropped_texts = false;
    {
      std::lock_guard lock(sh.cache_mutex);
      sh.read_index();
      if (texts) dropped_texts = sh.check_texts();
      scan = ++sh.scans;
      trusted = sh.index_current && !sh.verified;
      if (trusted) index_root = sh.index_root;
    }
    if (dropped_texts) sh.changed();
  }

  // The root opened and what changed in it met: the notices that came, or, when they cannot tell, a new watch
  // and every folder named anew.
  std::expected<void, LibraryError> open_root() {
    root_fd = ::open(library.root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_fd < 0) return std::unexpected(LibraryError::io(library.root_, "read the library directory", last_error()));
    whole = !sh.watching || !sh.drain(root_fd, dirty);
    if (!whole) {
      trusted = false;
      return {};
    }
    // Notices are set up before the folder is listed, so nothing changed
    // after the listing goes unseen.
    sh.watch_root();
    sh.names.clear();
    if (auto named = name_folders(); !named) return named;
    sh.index_names = {};
    // A run cut off mid-change left the folders it changed named.
    if (trusted && sh.cut_off_names) dirty.insert(sh.cut_off_names->begin(), sh.cut_off_names->end());
    return {};
  }

  // The project folders: the index's when the root is unchanged since the index was written (looked at once
  // its notices are set up), else the root listed.
  std::expected<void, LibraryError> name_folders() {
    struct stat st {};
    if (index_root && ::fstat(root_fd, &st) == 0 && row_index::key_of(st) == *index_root) {
      // Sorted when written; the index's folders without a row come first.
      sh.names = std::move(sh.index_names);
      sh.sort_names();
      return {};
    }
    // Folders may have come, gone or been made anew (perhaps with an
    // inode number used before): every record's stamp is looked at.
    listed = true;
    trusted = false;
    DIR* dir = ::fdopendir(::dup(root_fd));
    if (!dir) {
      auto err = last_error();
      close_root();
      sh.stop_watching();
      return std::unexpected(LibraryError::io(library.root_, "read the library directory", err));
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
    return {};
  }

  // The held projects' watches brought in line; without them, every call looks at every record.
  void watch_held() {
    if (!sh.watching || sh.watch_held(dirty, whole)) return;
    logging::debug(kTarget, "change notices are not available; every call looks at every record",
                   {{"path", library.root_}});
    sh.stop_watching();
    sh.no_notices = true;
  }

  // Each folder's row: the cache's when it still stands for its record (under the cache lock, let go around
  // any reading), the record read when the cache had one, else put off to `read_unread`.
  void meet_names() {
    bool held_any = false;
    {
      std::lock_guard lock(sh.held_mutex);
      held_any = !sh.held.empty();
    }
    rows.reserve(sh.names.size());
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
          ++met_cached;
          continue;
        }
      }
      cache_lock.unlock();
      read_one(name, ino, held_any);
      cache_lock.lock();
    }
  }

  void read_one(std::string_view name, std::uint64_t ino, bool held_any) {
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
    } else if (auto summary = library.summary_of(root_fd, name, ino, scan)) {
      rows.push_back(std::move(summary));
    }
  }

  // The records without a row: each as its quick row while the reader reads them behind, when many, else read
  // now.
  void read_unread() {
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
      if (!row) row = library.summary_of(root_fd, u.name, u.ino, scan);
      rows[u.at] = std::move(row);
    }
    std::erase(rows, nullptr);
    close_root();
    if (!to_read.empty()) library.read_behind(std::move(to_read));
  }

  // Under the cache lock: rows of records that are gone (or were met by no pass since) dropped, and the index
  // marked for writing when the pass found it short.
  void finish() {
    bool dropped = false;
    {
      std::lock_guard lock(sh.cache_mutex);
      if (met_cached != sh.cache.size())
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
};

std::expected<void, LibraryError> Library::each(const std::function<void(const SummaryRef&)>& take,
                                                bool texts) const {
  std::vector<SummaryRef> rows;
  {
    std::lock_guard scanning(shared_->scan_mutex);
    Shared::Scan pass(*this, *shared_);
    pass.begin(texts);
    if (auto opened = pass.open_root(); !opened) return opened;
    pass.watch_held();
    pass.meet_names();
    pass.read_unread();
    pass.finish();
    rows = std::move(pass.rows);
  }
  for (const auto& row : rows) take(row);
  return {};
}

}  // namespace library
