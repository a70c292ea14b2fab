#include "library/store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <set>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unordered_map>

#include "json/parse.hpp"
#include "library/row_index.hpp"
#include "library/summary.hpp"
#include "log/log.hpp"
#include "util/atomic_file.hpp"
#include "util/text.hpp"

namespace library {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "tolvo::library";
constexpr std::uint64_t kCheckpointSpacingMs = 599'999;
constexpr std::size_t kCheckpointsKept = 5;
// How long the index writer waits for more changes before it writes.
constexpr auto kIndexDelay = std::chrono::milliseconds(500);

using row_index::FileKey;
using row_index::key_of;

std::error_code last_error() { return {errno, std::generic_category()}; }

// Whether the open file holds exactly `bytes`.
std::error_code holds_exactly(int fd, std::string_view bytes) {
  std::string back(bytes.size() + 1, '\0');
  std::size_t used = 0;
  for (;;) {
    ssize_t n = ::pread(fd, back.data() + used, back.size() - used, static_cast<off_t>(used));
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (n == 0 || (used += static_cast<std::size_t>(n)) == back.size()) break;
  }
  if (std::string_view(back.data(), used) != bytes) return std::make_error_code(std::errc::io_error);
  return {};
}

// Writes and flushes `path`, then reads it back: bytes that differ from the
// ones written are an input/output error.
std::error_code write_and_flush(const fs::path& path, std::string_view bytes) {
  // A record is the user's own: no other local user reads it.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return last_error();
  std::error_code ec;
  for (auto rest = bytes; !rest.empty();) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ec = last_error();
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (!ec && ::fsync(fd) != 0) ec = last_error();
  if (!ec) ec = holds_exactly(fd, bytes);
  if (::close(fd) != 0 && !ec) ec = last_error();
  return ec;
}

// Makes `to` a second name of the file at `from` (links followed), replacing
// what stood there; where the file system has no hard links, a flushed copy.
// Never rewrites the bytes of an existing file.
std::error_code keep_copy(const fs::path& from, const fs::path& to) {
  auto link = [&] { return ::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0; };
  if (link()) return {};
  if (errno == EEXIST) {
    ::unlink(to.c_str());
    if (link()) return {};
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS && errno != EXDEV)
    return last_error();
  ::unlink(to.c_str());
  auto bytes = util::read_file(from);
  if (!bytes) return bytes.error();
  if (auto err = write_and_flush(to, *bytes)) {
    ::unlink(to.c_str());
    return err;
  }
  return {};
}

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

// Whether `inner` lies strictly inside `outer` (both canonical).
bool strictly_inside(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty() && std::next(o) == outer.end()) break;  // trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return i != inner.end() && !i->empty();
}

}  // namespace

std::string UpdateError::text() const {
  if (auto e = std::get_if<LibraryError>(&error_)) return e->text();
  return std::get<std::string>(error_);
}

struct Library::Shared {
  explicit Shared(fs::path root) : root(std::move(root)) {}
  ~Shared();
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  const fs::path root;

  std::mutex locks_mutex;
  std::map<util::Uuid, std::unique_ptr<std::recursive_mutex>> locks;

  std::mutex folders_mutex;
  WorkFolders folders;

  // Rows by project folder name.
  struct Cached {
    std::uint64_t folder_ino = 0;
    FileKey key;
    std::int64_t read_at_ns = 0;
    std::shared_ptr<const Summary> summary;
    std::uint64_t seen = 0;  // the last scan that met it
  };
  std::mutex cache_mutex;
  std::unordered_map<std::string, Cached> cache;
  // Bumped whenever the library replaces or removes a record, so that a scan
  // that read the file before cannot put an old version back in the cache.
  std::unordered_map<std::string, std::uint64_t> generation;
  std::uint64_t scans = 0;
  bool index_read = false;
  // The index on disk holds every change the last run made: its rows stand
  // for their records without a look at them until the first whole scan.
  bool index_current = false;
  // A whole scan has met every record since the index was read, so the
  // cache may go to disk as the current index.
  bool verified = false;
  // The identity of the root when the index was written, if its rows were
  // then exactly the root's folders: a start that finds the root unchanged
  // takes the folders from the index without listing it.
  std::optional<FileKey> index_root;
  // The index's folders (and inodes) in its order: by name when `index_root` is known.
  std::vector<std::pair<std::string, std::uint64_t>> index_names;
  // The index's searched texts, until checked; the rows read from it share
  // `index_bytes`.
  std::optional<row_index::Texts> unchecked_texts;
  std::shared_ptr<const void> index_bytes;

