/*
 * Loads, replaces and removes project records as files, arranged so that a save cut short still
 * leaves a readable record. An update takes the project's lock, loads the record, runs the
 * caller's edit and hands the result to the save path. That path writes a partial file, checks it
 * on disk, swaps it in under the record's name, and only then turns the replaced record into a
 * checkpoint and the backup. Reading runs the other way: the record first, then the backup, then
 * the newest checkpoint, with paths settled against the project folder. Copies of a library work
 * on one shared block whose parts have separate mutexes, and a cached row must be forgotten once
 * its record is replaced or removed.
 */
#include "library/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include "library/row_index.hpp"
#include "library/store_shared.hpp"
#include "logging/log.hpp"
#include "util/atomic_file.hpp"

namespace library {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = kStoreTarget;
// Compared with `<=`, so a checkpoint is due once a full 600,000 ms have passed: with the newest
// at 1,000,000, a save at 1,599,999 keeps none and one at 1,600,000 does.
constexpr std::uint64_t kCheckpointSpacingMs = 599'999;
constexpr std::size_t kCheckpointsKept = 5;

using row_index::key_of;

// Whether the open file holds exactly `bytes`.
std::error_code holds_exactly(int fd, std::string_view bytes) {
  // One byte more than expected, to see a longer file.
  const std::size_t size = bytes.size() + 1;
  // Left uninitialised on purpose: only the first `used` bytes, which pread has filled, are
  // compared.
  const auto back = std::make_unique_for_overwrite<char[]>(size);
  std::size_t used = 0;
  for (;;) {
    // Reads at an explicit offset, because the writer's descriptor still stands at the end of what
    // it wrote.
    ssize_t n = ::pread(fd, back.get() + used, size - used, static_cast<off_t>(used));
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    // A regular file reads short only at its end.
    const bool at_end = n == 0 || static_cast<std::size_t>(n) < size - used;
    used += static_cast<std::size_t>(n);
    // A full buffer means the file is longer than expected. For 10 expected bytes the buffer holds
    // 11: a 10-byte file stops at 10 and can match, while a 12-byte file stops at 11 and fails on
    // length alone.
    if (at_end || used == size) break;
  }
  if (std::string_view(back.get(), used) != bytes) return std::make_error_code(std::errc::io_error);
  return {};
}

// Writes and flushes `path`, then reads it back: bytes that differ from the
// ones written are an input/output error.
std::error_code write_and_flush(const fs::path& path, std::string_view bytes) {
  // A record is the user's own: no other local user reads it.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return last_error();
  std::error_code ec;
  // write may take fewer bytes than offered, so the loop goes on with the rest; an interrupted
  // call is simply repeated.
  for (auto rest = bytes; !rest.empty();) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      ec = last_error();
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // Each later step runs only while no error is set, so the caller gets the first failure. close
  // runs in either case, to release the descriptor, and its own error counts only when nothing
  // failed before it.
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
  // linkat does not replace an existing name, so the old one is removed and the link tried once
  // more.
  if (errno == EEXIST) {
    ::unlink(to.c_str());
    if (link()) return {};
  }
  // errno comes from the last link attempt. The listed errors mean that a link cannot be made
  // here, so a copy is worth trying; anything else is returned. `to` is unlinked before the copy
  // because opening it with truncation would rewrite a file that may still have other names.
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

// Whether `inner` lies strictly inside `outer` (both canonical).
bool strictly_inside(const fs::path& inner, const fs::path& outer) {
  // Compares whole path components, not characters: /w/jobs/a is inside /w/jobs, but /w/jobs2 is
  // not, and neither is /w/jobs itself, since no component is left over after the match.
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

// root_ is declared before shared_ and so is copied before `root` is moved from; reordering the
// members would break this. The clock is kept by pointer and must outlive the library and its
// copies.
Library::Library(fs::path root, const util::Clock& clock)
    : root_(root), clock_(&clock), shared_(std::make_shared<Shared>(std::move(root))) {}

std::expected<Library, LibraryError> Library::open(fs::path root, const util::Clock& clock) {
  std::error_code ec;
  ec = util::make_private_folders(root);
  if (ec) return std::unexpected(LibraryError::io(root, "create the library directory", ec));
  Library library(std::move(root), clock);
  auto& sh = *library.shared_;
  // An earlier version's mark still counts; its index is of no use. The
  // library's own folder is made with its first change or index.
  struct stat st {};
  const auto old_mark = sh.root / row_index::kOldChangesName;
  if (::lstat(old_mark.c_str(), &st) == 0 && sh.make_own_folder())
    ::rename(old_mark.c_str(), sh.changes_path().c_str());
  ::unlink((sh.root / row_index::kOldFileName).c_str());
  // A mark still present at opening means that the previous run did not get to take it away.
  sh.cut_off = sh.marked = ::lstat(sh.changes_path().c_str(), &st) == 0;
  if (sh.cut_off) {
    // One name a line, each written whole before its change began.
    auto text = util::read_file(sh.changes_path());
    std::set<std::string> names;
    // An unreadable mark is treated as an empty one: cut_off stays true, but cut_off_names stays
    // unset, which makes cut_off_folders answer with every project folder.
    for (std::string_view rest = text ? std::string_view(*text) : std::string_view(); !rest.empty();) {
      const auto end = rest.find('\n');
      // A last line without its newline was itself cut short, so its change had not begun. From
      // "a\nb\nc" only a and b are taken.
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
  // A listing error ends the loop, and the folders found so far are returned.
  for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->is_directory(kind) && it->path().filename() != row_index::kFolderName)
      all.push_back(it->path().filename().native());
  }
  return all;
}

// Counts handles per project name. Two calls for one project bring the count to 2, and the entry
// goes when both handles are released; copies of one handle add nothing to it. The name is put in
// held_changed on each call and again when the count falls to zero.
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
  // The pointer is null because only the deleter matters: a shared_ptr built with a deleter runs
  // it on last release even for a null pointer.
  return Watch(std::shared_ptr<void>(static_cast<void*>(nullptr), release));
}

void Library::set_work_folders(WorkFolders folders) {
  std::lock_guard lock(shared_->folders_mutex);
  shared_->folders = std::move(folders);
}

fs::path Library::data_folder() const {
  std::lock_guard lock(shared_->folders_mutex);
  return shared_->folders.data;
}

void Library::settle_paths(Project& project, const fs::path& folder) const {
  resolve_paths(project, folder);
  // Copied under the lock so that rehome runs without holding it.
  WorkFolders homes;
  {
    std::lock_guard lock(shared_->folders_mutex);
    homes = shared_->folders;
  }
  rehome(project, homes.jobs, homes.sources, homes.media, homes.data);
}

fs::path Library::record_path(const util::Uuid& id) const { return root_ / id.to_string() / "project.json"; }

// replace_extension supplies the dot itself, so project.json becomes project.json.backup.
fs::path backup_path(const fs::path& record) {
  auto p = record;
  p.replace_extension("json.backup");
  return p;
}

// The map's mutex is held just long enough to find or make the entry; waiting for one busy project
// therefore does not block callers of another. The unique_ptr keeps the mutex at a fixed address
// as the map changes. The returned lock points into the shared block, so some copy of the library,
// or a watch handle, must outlive it, and an entry must not be erased while in use.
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

fs::path project_folder_of(const fs::path& record_file) {
  auto folder = record_file.parent_path();
  // For /r/x/checkpoints/5.json this gives /r/x, the same folder as for /r/x/project.json, so
  // relative paths in a checkpoint resolve as they do in the record.
  if (folder.filename() == "checkpoints") folder = folder.parent_path();
  std::error_code ec;
  auto absolute = fs::absolute(folder, ec);
  return ec ? folder : absolute;
}

std::expected<Project, LibraryError> Library::read_exactly(const fs::path& path) const {
  auto bytes = util::read_file(path);
  if (!bytes) return std::unexpected(LibraryError::io(path, "read the record", bytes.error()));
  auto project = read_project(*bytes);
  if (!project) return std::unexpected(LibraryError::corrupt(path, project.error()));
  settle_paths(*project, project_folder_of(path));
  return std::move(*project);
}

// Only reads: a spare that opens is returned but not put back in the record's place. When no spare
// opens either, the caller gets the error of the file it asked for, not that of a spare.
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
  // A missing project.json ends here as not found, even if a backup stands beside it; the fallback
  // in `read` is for records that exist but cannot be read.
  if (!util::is_regular_file(record)) return std::unexpected(LibraryError::not_found(id));
  return read(record);
}

std::expected<void, LibraryError> Library::save(const Project& project) const {
  auto lock = hold(project.id);
  return save_locked(project);
}

// The caller must hold the project's lock, because the partial and spare names are fixed per
// project and two saves at once would write over each other.
std::expected<void, LibraryError> Library::save_locked(const Project& project) const {
  // Declared first so that it spans the whole save, including every early return.
  Shared::Changing changing(*shared_, project.id.to_string());
  const auto record = record_path(project.id);
  const auto folder = record.has_parent_path() ? record.parent_path() : root_;

  // Uses the same project folder that read_exactly later passes to settle_paths; the two must
  // agree for stored paths to come back right.
  const auto stored = stored_form(project, project_folder_of(record));
  auto written = write_pretty(stored ? *stored : project);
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
  auto err = write_and_flush(partial, bytes);
  // The folder is made only after a write fails for want of it, so ordinary saves skip that work.
  // The write is then tried once more.
  if (err == std::errc::no_such_file_or_directory || err == std::errc::not_a_directory) {
    // The project's folder is made by its first save.
    if (auto made = util::make_private_folders(folder))
      return std::unexpected(LibraryError::io(folder, "create the project directory", made));
    err = write_and_flush(partial, bytes);
  }
  if (err) {
    ::unlink(partial.c_str());
    return std::unexpected(LibraryError::io(partial, "write the record", err));
  }

  const auto backup = backup_path(record);
  const auto held = util::partial_path(backup);
  struct stat st {};
  // A first save has no record to trade with or to keep, and goes straight to the plain rename
  // below.
  const bool replacing = ::stat(record.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  // The new record and the one it replaces trade names in one step; the
  // replaced one, now under the partial name, becomes the backup.
  if (replacing && ::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, record.c_str(), RENAME_EXCHANGE) == 0) {
    forget(record);
    // After the trade the partial name holds the old record. The checkpoint has to be copied from
    // it before the rename below takes that name away.
    add_checkpoint(folder, partial);
    // A spare name an interrupted save left is not kept.
    ::unlink(held.c_str());
    // A failed rename drops the replaced record and leaves the earlier backup standing; the save
    // still succeeds, since the new record is already in place.
    if (::rename(partial.c_str(), backup.c_str()) != 0) ::unlink(partial.c_str());
    util::sync_folder(folder);
    return {};
  }

  // Where names cannot be traded: the record being replaced stays reachable
  // under a spare name; it becomes the backup once the new record is in place.
  bool holding = false;
  // keep_copy returns an error code, so the negation means success. If the old record cannot be
  // kept, the save goes on and the earlier backup stays as it was.
  if (replacing) holding = !keep_copy(record, held);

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

// Answers from the cache while the folder's stat key is unchanged and row_index::settled accepts
// the time of that listing; otherwise lists the folder and stores the result. The mutex is not
// held during the listing. A missing folder answers none and is not cached.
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
  // Both the key and this time are taken before listing, so a change made meanwhile is not
  // mistaken for one the listing has seen.
  const auto listed_at = row_index::now_ns();
  const auto kept = checkpoints(kept_folder);
  std::optional<std::uint64_t> newest;
  if (!kept.empty()) newest = checkpoint_at(kept.back());
  std::lock_guard lock(shared_->kept_mutex);
  shared_->kept[name] = Shared::Kept{key, listed_at, newest};
  return newest;
}

// Best effort: failures return quietly, because a missing checkpoint must not fail a save whose
// record is already in place.
void Library::add_checkpoint(const fs::path& folder, const fs::path& old_record) const {
  const auto kept_folder = folder / "checkpoints";
  const std::uint64_t now = clock_->now_ms();
  // A newest checkpoint dated after `now`, as when the clock was set back, counts as zero elapsed;
  // this avoids unsigned wrap-around, and no checkpoint is taken until the clock has passed it by
  // the full spacing. With no checkpoint at all, one is due at once.
  if (auto newest = newest_checkpoint(kept_folder); newest && (*newest > now ? 0 : now - *newest) <= kCheckpointSpacingMs)
    return;
  // Listed before the new file exists, so the trimming below cannot pick the new checkpoint.
  const auto kept = checkpoints(kept_folder);
  {
    // The cached time is dropped before the folder changes, so the next save lists it again.
    std::lock_guard lock(shared_->kept_mutex);
    shared_->kept.erase(kept_folder.native());
  }
  std::error_code ec;
  ec = util::make_private_folders(kept_folder);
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
    // Leaves four old files beside the new one. With five kept, only i = 0 satisfies i + 4 < 5 and
    // one goes; with seven, the three oldest go.
    for (std::size_t i = 0; i + (kCheckpointsKept - 1) < kept.size(); ++i) fs::remove(kept[i], ec);
  }
}

