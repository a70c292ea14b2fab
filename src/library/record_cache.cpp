// The record cache: rows for the listing operations, filled from the row
// index and from the records, and kept current through change notices.
#include <dirent.h>
#include <fcntl.h>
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
#include "util/atomic_file.hpp"
#include "util/text.hpp"

namespace library {
namespace fs = std::filesystem;

namespace {

// Keeps summary rows of the project records in memory, so that a listing need not parse a
// project.json whose file is unchanged. The first pass takes rows from the memory-mapped row
// index; `summary_of` then compares a file's stamp with the cached one and parses the record when
// they differ or the stamp is not settled. When many records lack a row, a background thread fills
// the cache while `quick_summary` gives short rows from the files' beginnings. Rows and generation
// counters are guarded by `cache_mutex`, and a counter raised by `forget` keeps a read already
// under way from storing an outdated row.
constexpr std::string_view kTarget = kStoreTarget;

using row_index::FileKey;
using row_index::key_of;

// Reads a whole open file.
std::expected<std::string, std::error_code> read_fd(int fd, std::size_t hint) {
  std::string out;
  // The extra byte leaves room for the read that finds the end: with a hint of 1000, the first
  // read can take 1000 bytes and the second, asking for 1, returns 0 without the buffer growing. A
  // file that has grown since the hint was taken is still read whole.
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

// A record's beginning: what the library writes before its clips.
constexpr std::size_t kHeadBytes = 16384;
// The reader tells its progress at least this often while it grows.
constexpr auto kTellEvery = std::chrono::milliseconds(250);

// The text of a member's value on one line of a record as the library writes
// it (indented by `indent`), the comma after it left out; empty when absent.
std::string_view member_text(std::string_view text, std::string_view indent, std::string_view key) {
  // The line break and exact indent in the mark keep members of nested objects from matching. With
  // two spaces and the key "created_at_ms", the line `  "created_at_ms": 1700,` gives `1700`. The
  // line's own end must be in the text too, so a value cut off by the end of the head counts as
  // absent.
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

// Parsing the literal as JSON undoes its escapes; anything that is not a complete string gives
// nothing instead of throwing.
std::optional<std::string> string_of(std::string_view text) {
  if (!text.starts_with('"')) return std::nullopt;
  auto value = json::Value::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

}  // namespace

// Makes a row from the first 16384 bytes at most, without parsing the whole record. Only the id,
// name, creation time and job state are filled in; the clip count, titles and times keep their
// defaults until the full read. Returns null when any of the four is missing or the layout
// differs, and the caller then reads the record in full.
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
  // The job must open within the head; with long members before it, the quick row is given up.
  const auto job = text.find("\n  \"job\": {\n");
  if (!text.starts_with("{\n") || job == std::string_view::npos) return nullptr;
  // The members before the job's, each line with its end.
  const std::string_view before = text.substr(0, job + 1);
  const auto id = string_of(member_text(before, "  ", "id"));
  const auto named = string_of(member_text(before, "  ", "name"));
  const auto created = parse_decimal(member_text(before, "  ", "created_at_ms"));
  // The job's own state: before the job's members end.
  const std::string_view job_text = text.substr(job, text.find("\n  }", job + 1) - job);
  // When the head ends inside the job, no closing brace is found and the job's text simply runs to
  // the end of what was read, which is enough if the state's line is in it.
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


// Gives five lines, one per folder, with an empty line for a folder that is not set. `read_index`
// compares the text whole, so a change of any one folder discards the index.
std::string Library::Shared::place_text() {
  WorkFolders present;
  {
    // The folders are copied under their lock so that the paths are resolved without holding it.
    std::lock_guard lock(folders_mutex);
    present = folders;
  }
  std::string out;
  for (const fs::path* place : std::initializer_list<const fs::path*>{&root, &present.jobs, &present.sources, &present.media, &present.data}) {
    std::error_code ec;
    const auto absolute = place->empty() ? *place : fs::absolute(*place, ec);
    out += absolute.lexically_normal().native();
    out += '\n';
  }
  return out;
}

// Fills the cache from the row index, once. `Scan::begin` calls it with `cache_mutex` held, which
// the changes to the cache need.
void Library::Shared::read_index() {
  if (index_read) return;
  // Set before anything can fail, so an unusable index is not tried again on later passes; the
  // records are read instead.
  index_read = true;
  if (auto place = util::read_file(place_path()); !place || *place != place_text()) {
    logging::debug(kTarget, "the row index was made in another place; it is made again", {{"path", index_path()}});
    return;
  }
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
  // Marks which cached rows still come from the index: `check_texts` compares it with the bytes a
  // summary holds.
  index_bytes = bytes;
  auto& rows = decoded->rows;
  {
    std::lock_guard lock(mark_mutex);
    // After a cut-off run the index still counts as current if the changed folders are named,
    // because the pass then looks at those records again. Without the names nothing tells which
    // rows are outdated.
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
    // The folder is named even if its row is skipped below, because these names can take the place
    // of a listing of the root, and a folder left out would be missing from the pass.
    if (index_root) index_names.emplace_back(row.name, row.folder_ino);
    // A record the library changed before the index was read is read again.
    if (!generation.empty() && generation.contains(row.name)) continue;
    cache.emplace(row.name, Cached{row.folder_ino, row.key, row.read_at_ns, std::move(row.summary), 0});
  }
}

// Gives a view of the name that outlasts the caller's buffer, such as a directory entry's. With
// `cached` set the caller must hold `cache_mutex`, since the cache's keys are searched first.
std::string_view Library::Shared::intern(std::string_view name, bool cached) {
  if (cached)
    if (auto hit = cache.find(name); hit != cache.end()) return hit->first;
  std::lock_guard lock(interned_mutex);
  auto at = interned.lower_bound(name);
  if (at == interned.end() || *at != name) at = interned.emplace_hint(at, name);
  return *at;
}

namespace {
// Inode numbers are left out of the comparison, so a search finds a folder by name whatever its
// inode.
bool by_name(const std::pair<std::string_view, std::uint64_t>& a, const std::pair<std::string_view, std::uint64_t>& b) {
  return a.first < b.first;
}
}  // namespace

// Needs `names` sorted and keeps it so: a known name gets the new inode number, and a new one goes
// in at its sorted position.
void Library::Shared::set_name(std::string_view name, std::uint64_t ino) {
  auto at = std::lower_bound(names.begin(), names.end(), std::make_pair(name, ino), by_name);
  if (at != names.end() && at->first == name)
    at->second = ino;
  else
    names.emplace(at, intern(name), ino);
}

// Sorts the names and leaves one entry for each. The names b, d, a, c are the runs b, d and a, c,
// and one merge gives a, b, c, d without a full sort.
void Library::Shared::sort_names() {
  // Mostly two sorted runs, as the index holds them.
  std::inplace_merge(names.begin(), std::is_sorted_until(names.begin(), names.end(), by_name), names.end(), by_name);
  // More than two runs need the full sort. Both the removal of duplicates below and the binary
  // searches in `set_name` and `drop_name` rely on the order.
  if (!std::is_sorted(names.begin(), names.end(), by_name)) std::stable_sort(names.begin(), names.end(), by_name);
  names.erase(std::unique(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
              names.end());
}

void Library::Shared::drop_name(std::string_view name) {
  // For an absent name the search stops at the next greater one, hence the comparison before
  // erasing.
  auto at = std::lower_bound(names.begin(), names.end(), std::make_pair(name, std::uint64_t{0}), by_name);
  if (at != names.end() && at->first == name) names.erase(at);
}

// Checks the mapped texts once, when a pass first needs them, with `cache_mutex` held by the
// caller. If they are damaged, every row still resting on the index goes; if intact, only rows
// that fail `titles_within` go. Returns true when rows were dropped, so that the caller can report
// the change after releasing the lock.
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

// Drops the row of a changed record; for "<root>/abc/project.json" the name is "abc".
void Library::forget(const fs::path& record) const {
  const auto name = record.parent_path().filename().native();
  bool erased = false;
  {
    std::lock_guard lock(shared_->cache_mutex);
    erased = shared_->cache.erase(name) > 0;
    // Raised even when no row was cached, since a read of the old bytes may be under way or the
    // index not yet read; both check this counter before storing a row.
    ++shared_->generation[name];
  }
  if (erased) shared_->changed();
}

// Returns the cached row while the file's stamp still matches, else reads the record and caches
// the result. Null means that there is no regular file or that it could not be read. A `scan` of 0
// comes from the background reader; its rows are stamped with the latest pass number, so a pass
// now running does not drop them as gone.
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
        settle_paths(*project, project_folder_of(root_ / relative));
        auto summary = std::make_shared<const Summary>(Summary::of(*project));
        bool kept = false;
        {
          std::lock_guard lock(shared_->cache_mutex);
          auto g = shared_->generation.empty() ? shared_->generation.end() : shared_->generation.find(name);
          // A name without a counter counts as 0. If `forget` raised it from 0 to 1 during the
          // read, the row is not stored, though this caller still gets the summary; the next pass
          // reads the record again.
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
  // This summary is returned without being cached here, so a damaged record takes this path again
  // on the next pass.
  return std::make_shared<const Summary>(Summary::of(*project));
}

// Starts the reader thread. The caller holds the scan lock and passes folders only while no reader
// is running, so the join waits at most for a thread that is finishing.
void Library::read_behind(std::vector<std::pair<std::string, std::uint64_t>> folders) const {
  auto& sh = *shared_;
  if (sh.reader.joinable()) sh.reader.join();  // one that has ended
  sh.to_read = folders.size();
  sh.have_read = 0;
  // Set before the thread starts, so that a following pass does not start a second one.
  sh.reading = true;
  logging::info(kTarget, "reading the library's records in the background", {{"records", folders.size()}, {"path", root_}});
  // The reader's copy does not keep the shared state alive: its end joins the reader.
  Library self = *this;
  // Built from an empty pointer, this one refers to the shared state but owns nothing. An owning
  // copy could be the last one, and the thread would then have to join itself.
  self.shared_ = std::shared_ptr<Shared>(std::shared_ptr<Shared>(), shared_.get());
  sh.reader = std::thread([self, folders = std::move(folders)] {
    auto& sh = *self.shared_;
    const int root_fd = ::open(self.root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    auto told = std::chrono::steady_clock::now();
    for (const auto& [name, ino] : folders) {
      // The stop flag is looked at between records, so stopping waits for the record in hand.
      if (sh.stop_reading || root_fd < 0) break;
      (void)self.summary_of(root_fd, name, ino, 0);
      {
        std::lock_guard lock(sh.cache_mutex);
        // The quick row goes only after the full read, so a pass in between finds at least one of
        // the two.
        sh.quick.erase(name);
      }
      ++sh.have_read;
      // Checked only after a record is done, so these calls are at least 250 ms apart and one slow
      // record delays the next.
      if (std::chrono::steady_clock::now() - told >= kTellEvery) {
        told = std::chrono::steady_clock::now();
        sh.tell_indexing();
      }
    }
    if (root_fd >= 0) ::close(root_fd);
    {
      std::lock_guard lock(sh.cache_mutex);
      // Cleared before `reading` turns false. A pass that still sees a reader but finds neither
      // row reads the record itself.
      sh.quick.clear();
    }
    // Also brings the count to its total after an early stop, so the last notice shows the reading
    // as ended.
    sh.have_read = sh.to_read.load();
    sh.reading = false;
    sh.tell_indexing();
    // The index is written with every row.
    sh.changed();
  });
}

// The listener runs with its lock held, so it must not set another listener from within the call;
// `on_indexing` waits until a running call returns.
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

// Packs the row's texts into one string: name, lower-case name, row JSON, clip titles, then the
// title table. For a name of 6 bytes, its lower case of 6 and 200 bytes of JSON, the titles start
// at 212. Title offsets count from there: a first title "Goal" is at 0, its lower case at 4, and
// the next title at 8.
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
    // Untitled clips add nothing to the texts but are still in `clips_count`.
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
  // Views are taken only once the appending is done, because growth can move the string's buffer.
  const std::string_view all(*bytes);
  s.name = all.substr(0, project.name.size());
  s.lower_name = all.substr(project.name.size(), lower_name.size());
  s.row_json = all.substr(project.name.size() + lower_name.size(), row_json.size());
  s.texts = all.substr(texts_at, titles_at - texts_at);
  s.titles = Titles(all.substr(titles_at));
  // Moves the pointer, not the string, so the views above stay valid for as long as the summary
  // holds it.
  s.bytes = std::move(bytes);
  return s;
}

// Rebuilds the full row from its JSON; if that is empty or does not fit, the row carries just the
// fields the summary holds itself.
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
