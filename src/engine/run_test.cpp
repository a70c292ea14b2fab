// Engine runs against the stand-in engine: how answers, failure reasons and
// progress come out of the plain and the followed run, and what every launch
// is given.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "editing/edits.hpp"
#include "engine/follow.hpp"
#include "engine/protocol.hpp"
#include "engine/run.hpp"
#include "testing/temp_dir.hpp"
#include "util/failure.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;

struct RunScenario {
  explicit RunScenario(const std::string& value) { ::setenv("TOLVO_ENGINE_SCENARIO", value.c_str(), 1); }
  ~RunScenario() { ::unsetenv("TOLVO_ENGINE_SCENARIO"); }
};

const engine::EnginePaths kPaths{"ffmpeg", "ffprobe", "/nonexistent/models", "/nonexistent/jobs", {}, {}, {}, {}, {}};
// A complete answer on one line. The cases wrap it in white space, put words after it, or cut off
// its closing brace to append one more key.
const std::string kEdited =
    R"({"spec_path":"/x/clip-1-9x16.spec.json","duration_ms":9000,"removed_ms":1000,"caption_phrases":4,"needs_render":true})";

// Folds success and failure into one text, so a single expected column covers both. The "edited "
// prefix keeps a path from passing for a failure text.
std::string shown(const std::expected<editing::Edited, engine::EngineError>& e) {
  return e ? "edited " + e->spec_path.string() : e.error().display();
}

// Each case goes through the whole chain: the run's outcome is read as an Edited, and shown turns
// the result or its error into the text compared.
TEST(EngineRuns, PlainRunsAnswerAndFailAsTheEngineSaid) {
  struct Case {
    const char* fault;  // what a wrong reading would do
    std::string scenario;
    std::optional<std::string> input;
    std::string expected;  // "edited <path>" or the failure text
  } cases[] = {
      {"answer lines joined without their line ends", "answer:{\n  \"spec_path\": \"/x/a.spec.json\",\n  \"duration_ms\": 1,\n"
                                                      "  \"removed_ms\": 0,\n  \"caption_phrases\": 0,\n  \"needs_render\": false\n}\n",
       "{}", "edited /x/a.spec.json"},
      {"a reason not trimmed", "complain:2", "{}", "the engine gave up here"},
      {"blank lines taken for a reason", "blank:3", std::nullopt, "The engine stopped with exit code 3."},
      {"a collected reason trimmed or cut", "several:1", std::nullopt, "first problem\n  second problem  \nthird problem\n"},
      {"required keys not checked", "answer:{}", "{}", "the engine answered oddly: missing field `spec_path`"},
      {"white space around the answer refused", "answer:  " + kEdited + "  \n", "{}", "edited /x/clip-1-9x16.spec.json"},
      {"text after the answer accepted", "answer:" + kEdited + " and more", "{}", "the engine answered oddly: "},
      {"unknown keys refused", "answer:" + kEdited.substr(0, kEdited.size() - 1) + R"(,"later":[1]})", "{}",
       "edited /x/clip-1-9x16.spec.json"},
  };
  for (const auto& c : cases) {
    // Made anew for each case, so the variable is unset again before the next scenario is set.
    RunScenario s(c.scenario);
    auto outcome = engine::run(kPaths, {"edit", "/x/a.spec.json", "--format", "json"}, c.input);
    auto got = shown(engine::read_answer<editing::Edited>(outcome));
    // Only the start is compared. The case with text after the answer can therefore expect "the
    // engine answered oddly: " and leave the parser's own wording open.
    EXPECT_TRUE(got.starts_with(c.expected)) << c.fault << "\n  got: " << got;
  }
}

