/*
 * Holds the plain values that pass between the library's read queries and their caller, together
 * with their JSON form. A ProjectQuery goes in; pages, digests and search results come out, with
 * ProjectRow as the row they share. The EnumNames and Fields specialisations at the end give the
 * JSON names and their order, so a member added to a struct stays out of the JSON until it is
 * listed there too.
 */
#pragma once
// The read side of the library that the page asks for: list rows, one page
// of a filtered and sorted listing, the digest and the quick search.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "library/project.hpp"

namespace library {

// The list-row view of one project.
struct ProjectRow {
  util::Uuid id;
  std::string name;
  std::uint64_t created_at_ms = 0;
  std::string preset;
  std::optional<std::string> source_site;
  std::optional<std::string> source_url;
  // The number of clips in the record, with or without a title or cover.
  std::uint64_t clips_count = 0;
  // Never set to an empty path by of(): such a path in the record counts as none.
  std::optional<std::filesystem::path> cover_path;
  JobSummary job;

  // The poster when there is one, else the first clip cover, else none.
  static ProjectRow of(const Project& project);

  friend bool operator==(const ProjectRow&, const ProjectRow&) = default;
};

// The JSON names further down stand in this same order; a new enumerator needs its name at the
// same place, and a case in shows().
enum class Tab : std::uint8_t { all, processing, completed, failed };
// latest, oldest and name sort by one key; clips puts the most clips first and the newer project
// first among equals.
enum class Sort : std::uint8_t { latest, oldest, name, clips };

// Whether a project in `state` belongs under `tab`.
bool shows(Tab tab, state::JobState state);

// Every member has a default, so an empty query asks for the first 12 projects of the whole
// library, newest first. The tab, the text and with_clips all have to hold for a project to be
// listed.
struct ProjectQuery {
  Tab tab = Tab::all;
  // Looked for anywhere in the project's name, trimmed and without regard to case; blanks alone
  // filter nothing.
  std::string query;
  Sort sort = Sort::latest;
  // Counted from zero. A number past the end gives the last page, not an empty one.
  std::uint64_t page = 0;
  std::uint64_t per_page = 0;  // 0: 12
  // When set, projects without a clip are left out of the rows and of the total, but not out of
  // the tab counts.
  bool with_clips = false;
};

// Numbers for the whole library, taken before the query's filters, so they stay the same while the
// user types or changes tabs.
struct TabCounts {
  std::uint64_t all = 0;
  std::uint64_t processing = 0;
  std::uint64_t completed = 0;
  std::uint64_t failed = 0;
  friend bool operator==(const TabCounts&, const TabCounts&) = default;
};

// How far the records the row index lacked are read in the background.
struct LibraryIndexing {
  std::uint64_t read = 0, total = 0;
};

struct ProjectPage {
  std::vector<ProjectRow> projects;
  // All the projects that pass the filters, not just the rows on this page: 25 matches at 12 a
  // page give 25 here even on the last page with its single row.
  std::uint64_t total = 0;
  TabCounts counts;
  // While records are read in the background: the unread ones show only
  // their name, state and time of making.
  std::optional<LibraryIndexing> indexing;
};

// Both lists are cut, `recent` to the number asked for and `notices` to kMaxNotices, while `total`
// and `clips_made` cover the whole library.
struct LibraryDigest {
  std::vector<ProjectRow> recent;
  // Completed or failed projects with a finish time, latest finish first.
  std::vector<ProjectRow> notices;
  std::uint64_t total = 0;
  std::uint64_t clips_made = 0;
};

// One clip whose title matched, with enough of its project to show and open it. The title keeps
// its stored case although the match ignores case.
struct ClipHit {
  util::Uuid project_id;
  std::string project_name;
  std::uint64_t rank = 0;
  std::optional<std::string> title;
  friend bool operator==(const ClipHit&, const ClipHit&) = default;
};

// The two lists are filled apart: a project whose clip matches is in `projects` only if its own
// name matches too.
struct SearchResults {
  std::vector<ProjectRow> projects;
  std::vector<ClipHit> clips;
};

// Used when a query's per_page is 0.
inline constexpr std::uint64_t kDefaultPerPage = 12;
inline constexpr std::size_t kMaxNotices = 20;
inline constexpr std::size_t kMaxProjectHits = 6;
inline constexpr std::size_t kMaxClipHits = 12;

}  // namespace library

