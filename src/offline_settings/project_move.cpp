/*
 * Moves project folders between two roots in steps that can be repeated, and keeps the small
 * journal that describes a move under way. move_projects prepares both roots, then hands each
 * project to move_entry when the target lacks that name, or to merge when it has it. merge walks
 * both trees and goes back to move_entry for whatever the target lacks, so there is one way of
 * placing an entry. Apart from leftover staging copies, the source loses an entry only once the
 * target holds it. move_projects itself does not touch the journal; that is left to its caller.
 */
#include "offline_settings/project_move.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

#include "json/parse.hpp"
#include "json/record.hpp"
#include "logging/log.hpp"
#include "util/atomic_file.hpp"
#include "util/os_error.hpp"
#include "util/uuid.hpp"

template <>
struct json::Fields<offline_settings::MoveJournal> {
  using J = offline_settings::MoveJournal;
  static constexpr std::string_view name = "MoveJournal";
  // These keys are the journal's format on disk. A journal can outlive the process that wrote it,
  // so a renamed key would no longer match one left by an interrupted move.
  static constexpr auto list = std::tuple{
      json::field("from", &J::from),
      json::field("to", &J::to),
      json::field("projects", &J::projects),
  };
};

namespace offline_settings {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kTarget = "tolvo::settings";
constexpr std::string_view kStagingSuffix = ".moving";

std::expected<void, std::string> fail(const std::error_code& ec) {
  return std::unexpected(util::os_error_text(ec));
}
// Reads errno at the moment of the call, so it must run before any cleanup that could set errno
// again.
std::expected<void, std::string> fail_errno() { return fail(std::error_code(errno, std::generic_category())); }

// At least one character must stand between the dot and the suffix: ".a.moving" (9 characters)
// passes, "..moving" (8) does not.
bool is_staging(const std::string& name) {
  return name.size() > 1 + kStagingSuffix.size() && name.front() == '.' && name.ends_with(kStagingSuffix);
}

// Where an entry is copied before it is renamed into `target`.
fs::path staging_for(const fs::path& target) {
  // "/p/project.json" gives "/p/.project.json.moving". Staying in the same folder keeps the final
  // rename within one file system.
  return target.parent_path() / fmt::format(".{}{}", target.filename().string(), kStagingSuffix);
}

// Copies a regular file into `to` (which must not exist), flushed to disk.
std::expected<void, std::string> copy_file_flushed(const fs::path& from, const fs::path& to, mode_t mode) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return fail_errno();
  // O_EXCL makes an existing file an error instead of overwriting it. The mask drops the file type
  // bits of st_mode and keeps the permission bits, which the umask may still narrow.
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 07777);
  if (out < 0) {
    auto failed = fail_errno();
    ::close(in);
    return failed;
  }
  std::expected<void, std::string> result;
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = fail_errno();
      break;
    }
    if (n == 0) break;
    // write may take less than it was given: of 65536 bytes read, a first write of 40000 leaves
    // 25536 to send from buffer + 40000.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        result = fail_errno();
        break;
      }
      done += w;
    }
    if (!result) break;
  }
  if (result && ::fsync(out) != 0) result = fail_errno();
  ::close(in);
  // close can be the first to report a failed write, so its result counts, but it does not replace
  // an earlier error.
  if (::close(out) != 0 && result) result = fail_errno();
  return result;
}

// Copies a file, link or folder (whole) to `to`, everything flushed.
std::expected<void, std::string> copy_tree(const fs::path& from, const fs::path& to) {
  struct stat st{};
  if (::lstat(from.c_str(), &st) != 0) return fail_errno();
  std::error_code ec;
  if (S_ISLNK(st.st_mode)) {
    auto target = fs::read_symlink(from, ec);
    if (!ec) fs::create_symlink(target, to, ec);
    if (ec) return fail(ec);
    return {};
  }
  if (S_ISREG(st.st_mode)) return copy_file_flushed(from, to, st.st_mode);
  if (!S_ISDIR(st.st_mode)) return {};  // sockets, pipes and devices are not part of a project
  if (::mkdir(to.c_str(), st.st_mode & 07777) != 0) return fail_errno();
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec))
    if (auto copied = copy_tree(it->path(), to / it->path().filename()); !copied) return copied;
  // The loop ends both at the last entry and on a read error; without this check a half-listed
  // folder would pass as copied.
  if (ec) return fail(ec);
  // Flushing the files does not flush their names, so the folder is synced as well, after its
  // children are in it.
  if (auto synced = util::sync_folder(to)) return fail(synced);
  return {};
}

// Moves one entry to `to`, which does not exist. Across file systems the
// entry is copied under a staging name, flushed, renamed into place, and
// then removed from the source.
std::expected<void, std::string> move_entry(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) {
    if (auto synced = util::sync_folder(to.parent_path())) return fail(synced);
    return {};
  }
  // Only a rename refused for crossing file systems leads to copying; any other failure is final
  // and leaves the source as it was.
  if (ec != std::errc::cross_device_link) return fail(ec);
  const fs::path staging = staging_for(to);
  ec.clear();
  // A staging copy from an interrupted run would make mkdir or O_EXCL fail. move_projects clears
  // only those directly under the root, so deeper ones go here.
  fs::remove_all(staging, ec);
  if (ec) return fail(ec);
  if (auto copied = copy_tree(from, staging); !copied) {
    fs::remove_all(staging, ec);
    return copied;
  }
  // The real name appears in one step, so an entry found under it is a whole copy, not a partial
  // one.
  fs::rename(staging, to, ec);
  if (ec) return fail(ec);
  if (auto synced = util::sync_folder(to.parent_path())) return fail(synced);
  // A kill before or during this removal leaves the entry on both sides. The next run then reaches
  // merge, which finds the remaining files identical and drops them from the source.
  fs::remove_all(from, ec);
  if (ec) return fail(ec);
  return {};
}