  // Changes begun and ended, and whether the changes mark is on disk.
  std::mutex mark_mutex;
  std::uint64_t begun = 0;
  std::uint64_t in_flight = 0;
  bool marked = false;
  bool cut_off = false;  // the mark was there at open
  // The project folders the mark names: those changed since the index was
  // written. At open, none read from a mark that names none (of an older
  // kind, or damaged): then every record is checked.
  std::set<std::string> journaled;
  std::optional<std::set<std::string>> cut_off_names;

  // The newest checkpoint of each project folder as last listed, kept while
  // the checkpoints folder is unchanged.
  struct Kept {
    FileKey folder;
    std::int64_t listed_at_ns = 0;
    std::optional<std::uint64_t> newest;
  };
  std::mutex kept_mutex;
  std::unordered_map<std::string, Kept> kept;

  // The index writer: one thread, started on the first change.
  std::mutex writer_mutex;
  std::condition_variable writer_wake;
  bool dirty = false;
  bool stop = false;
  std::thread writer;
  std::mutex write_mutex;  // one writer of the index file at a time

  // Change notices on the root and on the folder and record of each held
  // project. While `watching`, a scan looks again only at the folders named
  // by a notice since the last scan, those the library dropped and rows not
  // yet settled; otherwise, and whenever notices were lost, it looks at
  // every record.
  std::mutex scan_mutex;
  int notices = -1;
  bool watching = false;
  bool no_notices = false;  // the system gave none: every scan looks at everything
  int root_watch = -1;
  std::unordered_map<int, std::string> watched;  // watch → project folder name
  std::unordered_map<std::string, int> folder_watch;
  std::map<std::string, std::uint64_t> names;  // project folders (and inodes) as of the last scan

  // Projects held watched, by folder name, and those whose holding began or
  // ended since the last scan.
  std::mutex held_mutex;
  std::map<std::string, std::size_t> held;
  std::set<std::string> held_changed;

  // Brings the folder watches in line with the held projects; the folders
  // newly watched go into `dirty`. False when a watch could not be had.
  bool watch_held(std::set<std::string>& dirty, bool all);
  bool watch(const std::string& name, bool record);
  void unwatch(const std::string& name);
  void stop_watching();
  // Reads the pending notices into `dirty`; false when some were lost.
  bool drain(int root_fd, std::set<std::string>& dirty);

  fs::path index_path() const { return root / row_index::kFileName; }
  fs::path changes_path() const { return root / row_index::kChangesName; }
  fs::path own_folder() const { return root / row_index::kFolderName; }
  // Around every change of a record by the library: the changes mark is on
  // disk before the change begins.
  void begin_change(const std::string& name);
  void end_change();
  struct Changing {
    Changing(Shared& shared, const std::string& name) : shared(shared) { shared.begin_change(name); }
    ~Changing() { shared.end_change(); }
    Changing(const Changing&) = delete;
    Changing& operator=(const Changing&) = delete;
    Shared& shared;
  };
  // Fills the cache from the index file once; a damaged or foreign index is
  // passed over and rebuilt from the records.
  void read_index();  // under cache_mutex
  // Checks the index's searched texts once; when they are damaged, the rows
  // read from the index are dropped, to be read from their records. True
  // when rows were dropped.
  bool check_texts();  // under cache_mutex
  // The root's identity when `entries` are its project folders, with the
  // folders listed without a row put in `others`, as the index records it;
  // none when an entry's folder is gone or made anew.
  std::optional<FileKey> root_stamp(std::vector<row_index::Entry>& entries,
                                    std::vector<std::pair<std::string, std::uint64_t>>& others) const;
  void changed();
  // Writes the index when it changed since it was last written; a write
  // under way (the background writer's) is waited for first.
  void flush();
  void write_index();  // under write_mutex
  void write_loop();
};

Library::Shared::~Shared() {
  {
    std::lock_guard lock(writer_mutex);
    stop = true;
  }
  writer_wake.notify_all();
  if (writer.joinable()) writer.join();
  if (notices >= 0) ::close(notices);
}

