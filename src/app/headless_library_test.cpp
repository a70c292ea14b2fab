// A library of 1,000 projects in mixed states through tolvoclip-headless: the
// listing commands answer the same with the row index, with a stale one and
// with none.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "events/event_sink.hpp"
#include "jobs/queue.hpp"
#include "json/parse.hpp"
#include "library/commands.hpp"
#include "library/row_index.hpp"
#include "library/store.hpp"
#include "platform/process.hpp"
#include "platform/tools.hpp"
#include "testing/library_indexing.hpp"
#include "testing/patience.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;
using state::JobState;
using testing_support::TempDir;
using testing_support::write_text;

const std::vector<std::pair<std::string, Value>> kCalls = {
    {"library_digest", Value{{"recent", 8}}},
    {"list_projects_page", Value{{"asked", Value::object()}}},
    {"list_projects_page", Value{{"asked", Value{{"tab", "failed"}, {"sort", "name"}, {"page", 2}}}}},
    {"list_projects_page", Value{{"asked", Value{{"tab", "processing"}, {"per_page", 50}}}}},
    {"list_projects_page", Value{{"asked", Value{{"sort", "clips"}, {"query", "episode 1"}, {"with_clips", true}}}}},
    {"search_library", Value{{"query", "topic 7"}}},
    {"search_library", Value{{"query", "EPISODE 99"}}},
};

// The answers of a headless host started on `app_data`, one per call.
std::vector<Value> headless_answers(const fs::path& app_data) {
  platform::Command command{platform::executable_dir().value_or("build/bin") / "tolvoclip-headless",
                            {app_data.string()}};
  command.with_stdin = true;
  command.environment = {{"NO_COLOR", "1"}};
  auto child = platform::spawn(command);
  EXPECT_TRUE(child) << (child ? "" : child.error());
  if (!child) return {};
  // A library without a usable index is read in the background first: the
  // calls are made once it is whole (a page says whether it is being read).
  const Value first = {{"id", kCalls.size()}, {"cmd", "list_projects_page"}, {"args", {{"asked", Value::object()}}}};
  (void)child->write_stdin(json::compact(first) + "\n");
  bool asked = false, answered = false, reading = false, whole = false;
  auto ask = [&] {
    std::string lines;
    for (std::size_t i = 0; i < kCalls.size(); ++i)
      lines += json::compact(Value{{"id", i}, {"cmd", kCalls[i].first}, {"args", kCalls[i].second}}) + "\n";
    (void)child->write_stdin(lines);
    child->close_stdin();
    asked = true;
  };
  std::vector<Value> out(kCalls.size());
  while (auto event = child->next()) {
    if (event->kind != platform::ChildEvent::Kind::stdout_line) continue;
    auto line = json::parse(event->text);
    if (!asked && line && json::member(*line, "id") == kCalls.size()) {
      answered = true;
      reading = !json::member(json::member(json::member(*line, "value"), "indexing"), "total").is_null();
      if (!reading || whole) ask();
      continue;
    }
    if (!asked && line && json::member(*line, "event") == "library:indexing") {
      const Value& payload = json::member(*line, "payload");
      whole = json::member(payload, "read") == json::member(payload, "total");
      if (whole && answered) ask();
      continue;
    }
    if (!line || !line->contains("id") || !(*line)["id"].is_number_unsigned()) continue;
    auto id = (*line)["id"].get<std::size_t>();
    if (id < out.size()) out[id] = *line;
  }
  child->wait();
  for (const auto& answer : out) EXPECT_EQ(json::member(answer, "ok"), Value(true)) << answer;
  return out;
}

// The same calls answered in this process by a library that reads every
// record (no index file).
std::vector<Value> answers_from_records(const fs::path& root) {
  fs::remove(root / library::row_index::kFileName);
  auto lib = *library::Library::open(root);
  events::NullSink sink;
  // Read whole first, as the host's answers are.
  (void)lib.job_states();
  EXPECT_TRUE(testing_support::indexing_ended(lib, testing_support::patience(std::chrono::seconds(120))));
  std::vector<Value> out;
  for (std::size_t i = 0; i < kCalls.size(); ++i) {
    const auto& [cmd, args] = kCalls[i];
    auto value = cmd == "library_digest" ? library::library_digest(lib, sink, args.at("recent").get<std::uint64_t>())
                 : cmd == "list_projects_page"
                     ? library::list_projects_page(lib, sink, *json::from_value<library::ProjectQuery>(args.at("asked")))
                     : library::search_library(lib, sink, args.at("query").get<std::string>());
    out.push_back(Value{{"id", i}, {"ok", true}, {"value", *value}});
  }
  return out;
}

TEST(HeadlessLibrary, ListingAnswersAreTheSameWithAndWithoutTheIndex) {
  TempDir dir;
  const auto root = dir / "library";
  std::vector<library::Project> made;
  for (int i = 0; i < 1000; ++i) {
    auto p = library::Project::create("Episode " + std::to_string(i), "/videos/ep.mp4",
                                      library::JobOptions::defaults(), dir / "jobs");
    p.created_at_ms = 1'700'000'000'000 + static_cast<std::uint64_t>(i % 700) * 1000;  // ties too
    // Every state but queued (a queued project would start running).
    p.job.state = static_cast<JobState>(1 + i % 11);
    if (i % 3 == 0) p.job.finished_at_ms = p.created_at_ms + static_cast<std::uint64_t>(i % 50) * 10;
    for (int c = 0; c < i % 9; ++c) {
      library::Clip clip;
      clip.rank = static_cast<std::uint64_t>(c + 1);
      clip.title = "Moment " + std::to_string(c) + " on topic " + std::to_string((i + c) % 13);
      p.clips.push_back(clip);
    }
    write_text(root / p.id.to_string() / "project.json", *library::to_pretty(p));
    made.push_back(p);
  }

  // First start: no index; the sweep settles the interrupted jobs.
  const auto first = headless_answers(dir.path());
  ASSERT_EQ(first, answers_from_records(root));

  // With an index up to date.
  {
    auto lib = *library::Library::open(root);
    (void)jobs::sweep_interrupted(lib);
    lib.write_index();
  }
  ASSERT_TRUE(fs::is_regular_file(root / library::row_index::kFileName));
  EXPECT_EQ(headless_answers(dir.path()), first);

  // With a stale index, as a run killed before it wrote its index leaves it
  // (its changes mark in place): records changed, one removed, one added.
  write_text(root / library::row_index::kChangesName, "");
  for (int i : {1, 20, 300}) {
    made[i].name = "Changed " + std::to_string(i);
    made[i].job.state = JobState::failed;
    write_text(root / made[i].id.to_string() / "project.json", *library::to_pretty(made[i]));
  }
  fs::remove_all(root / made[5].id.to_string());
  auto added = made[6];
  added.id = util::Uuid::random_v4();
  added.name = "Episode added by hand";
  write_text(root / added.id.to_string() / "project.json", *library::to_pretty(added));
  const auto stale = headless_answers(dir.path());
  EXPECT_NE(stale, first);
  EXPECT_EQ(stale, answers_from_records(root));
  // The host wrote its index on the way out: the next start takes it as it is.
  EXPECT_FALSE(fs::exists(root / library::row_index::kChangesName));
  EXPECT_EQ(headless_answers(dir.path()), stale);
}

}  // namespace
