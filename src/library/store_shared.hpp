#pragma once
// What every copy of a Library shares: the per-project locks, the record
// cache and its change notices, the changes mark and the row index writer.
// Internal to the library (store.cpp, the record cache's files, index_writer.cpp).
#include <atomic>
#include <cerrno>
#include <functional>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "library/row_index.hpp"
#include "library/store.hpp"

namespace library {

inline constexpr std::string_view kStoreTarget = "tolvo::library";

inline std::error_code last_error() { return {errno, std::generic_category()}; }

// Hashes a folder name the same whether held or viewed, so maps keyed by
// names are searched with a view.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
};

struct Library::Shared {
  using FileKey = row_index::FileKey;

  explicit Shared(std::filesystem::path root) : root(std::move(root)) {}
  ~Shared();
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  const std::filesystem::path root;

  std::mutex locks_mutex;
  std::map<util::Uuid, std::unique_ptr<std::recursive_mutex>> locks;

  std::mutex folders_mutex;
  WorkFolders folders;

  // Project folder names as `cache` and `names` key them: views into the row
  // index they were read from (held for the library's life) or into the names
  // met since, kept once each.
  std::shared_ptr<const void> name_bytes;
  std::mutex interned_mutex;
  std::set<std::string, std::less<>> interned;
  // A lasting view of `name`: an equal key of the cache when there is one
  // (`cached`, under cache_mutex), else its copy kept in `interned`.
  std::string_view intern(std::string_view name, bool cached = false);

  // Rows by project folder name.
  struct Cached {
    std::uint64_t folder_ino = 0;
    FileKey key;
    std::int64_t read_at_ns = 0;
    std::shared_ptr<const Summary> summary;
    std::uint64_t seen = 0;  // the last scan that met it
  };
  std::mutex cache_mutex;
  std::unordered_map<std::string_view, Cached> cache;
  // Bumped whenever the library replaces or removes a record, so that a scan
  // that read the file before cannot put an old version back in the cache.
  std::unordered_map<std::string, std::uint64_t, NameHash, std::equal_to<>> generation;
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
  // The index's folders (and inodes) in its order: by name when `index_root`
  // is known. Views into `name_bytes`.
  std::vector<std::pair<std::string_view, std::uint64_t>> index_names;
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
  // Project folders (and inodes) as of the last scan, by name.
  std::vector<std::pair<std::string_view, std::uint64_t>> names;
  void set_name(std::string_view name, std::uint64_t ino);
  void drop_name(std::string_view name);
  // Sorts `names`, the first of equal names kept.
  void sort_names();

  // Projects held watched, by folder name, and those whose holding began or
  // ended since the last scan.
  std::mutex held_mutex;
  std::map<std::string, std::size_t> held;
  std::set<std::string> held_changed;

  // Brings the folder watches in line with the held projects; the folders
  // newly watched go into `dirty`. False when a watch could not be had.
  bool watch_held(std::set<std::string, std::less<>>& dirty, bool all);
  bool watch(const std::string& name, bool record);
  void unwatch(const std::string& name);
  void stop_watching();
  // Watches the root anew (record_watches.cpp); false when notices cannot be had, which is then remembered.
  bool watch_root();
  // Reads the pending notices into `dirty`; false when some were lost.
  bool drain(int root_fd, std::set<std::string, std::less<>>& dirty);

  std::filesystem::path index_path() const { return root / row_index::kFileName; }
  std::filesystem::path changes_path() const { return root / row_index::kChangesName; }
  std::filesystem::path place_path() const { return root / row_index::kPlaceName; }
  // The present places, as `row_index::kPlaceName` holds them.
  std::string place_text();
  std::filesystem::path own_folder() const { return root / row_index::kFolderName; }
  // Makes the library's own folder when it is missing, its entry in the root
  // flushed; false when it could not be made.
  bool make_own_folder() const;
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

  // One pass of `Library::each`, phase by phase (record_scan.cpp).
  struct Scan;

  // Records the cache lacks, when many (no index, or one of another
  // version), are read by a thread of their own; until then each stands as
  // its quick row (name, state, time of making) read from its beginning.
  std::unordered_map<std::string, std::shared_ptr<const Summary>> quick;  // under cache_mutex
  std::thread reader;  // started and joined under scan_mutex, and at the end
  std::atomic<bool> reading{false};
  std::atomic<bool> stop_reading{false};
  std::atomic<std::uint64_t> to_read{0}, have_read{0};
  std::mutex listener_mutex;
  std::function<void(Indexing)> listener;  // under listener_mutex
  void tell_indexing();

  // Writes the index when it changed since it was last written; a write
  // under way (the background writer's) is waited for first. The `last`
  // write (at exit) also takes the changes mark away once the index holds
  // every change; the background writer leaves it.
  void flush(bool last);
  void write_index(bool last);  // under write_mutex
  void write_loop();
};

// A record's quick row: its id, name, job state and time of making, read
// from the beginning of its file; none when they are not all there.
std::shared_ptr<const Library::Summary> quick_summary(int root_fd, const std::string& name);

}  // namespace library
