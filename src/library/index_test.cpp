// The persisted row index never changes an answer: records changed behind
// the application's back, and a damaged index, are answered from the records.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "events/event_sink.hpp"
#include "library/commands.hpp"
#include "library/row_index.hpp"
#include "library/store.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using state::JobState;
using testing_support::read_text;
using testing_support::TempDir;
using testing_support::write_text;

events::NullSink sink;

// Every listing answer the page asks for, as the page receives them.
std::string answers(const library::Library& lib) {
  std::string out;
  for (const char* asked : {R"({})", R"({"sort":"name","per_page":3,"page":1})", R"({"tab":"failed"})",
                            R"({"tab":"processing","query":"talk"})", R"({"sort":"clips","with_clips":true})"}) {
    auto args = json::Value{{"asked", json::Value::parse(asked)}};
    out += json::compact(*library::list_projects_page(lib, sink, args)) + "\n";
  }
  for (const char* query : {"talk", "moment 2", "TOPIC"})
    out += json::compact(*library::search_library(lib, sink, json::Value{{"query", query}})) + "\n";
  out += json::compact(*library::library_digest(lib, sink, json::Value{{"recent", 4}})) + "\n";
  return out;
}

struct Index : ::testing::Test {
  TempDir dir;
  fs::path root = dir / "library";
  std::vector<library::Project> projects;

  void SetUp() override {
    auto lib = *library::Library::open(root);
    const JobState states[] = {JobState::completed, JobState::failed, JobState::queued, JobState::rendering,
                               JobState::cancelled, JobState::completed};
    for (int i = 0; i < 6; ++i) {
      auto p = library::Project::create("Talk " + std::to_string(i), "/videos/talk.mp4",
                                        library::JobOptions::defaults(), dir / "jobs");
      p.created_at_ms = 1'700'000'000'000 + static_cast<std::uint64_t>(i) * 1000;
      p.job.state = states[i];
      if (i % 2 == 0) p.job.finished_at_ms = p.created_at_ms + 500;
      for (int c = 0; c < i; ++c) {
        library::Clip clip;
        clip.rank = static_cast<std::uint64_t>(c + 1);
        clip.title = "Moment " + std::to_string(c) + " on topic " + std::to_string(i);
        p.clips.push_back(clip);
      }
      ASSERT_TRUE(lib.save(p));
      projects.push_back(p);
    }
  }

  fs::path index() const { return root / library::row_index::kFileName; }
  fs::path record(const library::Project& p) const { return root / p.id.to_string() / "project.json"; }

  // What a library answers that reads every record itself.
  std::string from_records() {
    fs::remove(index());
    auto fresh = *library::Library::open(root);
    return answers(fresh);
  }

  // A library whose row index on disk is up to date.
  std::string indexed_answers() {
    auto lib = *library::Library::open(root);
    auto first = answers(lib);
    lib.write_index();
    return first;
  }
};

TEST_F(Index, IsWrittenAndReadAgainWithTheSameAnswers) {
  const auto expected = indexed_answers();
  ASSERT_TRUE(fs::is_regular_file(index()));
  auto restarted = *library::Library::open(root);
  EXPECT_EQ(answers(restarted), expected);
  EXPECT_EQ(from_records(), expected);
}

TEST_F(Index, RecordsChangedBehindTheApplicationsBackAreReadAfresh) {
  struct Case {
    const char* what;
    std::function<void(Index&)> change;
    std::function<void(Index&)> prepare = {};
  };
  const Case cases[] = {
      {"new bytes of the same size",
       [](Index& t) {
         auto text = read_text(t.record(t.projects[1]));
         auto at = text.find("Talk 1");
         ASSERT_NE(at, std::string::npos);
         text.replace(at, 6, "Walk 9");
         // In place: the same file, the same size.
         std::FILE* f = std::fopen(t.record(t.projects[1]).c_str(), "r+");
         std::fwrite(text.data(), 1, text.size(), f);
         std::fclose(f);
       }},
      {"restored from a checkpoint",
       [](Index& t) {
         auto kept = library::checkpoints(t.record(t.projects[2]).parent_path() / "checkpoints");
         ASSERT_FALSE(kept.empty());
         fs::copy_file(kept.back(), t.record(t.projects[2]), fs::copy_options::overwrite_existing);
       },
       [](Index& t) {
         auto p = t.projects[2];
         p.name = "Renamed talk";
         ASSERT_TRUE(library::Library::open(t.root)->save(p));  // the record before it is the checkpoint
       }},
      {"a record copied in by hand",
       [](Index& t) {
         auto p = t.projects[0];
         p.id = util::Uuid::random_v4();
         p.name = "Copied talk";
         write_text(t.record(p), *library::to_pretty(p));
       }},
      {"a record deleted", [](Index& t) { fs::remove(t.record(t.projects[4])); }},
      {"new bytes written through a link outside the library",
       [](Index& t) {
         const auto outside = t.dir / "outside.json";
         fs::create_hard_link(t.record(t.projects[3]), outside);
         auto text = read_text(outside);
         auto at = text.find("Talk 3");
         ASSERT_NE(at, std::string::npos);
         text.replace(at, 6, "Walk 8");
         std::FILE* f = std::fopen(outside.c_str(), "r+");
         std::fwrite(text.data(), 1, text.size(), f);
         std::fclose(f);
       }},
      {"a project folder moved out of the library",
       [](Index& t) { fs::rename(t.record(t.projects[3]).parent_path(), t.dir / "moved-out"); }},
      {"a job state changed", [](Index& t) {
         auto p = t.projects[5];
         p.job.state = JobState::failed;
         write_text(t.record(p), *library::to_pretty(p));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.prepare) c.prepare(*this);
    std::string before, after, stale;
    {
      auto lib = *library::Library::open(root);
      before = answers(lib);
      lib.write_index();
      stale = read_text(index());
      c.change(*this);
      after = answers(lib);  // the next call
    }
    EXPECT_NE(after, before);
    // After a restart on the index written before the change.
    write_text(index(), stale);
    auto restarted = *library::Library::open(root);
    EXPECT_EQ(answers(restarted), after);
    EXPECT_EQ(after, from_records());
  }
}

TEST_F(Index, DamagedIndexIsRebuiltWithoutChangingAnAnswer) {
  const auto expected = indexed_answers();
  const auto good = read_text(index());
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string flipped = good;
  flipped[flipped.size() / 2] ^= 0x20;
  std::string foreign = good;
  foreign[std::string_view("tolvo rows\n").size()] = 99;  // another version
  const Case cases[] = {
      {"empty", ""},
      {"truncated", good.substr(0, good.size() / 3)},
      {"a byte changed", flipped},
      {"another version", foreign},
      {"not an index", "{\"projects\": []}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_text(index(), c.bytes);
    auto lib = *library::Library::open(root);
    EXPECT_EQ(answers(lib), expected);
    lib.write_index();
    EXPECT_EQ(read_text(index()).size(), good.size());  // made again
  }
}

TEST_F(Index, CodecRoundTripAndRefusals) {
  auto lib = *library::Library::open(root);
  (void)answers(lib);
  lib.write_index();
  const auto bytes = read_text(index());
  auto entries = library::row_index::decode(bytes);
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), projects.size());
  EXPECT_EQ(library::row_index::encode(*entries), bytes);
  for (std::size_t cut : {std::size_t{0}, std::size_t{5}, bytes.size() - 1})
    EXPECT_FALSE(library::row_index::decode(std::string_view(bytes).substr(0, cut))) << cut;
}

}  // namespace
