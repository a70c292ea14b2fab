/*
 * Answers the library's read queries: a filtered page, the digest, the quick search and the list
 * of job states. Each query makes one pass over the summaries through each(), whose callback
 * counts, filters and keeps shared references; the raw pointers that are then sorted stay valid
 * because those references live until the answer is built. Rows are made only for the slice that
 * is returned. A failed scan ends the query with the scan's error, not with a partial answer.
 */
#include "library/listing.hpp"

#include <algorithm>

#include "library/store.hpp"
#include "library/summary.hpp"
#include "util/text.hpp"

namespace library {

namespace {

using Summary = Library::Summary;
using SummaryRef = std::shared_ptr<const Summary>;

// Brings a query to the form of the stored lower-case texts, so that a plain find matches whatever
// the case. A query of blanks becomes empty, which page() takes as no filter and search() as no
// result.
std::string normalised(std::string_view query) { return util::to_lower(util::trim(query)); }

// Builds the rows of the range that starts at `from`, cut at the end of `picked`: with 25 picked,
// from 24 and count 12 give one row. A start past the end gives no rows. The sum from + count must
// not wrap, so callers cap the count by the list or a small constant.
std::vector<ProjectRow> rows_of(const std::vector<const Summary*>& picked, std::size_t from, std::size_t count) {
  std::vector<ProjectRow> out;
  const std::size_t end = std::min(picked.size(), from + count);
  if (from < end) out.reserve(end - from);
  for (std::size_t i = from; i < end; ++i) out.push_back(picked[i]->row());
  return out;
}

// Newest first. Equal times compare as equal both ways, so a stable sort leaves them in scan
// order.
bool newer(const Summary* a, const Summary* b) { return a->created_at_ms > b->created_at_ms; }

// The first `count` of `all` in the order a stable sort by `before` gives
// them, without sorting the rest: ties are broken by place in `all`.
template <class Before>
std::vector<const Summary*> first_of(const std::vector<const Summary*>& all, std::size_t count, Before before) {
  // partial_sort needs its middle iterator inside the range, so asking for more than there are
  // gives all of them.
  count = std::min(count, all.size());
  std::vector<std::pair<const Summary*, std::size_t>> placed;
  placed.reserve(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) placed.emplace_back(all[i], i);
  // Only the first `count` places are in order afterwards; the rest are left in no particular
  // order and must not be read.
  std::partial_sort(placed.begin(), placed.begin() + static_cast<std::ptrdiff_t>(count), placed.end(),
                    [&](const auto& a, const auto& b) {
                      // partial_sort is not stable, so the place decides when neither element
                      // comes before the other. Creation times 5, 9, 5 at places 0, 1, 2 come out
                      // by `newer` as places 1, 0, 2.
                      if (before(a.first, b.first)) return true;
                      if (before(b.first, a.first)) return false;
                      return a.second < b.second;
                    });
  std::vector<const Summary*> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) out.push_back(placed[i].first);
  return out;
}

}  // namespace

ProjectRow ProjectRow::of(const Project& project) {
  ProjectRow row;
  row.id = project.id;
  row.name = project.name;
  row.created_at_ms = project.created_at_ms;
  row.preset = project.options.preset;
  row.source_site = project.source_site;
  row.source_url = project.source_url;
  row.clips_count = project.clips.size();
  // A path that is set but empty counts as no poster, so the clips still get their turn.
  if (project.poster_path && !project.poster_path->empty()) {
    row.cover_path = project.poster_path;
  } else {
    // Clips are tried in their stored order, and one with an empty cover path is passed over like
    // one with none.
    for (const auto& clip : project.clips) {
      if (clip.cover_path && !clip.cover_path->empty()) {
        row.cover_path = clip.cover_path;
        break;
      }
    }
  }
  row.job = project.job;
  return row;
}

bool shows(Tab tab, state::JobState s) {
  switch (tab) {
    case Tab::all: return true;
    case Tab::processing: return state::not_finished(s);
    case Tab::completed: return s == state::JobState::completed;
    // The group is wider than the failed state: cancelled projects come under this tab too.
    case Tab::failed: return state::failed_group(s);
  }
  // Reached only with a value outside the four enumerators, which then shows nothing.
  return false;
}

