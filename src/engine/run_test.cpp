// Engine runs for clip work against the stand-in engine: how answers,
// failure reasons and progress come out of the plain and the followed run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "editing/edits.hpp"
#include "editing/render.hpp"
#include "editing/run.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;

struct Scenario {
  explicit Scenario(const std::string& value) { ::setenv("TOLVO_ENGINE_SCENARIO", value.c_str(), 1); }
  ~Scenario() { ::unsetenv("TOLVO_ENGINE_SCENARIO"); }
};

const engine::EnginePaths kPaths{"ffmpeg", "ffprobe", "/nonexistent/models", "/nonexistent/jobs", {}, {}, {}, {}, {}};
const std::string kEdited =
    R"({"spec_path":"/x/clip-1-9x16.spec.json","duration_ms":9000,"removed_ms":1000,"caption_phrases":4,"needs_render":true})";

std::string shown(const std::expected<editing::Edited, engine::EngineError>& e) {
  return e ? "edited " + e->spec_path.string() : e.error().display();
}

TEST(ClipWorkRuns, PlainRunsAnswerAndFailAsTheEngineSaid) {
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
    Scenario s(c.scenario);
    auto outcome = editing::run(kPaths, {"edit", "/x/a.spec.json", "--format", "json"}, c.input);
    auto got = shown(editing::read_answer<editing::Edited>(outcome));
    EXPECT_TRUE(got.starts_with(c.expected)) << c.fault << "\n  got: " << got;
  }
}

TEST(ClipWorkRuns, FollowedRunsPassProgressOnAndKeepTheLastLine) {
  struct Case {
    const char* fault;
    std::string scenario;
    std::vector<double> fractions;  // NaN stands for "not finite"
    std::string reason_start;
  } cases[] = {
      {"a line cut by a carriage return read twice or never", "split-progress", {0.25}, "the clip document"},
      {"fractions clamped", "progress:1.5", {1.5}, "the clip document"},
      {"a last line without its line feed lost", "no-line-end:1", {}, "the last words had no line end"},
  };
  for (const auto& c : cases) {
    Scenario s(c.scenario);
    std::vector<double> seen;
    std::size_t held = 0;
    auto outcome = editing::run_following_held(
        kPaths, {"render", "/x/missing.spec.json", "--format", "json"}, [&](const platform::ChildHandle&) { ++held; },
        [&](const engine::EngineEvent& e) {
          if (e.kind == engine::EngineEvent::Kind::RenderProgress) seen.push_back(e.fraction);
        });
    ASSERT_TRUE(outcome) << c.fault;
    EXPECT_EQ(held, 1u) << c.fault;
    EXPECT_EQ(seen, c.fractions) << c.fault;
    EXPECT_EQ(outcome->code, 1) << c.fault;
    EXPECT_TRUE(outcome->text.starts_with(c.reason_start)) << c.fault << "\n  got: " << outcome->text;
  }
  // A fraction that is not finite goes out as null.
  const auto id = util::Uuid::random_v4();
  EXPECT_EQ(editing::progress_payload(id, 3, INFINITY), (Value{{"project", id.to_string()}, {"rank", 3}, {"fraction", nullptr}}));
  EXPECT_EQ(editing::progress_payload(id, std::nullopt, 1.2), (Value{{"project", id.to_string()}, {"fraction", 1.2}}));
}

TEST(ClipWorkRuns, ClearingAndAnswersOfTheEditAndRender) {
  EXPECT_EQ(editing::clearing_as_empty(Value{{"title", nullptr}, {"description", nullptr}, {"hashtags", nullptr}}),
            (Value{{"title", ""}, {"description", ""}, {"hashtags", nullptr}}));
  EXPECT_EQ(editing::clearing_as_empty(Value{{"title", "Kept"}}), (Value{{"title", "Kept"}}));
  EXPECT_EQ(editing::clearing_as_empty(Value::array({nullptr})), Value::array({nullptr}));

  Scenario s("answer:" + kEdited);
  auto edited = editing::apply_change(kPaths, "/x/clip-1-9x16.spec.json", Value{{"title", nullptr}});
  ASSERT_TRUE(edited) << edited.error().display();
  EXPECT_EQ(edited->path, std::nullopt);
  EXPECT_EQ((*json::to_value(*edited))["cover_path"], nullptr);

  Scenario odd(R"(answer:{"file":"/x/a.mp4"})");
  auto rendered = editing::render_one(kPaths, "/x/a.spec.json", false, [](double) {});
  ASSERT_FALSE(rendered);
  EXPECT_TRUE(rendered.error().display().starts_with("the engine answered oddly: missing field `path`"))
      << rendered.error().display();
}

}  // namespace
