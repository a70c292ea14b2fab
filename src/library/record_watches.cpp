// The record cache's change notices: the root's watch, the watches of held
// projects' folders and records, and reading the notices that came.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "library/store_shared.hpp"

namespace library {

namespace {

// IN_ONLYDIR is a condition, not an event: adding the watch fails when the path is not a folder.
constexpr std::uint32_t kRootEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                                        IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// On the record's own file, so a change made through another link is seen too.
constexpr std::uint32_t kRecordEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE;

}  // namespace

bool Library::Shared::watch_root() {
  stop_watching();
  if (no_notices) return false;
  // Non-blocking, so that drain can read until EAGAIN instead of waiting for the next change.
  notices = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (notices >= 0) root_watch = ::inotify_add_watch(notices, root.c_str(), kRootEvents);
  // When inotify_init1 failed, root_watch is still -1 from stop_watching, so one test covers both
  // failures. Setting no_notices makes later calls give up at once.
  if (root_watch < 0) {
    stop_watching();
    no_notices = true;
    return false;
  }
  watching = true;
  return true;
}

void Library::Shared::stop_watching() {
  // Closing the descriptor also drops its watches in the kernel, so the maps need only be cleared.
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
  // A folder's watch can be found by name; a record's is known by its number alone, through
  // watched.
  if (!record) folder_watch[name] = wd;
  return true;
}

void Library::Shared::unwatch(const std::string& name) {
  auto it = folder_watch.find(name);
  if (it == folder_watch.end()) return;
  ::inotify_rm_watch(notices, it->second);
  // The IN_IGNORED that the removal queues finds no entry here, and drain passes over it.
  watched.erase(it->second);
  folder_watch.erase(it);
}

bool Library::Shared::watch_held(std::set<std::string, std::less<>>& dirty, bool all) {
  std::set<std::string> changed;
  std::set<std::string> wanted;
  {
    std::lock_guard lock(held_mutex);
    // The swap takes the pending names in one step, and the lock is released before the inotify
    // calls below.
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

// Reads notices until the queue is empty, adding touched names to dirty. False means the notices
// cannot account for every change: a failed read, a queue overflow, a lost root or a folder that
// could not be watched.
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
      // Each notice is followed by len bytes of padded name, so the next one starts at a varying
      // offset.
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
        // A folder made and removed again before this read is absent by now, so both notices end
        // in drop_name.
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
        // The notice may be for the record's file, not the folder; only an entry with this very
        // number goes.
        if (f != folder_watch.end() && f->second == e->wd) folder_watch.erase(f);
        watched.erase(it);
      }
    }
  }
  return whole;
}

}  // namespace library
