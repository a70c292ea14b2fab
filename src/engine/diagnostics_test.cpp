#include "engine/diagnostics.hpp"
#include "engine/engine_log.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "commands/table.hpp"
#include "testing/temp_dir.hpp"

namespace {

using testing_support::TempDir;

// The fields are filled by position, so a change to their order in `EnginePaths` must be followed
// here. The jobs folder is placed beside the models folder, and neither is created.
engine::EnginePaths paths_with_models(const std::filesystem::path& models) {
  return {"ffmpeg", "ffprobe", models, models.parent_path() / "jobs", {}, {}, {}, {}, {}};
}

// Sets the stand-in engine's scenario for the runs of one scope.
struct ScenarioScope {
  // The variable reaches the engine through the environment that a child process inherits, so it
  // must be set before the run starts.
  explicit ScenarioScope(const char* name) { ::setenv("TOLVO_ENGINE_SCENARIO", name, 1); }
  // Clears the variable even when a failed ASSERT leaves the test early, so the next test starts
  // without a scenario. An earlier value is not put back, so these scopes must not be nested.
  ~ScenarioScope() { ::unsetenv("TOLVO_ENGINE_SCENARIO"); }
};

// Covers which line is chosen and what is done to it: blanks around the words stay, the line
// ending goes, and the byte FF, which is not valid UTF-8, becomes the replacement character.
// Output of nothing but blanks counts as silence and gives the exit code instead.
TEST(Refused, TakesTheLastLineThatSaysSomething) {
  struct Case {
    std::string err;
    platform::ExitStatus status;
    std::string expected;
  } cases[] = {
      {"warning: slow disk\n  model not found  \n\n", {1, {}}, "the engine refused:   model not found  "},
      {"first\r\nsecond\r\n", {1, {}}, "the engine refused: second"},
      {"no line feed at all", {1, {}}, "the engine refused: no line feed at all"},
      {"bad \xFF byte\n", {1, {}}, "the engine refused: bad \xEF\xBF\xBD byte"},
      {"", {1, {}}, "The engine stopped with exit code 1."},
      {" \n\t\n\n", {1, {}}, "The engine stopped with exit code 1."},
      // Ended by a signal, or a tool of its own so ended: stopped, whatever it said.
      {"", {std::nullopt, 9}, std::string(engine::kProcessingStopped)},
      {"killed\n", {std::nullopt, 9}, std::string(engine::kProcessingStopped)},
      {"", {75, {}}, std::string(engine::kProcessingStopped)},
  };
  for (const auto& c : cases) EXPECT_EQ(models::refused(c.err, c.status), c.expected) << c.err;
}

// A record may be written as an object or as an array in field order. Members left out take their
// defaults, but a wrong type or more elements than fields fails the read.
TEST(DiagnosticsAnswers, ReadWithTheRecordRules) {
  auto only_path = json::from_text<models::DoctorReport>("{\"ffmpeg_path\":\"/x/ffmpeg\"}\n");
  ASSERT_TRUE(only_path);
  EXPECT_EQ(*only_path, (models::DoctorReport{"/x/ffmpeg", "", "", ""}));
  auto as_array = json::from_text<models::DoctorReport>(R"(["a","b"])");
  ASSERT_TRUE(as_array);
  EXPECT_EQ(as_array->ffprobe_path, "b");
  EXPECT_FALSE(json::from_text<models::DoctorReport>(R"({"ffmpeg_path":1})"));
  EXPECT_FALSE(json::from_text<models::DoctorReport>(R"(["a","b","c","d","e"])"));
  // Text after the first JSON value fails the whole read, so a log line printed behind an answer
  // is not quietly ignored.
  EXPECT_FALSE(json::from_text<models::DoctorReport>("{}\n{\"level\":\"INFO\"}"));

  auto listing = json::from_text<std::vector<models::ModelStatus>>(R"([{"name":"a","present":true},["b",false,true]])");
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->at(0), (models::ModelStatus{"a", true, false, "", ""}));
  EXPECT_EQ(listing->at(1), (models::ModelStatus{"b", false, true, "", ""}));
  // `name` is the one member of a model's record without a default, so an entry lacking it fails
  // the whole listing.
  EXPECT_FALSE(json::from_text<std::vector<models::ModelStatus>>(R"([{"present":true}])"));
  EXPECT_FALSE(json::from_text<std::vector<models::ModelStatus>>(R"({"name":"a"})"));
}

