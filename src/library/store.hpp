#pragma once
// The project library on disk: one folder per project under the projects
// root, holding project.json, its backup and time-spaced checkpoints. The
// only writer of project records.
//
// Saves of one project are serialised by a per-project lock, so two callers
// never share a partial file; `update` runs a load-change-save under that
// lock. Rows for the listing operations are cached by the record file's
// identity (inode, size, times) and dropped whenever the library itself
// replaces or removes a record. The cache persists in the library's own
// folder in the root as a row index, written shortly after changes and by
// `write_index` (at exit); a change leaves a mark naming its folder until
// the index written at exit holds it, so a start trusts an index without one
// as it is, and otherwise checks the folders it names (or each record's
// stamp). An index written
// while the root held exactly its folders notes the root's identity: a start
// that finds it unchanged lists no folder; one that finds it changed checks
// each record's stamp. The searched texts in the index are checked only by
// the first call that reads them.
// While running, the library watches its root for project folders coming
// and going, and only the folders of projects held by `watch` for changes
// made behind its back; a record changed in place in a folder nobody holds
// is seen once it is held or saved, or after a start that checks stamps.
// Copies of a Library share their locks and cache.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "library/error.hpp"
#include "library/listing.hpp"
#include "library/project.hpp"
#include "util/clock.hpp"
#include "util/uuid.hpp"

namespace library {

// The application's folders under which `discard` may remove a project's
// working and source folders (anything outside them is left in place), and
// where a record's folders in them are now (`rehome`).
struct WorkFolders {
  std::filesystem::path jobs;
  std::filesystem::path sources;
  std::filesystem::path media;
  std::filesystem::path data;  // the data folder itself; empty: not said
};

// A change made by `Library::update`: a refusal sentence leaves the record
// unsaved.
using Edit = std::function<std::expected<void, std::string>(Project&)>;

// Why `Library::update` did not save: the library's error or the edit's own
// refusal.
class UpdateError {
 public:
  UpdateError(LibraryError e) : error_(std::move(e)) {}
  static UpdateError refused(std::string sentence) { return UpdateError(std::move(sentence)); }
  const LibraryError* library_error() const { return std::get_if<LibraryError>(&error_); }
  std::string text() const;

 private:
  explicit UpdateError(std::string sentence) : error_(std::move(sentence)) {}
  std::variant<LibraryError, std::string> error_;
};

class Library {
 public:
  // Creates the root with any missing parents.
  static std::expected<Library, LibraryError> open(std::filesystem::path root,
                                                   const util::Clock& clock = util::system_clock());

  const std::filesystem::path& root() const { return root_; }
  const util::Clock& clock() const { return *clock_; }
  void set_work_folders(WorkFolders folders);
  // The data folder `set_work_folders` gave; empty when none was.
  std::filesystem::path data_folder() const;

  // <root>/<id>/project.json
  std::filesystem::path record_path(const util::Uuid& id) const;

  // NotFound when the record file is not a regular file; else `read`.
  std::expected<Project, LibraryError> load(const util::Uuid& id) const;
  // The record at `path`, falling back to its backup and then its newest
  // checkpoint (with a warning) when it cannot be read.
  std::expected<Project, LibraryError> read(const std::filesystem::path& path) const;
  // The record in exactly this file.
  std::expected<Project, LibraryError> read_exactly(const std::filesystem::path& path) const;
  // Writes the record under its id: backup and checkpoint of the record it
  // replaces, then the new bytes through project.json.partial, flushed and
  // renamed into place.
  std::expected<void, LibraryError> save(const Project& project) const;
  // Loads, edits and saves one project under its lock; answers the record as
  // saved.
  std::expected<Project, UpdateError> update(const util::Uuid& id, const Edit& edit) const;
  // Holds the project's lock for a compound operation (re-entrant: the
  // library's own operations may be called while it is held).
  std::unique_lock<std::recursive_mutex> hold(const util::Uuid& id) const;

  // Removes the project folder; a missing folder is success.
  std::expected<void, LibraryError> remove(const util::Uuid& id) const;
  // Removes the working and source folders (only inside the work folders),
  // warns about clip files still present, then removes the project.
  std::expected<void, LibraryError> discard(const util::Uuid& id, const std::filesystem::path& working,
                                            const std::filesystem::path& source,
                                            const std::vector<std::filesystem::path>& clip_files) const;
  // Every readable record, newest created first.
  std::expected<std::vector<Project>, LibraryError> list() const;

  // The job state of every readable record, newest created first: `list`
  // without reading whole records.
  struct JobEntry {
    util::Uuid id;
    state::JobState state = state::JobState::queued;
  };
  std::expected<std::vector<JobEntry>, LibraryError> job_states() const;

