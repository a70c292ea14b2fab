/*
 * Checks the library commands against a real Library in a temporary directory, with a clock the
 * tests move by hand. The first test stops at reading the arguments, and the others call the
 * command functions directly. Results are compared both as the JSON answered and as the record
 * loaded again afterwards. Two of the tests also check that no event was sent.
 */
#include "library/commands.hpp"

#include <gtest/gtest.h>

#include "commands/table.hpp"
#include "testing/temp_dir.hpp"

namespace {

using json::Value;
using testing_support::TempDir;

struct Commands : ::testing::Test {
  TempDir dir;
  util::ManualClock clock{5'000};
  // Members are built in the order declared, so dir and clock must stand above lib, which is
  // opened with both.
  library::Library lib = *library::Library::open(dir / "library", clock);
  events::RecordingSink sink;

  library::Project add(std::string name, std::uint64_t created, std::vector<std::uint64_t> ranks = {}) {
    auto p = library::Project::create(std::move(name), "/v.mp4", library::JobOptions::defaults(), dir / "jobs", clock);
    // Replaces the time create took from the clock, so a test can choose the listing order without
    // moving the clock.
    p.created_at_ms = created;
    for (auto r : ranks) {
      library::Clip c;
      c.rank = r;
      p.clips.push_back(c);
    }
    // The function returns a project, and ASSERT_TRUE compiles only in functions returning void,
    // hence EXPECT_TRUE.
    EXPECT_TRUE(lib.save(p));
    return p;
  }
};

TEST_F(Commands, ArgumentsAreReadBeforeTheBody) {
  struct Case {
    std::string_view command;
    const char* args;
    const char* error_start;
  };
  // The rows cover missing arguments, unknown variants, a negative count, a malformed id, a
  // variant object with a value inside and a fractional rank. Rows ending in a colon leave the
  // reader's own wording open.
  const Case cases[] = {
      {"list_projects_page", R"({})", "invalid args `asked` for command `list_projects_page`: "},
      {"list_projects_page", R"({"asked":{"sort":"newest"}})",
       "invalid args `asked` for command `list_projects_page`: unknown variant `newest`"},
      {"library_digest", R"({})", "invalid args `recent` for command `library_digest`: "},
      {"library_digest", R"({"recent":-2})", "invalid args `recent` for command `library_digest`: "},
      {"search_library", R"({})", "invalid args `query` for command `search_library`: "},
      {"get_project", R"({"id":"nope"})", "invalid args `id` for command `get_project`: "},
      {"set_clip_verdict", R"({"id":"6f1c2a4e-2b0a-4c47-9b53-1f0f1a2b3c4d","rank":1,"verdict":"Approved"})",
       "invalid args `verdict` for command `set_clip_verdict`: unknown variant `Approved`, expected one of "
       "`approved`, `rejected`"},
      {"set_clip_verdict", R"({"id":"6f1c2a4e-2b0a-4c47-9b53-1f0f1a2b3c4d","rank":1,"verdict":{"approved":1}})",
       "invalid args `verdict` for command `set_clip_verdict`: "},
      {"set_clip_verdict", R"({"id":"6f1c2a4e-2b0a-4c47-9b53-1f0f1a2b3c4d","rank":1.5})",
       "invalid args `rank` for command `set_clip_verdict`: "},
  };
  for (const auto& c : cases) {
    auto answer = commands::read_arguments(*commands::find_command(c.command), Value::parse(c.args));
    // Stops here if the arguments were accepted, since the next line reads the error.
    ASSERT_FALSE(answer) << c.args;
    EXPECT_TRUE(answer.error().starts_with(c.error_start)) << answer.error();
  }
}

TEST_F(Commands, ListingCommandsAnswerTheirJson) {
  // Fourteen projects are more than one default page of 12, and two clips in each make the 28 the
  // digest must count.
  for (std::uint64_t i = 0; i < 14; ++i) add("Talk " + std::to_string(i), 100 + i, {1, 2});
  auto page = library::list_projects_page(lib, sink, library::ProjectQuery{});
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ((*page)["projects"].size(), 12u);
  // Talk 13 was created at 113, the latest time, so it comes first.
  EXPECT_EQ((*page)["projects"][0]["name"], "Talk 13");
  EXPECT_EQ((*page)["total"], 14);
  EXPECT_EQ((*page)["counts"]["processing"], 14);

  auto digest = library::library_digest(lib, sink, 2);
  ASSERT_TRUE(digest);
  EXPECT_EQ((*digest)["recent"].size(), 2u);
  EXPECT_EQ((*digest)["clips_made"], 28);

  auto found = library::search_library(lib, sink, "talk 1");
  ASSERT_TRUE(found);
  EXPECT_EQ((*found)["projects"].size(), 5u);  // Talk 1, 10..13
  EXPECT_TRUE(sink.events().empty());
}

TEST_F(Commands, GetProject) {
  auto p = add("Talk", 1);
  auto got = library::get_project(lib, sink, p.id);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, *json::to_value(p));
  // A fresh random id stands for a project that was never saved.
  const auto other = util::Uuid::random_v4();
  auto missing = library::get_project(lib, sink, other);
  EXPECT_EQ(missing.error(), "That project is no longer in your library.");
}

TEST_F(Commands, SetClipVerdict) {
  // Two clips share rank 2, so one call must mark both.
  auto p = add("Talk", 1, {1, 2, 2, 3});
  // The verdict as the page sends it; discarded: not sent.
  auto set = [&](Value verdict, std::uint64_t rank) {
    std::optional<library::Verdict> read;
    // A discarded value leaves the verdict empty, as a JSON null does.
    if (!verdict.is_discarded()) read = *json::from_value<std::optional<library::Verdict>>(verdict);
    return library::set_clip_verdict(lib, sink, p.id, rank, read);
  };
  clock.set(10'000);
  auto approved = set("approved", 2);
  ASSERT_TRUE(approved) << approved.error();
  auto saved = *lib.load(p.id);
  EXPECT_EQ(*approved, *json::to_value(saved));
  // Comparing both sides as booleans checks two things at once: rank 2 is marked, and the other
  // ranks are untouched.
  for (const auto& c : saved.clips) {
    EXPECT_EQ(c.verdict == library::Verdict::approved, c.rank == 2);
    EXPECT_EQ(c.verdict_at_ms == std::optional<std::uint64_t>(10'000), c.rank == 2);
  }
  EXPECT_EQ(saved.sync.state, library::SyncState::local);

  clock.set(11'000);
  // The object form with a null inside is read as the plain name "rejected" would be.
  ASSERT_TRUE(set(Value::object({{"rejected", nullptr}}), 2));
  EXPECT_EQ(lib.load(p.id)->clips[1].verdict, library::Verdict::rejected);
  ASSERT_TRUE(set(nullptr, 2));
  EXPECT_EQ(lib.load(p.id)->clips[1].verdict, std::nullopt);
  // Clearing a verdict is itself stamped with the time.
  EXPECT_EQ(lib.load(p.id)->clips[1].verdict_at_ms, 11'000u);

  // Synced becomes pending.
  saved = *lib.load(p.id);
  saved.sync.state = library::SyncState::synced;
  // The clock stands at 11'000, so this stamp counts as later than now and protects the clip.
  saved.clips[3].verdict_at_ms = 99'999;  // rank 3, stamped in the future
  ASSERT_TRUE(lib.save(saved));
  ASSERT_TRUE(set(Value(Value::value_t::discarded), 1));
  EXPECT_EQ(lib.load(p.id)->sync.state, library::SyncState::pending);

  // Rank 7 does not exist and rank 3 is held by its later stamp; both get the same sentence.
  for (std::uint64_t rank : {7u, 3u}) {
    auto refused = set("approved", rank);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "There is no clip ranked " + std::to_string(rank) + " in this project.");
  }
  EXPECT_EQ(lib.load(p.id)->clips[3].verdict, std::nullopt);
  EXPECT_TRUE(sink.events().empty());
}

}  // namespace