namespace {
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

std::optional<FileKey> Library::Shared::root_stamp(std::vector<row_index::Entry>& entries,
                                                   std::vector<std::pair<std::string, std::uint64_t>>& others) const {
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0) return std::nullopt;
  // Entries made within the clock tick of the stamp could keep it.
  const auto stamp = key_of(st);
  if (!row_index::settled(stamp, row_index::now_ns())) return std::nullopt;
  DIR* dir = ::opendir(root.c_str());
  if (!dir) return std::nullopt;
  std::vector<std::pair<std::string, std::uint64_t>> listed;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == ".." || name == row_index::kFolderName || entry->d_type == DT_REG) continue;
    listed.emplace_back(name, static_cast<std::uint64_t>(entry->d_ino));
  }
  ::closedir(dir);
  std::sort(listed.begin(), listed.end());
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  // Both by name: every entry is met in the listing, with its inode.
  std::size_t e = 0;
  for (auto& folder : listed) {
    if (e < entries.size() && entries[e].name == folder.first) {
      if (entries[e++].folder_ino != folder.second) return std::nullopt;
    } else {
      others.push_back(std::move(folder));
    }
  }
  if (e != entries.size()) return std::nullopt;
  return stamp;
}

void Library::Shared::begin_change(const std::string& name) {
  std::lock_guard lock(mark_mutex);
  ++begun;
  ++in_flight;
  if (marked && journaled.contains(name)) return;
  // The folder's name is on disk, flushed (with the mark's folder entry when
  // the mark is new), before its change begins: an index without the mark
  // holds every change made before it, and one with it is stale only in the
  // folders the mark names.
  bool made = false;
  const int fd = ::open(changes_path().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) {
    const std::string line = name + "\n";
    made = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::fdatasync(fd) == 0;
    if (::close(fd) != 0) made = false;
    if (!marked) made = made && !util::sync_folder(root);
  }
  if (!made) {
    // An index that might look current must not outlive an unmarked change.
    logging::debug(kTarget, "could not mark a change; the row index is dropped", {{"path", changes_path()}});
    ::unlink(index_path().c_str());
  }
  marked = true;
  journaled.insert(name);
}

void Library::Shared::end_change() {
  {
    std::lock_guard lock(mark_mutex);
    --in_flight;
  }
  changed();
}

void Library::Shared::changed() {
  {
    std::lock_guard lock(writer_mutex);
    dirty = true;
    if (!writer.joinable() && !stop) writer = std::thread([this] { write_loop(); });
  }
  writer_wake.notify_all();
}

void Library::Shared::write_loop() {
  std::unique_lock lock(writer_mutex);
  for (;;) {
    writer_wake.wait(lock, [&] { return dirty || stop; });
    if (!dirty) return;
    if (!stop) writer_wake.wait_for(lock, kIndexDelay, [&] { return stop; });
    lock.unlock();
    flush();
    lock.lock();
  }
}

void Library::Shared::flush() {
  std::lock_guard writing(write_mutex);
  {
    std::lock_guard lock(writer_mutex);
    if (!dirty) return;
    dirty = false;
  }
  write_index();
}

void Library::Shared::write_index() {
  bool quiet = false;
  std::uint64_t begun_before = 0;
  {
    std::lock_guard lock(mark_mutex);
    quiet = in_flight == 0;
    begun_before = begun;
  }
  std::vector<row_index::Entry> entries;
  bool whole = false;
  {
    std::lock_guard lock(cache_mutex);
    read_index();
    // Damaged texts never go to disk under a new checksum.
    check_texts();
    whole = verified || index_current;
    entries.reserve(cache.size());
    for (const auto& [name, c] : cache) entries.push_back({name, c.folder_ino, c.key, c.read_at_ns, c.summary});
  }
  // Taken after the rows: a folder made or removed since changes the root's times.
  std::optional<FileKey> stamp;
  std::vector<std::pair<std::string, std::uint64_t>> others;
  if (whole) stamp = root_stamp(entries, others);
  if (!stamp) others.clear();
  auto written = util::write_atomically(index_path(), row_index::encode(entries, stamp, others));
  if (!written) {
    logging::debug(kTarget, "could not write the row index", {{"error", written.error()}, {"path", index_path()}});
    return;
  }
  // The mark goes only when the index holds every change begun so far and
  // rows that were met or came from a current index.
  if (!quiet || !whole) return;
  std::lock_guard lock(mark_mutex);
  if (begun != begun_before || !marked) return;
  if (::unlink(changes_path().c_str()) == 0 || errno == ENOENT) {
    marked = false;
    journaled.clear();
  }
}