// Against the stand-in engine built beside the tests.
TEST(EngineDiagnostics, DoctorListAndPullAgainstTheEngine) {
  TempDir dir;
  auto paths = paths_with_models(dir / "models");
  work::WorkState gate;

  auto before = engine::engine_doctor(paths);
  ASSERT_FALSE(before);
  // `rfind` with position 0 can match at the start and nowhere else, so this compares a prefix and
  // leaves the rest of the engine's line open.
  EXPECT_EQ(before.error().rfind("the engine refused: error: model file ggml-large-v3.bin is missing", 0), 0u)
      << before.error();

  auto listed = engine::list_models(paths);
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 4u);
  EXPECT_EQ((*listed)[0]["name"], "large-v3");
  EXPECT_EQ((*listed)[0]["present"], false);
  // The compact text is compared, not single members, because this also fixes the order in which
  // they are written.
  EXPECT_EQ(json::compact((*listed)[1]).rfind(R"({"name":"face-detector","present":false,"english_only":false,"approximate_size":)", 0), 0u);

  // Pulls by the names the listing gave, so the test also shows that a listed name is one the
  // engine accepts.
  for (const auto& model : *listed) {
    auto pulled = engine::pull_model(gate, paths, model["name"].get<std::string>());
    ASSERT_TRUE(pulled) << pulled.error();
    EXPECT_TRUE(pulled->is_null());
  }
  EXPECT_EQ(gate.counts(), work::Counts{}) << "the pull's guard is released";
  // The files on disk are not named like the models: "large-v3", for one, is stored as
  // "ggml-large-v3.bin".
  for (const auto& file : {"ggml-large-v3.bin", "face-detector.onnx", "subject-detector.onnx", "word-aligner.onnx"})
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "models" / file)) << file;

  auto after = engine::list_models(paths);
  ASSERT_TRUE(after);
  for (const auto& model : *after) EXPECT_EQ(model["present"], true);

  auto report = engine::engine_doctor(paths);
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ((*report)["ffmpeg_path"], "ffmpeg");
  EXPECT_EQ((*report)["ffprobe_path"], "ffprobe");
  EXPECT_FALSE((*report)["ffmpeg_version"].get<std::string>().empty());
  EXPECT_EQ(json::compact(*report).rfind(R"({"ffmpeg_path":"ffmpeg","ffprobe_path":"ffprobe","ffmpeg_version":)", 0), 0u);

  // A damaged model fails the self-check again.
  testing_support::write_text(dir / "models" / "word-aligner.onnx", "truncated");
  // The file is still there but its content was overwritten, so the self-check must look further
  // than its presence.
  auto damaged = engine::engine_doctor(paths);
  ASSERT_FALSE(damaged);
  EXPECT_NE(damaged.error().find("word-aligner.onnx is missing or damaged"), std::string::npos) << damaged.error();
}

TEST(EngineDiagnostics, PullRefusals) {
  TempDir dir;
  auto paths = paths_with_models(dir / "models");
  work::WorkState gate;

  auto unknown = engine::pull_model(gate, paths, "tiny.en");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(),
            "tiny.en could not be downloaded. Check that it is a model listed in Settings and that the disk has room.");
  // A name no model has is shown cut short; one cut by a NUL byte is not taken for the model before it.
  auto long_name = engine::pull_model(gate, paths, std::string(100'000, 'x'));
  ASSERT_FALSE(long_name);
  // Of the 100,000 letters, 80 are shown, followed by an ellipsis, so a huge argument cannot flood
  // the message.
  EXPECT_EQ(long_name.error(), std::string(80, 'x') + "\u2026 could not be downloaded. Check that it is a model "
                                                       "listed in Settings and that the disk has room.");
  // The length is given because a string built from the literal alone would end at the NUL: 8
  // bytes of "large-v3", the NUL and 4 of "tiny" make 13.
  auto cut = engine::pull_model(gate, paths, std::string("large-v3\0tiny", 13));
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().ends_with(" could not be downloaded. Check that it is a model listed in Settings and that "
                                    "the disk has room."));
  // This file would be there if the engine had been given the part before the NUL, which is the
  // name of a real model.
  EXPECT_FALSE(std::filesystem::exists(dir / "models" / "ggml-large-v3.bin"));

  // A missing `name` is caught while the arguments are read, before `pull_model` is called.
  auto missing = commands::read_arguments(*commands::find_command("pull_model"), json::Value::object());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind("invalid args `name` for command `pull_model`", 0), 0u);

  {
    // Holds the gate for an update until the end of this block; the pull after the block needs it
    // free again.
    auto update = gate.update();
    ASSERT_TRUE(update);
    auto refused = engine::pull_model(gate, paths, "large-v3");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "An update is being installed. Try again after it finishes.");
    EXPECT_FALSE(std::filesystem::exists(dir / "models")) << "no engine ran";
  }

  // This scenario ends the engine with code 4 and no words, so the sentence carries the exit code
  // and not the advice about Settings and disk room.
  ScenarioScope silent("exit:4");
  auto quiet = engine::pull_model(gate, paths, "large-v3");
  ASSERT_FALSE(quiet);
  EXPECT_EQ(quiet.error(), "large-v3 could not be downloaded: The engine stopped with exit code 4.");
}

// The last two rows end with success but print something that is no listing, so the complaint is
// about the answer and not about a refusal.
TEST(EngineDiagnostics, ScenariosTheApplicationMustExplain) {
  TempDir dir;
  auto paths = paths_with_models(dir / "models");
  struct Case {
    const char* scenario;
    bool listing;  // else the self-check
    std::string expected_prefix;
  } cases[] = {
      {"fail", true, "the engine refused: error: the engine failed on purpose scenario=fail"},
      {"exit:1", false, "The engine stopped with exit code 1."},
      {"signal", false, std::string(engine::kProcessingStopped)},
      {"odd", true, "the engine's answer could not be read: "},
      {"nothing", true, "the engine's answer could not be read: "},
  };
  for (const auto& c : cases) {
    ScenarioScope scope(c.scenario);
    auto answer = c.listing ? engine::list_models(paths) : engine::engine_doctor(paths);
    ASSERT_FALSE(answer) << c.scenario;
    EXPECT_EQ(answer.error().rfind(c.expected_prefix, 0), 0u) << c.scenario << ": " << answer.error();
  }
  ScenarioScope empty("empty");
  // A listing without models is a valid answer: an empty array, not an error.
  auto none = engine::list_models(paths);
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, json::Value::array());
}

}  // namespace
