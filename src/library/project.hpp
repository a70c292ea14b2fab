#pragma once
// The one record kept for each project, stored as project.json in the
// project's folder and sent whole to the page.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "job_model/state.hpp"
#include "json/record.hpp"
#include "library/chapter.hpp"
#include "library/clip.hpp"
#include "library/media.hpp"
#include "library/nothing_found.hpp"
#include "library/options.hpp"
#include "util/clock.hpp"
#include "util/uuid.hpp"

template <>
struct json::EnumNames<state::JobState> {
  static constexpr auto& names = state::kNames;
};

namespace library {

// Wall-clock milliseconds since the epoch; 0 before it.
inline std::uint64_t now_ms() { return util::now_ms(); }

struct CreditHold {
  std::uint32_t credits = 0;
  std::uint64_t taken_at_ms = 0;
  friend bool operator==(const CreditHold&, const CreditHold&) = default;
};

enum class SyncState : std::uint8_t { local, pending, synced, failed };

struct SyncStatus {
  SyncState state = SyncState::local;
  std::optional<std::uint64_t> last_pushed_at_ms;
  std::optional<std::string> last_error;
  friend bool operator==(const SyncStatus&, const SyncStatus&) = default;
};

struct JobSummary {
  util::Uuid engine_job_id;
  state::JobState state = state::JobState::queued;
  std::filesystem::path working_directory;
  std::optional<std::string> failure_reason;
  std::optional<NothingFound> nothing_found;
  std::optional<std::uint64_t> started_at_ms;
  std::optional<std::uint64_t> finished_at_ms;
  std::uint64_t processing_ms = 0;
  std::uint64_t source_duration_ms = 0;
  std::optional<double> source_frame_rate;
  std::optional<CreditHold> credit_hold;
  std::optional<double> progress;
  std::optional<std::uint64_t> fetch_started_at_ms;
  std::optional<std::uint64_t> fetch_ms;
  std::optional<std::uint64_t> expected_run_ms;
  friend bool operator==(const JobSummary&, const JobSummary&) = default;
};

struct Project {
  util::Uuid id;
  std::string name;
  std::filesystem::path source_path;
  std::string source_filename;
  std::optional<std::string> source_url;
  std::optional<std::string> source_site;
  std::vector<Chapter> source_chapters;
  std::optional<std::uint64_t> source_size_approx;
  std::optional<std::uint64_t> source_removed_at_ms;
  std::optional<std::filesystem::path> poster_path;
  JobOptions options;
  std::uint64_t created_at_ms = 0;
  JobSummary job;
  std::vector<Clip> clips;
  std::vector<ProjectMedia> media;
  bool uploads_clips = false;
  SyncStatus sync;

  // A new queued project for a local recording.
  static Project create(std::string name, std::filesystem::path source_path, JobOptions options,
                        const std::filesystem::path& jobs_dir, const util::Clock& clock = util::system_clock());
  // A new queued project whose source is a link, not fetched yet.
  static Project from_link(std::string name, std::string link, std::optional<std::string> site, JobOptions options,
                           const std::filesystem::path& jobs_dir, const util::Clock& clock = util::system_clock());
  // Records the finished download of a linked source.
  void fetched(std::filesystem::path file, std::optional<std::filesystem::path> poster);