Library::Library(fs::path root, const util::Clock& clock)
    : root_(root), clock_(&clock), shared_(std::make_shared<Shared>(std::move(root))) {}

std::expected<Library, LibraryError> Library::open(fs::path root, const util::Clock& clock) {
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return std::unexpected(LibraryError::io(root, "create the library directory", ec));
  Library library(std::move(root), clock);
  auto& sh = *library.shared_;
  fs::create_directories(sh.own_folder(), ec);
  // An earlier version's mark still counts; its index is of no use.
  const auto old_mark = sh.root / row_index::kOldChangesName;
  ::rename(old_mark.c_str(), sh.changes_path().c_str());
  ::unlink((sh.root / row_index::kOldFileName).c_str());
  struct stat st {};
  sh.cut_off = sh.marked = ::lstat(sh.changes_path().c_str(), &st) == 0;
  if (sh.cut_off) {
    // One name a line, each written whole before its change began.
    auto text = util::read_file(sh.changes_path());
    std::set<std::string> names;
    for (std::string_view rest = text ? std::string_view(*text) : std::string_view(); !rest.empty();) {
      const auto end = rest.find('\n');
      if (end == std::string_view::npos) break;
      if (end > 0) names.emplace(rest.substr(0, end));
      rest.remove_prefix(end + 1);
    }
    if (!names.empty()) sh.cut_off_names = names;
    sh.journaled = std::move(names);
  }
  return library;
}

bool Library::changes_cut_off() const {
  std::lock_guard lock(shared_->mark_mutex);
  return shared_->cut_off;
}

std::vector<std::string> Library::cut_off_folders() const {
  if (!changes_cut_off()) return {};
  if (shared_->cut_off_names) return {shared_->cut_off_names->begin(), shared_->cut_off_names->end()};
  std::vector<std::string> all;
  std::error_code ec;
  for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->is_directory(kind) && it->path().filename() != row_index::kFolderName)
      all.push_back(it->path().filename().native());
  }
  return all;
}

Library::Watch Library::watch(const util::Uuid& id) const {
  auto name = id.to_string();
  {
    std::lock_guard lock(shared_->held_mutex);
    ++shared_->held[name];
    shared_->held_changed.insert(name);
  }
  // Released with the last copy of the handle.
  auto release = [shared = shared_, name](void*) {
    std::lock_guard lock(shared->held_mutex);
    auto it = shared->held.find(name);
    if (it == shared->held.end()) return;
    if (--it->second == 0) {
      shared->held.erase(it);
      shared->held_changed.insert(name);
    }
  };
  return Watch(std::shared_ptr<void>(static_cast<void*>(nullptr), release));
}

void Library::set_work_folders(WorkFolders folders) {
  std::lock_guard lock(shared_->folders_mutex);
  shared_->folders = std::move(folders);
}

fs::path Library::record_path(const util::Uuid& id) const { return root_ / id.to_string() / "project.json"; }

fs::path backup_path(const fs::path& record) {
  auto p = record;
  p.replace_extension("json.backup");
  return p;
}

std::unique_lock<std::recursive_mutex> Library::hold(const util::Uuid& id) const {
  std::recursive_mutex* m;
  {
    std::lock_guard lock(shared_->locks_mutex);
    auto& slot = shared_->locks[id];
    if (!slot) slot = std::make_unique<std::recursive_mutex>();
    m = slot.get();
  }
  return std::unique_lock(*m);
}

std::expected<Project, LibraryError> Library::read_exactly(const fs::path& path) const {
  auto bytes = util::read_file(path);
  if (!bytes) return std::unexpected(LibraryError::io(path, "read the record", bytes.error()));
  auto project = read_project(*bytes);
  if (!project) return std::unexpected(LibraryError::corrupt(path, project.error()));
  return std::move(*project);
}

std::expected<Project, LibraryError> Library::read(const fs::path& path) const {
  auto first = read_exactly(path);
  if (first) return first;
  std::vector<fs::path> spares{backup_path(path)};
  auto kept = checkpoints(path.parent_path() / "checkpoints");
  if (!kept.empty()) spares.push_back(kept.back());
  for (const auto& spare : spares) {
    auto project = read_exactly(spare);
    if (!project) continue;
    logging::warn(kTarget, "the project record could not be read, so a kept copy was opened instead",
                  {{"path", path}, {"spare", spare}});
    return project;
  }
  return first;
}

