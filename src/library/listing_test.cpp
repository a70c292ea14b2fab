/*
 * Tests the read queries against real libraries in temporary folders, and the JSON form of the
 * query and its answers. The fixture saves projects with chosen times, states and clips, and most
 * checks then compare the names of the returned rows, in order. Scan order is not known
 * beforehand, so the tests about ties first read it from a listing in which the times are equal.
 * Some tests change files behind the library to see what the next answer shows.
 */
#include "library/listing.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "library/row_index.hpp"
#include "library/store.hpp"
#include "logging/log.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using library::Sort;
using library::Tab;
using state::JobState;
using testing_support::TempDir;

// What a test sets on a saved project. Tests fill it by position, so the order of the members
// matters.
struct Spec {
  std::string name;
  std::uint64_t created = 0;
  JobState state = JobState::queued;
  std::size_t clips = 0;
  // Left empty, the project can never become a notice in the digest.
  std::optional<std::uint64_t> finished;
};

// Each test gets a fresh folder and library. `dir` has to stand before `lib`: members are built in
// this order and destroyed in reverse, so the folder is there for as long as the library uses it.
struct Listing : ::testing::Test {
  TempDir dir;
  library::Library lib = *library::Library::open(dir / "library");

  // Saves a project through the library. It gets as many clips as the larger of s.clips and the
  // number of titles; clips beyond the titles stay untitled.
  library::Project add(const Spec& s, const std::vector<std::string>& titles = {}) {
    auto p = library::Project::create(s.name, "/v/talk.mp4", library::JobOptions::defaults(), dir / "jobs");
    p.created_at_ms = s.created;
    p.job.state = s.state;
    p.job.finished_at_ms = s.finished;
    for (std::size_t i = 0; i < std::max(s.clips, titles.size()); ++i) {
      library::Clip c;
      // Ranks count from one, while titles and file names are indexed from zero.
      c.rank = i + 1;
      c.path = "/clips/" + std::to_string(i) + ".mp4";
      if (i < titles.size()) c.title = titles[i];
      p.clips.push_back(c);
    }
    EXPECT_TRUE(lib.save(p));
    return p;
  }

  // Reports a failed query and goes on with an empty page, so the caller's own checks still run.
  library::ProjectPage page(library::ProjectQuery q) {
    auto r = lib.page(q);
    EXPECT_TRUE(r) << r.error().text();
    return r.value_or(library::ProjectPage{});
  }

  static std::vector<std::string> names(const std::vector<library::ProjectRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.name);
    return out;
  }
};

TEST_F(Listing, EmptyAndMissingRoot) {
  auto p = page({});
  EXPECT_TRUE(p.projects.empty());
  EXPECT_EQ(p.total, 0u);
  EXPECT_EQ(p.counts, library::TabCounts{});
  auto d = lib.digest(5);
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->recent.empty() && d->notices.empty());
  EXPECT_EQ(d->total + d->clips_made, 0u);
  EXPECT_TRUE(lib.search("x")->projects.empty());

  // The root disappears after the library was opened, so each scan has to report it. Only the
  // start of the message is compared, since the system's reason follows.
  fs::remove_all(lib.root());
  const std::string text = "could not read the library directory " + lib.root().string() + ": ";
  EXPECT_TRUE(lib.page({}).error().text().starts_with(text));
  EXPECT_TRUE(lib.digest(1).error().text().starts_with(text));
  EXPECT_TRUE(lib.search("x").error().text().starts_with(text));
  EXPECT_TRUE(lib.search("   ")->clips.empty());  // never looks at the root
}

// Projects p100 to p124 are created in that order, so the newest, p124, leads page 0, and p100
// stands alone on page 2 of 12 rows each.
TEST_F(Listing, PagesClampToTheLast) {
  for (std::uint64_t i = 0; i < 25; ++i) add({"p" + std::to_string(100 + i), 100 + i});
  struct Case {
    std::uint64_t page, per_page;
    std::size_t rows;
    std::string first;
  };
  // In page 9 of 25 rows, the last page is 24 / 25 = 0, so the answer is page 0 with all 25. The
  // case with both numbers at their maximum shows that neither the product nor the sum wraps.
  const Case cases[] = {{0, 0, 12, "p124"}, {1, 0, 12, "p112"}, {2, 0, 1, "p100"},
                        {7, 0, 1, "p100"},  {0, 10, 10, "p124"}, {9, 25, 25, "p124"},
                        {UINT64_MAX, UINT64_MAX, 25, "p124"}};
  for (const auto& c : cases) {
    auto p = page({.page = c.page, .per_page = c.per_page});
    ASSERT_EQ(p.projects.size(), c.rows) << c.page;
    EXPECT_EQ(p.projects.front().name, c.first) << c.page;
    EXPECT_EQ(p.total, 25u);
  }
}

