// The changes mark and the row index writer: one thread, started on the
// first change, writes the cache as the index shortly after changes.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "library/row_index.hpp"
#include "library/store_shared.hpp"
#include "library/summary.hpp"
#include "logging/log.hpp"
#include "util/atomic_file.hpp"

namespace library {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = kStoreTarget;
// How long the index writer waits for more changes before it writes.
constexpr auto kIndexDelay = std::chrono::milliseconds(500);

using row_index::FileKey;
using row_index::key_of;

}  // namespace

Library::Shared::~Shared() {
  stop_reading = true;
  if (reader.joinable()) reader.join();
  {
    std::lock_guard lock(writer_mutex);
    stop = true;
  }
  writer_wake.notify_all();
  if (writer.joinable()) writer.join();
  if (notices >= 0) ::close(notices);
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

bool Library::Shared::make_own_folder() const {
  if (::mkdir(own_folder().c_str(), util::kPrivateFolder) == 0) return !util::sync_folder(root);
  return errno == EEXIST;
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
  const int fd = marked || make_own_folder()
                     ? ::open(changes_path().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, util::kPrivateFile)
                     : -1;
  if (fd >= 0) {
    const std::string line = name + "\n";
    made = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::fdatasync(fd) == 0;
    if (::close(fd) != 0) made = false;
    if (!marked) made = made && !util::sync_folder(own_folder());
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
    flush(false);
    lock.lock();
  }
}

void Library::Shared::flush(bool last) {
  std::lock_guard writing(write_mutex);
  bool mark_on_disk = false;
  if (last) {
    std::lock_guard lock(mark_mutex);
    mark_on_disk = marked;
  }
  {
    std::lock_guard lock(writer_mutex);
    // The last write also takes the mark away, though the index holds every change.
    if (!dirty && !mark_on_disk) return;
    dirty = false;
  }
  write_index(last);
}

void Library::Shared::write_index(bool last) {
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
    for (const auto& [name, c] : cache) entries.push_back({std::string(name), c.folder_ino, c.key, c.read_at_ns, c.summary});
  }
  // Taken after the rows: a folder made or removed since changes the root's times.
  std::optional<FileKey> stamp;
  std::vector<std::pair<std::string, std::uint64_t>> others;
  // Made before the root is looked at: its making changes the root.
  make_own_folder();
  if (whole) stamp = root_stamp(entries, others);
  if (!stamp) others.clear();
  auto written = util::write_atomically(index_path(), row_index::encode(entries, stamp, others));
  if (!written) {
    logging::debug(kTarget, "could not write the row index", {{"error", written.error()}, {"path", index_path()}});
    return;
  }
  if (const auto place = place_text(); util::read_file(place_path()).value_or(std::string()) != place)
    if (auto noted = util::write_atomically(place_path(), place); !noted)
      logging::debug(kTarget, "could not write the row index's place", {{"error", noted.error()}, {"path", place_path()}});
  // The mark goes only when the index holds every change begun so far and
  // rows that were met or came from a current index; while the library runs,
  // it stays, so that the next change of a folder it names costs no flush (a
  // start after a kill looks again at the folders it names, nothing more).
  if (!last || !quiet || !whole) return;
  std::lock_guard lock(mark_mutex);
  if (begun != begun_before || !marked) return;
  if (::unlink(changes_path().c_str()) == 0 || errno == ENOENT) {
    marked = false;
    journaled.clear();
  }
}

void Library::write_index() const { shared_->flush(true); }

}  // namespace library