template <>
struct json::EnumNames<library::Tab> {
  // Matched exactly: "failed" is accepted and "Failed" is refused with an error that lists these
  // names.
  static constexpr std::array<std::string_view, 4> names = {"all", "processing", "completed", "failed"};
};

template <>
struct json::EnumNames<library::Sort> {
  static constexpr std::array<std::string_view, 4> names = {"latest", "oldest", "name", "clips"};
};

template <>
struct json::Fields<library::ProjectRow> {
  using R = library::ProjectRow;
  static constexpr std::string_view name = "ProjectRow";
  // The keys are written in this order, and an optional without a value is written as null, not
  // left out.
  static constexpr auto list = std::tuple{
      json::field("id", &R::id),
      json::field("name", &R::name),
      json::field("created_at_ms", &R::created_at_ms),
      json::field("preset", &R::preset),
      json::field("source_site", &R::source_site),
      json::field("source_url", &R::source_url),
      json::field("clips_count", &R::clips_count),
      json::field("cover_path", &R::cover_path),
      json::field("job", &R::job),
  };
};

template <>
struct json::Fields<library::ProjectQuery> {
  using Q = library::ProjectQuery;
  static constexpr std::string_view name = "ProjectQuery";
  // A missing key keeps the member's default, so {} is a valid query. A query may also come as an
  // array, read by position: ["completed","x"] sets tab and query. Changing the order here
  // therefore changes what such arrays mean.
  static constexpr auto list = std::tuple{
      json::defaulted("tab", &Q::tab),
      json::defaulted("query", &Q::query),
      json::defaulted("sort", &Q::sort),
      json::defaulted("page", &Q::page),
      json::defaulted("per_page", &Q::per_page),
      json::defaulted("with_clips", &Q::with_clips),
  };
};

template <>
struct json::Fields<library::TabCounts> {
  using C = library::TabCounts;
  static constexpr std::string_view name = "TabCounts";
  static constexpr auto list = std::tuple{
      json::field("all", &C::all),
      json::field("processing", &C::processing),
      json::field("completed", &C::completed),
      json::field("failed", &C::failed),
  };
};

template <>
struct json::Fields<library::LibraryIndexing> {
  using I = library::LibraryIndexing;
  static constexpr std::string_view name = "LibraryIndexing";
  static constexpr auto list = std::tuple{
      json::field("read", &I::read),
      json::field("total", &I::total),
  };
};

template <>
struct json::Fields<library::ProjectPage> {
  using P = library::ProjectPage;
  static constexpr std::string_view name = "ProjectPage";
  // `indexing` is null unless records are still being read in the background, so its key is there
  // either way.
  static constexpr auto list = std::tuple{
      json::field("projects", &P::projects),
      json::field("total", &P::total),
      json::field("counts", &P::counts),
      json::field("indexing", &P::indexing),
  };
};

template <>
struct json::Fields<library::LibraryDigest> {
  using D = library::LibraryDigest;
  static constexpr std::string_view name = "LibraryDigest";
  static constexpr auto list = std::tuple{
      json::field("recent", &D::recent),
      json::field("notices", &D::notices),
      json::field("total", &D::total),
      json::field("clips_made", &D::clips_made),
  };
};

template <>
struct json::Fields<library::ClipHit> {
  using H = library::ClipHit;
  static constexpr std::string_view name = "ClipHit";
  static constexpr auto list = std::tuple{
      json::field("project_id", &H::project_id),
      json::field("project_name", &H::project_name),
      json::field("rank", &H::rank),
      json::field("title", &H::title),
  };
};

template <>
struct json::Fields<library::SearchResults> {
  using S = library::SearchResults;
  static constexpr std::string_view name = "SearchResults";
  static constexpr auto list = std::tuple{
      json::field("projects", &S::projects),
      json::field("clips", &S::clips),
  };
};