// One library, asked in several ways. Creation times run from 1 to 6, so every expected list is in
// the reverse of the order of saving.
TEST_F(Listing, TabsFiltersAndCounts) {
  add({"Queued talk", 1, JobState::queued});
  add({"Rendering talk", 2, JobState::rendering, 1});
  add({"Done podcast", 3, JobState::completed, 2});
  add({"Failed podcast", 4, JobState::failed});
  add({"Cancelled", 5, JobState::cancelled});
  add({"ÉCOLE d'Été", 6, JobState::completed});
  // Six in all: queued and rendering are processing, two are completed, and the failed tab holds
  // the failed and the cancelled one.
  const library::TabCounts all_counts{6, 2, 2, 2};
  struct Case {
    library::ProjectQuery q;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {{}, {"ÉCOLE d'Été", "Cancelled", "Failed podcast", "Done podcast", "Rendering talk", "Queued talk"}},
      {{.tab = Tab::processing}, {"Rendering talk", "Queued talk"}},
      {{.tab = Tab::completed}, {"ÉCOLE d'Été", "Done podcast"}},
      {{.tab = Tab::failed}, {"Cancelled", "Failed podcast"}},
      {{.with_clips = true}, {"Done podcast", "Rendering talk"}},
      {{.query = "  PODCAST "}, {"Failed podcast", "Done podcast"}},
      {{.query = "   "}, {"ÉCOLE d'Été", "Cancelled", "Failed podcast", "Done podcast", "Rendering talk", "Queued talk"}},
      {{.query = "école D'ÉTÉ"}, {"ÉCOLE d'Été"}},  // Unicode lower case on both sides
      {{.tab = Tab::failed, .query = "pod"}, {"Failed podcast"}},
  };
  for (const auto& c : cases) {
    auto p = page(c.q);
    EXPECT_EQ(names(p.projects), c.names);
    EXPECT_EQ(p.total, c.names.size());
    // The same counts in every case: neither the tab nor the text changes them.
    EXPECT_EQ(p.counts, all_counts);
  }
}

TEST_F(Listing, SortsAreStable) {
  add({"Beta", 10, JobState::completed, 2});
  add({"alpha", 20, JobState::completed, 3});
  // These two tie by creation time and by lower-case name, and differ only in their clips.
  add({"Same", 5, JobState::completed, 3});
  add({"same", 5, JobState::completed, 0});
  // Equal creation times keep scan order, so "oldest" shows the scan order of Same/same.
  auto oldest = names(page({.sort = Sort::oldest}).projects);
  // Which of the two the scan meets first is not fixed, so it is read from one sort and required
  // of the other.
  auto same_first = std::find(oldest.begin(), oldest.end(), "Same") < std::find(oldest.begin(), oldest.end(), "same");
  auto by_name = names(page({.sort = Sort::name}).projects);
  ASSERT_EQ(by_name.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(by_name.begin(), by_name.begin() + 2), (std::vector<std::string>{"alpha", "Beta"}));
  EXPECT_EQ(by_name[2] == "Same", same_first);
  // alpha and Same both have 3 clips, and alpha is newer; Beta follows with 2 and same with none.
  EXPECT_EQ(names(page({.sort = Sort::clips}).projects), (std::vector<std::string>{"alpha", "Same", "Beta", "same"}));
  EXPECT_EQ(names(page({.sort = Sort::latest}).projects).front(), "alpha");
  EXPECT_EQ(oldest.back(), "alpha");
}

TEST_F(Listing, CoverRule) {
  auto p = library::Project::create("x", "/v.mp4", library::JobOptions::defaults(), dir / "jobs");
  EXPECT_FALSE(library::ProjectRow::of(p).cover_path);
  // A poster that is set but empty must not hide a clip's cover.
  p.poster_path = fs::path();
  library::Clip none, empty, with;
  empty.cover_path = fs::path();
  with.cover_path = "/c/2.jpg";
  // No cover, an empty one, a real one: the first two are passed over and the third is taken.
  p.clips = {none, empty, with};
  EXPECT_EQ(library::ProjectRow::of(p).cover_path, fs::path("/c/2.jpg"));
  p.poster_path = "/c/poster.jpg";
  EXPECT_EQ(library::ProjectRow::of(p).cover_path, fs::path("/c/poster.jpg"));
  EXPECT_EQ(library::ProjectRow::of(p).clips_count, 3u);
}