std::expected<Project, LibraryError> Library::load(const util::Uuid& id) const {
  auto record = record_path(id);
  if (!util::is_regular_file(record)) return std::unexpected(LibraryError::not_found(id));
  return read(record);
}

std::expected<void, LibraryError> Library::save(const Project& project) const {
  auto lock = hold(project.id);
  return save_locked(project);
}

std::expected<void, LibraryError> Library::save_locked(const Project& project) const {
  Shared::Changing changing(*shared_, project.id.to_string());
  const auto record = record_path(project.id);
  const auto folder = record.has_parent_path() ? record.parent_path() : root_;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(LibraryError::io(folder, "create the project directory", ec));

  auto written = write_pretty(project);
  if (!written) return std::unexpected(LibraryError::corrupt(record, written.error()));
  const std::string& bytes = written->text;

  // Bytes that do not read back as the record never replace it: where the
  // writer cannot vouch for its text, the text is read. The new bytes are on
  // disk (and read back from it unchanged) before any kept copy changes, so a
  // save that fails here (a full disk) leaves the backup and checkpoints as
  // they were.
  if (!written->reads_back) {
    if (auto check = read_project(bytes); !check) return std::unexpected(LibraryError::corrupt(record, check.error()));
  }
  const auto partial = util::partial_path(record);
  if (auto err = write_and_flush(partial, bytes)) {
    ::unlink(partial.c_str());
    return std::unexpected(LibraryError::io(partial, "write the record", err));
  }

  // The record being replaced stays reachable under a spare name; it becomes
  // the backup once the new record is in place.
  const auto backup = backup_path(record);
  const auto held = util::partial_path(backup);
  bool holding = false;
  if (struct stat st {}; ::stat(record.c_str(), &st) == 0 && S_ISREG(st.st_mode)) holding = !keep_copy(record, held);

  if (::rename(partial.c_str(), record.c_str()) != 0) {
    auto err = last_error();
    ::unlink(partial.c_str());
    if (holding) ::unlink(held.c_str());
    return std::unexpected(LibraryError::io(record, "move the record into place", err));
  }
  forget(record);
  if (holding) {
    add_checkpoint(folder, held);
    if (::rename(held.c_str(), backup.c_str()) != 0) ::unlink(held.c_str());
  }
  // The new record is in place; a failed folder flush only weakens durability.
  util::sync_folder(folder);
  return {};
}

std::optional<std::uint64_t> Library::newest_checkpoint(const fs::path& kept_folder) const {
  const auto& name = kept_folder.native();
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return std::nullopt;
  const auto key = key_of(st);
  {
    std::lock_guard lock(shared_->kept_mutex);
    auto hit = shared_->kept.find(name);
    if (hit != shared_->kept.end() && hit->second.folder == key && row_index::settled(key, hit->second.listed_at_ns))
      return hit->second.newest;
  }
  const auto listed_at = row_index::now_ns();
  const auto kept = checkpoints(kept_folder);
  std::optional<std::uint64_t> newest;
  if (!kept.empty()) newest = checkpoint_at(kept.back());
  std::lock_guard lock(shared_->kept_mutex);
  shared_->kept[name] = Shared::Kept{key, listed_at, newest};
  return newest;
}

void Library::add_checkpoint(const fs::path& folder, const fs::path& old_record) const {
  const auto kept_folder = folder / "checkpoints";
  const std::uint64_t now = clock_->now_ms();
  if (auto newest = newest_checkpoint(kept_folder); newest && (*newest > now ? 0 : now - *newest) <= kCheckpointSpacingMs)
    return;
  const auto kept = checkpoints(kept_folder);
  {
    std::lock_guard lock(shared_->kept_mutex);
    shared_->kept.erase(kept_folder.native());
  }
  std::error_code ec;
  fs::create_directories(kept_folder, ec);
  if (ec) return;
  // A copy of its own (once in ten minutes at most), so that a change made in
  // place to the backup never reaches the checkpoint; written aside and
  // renamed, so a checkpoint is never seen half written.
  const auto target = kept_folder / (std::to_string(now) + ".json");
  const auto spare = util::partial_path(target);
  auto bytes = util::read_file(old_record);
  if (!bytes) return;
  if (write_and_flush(spare, *bytes) || ::rename(spare.c_str(), target.c_str()) != 0) {
    ::unlink(spare.c_str());
    return;
  }
  if (kept.size() >= kCheckpointsKept) {
    for (std::size_t i = 0; i + (kCheckpointsKept - 1) < kept.size(); ++i) fs::remove(kept[i], ec);
  }
}