// The lock is held from load to save, so no other save through this library can slip in between
// and be lost. The edit runs under it too: a slow edit holds up other writers of this project.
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
  // Done even when removal failed, since the record may be gone while other files remain.
  forget(record);
  if (ec && ec != std::errc::no_such_file_or_directory)
    return std::unexpected(LibraryError::io(folder, "remove the project", ec));
  return {};
}

bool Library::inside_work_folders(const fs::path& folder) const {
  std::error_code ec;
  // Resolves links and ".." first, so a link inside a work folder that leads elsewhere is judged
  // by where it leads. A folder that cannot be resolved counts as outside.
  const auto target = fs::canonical(folder, ec);
  if (ec) return false;
  WorkFolders roots;
  {
    std::lock_guard lock(shared_->folders_mutex);
    roots = shared_->folders;
  }
  for (const auto* root : {&roots.jobs, &roots.sources, &roots.media}) {
    // An unset root is skipped, and so is one that cannot be resolved. The data folder is not
    // among the roots tried.
    if (root->empty()) continue;
    auto canonical_root = fs::canonical(*root, ec);
    if (!ec && strictly_inside(target, canonical_root)) return true;
  }
  return false;
}

std::expected<void, LibraryError> Library::discard(const util::Uuid& id, const fs::path& working, const fs::path& source,
                                                   const std::vector<fs::path>& clip_files) const {
  // Failures here are logged and passed over; the result of `discard` is that of removing the
  // project alone.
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
  // Only a failure to open the root is reported as an error. If the listing breaks off later, the
  // records read so far are returned.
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

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. With n at 1844674407370955161, a digit 5 gives
    // exactly UINT64_MAX and passes, while a 6 lowers the bound to 1844674407370955160 and is
    // refused.
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

std::optional<std::uint64_t> checkpoint_at(const fs::path& path) {
  const auto file = path.filename();
  // A name like 1600000.json.partial has the extension .partial, so an unfinished checkpoint is
  // not taken for a real one.
  if (file.extension() != ".json") return std::nullopt;
  const std::string stem = file.stem().native();
  if (!util::is_valid_utf8(stem)) return std::nullopt;
  return parse_decimal(stem);
}

std::vector<fs::path> checkpoints(const fs::path& folder) {
  std::vector<std::pair<std::uint64_t, fs::path>> found;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A missing folder looks the same as an empty one, which suits a project without checkpoints
  // yet.
  if (ec) return {};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (auto at = checkpoint_at(it->path())) found.emplace_back(*at, it->path());
  }
  // Sorted by number, not by name: 999.json comes before 1000.json, which a text sort would
  // reverse. Callers rely on the newest being last.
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
    // Does not follow links, so a link to a folder is not descended into and cannot cause endless
    // recursion. An entry whose status cannot be read is left out of the total.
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