TEST_F(Listing, DigestNoticesAndRecent) {
  // These finish at 1000 to 1021, with one clip each; a higher number means a later finish.
  for (std::uint64_t i = 0; i < 22; ++i) add({"done" + std::to_string(i), i, JobState::completed, 1, 1000 + i});
  add({"failed", 50, JobState::failed, 2, 5000});
  // Has the latest finish of all, and still must not show up among the notices.
  add({"cancelled", 51, JobState::cancelled, 0, 6000});
  // Completed but without a finish time: no notice, though it leads `recent` as the newest
  // project.
  add({"no finish", 52, JobState::completed, 0});
  auto d = lib.digest(3);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->total, 25u);
  // 22 clips from the done projects and 2 from the failed one.
  EXPECT_EQ(d->clips_made, 24u);
  EXPECT_EQ(names(d->recent), (std::vector<std::string>{"no finish", "cancelled", "failed"}));
  // 23 projects qualify and 20 are kept: the failed one, then done21 down to done3.
  ASSERT_EQ(d->notices.size(), 20u);
  EXPECT_EQ(d->notices[0].name, "failed");
  EXPECT_EQ(d->notices[1].name, "done21");
  EXPECT_EQ(d->notices.back().name, "done3");
  auto none = lib.digest(0);
  EXPECT_TRUE(none->recent.empty());
  // Asking for no recent projects leaves the notices as they are.
  EXPECT_EQ(none->notices.size(), 20u);
  EXPECT_EQ(lib.digest(1000)->recent.size(), 25u);
}

// Ties in the times keep the listing's order in the digest, as in a page
// sorted the same way: the scan's order is the page's with every creation
// time equal.
TEST_F(Listing, DigestTiesKeepTheListingOrder) {
  struct Round {
    const char* what;
    std::uint64_t created_kinds;   // creation times: i % this
    std::uint64_t finished_kinds;  // finish times: i % this
    // Also the page size in the last check, so that page and digest are asked for the same rows.
    std::uint64_t recent;
  };
  const Round rounds[] = {
      {"every time equal", 1, 1, 7},
      {"a few times, many ties", 3, 4, 12},
      {"more asked than there are", 5, 2, 100},
  };
  for (std::size_t round = 0; round < std::size(rounds); ++round) {
    const auto& r = rounds[round];
    SCOPED_TRACE(r.what);
    // Each round has its own root, so no project of an earlier round is listed.
    const auto root = dir / ("round " + std::to_string(round));
    // Records written as they are (no flush): the library reads them at open.
    const auto write = [&](const library::Project& p) {
      testing_support::write_text(root / p.id.to_string() / "project.json", *library::to_pretty(p));
    };
    std::vector<library::Project> made;
    for (std::uint64_t i = 0; i < 30; ++i) {
      auto p = library::Project::create("p" + std::to_string(i), "/v/talk.mp4", library::JobOptions::defaults(),
                                        dir / "jobs");
      // Of 30 projects, 6 are failed, 6 queued and 18 completed. That leaves 24 candidates for the
      // notices, above the limit of 20, so the cut falls among them.
      p.job.state = i % 5 == 0 ? JobState::failed : i % 5 == 1 ? JobState::queued : JobState::completed;
      // Equal for all at first, so that the first listing shows the bare scan order.
      p.created_at_ms = 0;
      // With 4 kinds the finish times are 100 to 103, each shared by several projects.
      p.job.finished_at_ms = 100 + i % r.finished_kinds;
      write(p);
      made.push_back(p);
    }
    // The scan's order: a stable sort of equal creation times keeps it.
    std::vector<std::string> scan;
    {
      // The block closes this library before the records are written anew and its index is
      // removed.
      auto first = *library::Library::open(root);
      auto listed = first.page({.sort = Sort::latest, .per_page = 1000});
      ASSERT_TRUE(listed);
      scan = names(listed->projects);
    }
    // The whole listing has to be in hand, or the expected orders below would lack names.
    ASSERT_EQ(scan.size(), made.size());
    for (std::uint64_t i = 0; i < made.size(); ++i) {
      // With 3 kinds the times are 1000, 1001 and 1002, ten projects to each.
      made[i].created_at_ms = 1000 + i % r.created_kinds;
      write(made[i]);
    }
    // The index the first library left holds the earlier times.
    fs::remove(root / library::row_index::kFileName);
    // Finds a project by its name. The result is dereferenced unchecked, which holds because the
    // names are unique and each one looked up came from `made`.
    const auto of = [&](const std::string& name) -> const library::Project& {
      return *std::find_if(made.begin(), made.end(), [&](const auto& p) { return p.name == name; });
    };
    // Both expected lists start from the scan order, so the stable sorts below leave ties just as
    // the scan met them.
    std::vector<std::string> recent = scan, notices;
    std::stable_sort(recent.begin(), recent.end(),
                     [&](const auto& a, const auto& b) { return of(a).created_at_ms > of(b).created_at_ms; });
    recent.resize(std::min<std::size_t>(recent.size(), r.recent));
    for (const auto& name : scan)
      if (of(name).job.state != JobState::queued) notices.push_back(name);
    // Every project was given a finish time above, so the dereference holds for each of them.
    std::stable_sort(notices.begin(), notices.end(), [&](const auto& a, const auto& b) {
      return *of(a).job.finished_at_ms > *of(b).job.finished_at_ms;
    });
    notices.resize(std::min<std::size_t>(notices.size(), library::kMaxNotices));

    // Takes the place of the fixture's library, so that page() below asks the library of this
    // round.
    lib = *library::Library::open(root);
    auto d = lib.digest(r.recent);
    ASSERT_TRUE(d);
    EXPECT_EQ(names(d->recent), recent);
    EXPECT_EQ(names(d->notices), notices);
    // The page sorts everything and the digest only the head, so this catches a difference between
    // the two ways.
    EXPECT_EQ(names(page({.sort = Sort::latest, .per_page = r.recent}).projects), recent);
  }
}