// Counts and filters during the scan, then sorts all that was kept and cuts one page from it. The
// whole kept set has to be sorted, since any part of it may be the page asked for.
std::expected<ProjectPage, LibraryError> Library::page(const ProjectQuery& query) const {
  const std::string wanted = normalised(query.query);
  ProjectPage out;
  std::vector<std::shared_ptr<const Summary>> kept;
  auto scanned = each([&](const SummaryRef& ref) {
    const Summary& s = *ref;
    const auto st = s.state;
    // Counted before the filters below return, so the numbers on the tabs cover the whole library
    // whatever tab or query is chosen, while out.total counts only what passed.
    ++out.counts.all;
    if (shows(Tab::processing, st)) ++out.counts.processing;
    if (shows(Tab::completed, st)) ++out.counts.completed;
    if (shows(Tab::failed, st)) ++out.counts.failed;
    if (!shows(query.tab, st)) return;
    if (query.with_clips && s.clips_count == 0) return;
    if (!wanted.empty() && s.lower_name.find(wanted) == std::string::npos) return;
    // Keeps the summary alive past the scan; `picked` holds bare pointers into these.
    kept.push_back(ref);
  });
  if (!scanned) return std::unexpected(scanned.error());
  out.indexing = indexing();

  std::vector<const Summary*> picked;
  picked.reserve(kept.size());
  for (const auto& s : kept) picked.push_back(s.get());
  // Every sort here is stable, so projects that tie keep their scan order and the pages of an
  // unchanged library fit together.
  switch (query.sort) {
    case Sort::latest: std::stable_sort(picked.begin(), picked.end(), newer); break;
    case Sort::oldest:
      std::stable_sort(picked.begin(), picked.end(),
                       [](const Summary* a, const Summary* b) { return a->created_at_ms < b->created_at_ms; });
      break;
    case Sort::name:
      std::stable_sort(picked.begin(), picked.end(),
                       [](const Summary* a, const Summary* b) { return a->lower_name < b->lower_name; });
      break;
    case Sort::clips:
      std::stable_sort(picked.begin(), picked.end(), [](const Summary* a, const Summary* b) {
        // Most clips first, and the newer project first among those with the same count.
        if (a->clips_count != b->clips_count) return a->clips_count > b->clips_count;
        return a->created_at_ms > b->created_at_ms;
      });
      break;
  }

  // Zero stands for the default, which also keeps the division below from dividing by zero.
  const std::uint64_t per = query.per_page == 0 ? kDefaultPerPage : query.per_page;
  const std::uint64_t n = picked.size();
  const std::uint64_t last = n == 0 ? 0 : (n - 1) / per;  // ceil(n / per) - 1, without overflow
  // A page past the end becomes the last one: with n = 25 and per = 12, last is 24 / 12 = 2, so
  // page 7 starts at row 24. The product cannot wrap, as per * last is at most n - 1.
  const std::uint64_t first = per * std::min(query.page, last);
  out.total = n;
  // Capping the count at n keeps the sum in rows_of() from wrapping when per_page is huge.
  out.projects = rows_of(picked, static_cast<std::size_t>(std::min(first, n)), static_cast<std::size_t>(std::min(per, n)));
  return out;
}

// Totals cover every scanned project, while the two lists are short, so first_of() orders only
// their heads. Ties keep the scan order, as they do in page().
std::expected<LibraryDigest, LibraryError> Library::digest(std::uint64_t recent) const {
  LibraryDigest out;
  std::vector<std::shared_ptr<const Summary>> kept;
  auto scanned = each([&](const SummaryRef& ref) {
    const Summary& s = *ref;
    out.clips_made += s.clips_count;
    kept.push_back(ref);
  }, false);
  if (!scanned) return std::unexpected(scanned.error());
  out.total = kept.size();

  std::vector<const Summary*> all;
  all.reserve(kept.size());
  for (const auto& s : kept) all.push_back(s.get());

  std::vector<const Summary*> notices;
  for (const Summary* s : all) {
    const auto st = s->state;
    // A cancelled project gives no notice, nor does one without a finish time. The check on the
    // time is also what lets the comparison below dereference it.
    if ((st == state::JobState::completed || st == state::JobState::failed) && s->finished_at_ms)
      notices.push_back(s);
  }
  out.notices = rows_of(first_of(notices, kMaxNotices, [](const Summary* a, const Summary* b) {
                          return *a->finished_at_ms > *b->finished_at_ms;
                        }),
                        0, kMaxNotices);

  // The minimum is taken in 64 bits before the cast, so a huge request is cut to the list's size
  // and not truncated.
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(recent, all.size()));
  out.recent = rows_of(first_of(all, wanted, newer), 0, wanted);
  return out;
}

std::expected<SearchResults, LibraryError> Library::search(std::string_view query) const {
  const std::string wanted = normalised(query);
  SearchResults out;
  // Returns before the scan, so a blank query succeeds even when the root cannot be read.
  if (wanted.empty()) return out;
  std::vector<std::shared_ptr<const Summary>> matches;
  auto scanned = each([&](const SummaryRef& ref) {
    const Summary& s = *ref;
    if (s.lower_name.find(wanted) != std::string::npos) matches.push_back(ref);
    for (const auto& t : s.titles) {
      // Ends only this project's titles: the scan goes on, because later projects may still match
      // by name. Clip hits are thus the first ones in scan order, not the newest.
      if (out.clips.size() >= kMaxClipHits) break;
      if (s.lower(t).find(wanted) != std::string::npos)
        out.clips.push_back({s.id, std::string(s.name), t.rank, std::string(s.title(t))});
    }
  });
  if (!scanned) return std::unexpected(scanned.error());
  std::vector<const Summary*> picked;
  for (const auto& s : matches) picked.push_back(s.get());
  // Sorted before the cut, so the rows that remain are the newest matches.
  std::stable_sort(picked.begin(), picked.end(), newer);
  out.projects = rows_of(picked, 0, kMaxProjectHits);
  return out;
}

// Lists id and state, newest project first. The creation time is carried along only to sort by,
// and as the values are copied in the callback no summary has to be kept.
std::expected<std::vector<Library::JobEntry>, LibraryError> Library::job_states() const {
  std::vector<std::pair<std::uint64_t, JobEntry>> found;
  auto scanned =
      each([&](const SummaryRef& s) { found.push_back({s->created_at_ms, {s->id, s->state}}); }, false);
  if (!scanned) return std::unexpected(scanned.error());
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<JobEntry> out;
  out.reserve(found.size());
  for (auto& item : found) out.push_back(item.second);
  return out;
}

}  // namespace library