  friend bool operator==(const Project&, const Project&) = default;
};

// The last component of a path as text, or "" when it has none.
std::string file_name_of(const std::filesystem::path& path);

std::expected<std::string, std::string> to_pretty(const Project& project);
// The same text, and whether the writer vouches that it reads back.
std::expected<json::PrettyText, std::string> write_pretty(const Project& project);
std::expected<std::string, std::string> to_compact(const Project& project);
std::expected<Project, std::string> read_project(std::string_view text);

// Paths of files inside the project's own folder are stored relative to it
// ("./" and the path below it), so that the folder can move; a path outside
// it, or a relative one, is stored as it is. Nothing when the record is
// stored as it stands.
std::optional<Project> stored_form(const Project& project, const std::filesystem::path& folder);
// Resolves the record's paths kept relative against the project's folder, as
// read from disk. Only one that stays inside the folder is resolved; every
// other path (those of earlier records included) stays as it is.
void resolve_paths(Project& project, const std::filesystem::path& folder);

// Moves the record's paths over to where its folders are now, for a data
// folder copied, restored or moved: the work folder "<jobs>/<engine job
// id>", the fetched source's folder "<sources>/<id>" and the media folder
// "<media>/<id>". A record naming such a folder elsewhere while the one in
// its place is there has every path below it taken to the one in its
// place; the record is otherwise left as it is. Then every other path it
// names in an earlier place of the data folder `data` (the brand kit's logo
// and music of its options among them) is read in `data`'s present place
// (util::moved_into).
void rehome(Project& project, const std::filesystem::path& jobs, const std::filesystem::path& sources,
            const std::filesystem::path& media, const std::filesystem::path& data = {});

}  // namespace library

template <>
struct json::EnumNames<library::SyncState> {
  static constexpr std::array<std::string_view, 4> names = {"local", "pending", "synced", "failed"};
};

template <>
struct json::Fields<library::CreditHold> {
  static constexpr std::string_view name = "CreditHold";
  static constexpr auto list = std::tuple{
      json::field("credits", &library::CreditHold::credits),
      json::field("taken_at_ms", &library::CreditHold::taken_at_ms),
  };
};

template <>
struct json::Fields<library::SyncStatus> {
  static constexpr std::string_view name = "SyncStatus";
  static constexpr auto list = std::tuple{
      json::field("state", &library::SyncStatus::state),
      json::field("last_pushed_at_ms", &library::SyncStatus::last_pushed_at_ms),
      json::field("last_error", &library::SyncStatus::last_error),
  };
};

template <>
struct json::Fields<library::JobSummary> {
  using J = library::JobSummary;
  static constexpr std::string_view name = "JobSummary";
  static constexpr auto list = std::tuple{
      json::field("engine_job_id", &J::engine_job_id),
      json::field("state", &J::state),
      json::field("working_directory", &J::working_directory),
      json::field("failure_reason", &J::failure_reason),
      json::field("nothing_found", &J::nothing_found),
      json::field("started_at_ms", &J::started_at_ms),
      json::field("finished_at_ms", &J::finished_at_ms),
      json::field("processing_ms", &J::processing_ms),
      json::field("source_duration_ms", &J::source_duration_ms),
      json::defaulted("source_frame_rate", &J::source_frame_rate),
      json::defaulted("credit_hold", &J::credit_hold),
      json::defaulted("progress", &J::progress),
      json::defaulted("fetch_started_at_ms", &J::fetch_started_at_ms),
      json::defaulted("fetch_ms", &J::fetch_ms),
      json::defaulted("expected_run_ms", &J::expected_run_ms),
  };
};

template <>
struct json::Fields<library::Project> {
  using P = library::Project;
  static constexpr std::string_view name = "Project";
  static constexpr auto list = std::tuple{
      json::field("id", &P::id),
      json::field("name", &P::name),
      json::field("source_path", &P::source_path),
      json::field("source_filename", &P::source_filename),
      json::field("source_url", &P::source_url),
      json::field("source_site", &P::source_site),
      json::defaulted("source_chapters", &P::source_chapters),
      json::field("source_size_approx", &P::source_size_approx),
      json::field("source_removed_at_ms", &P::source_removed_at_ms),
      json::field("poster_path", &P::poster_path),
      json::field("options", &P::options),
      json::field("created_at_ms", &P::created_at_ms),
      json::field("job", &P::job),
      json::field("clips", &P::clips),
      json::defaulted("media", &P::media),
      json::defaulted("uploads_clips", &P::uploads_clips),
      json::field("sync", &P::sync),
  };
};

// Read and written in many files: made once, in project.cpp.
extern template std::expected<library::Project, std::string> json::from_text<library::Project>(std::string_view);
extern template std::expected<library::Project, std::string> json::from_value<library::Project>(const json::Value&);
extern template std::expected<json::Value, std::string> json::to_value<library::Project>(const library::Project&);