  std::expected<ProjectPage, LibraryError> page(const ProjectQuery& query) const;
  std::expected<LibraryDigest, LibraryError> digest(std::uint64_t recent) const;
  std::expected<SearchResults, LibraryError> search(std::string_view query) const;

  // Writes the row index now when it changed since it was last written,
  // after waiting for a background write under way (otherwise a background
  // writer does it shortly after a change), and takes the changes mark away
  // once the index holds every change; the exit hook calls it.
  void write_index() const;

  // How far the records the row index lacked (it was missing, damaged or of
  // an earlier version) are read in the background; while they are, the
  // listings show each unread record by its name, state and time of making.
  using Indexing = LibraryIndexing;
  // None when no such reading goes on.
  std::optional<Indexing> indexing() const;
  // Told as the reading goes on, and once more when it has ended (`read`
  // then equals `total`).
  void on_indexing(std::function<void(Indexing)> listener) const;

  // Whether the run before this one ended with changes its row index does
  // not hold (it was killed, or lost power): the first listing then checks
  // every record, and whatever else a cut-off save leaves is worth a look.
  bool changes_cut_off() const;
  // The project folders (names under the root) a cut-off run may have left
  // half-changed: those its mark names, or every one when it names none.
  std::vector<std::string> cut_off_folders() const;

  // Keeps a project's folder watched for changes made behind the library's
  // back while any copy of the handle lives (a project open or running).
  class Watch {
   public:
    Watch() = default;

   private:
    friend class Library;
    explicit Watch(std::shared_ptr<void> held) : held_(std::move(held)) {}
    std::shared_ptr<void> held_;
  };
  Watch watch(const util::Uuid& id) const;

  // How long the engine run of `project` is expected to take, from the paces
  // of earlier completed runs; none when it cannot be told.
  std::optional<std::uint64_t> expected_run_ms(const Project& project) const;

  // What the scan keeps of one record.
  struct Summary;

 private:
  struct Shared;
  Library(std::filesystem::path root, const util::Clock& clock);

  std::expected<void, LibraryError> save_locked(const Project& project) const;
  // Hands each readable record's summary to `take`, in listing order; with
  // `texts` false, `take` reads none of the summaries' searched texts (name,
  // lower-cased name, titles), only their fields and listing rows.
  using SummaryRef = std::shared_ptr<const Summary>;
  std::expected<void, LibraryError> each(const std::function<void(const SummaryRef&)>& take,
                                         bool texts = true) const;
  std::shared_ptr<const Summary> summary_of(int root_fd, std::string_view name, std::uint64_t folder_ino,
                                            std::uint64_t scan) const;
  void forget(const std::filesystem::path& record) const;
  // Reads the whole records of `folders` (names and inodes) on the reader thread.
  void read_behind(std::vector<std::pair<std::string, std::uint64_t>> folders) const;
  // The newest checkpoint's time, listing the folder only when it changed.
  std::optional<std::uint64_t> newest_checkpoint(const std::filesystem::path& kept_folder) const;
  // Keeps `old_record` as a checkpoint of the project folder when one is due.
  void add_checkpoint(const std::filesystem::path& folder, const std::filesystem::path& old_record) const;
  bool inside_work_folders(const std::filesystem::path& folder) const;
  // A record's paths as read: those kept relative resolved against its
  // folder, and those of its folders in the work folders moved over
  // (`rehome`).
  void settle_paths(Project& project, const std::filesystem::path& folder) const;

  std::filesystem::path root_;
  const util::Clock* clock_;
  std::shared_ptr<Shared> shared_;
};

// The checkpoint files of a `checkpoints` folder, oldest first.
std::vector<std::filesystem::path> checkpoints(const std::filesystem::path& folder);

// The project's folder of a record file: its own folder for project.json and
// the backup, the one above "checkpoints" for a checkpoint.
std::filesystem::path project_folder_of(const std::filesystem::path& record_file);
// The time in a checkpoint file's name ("<decimal>.json"), or none.
std::optional<std::uint64_t> checkpoint_at(const std::filesystem::path& path);
// Reads a whole text as an unsigned 64-bit decimal: digits only after an
// optional "+", no overflow.
std::optional<std::uint64_t> parse_decimal(std::string_view text);
// Total bytes under a folder; links are counted by their own size.
std::uint64_t directory_size(const std::filesystem::path& folder);
// `record` with its extension replaced by "json.backup".
std::filesystem::path backup_path(const std::filesystem::path& record);

}  // namespace library