TEST_F(Listing, SearchLimits) {
  // One more than the limit of six; the oldest, Podcast 0, has to drop out.
  for (std::uint64_t i = 0; i < 7; ++i) add({"Podcast " + std::to_string(i), i});
  // Its name does not match, so it is missing from the projects although it is newer than all of
  // them, while its 15 titles run past the limit of 12 clip hits.
  add({"other", 100}, std::vector<std::string>(15, "My PODCAST moment"));
  // Clips without a title give no hits.
  add({"untitled clips", 101, JobState::completed, 3});
  auto r = lib.search("  podcast ");
  ASSERT_TRUE(r);
  EXPECT_EQ(names(r->projects),
            (std::vector<std::string>{"Podcast 6", "Podcast 5", "Podcast 4", "Podcast 3", "Podcast 2", "Podcast 1"}));
  ASSERT_EQ(r->clips.size(), 12u);
  EXPECT_EQ(r->clips[0].project_name, "other");
  EXPECT_EQ(r->clips[0].rank, 1u);
  // The hits stop at the twelfth clip, so ranks 13 to 15 are left out.
  EXPECT_EQ(r->clips[11].rank, 12u);
  // Found by lower-case text, returned in its stored case.
  EXPECT_EQ(r->clips[0].title, "My PODCAST moment");
  EXPECT_TRUE(lib.search(" \t ")->projects.empty());
  EXPECT_TRUE(lib.search("nothing like it")->clips.empty());
}

TEST_F(Listing, UnreadableAndForeignEntries) {
  auto kept = add({"kept", 1});
  kept.name = "kept v2";
  // The second save leaves the first content as the kept copy, which is why the name expected
  // below is "kept" and not "kept v2".
  ASSERT_TRUE(lib.save(kept));
  // Breaks the current record of a real project, which must then be answered from its copy; the
  // broken record in "junk" has none and is skipped.
  testing_support::write_text(lib.record_path(kept.id), "{broken");
  testing_support::write_text(lib.root() / "junk" / "project.json", "{broken");
  // A folder without a record and a plain file in the root must neither count nor fail the scan.
  fs::create_directories(lib.root() / "no-record");
  testing_support::write_text(lib.root() / "file.txt", "x");
  // Starts before the query, so that it catches what the scan logs.
  logging::Capture capture;
  auto p = page({});
  EXPECT_EQ(names(p.projects), (std::vector<std::string>{"kept"}));  // the backup's content
  EXPECT_EQ(p.counts.all, 1u);
  EXPECT_TRUE(capture.contains("skipping an unreadable record"));
  EXPECT_TRUE(capture.contains("the project record could not be read, so a kept copy was opened instead"));
}