std::expected<Project, UpdateError> Library::update(const util::Uuid& id, const Edit& edit) const {
  auto lock = hold(id);
  auto project = load(id);
  if (!project) return std::unexpected(UpdateError(project.error()));
  if (auto changed = edit(*project); !changed) return std::unexpected(UpdateError::refused(changed.error()));
  if (auto saved = save_locked(*project); !saved) return std::unexpected(UpdateError(saved.error()));
  return std::move(*project);
}

std::expected<void, LibraryError> Library::remove(const util::Uuid& id) const {
  auto lock = hold(id);
  Shared::Changing changing(*shared_, id.to_string());
  const auto record = record_path(id);
  const auto folder = record.parent_path();
  std::error_code ec;
  fs::remove_all(folder, ec);
  forget(record);
  if (ec && ec != std::errc::no_such_file_or_directory)
    return std::unexpected(LibraryError::io(folder, "remove the project", ec));
  return {};
}

bool Library::inside_work_folders(const fs::path& folder) const {
  std::error_code ec;
  const auto target = fs::canonical(folder, ec);
  if (ec) return false;
  WorkFolders roots;
  {
    std::lock_guard lock(shared_->folders_mutex);
    roots = shared_->folders;
  }
  for (const auto* root : {&roots.jobs, &roots.sources, &roots.media}) {
    if (root->empty()) continue;
    auto canonical_root = fs::canonical(*root, ec);
    if (!ec && strictly_inside(target, canonical_root)) return true;
  }
  return false;
}

std::expected<void, LibraryError> Library::discard(const util::Uuid& id, const fs::path& working, const fs::path& source,
                                                   const std::vector<fs::path>& clip_files) const {
  for (const auto* folder : {&working, &source}) {
    std::error_code ec;
    if (folder->empty() || !fs::is_directory(*folder, ec)) continue;
    if (!inside_work_folders(*folder)) {
      logging::warn(kTarget, "refusing to remove a directory outside the application's folders", {{"path", *folder}});
      continue;
    }
    fs::remove_all(*folder, ec);
    if (ec) logging::warn(kTarget, "could not remove a directory", {{"error", ec}, {"path", *folder}});
  }
  for (const auto& clip : clip_files) {
    if (util::is_regular_file(clip))
      logging::warn(kTarget, "a clip outlived the project it belonged to and was left in place", {{"path", clip}});
  }
  return remove(id);
}

std::expected<std::vector<Project>, LibraryError> Library::list() const {
  std::error_code ec;
  fs::directory_iterator it(root_, ec);
  if (ec) return std::unexpected(LibraryError::io(root_, "read the library directory", ec));
  std::vector<Project> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    auto record = it->path() / "project.json";
    if (!util::is_regular_file(record)) continue;
    auto project = read(record);
    if (!project) {
      logging::warn(kTarget, "skipping an unreadable record", {{"error", project.error().text()}, {"path", record}});
      continue;
    }
    out.push_back(std::move(*project));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Project& a, const Project& b) { return a.created_at_ms > b.created_at_ms; });
  return out;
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

void Library::write_index() const { shared_->flush(); }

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

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

std::optional<std::uint64_t> checkpoint_at(const fs::path& path) {
  const auto file = path.filename();
  if (file.extension() != ".json") return std::nullopt;
  const std::string stem = file.stem().native();
  if (!util::is_valid_utf8(stem)) return std::nullopt;
  return parse_decimal(stem);
}

std::vector<fs::path> checkpoints(const fs::path& folder) {
  std::vector<std::pair<std::uint64_t, fs::path>> found;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return {};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (auto at = checkpoint_at(it->path())) found.emplace_back(*at, it->path());
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<fs::path> out;
  out.reserve(found.size());
  for (auto& item : found) out.push_back(std::move(item.second));
  return out;
}

std::uint64_t directory_size(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  std::uint64_t total = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    auto status = it->symlink_status(ec);
    if (ec) continue;
    if (fs::is_directory(status)) {
      total += directory_size(it->path());
      continue;
    }
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0) total += static_cast<std::uint64_t>(st.st_size);
  }
  return total;
}

}  // namespace library