// Every case here ends with exit code 1, so what differs is which fractions were passed on and how
// the kept text begins.
TEST(EngineRuns, FollowedRunsPassProgressOnAndKeepTheLastLine) {
  struct Case {
    const char* fault;
    std::string scenario;
    std::vector<double> fractions;  // NaN stands for "not finite"
    std::string reason_start;
  } cases[] = {
      {"a line cut by a carriage return read twice or never", "split-progress", {0.25}, std::string(util::kDamagedDocument)},
      {"fractions clamped", "progress:1.5", {1.5}, std::string(util::kDamagedDocument)},
      {"a last line without its line feed lost", "no-line-end:1", {}, "the last words had no line end"},
  };
  for (const auto& c : cases) {
    RunScenario s(c.scenario);
    std::vector<double> seen;
    // Counts how often the run hands out its child. It must be exactly once, since a caller files
    // that handle to be able to stop the run.
    std::size_t held = 0;
    auto outcome = engine::run_following_held(
        kPaths, {"render", "/x/missing.spec.json", "--format", "json"}, [&](const platform::ChildHandle&) { ++held; },
        [&](const engine::EngineEvent& e) {
          if (e.kind == engine::EngineEvent::Kind::RenderProgress) seen.push_back(e.fraction);
        });
    // A run whose engine fails is still an outcome with a code and a text. The assertion ends the
    // test before the outcome is dereferenced without a value.
    ASSERT_TRUE(outcome) << c.fault;
    EXPECT_EQ(held, 1u) << c.fault;
    // Exact comparison works here because 0.25 and 1.5 have exact binary forms. An extra or
    // missing progress event fails it as well.
    EXPECT_EQ(seen, c.fractions) << c.fault;
    EXPECT_EQ(outcome->code, 1) << c.fault;
    EXPECT_TRUE(outcome->text.starts_with(c.reason_start)) << c.fault << "\n  got: " << outcome->text;
  }
  // A fraction that is not finite goes out as null.
  const auto id = util::Uuid::random_v4();
  EXPECT_EQ(engine::progress_payload(id, 3, INFINITY), (Value{{"project", id.to_string()}, {"rank", 3}, {"fraction", nullptr}}));
  // Without a rank the key is absent, not null, and 1.2 passes through without being clamped to 1.
  EXPECT_EQ(engine::progress_payload(id, std::nullopt, 1.2), (Value{{"project", id.to_string()}, {"fraction", 1.2}}));
}

// Covers the launch calls beneath the plain and followed runs: run_to_end, which waits for the
// end, and start, which hands back a running child.
TEST(EngineRuns, ALaunchAddsItsEnvironmentAndTimeLimit) {
  // The launch's variables reach the engine over the inherited ones.
  RunScenario inherited("answer:inherited");
  // RunScenario has already set "answer:inherited" in this process. If the launch's own value did
  // not win, neither exit code 2 nor the complaint below would appear.
  const std::string scenario(engine::protocol::kEnvScenario);
  auto said = engine::run_to_end(kPaths, {std::string(engine::protocol::kDoctor)},
                                 engine::Launch{.environment = {{scenario, "complain:2"}}});
  ASSERT_TRUE(said) << said.error().display();
  EXPECT_EQ(said->status.code, 2);
  // The bytes arrive untouched, with both pairs of spaces and the line end. The trimmed form of
  // the same complaint is what engine::run gives in the first test.
  EXPECT_EQ(said->stderr_bytes, "  the engine gave up here  \n");
  EXPECT_FALSE(said->timed_out);

  // A run past its time is stopped and says so.
  auto slow = engine::run_to_end(kPaths, {std::string(engine::protocol::kDoctor)},
                                 engine::Launch{.environment = {{scenario, "delay:30000;answer:{}"}},
                                                .time_limit = std::chrono::milliseconds(200)});
  // Running out of time is not an error of the call: the result holds a value, with timed_out set
  // and a status that is not a success.
  ASSERT_TRUE(slow) << slow.error().display();
  EXPECT_TRUE(slow->timed_out);
  EXPECT_FALSE(slow->status.success());

  // A started child is the caller's to follow.
  auto child = engine::start(kPaths, {std::string(engine::protocol::kDoctor)},
                             engine::Launch{.environment = {{scenario, "exit:7"}}});
  ASSERT_TRUE(child) << child.error().display();
  engine::FailureLog failures;
  // follow_child returns the child's exit code, so the scenario "exit:7" must give 7.
  EXPECT_EQ(engine::follow_child(*child, failures, [](const platform::ChildEvent&) {}), 7);
}

}  // namespace