TEST_F(Listing, AnswersFollowEveryChangeOnDisk) {
  auto p = add({"first name", 1, JobState::queued, 1});
  EXPECT_EQ(names(page({}).projects), (std::vector<std::string>{"first name"}));
  // Through the library.
  p.name = "second name";
  ASSERT_TRUE(lib.save(p));
  EXPECT_EQ(names(page({}).projects), (std::vector<std::string>{"second name"}));
  // Replaced by another writer, same length, by rename, while the project is
  // open (a folder nobody holds is looked at again only once held or saved).
  const auto open = lib.watch(p.id);
  auto other = p;
  // The second space makes this as long as "second name", 11 characters, so the file's size alone
  // does not give the change away.
  other.name = "third  name";
  const auto record = lib.record_path(p.id);
  // Written beside the record and renamed over it, so the record is replaced in one step and never
  // seen half written.
  testing_support::write_text(record.string() + ".tmp", *library::to_pretty(other));
  fs::rename(record.string() + ".tmp", record);
  EXPECT_EQ(names(page({}).projects), (std::vector<std::string>{"third  name"}));
  EXPECT_EQ(lib.search("third")->projects.size(), 1u);
  // Removed.
  ASSERT_TRUE(lib.remove(p.id));
  EXPECT_TRUE(page({}).projects.empty());
  EXPECT_EQ(lib.digest(5)->total, 0u);
}

// Reads queries as objects and as arrays, then fixes the exact text of the answers, key order and
// nulls included.
TEST(ProjectQueryJson, ReadingAndWriting) {
  struct Case {
    const char* json;
    std::optional<std::string> error_part;  // none: accepted
  };
  // The accepted ones are an empty object, one with an unknown key, and an array in which the sort
  // is given as an object with a null value. The refused ones are a wrong case, a negative number,
  // a fraction, a string for a boolean and an array with one item too many.
  const Case cases[] = {
      {R"({})", {}},
      {R"({"tab":"failed","query":"x","sort":"clips","page":2,"per_page":5,"with_clips":true,"other":1})", {}},
      {R"(["completed","x",{"name":null},1])", {}},
      {R"({"tab":"Failed"})", "unknown variant `Failed`, expected one of `all`, `processing`, `completed`, `failed`"},
      {R"({"page":-1})", "u64"},
      {R"({"page":1.5})", "u64"},
      {R"({"with_clips":"yes"})", "a boolean"},
      {R"(["all","",  "latest",0,0,false,1])", "invalid length 7"},
  };
  for (const auto& c : cases) {
    auto q = json::from_value<library::ProjectQuery>(json::Value::parse(c.json));
    if (!c.error_part) {
      EXPECT_TRUE(q) << c.json << ": " << q.error();
    } else {
      // Stops here if the query was accepted, since the next line reads its error.
      ASSERT_FALSE(q) << c.json;
      EXPECT_NE(q.error().find(*c.error_part), std::string::npos) << q.error();
    }
  }
  // The array form by position: tab, query, sort and page are given, and per_page, which is not,
  // keeps its default 0.
  auto q = *json::from_value<library::ProjectQuery>(json::Value::parse(R"(["completed","x",{"name":null},1])"));
  EXPECT_EQ(q.tab, Tab::completed);
  EXPECT_EQ(q.sort, Sort::name);
  EXPECT_EQ(q.page, 1u);
  EXPECT_EQ(q.per_page, 0u);

  library::ProjectPage page;
  // A default row shows how each empty member is written: the id in full, texts as "" and
  // optionals as null.
  page.projects.push_back(library::ProjectRow{});
  auto text = *json::to_compact(page);
  EXPECT_TRUE(text.starts_with(R"({"projects":[{"id":"00000000-0000-0000-0000-000000000000","name":"","created_at_ms":0,"preset":"","source_site":null,"source_url":null,"clips_count":0,"cover_path":null,"job":{)"))
      << text;
  EXPECT_TRUE(text.ends_with(R"(,"total":0,"counts":{"all":0,"processing":0,"completed":0,"failed":0},"indexing":null})"))
      << text;
  // The same key now holds an object in place of null.
  page.indexing = library::LibraryIndexing{4200, 10000};
  EXPECT_TRUE(json::to_compact(page)->ends_with(R"("indexing":{"read":4200,"total":10000}})")) << *json::to_compact(page);
  EXPECT_EQ(*json::to_compact(library::ClipHit{}),
            R"({"project_id":"00000000-0000-0000-0000-000000000000","project_name":"","rank":0,"title":null})");
}

}  // namespace