// Moves what `from` holds into the existing folder `to`; what both hold
// alike goes from `from`.
std::expected<void, std::string> merge(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  // The names are collected first because the loop below removes entries from the very folder
  // being listed.
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  if (ec) return fail(ec);
  for (const auto& source : entries) {
    if (is_staging(source.filename().string())) {  // left by a move the other way
      fs::remove_all(source, ec);
      if (ec) return fail(ec);
      continue;
    }
    const fs::path target = to / source.filename();
    auto target_status = fs::symlink_status(target, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return fail(ec);
    ec.clear();
    auto source_status = fs::symlink_status(source, ec);
    if (ec) return fail(ec);
    if (!fs::exists(target_status)) {
      if (auto moved = move_entry(source, target); !moved) return moved;
      continue;
    }
    if (fs::is_directory(target_status) && fs::is_directory(source_status)) {
      if (auto merged = merge(source, target); !merged) return merged;
      continue;
    }
    // Stays false when the kinds differ, such as a file against a folder, so that case stops the
    // move too.
    bool same = false;
    if (fs::is_symlink(target_status) && fs::is_symlink(source_status)) {
      same = fs::read_symlink(source, ec) == fs::read_symlink(target, ec);
      if (ec) return fail(ec);
    } else if (fs::is_regular_file(target_status) && fs::is_regular_file(source_status)) {
      auto a = util::read_file(source);
      if (!a) return fail(a.error());
      auto b = util::read_file(target);
      if (!b) return fail(b.error());
      same = *a == *b;
    }
    if (!same) return std::unexpected(std::string(kDifferentRecord));
    fs::remove(source, ec);
    if (ec) return fail(ec);
  }
  // remove refuses a folder that still has content, so an entry added since the listing causes an
  // error and is not lost.
  fs::remove(from, ec);  // empty by now
  if (ec) return fail(ec);
  return {};
}

}  // namespace

// Links to folders are left out, since is_directory follows them. A root that can't be read gives
// the names found so far, without an error.
std::vector<std::string> project_folders(const fs::path& root) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    auto name = it->path().filename().string();
    if (it->is_directory(kind) && !it->is_symlink(kind) && util::Uuid::parse(name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::expected<void, std::string> move_projects(const fs::path& from, const fs::path& to,
                                               const std::optional<std::vector<std::string>>& only,
                                               std::string* stopped_at) {
  for (const auto& folder : {from, to}) {
    std::error_code ec;
    // The source is created as well, so a missing one counts as empty and the move succeeds with
    // nothing to do.
    ec = util::make_private_folders(folder);
    if (ec)
      return std::unexpected(
          fmt::format("could not create the library directory {}: {}", folder.string(), util::os_error_text(ec)));
  }
  std::error_code ec;
  // Staging copies of a cut-off move: never whole, always made again.
  for (fs::directory_iterator it(to, ec), end; !ec && it != end; it.increment(ec))
    if (is_staging(it->path().filename().string())) {
      std::error_code gone;
      fs::remove_all(it->path(), gone);
      if (gone) return fail(gone);
    }
  if (ec)
    return std::unexpected(
        fmt::format("could not read the library directory {}: {}", to.string(), util::os_error_text(ec)));
  std::vector<std::string> projects = project_folders(from);
  // Names in `only` that have no folder in the source are passed over, as happens on a repeated
  // run for projects already moved.
  if (only) std::erase_if(projects, [&](const std::string& name) { return std::ranges::find(*only, name) == only->end(); });
  for (const auto& name : projects) {
    const fs::path project = from / name;
    const fs::path target = to / name;
    // symlink_status does not follow links, so even a dangling link at the target counts as
    // present and goes to merge.
    auto moved = fs::exists(fs::symlink_status(target, ec)) ? merge(project, target) : move_entry(project, target);
    if (!moved) {
      if (stopped_at) *stopped_at = name;
      return moved;
    }
  }
  return {};
}

fs::path journal_path(const fs::path& app_data) { return app_data / "projects-move.json"; }

// A journal that can't be read gives nullopt silently, as having none is the normal state; one
// that doesn't parse is also logged.
std::optional<MoveJournal> read_journal(const fs::path& app_data) {
  auto text = util::read_file(journal_path(app_data));
  if (!text) return std::nullopt;
  auto value = json::parse_plain(*text);
  if (!value) {
    logging::warn(kTarget, "the journal of a projects move is damaged; it is not used", {});
    return std::nullopt;
  }
  auto journal = json::from_value<MoveJournal>(*value);
  if (!journal) {
    logging::warn(kTarget, "the journal of a projects move is damaged; it is not used", {{"error", journal.error()}});
    return std::nullopt;
  }
  return *journal;
}

std::expected<void, std::string> write_journal(const MoveJournal& journal, const fs::path& app_data) {
  auto value = json::to_value(journal);
  if (!value) return std::unexpected(value.error());
  std::error_code ec;
  ec = util::make_private_folders(app_data);
  if (auto written = util::write_atomically(journal_path(app_data), json::compact(*value), {}, util::kPrivateFile);
      !written)
    return fail(written.error());
  return {};
}

void remove_journal(const fs::path& app_data) {
  std::error_code ec;
  // The folder is synced only if a file was removed, so that the deletion itself lasts through a
  // power cut.
  if (fs::remove(journal_path(app_data), ec)) util::sync_folder(app_data);
}

}  // namespace offline_settings
