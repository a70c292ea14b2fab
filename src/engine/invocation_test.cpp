/*
 * Checks the argument lists, number format, environment, error texts and chapters file against
 * literal expected values. Flags and variable names are spelled out here instead of taken from the
 * protocol constants, so a renamed constant fails a test. The argument cases each start from
 * `base_project`, change a few options and state only what differs, while `expected_args` supplies
 * the parts common to every run. The environment test starts a real shell, and the chapters tests
 * write into temporary folders.
 */
#include "engine/invocation.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>

#include "platform/process.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Sets the options that the expected lists depend on: no aspect ratios, so no `--aspect` appears
// unless a case asks for it, and a count of 5 that is easy to tell from the forced 1.
library::Project base_project(const fs::path& jobs) {
  auto options = library::JobOptions::defaults();
  options.aspect_ratios.clear();
  options.clip_count = 5;
  options.clip_length = "auto";
  auto project = library::Project::create("Talk", "/rec/talk.mp4", options, jobs);
  // Replaces whatever folder `create` chose, so the expected arguments can name a constant path.
  project.job.working_directory = "/jobs/w1";
  return project;
}

// Builds the whole list in order: fixed front, the case's own `middle`, fixed tail. Preset,
// caption style and pace are read from the project, so a change of their defaults does not break
// these cases.
Strings expected_args(const library::Project& p, std::string count, std::string length, Strings middle) {
  Strings out = {"pipeline",      "/rec/talk.mp4",         "--output", "/jobs/w1",       "--preset",
                 p.options.preset, "--caption-style",      p.options.caption_style,      "--pace",
                 p.options.pace,  "--model",               "large-v3", "--count",        count,
                 "--length",      length};
  out.insert(out.end(), middle.begin(), middle.end());
  for (const char* tail : {"--first-pass", "--format", "json", "--log-json", "--exit-with-parent"}) out.push_back(tail);
  return out;
}

TEST(PipelineArguments, FollowTheOptions) {
  using library::JobOptions;
  // `change` edits a fresh base project; `middle` is exactly what must stand between the
  // `--length` value and `--first-pass`, in order.
  struct Case {
    const char* what;
    std::function<void(library::Project&)> change;
    std::string count, length;
    Strings middle;
  } cases[] = {
      {"defaults of the base", [](auto&) {}, "5", "auto", {}},
      {"full length asks for one clip", [](auto& p) { p.options.clip_length = "full"; }, "1", "full", {}},
      {"combining without ranges keeps the count",
       [](auto& p) { p.options.combine_clip_ranges = true; }, "5", "auto", {}},
      {"ranges are one span list", [](auto& p) { p.options.clip_ranges = {{1000, 5000}, {7000, 9000}}; }, "5", "auto",
       {"--span", "1000-5000,7000-9000"}},
      {"combined ranges ask for one clip",
       [](auto& p) {
         // One range is enough: combining turns the base count of 5 into 1.
         p.options.clip_ranges = {{1000, 5000}};
         p.options.combine_clip_ranges = true;
       },
       "1", "auto", {"--span", "1000-5000", "--combine-spans"}},
      {"chapters", [](auto& p) { p.source_chapters = {{"Intro", 0, 1000}}; }, "5", "auto",
       {"--chapters", "/jobs/w1/source-chapters.json"}},
      {"aspect ratios joined", [](auto& p) { p.options.aspect_ratios = {"9:16", "1:1"}; }, "5", "auto",
       {"--aspect", "9:16,1:1"}},
      {"blank layout is left out", [](auto& p) { p.options.layout = "  \t"; }, "5", "auto", {}},
      {"layout trimmed", [](auto& p) { p.options.layout = " split_screen "; }, "5", "auto", {"--layout", "split_screen"}},
      {"pin first speaker", [](auto& p) { p.options.pin_first_speaker = true; }, "5", "auto", {"--pin-first-speaker"}},
      {"empty allowed layouts are left out", [](auto& p) { p.options.allowed_layouts = Strings{}; }, "5", "auto", {}},
      {"allowed layouts", [](auto& p) { p.options.allowed_layouts = Strings{"grid", "active_speaker"}; }, "5", "auto",
       {"--allowed-layouts", "grid,active_speaker"}},
      {"language trimmed, blank left out",
       [](auto& p) {
         // Two options in one case: the language loses its spaces, and the blank prompt must leave
         // no trace.
         p.options.language = " en ";
         p.options.prompt = " ";
       },
       "5", "auto", {"--language", "en"}},
      {"translate", [](auto& p) { p.options.translate = {"de", "fr"}; }, "5", "auto", {"--translate", "de,fr"}},
      {"prompt trimmed", [](auto& p) { p.options.prompt = "  funny bits "; }, "5", "auto", {"--prompt", "funny bits"}},
      {"brand texts as stored, even empty",
       [](auto& p) {
         // The empty text keeps its flag, the outline keeps its leading space, and an explicit
         // false is sent. The scale 1.0 is written as "1".
         p.options.brand_highlight = "#FF0000";
         p.options.brand_text = "";
         p.options.brand_outline = " #000000";
         p.options.brand_uppercase = false;
         p.options.brand_scale = 1.0;
       },
       "5", "auto",
       {"--brand-highlight", "#FF0000", "--brand-text", "", "--brand-outline", " #000000", "--brand-uppercase", "false",
        "--brand-scale", "1"}},
      {"logo with its settings",
       [](auto& p) {
         // Only the path is trimmed; the numbers come out in their shortest form.
         p.options.brand_logo_path = " /b/logo.png ";
         p.options.brand_logo_corner = "top_left";
         p.options.brand_logo_scale = 0.25;
         p.options.brand_logo_opacity = 0.8;
       },
       "5", "auto",
       {"--logo", "/b/logo.png", "--logo-corner", "top_left", "--logo-scale", "0.25", "--logo-opacity", "0.8"}},
      {"logo settings without a logo give nothing",
       [](auto& p) {
         // A path of spaces counts as no logo, so the corner and scale set below must vanish too.
         p.options.brand_logo_path = "  ";
         p.options.brand_logo_corner = "top_left";
         p.options.brand_logo_scale = 0.25;
       },
       "5", "auto", {}},
      {"music with gain and no ducking",
       [](auto& p) {
         // Ducking set to false is the one value that produces a flag; the next case shows that
         // true does not.
         p.options.brand_music_path = "/b/song.mp3";
         p.options.brand_music_gain = -6.5;
         p.options.brand_ducking = false;
       },
       "5", "auto", {"--music", "/b/song.mp3", "--music-gain", "-6.5", "--no-ducking"}},
      {"ducking on gives no flag",
       [](auto& p) {
         p.options.brand_music_path = "/b/song.mp3";
         p.options.brand_ducking = true;
       },
       "5", "auto", {"--music", "/b/song.mp3"}},
      {"music settings without music give nothing",
       [](auto& p) {
         // Here the path is unset instead of blank, and even the explicit false for ducking must
         // be dropped.
         p.options.brand_ducking = false;
         p.options.brand_music_gain = 2;
       },
       "5", "auto", {}},
      {"hook card with seconds",
       [](auto& p) {
         p.options.brand_hook_card = true;
         p.options.brand_hook_seconds = 2.5;
       },
       "5", "auto", {"--hook-card", "--hook-seconds", "2.5"}},
      {"hook seconds without the card give nothing",
       [](auto& p) {
         // The card is explicitly off, so the seconds are ignored though they hold a value.
         p.options.brand_hook_card = false;
         p.options.brand_hook_seconds = 2.5;
       },
       "5", "auto", {}},
      {"stages switched off, preview on",
       [](auto& p) {
         // The first three are on in the base project and give a flag when switched off; preview
         // is the reverse and gives one when switched on.
         p.options.subject_tracking = false;
         p.options.captions = false;
         p.options.transcribe = false;
         p.options.preview = true;
       },
       "5", "auto", {"--no-subject-tracking", "--no-captions", "--no-transcription", "--preview"}},
      {"the model option never changes the model",
       [](auto& p) {
         // None of these three options reaches the command line: the list equals that of the
         // untouched base, with "large-v3" as the model.
         p.options.model = "tiny";
         p.options.brand_kit_id = 4;
         p.options.describe_clips = false;
       },
       "5", "auto", {}},
  };
  testing_support::TempDir jobs;
  for (const auto& c : cases) {
    // A new project for each case keeps one case's changes out of the next.
    auto project = base_project(jobs.path());
    c.change(project);
    // The expectation is built from the changed project, and `what` names the failing case.
    EXPECT_EQ(engine::pipeline_arguments(project), expected_args(project, c.count, c.length, c.middle)) << c.what;
  }
}

TEST(NumberText, ShortestRoundTripWithoutExponent) {
  struct Case {
    double value;
    // 1e21 and 0.00001 are values that general formatting would commonly write with an exponent; a
    // third shows that sixteen digits are enough to read the same double back.
    const char* text;
  } cases[] = {{1.0, "1"}, {0.25, "0.25"}, {-6.5, "-6.5"}, {0.1, "0.1"}, {1e21, "1000000000000000000000"},
               {0.00001, "0.00001"}, {1.0 / 3, "0.3333333333333333"}};
  for (const auto& c : cases) EXPECT_EQ(engine::number_text(c.value), c.text);
}

TEST(EnginePaths, EnvironmentHasTheSevenVariablesAndBlanksTheIntelligenceService) {
  // The values follow the field order of `EnginePaths`, and each is different, so two swapped
  // paths would show up in the map below.
  engine::EnginePaths paths{"/bin/ffmpeg", "/bin/ffprobe", "/d/models", "/d/jobs", "/d/sources", "/r/presets",
                            "/d/media", "/d/brand", "/d/library"};
  auto env = paths.environment();
  // Comparing the whole map also catches an extra variable, such as one for the sources or media
  // folder.
  EXPECT_EQ(env, (std::map<std::string, std::string>{{"TOLVO_TOOLS__FFMPEG", "/bin/ffmpeg"},
                                                     {"TOLVO_TOOLS__FFPROBE", "/bin/ffprobe"},
                                                     {"TOLVO_WORKSPACE__MODELS_DIR", "/d/models"},
                                                     {"TOLVO_WORKSPACE__WORK_DIR", "/d/jobs"},
                                                     {"TOLVO_WORKSPACE__PRESETS_DIR", "/r/presets"},
                                                     {"TOLVO_INTELLIGENCE__HOST", ""},
                                                     {"TOLVO_INTELLIGENCE__TOKEN", ""}}));

  // Values the application inherited never reach the child.
  ::setenv("TOLVO_INTELLIGENCE__HOST", "https://example.invalid", 1);
  ::setenv("TOLVO_INTELLIGENCE__TOKEN", "secret", 1);
  // `${NAME-unset}` without a colon prints "unset" only when the variable is missing, so "[][]"
  // proves that both are present but empty. A removed variable would print "[unset]", an inherited
  // one its value.
  auto out = platform::run_to_end(
      {"/bin/sh", {"-c", "echo \"[${TOLVO_INTELLIGENCE__HOST-unset}][${TOLVO_INTELLIGENCE__TOKEN-unset}]\""}, env, {}, false});
  ::unsetenv("TOLVO_INTELLIGENCE__HOST");
  ::unsetenv("TOLVO_INTELLIGENCE__TOKEN");
  // Comes after the unsetenv calls because a failed ASSERT leaves the test at once, and the
  // variables would otherwise stay set for later tests in this process.
  ASSERT_TRUE(out);
  EXPECT_EQ(out->stdout_bytes, "[][]\n");
}

TEST(EngineError, DisplayTexts) {
  using K = engine::EngineError::Kind;
  struct Case {
    // The last entry puts the byte FF into the path; the text must show the replacement character
    // EF BF BD in its place.
    engine::EngineError error;
    std::string text;
  } cases[] = {
      {engine::EngineError::start("no such file"), "the engine could not be started: no such file"},
      {engine::EngineError::message("The site said no."), "The site said no."},
      {engine::EngineError::library("That project is gone."), "That project is gone."},
      {{K::NoOutcome, "No such file or directory", "/w/pipeline.json"},
       "the engine finished but wrote nothing to /w/pipeline.json: No such file or directory"},
      {{K::BadOutcome, "missing field `state` at line 1 column 2", "/w/\xFFpipeline.json"},
       "the outcome at /w/\xEF\xBF\xBDpipeline.json could not be read: missing field `state` at line 1 column 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.text);
}

TEST(PrepareSourceChapters, WritesCompactChaptersOnlyWhenThereAreAny) {
  testing_support::TempDir dir;
  auto project = base_project(dir.path());
  // None of these nested folders exists yet, so the later successful write also shows that missing
  // parents are created.
  project.job.working_directory = dir / "jobs/deep/w1";
  ASSERT_TRUE(engine::prepare_source_chapters(project));
  EXPECT_FALSE(fs::exists(project.job.working_directory)) << "nothing is made for a project without chapters";

  // The quotes in the title check JSON escaping, and the two entries check that order is kept.
  project.source_chapters = {{"Intro \"one\"", 0, 61000}, {"Rest", 61000, 120000}};
  ASSERT_TRUE(engine::prepare_source_chapters(project));
  EXPECT_EQ(testing_support::read_text(project.job.working_directory / "source-chapters.json"),
            R"([{"title":"Intro \"one\"","start_ms":0,"end_ms":61000},{"title":"Rest","start_ms":61000,"end_ms":120000}])");

  // Writing again into the same folder must replace the file: this text is shorter, so leftovers
  // of the former one would show at its end.
  project.source_chapters = {{"Only", 5, 6}};
  ASSERT_TRUE(engine::prepare_source_chapters(project));
  EXPECT_EQ(testing_support::read_text(project.job.working_directory / "source-chapters.json"),
            R"([{"title":"Only","start_ms":5,"end_ms":6}])");
}

TEST(PrepareSourceChapters, AnUnwritableFolderIsAStartError) {
  testing_support::TempDir dir;
  // A plain file in the place of a parent folder makes creation fail whatever the user's rights,
  // which permission bits would not do for root.
  testing_support::write_text(dir / "blocker", "a file where the folder should be");
  auto project = base_project(dir.path());
  project.job.working_directory = dir / "blocker" / "w1";
  // Without a chapter the function would return success before touching the folder.
  project.source_chapters = {{"Intro", 0, 1000}};
  auto result = engine::prepare_source_chapters(project);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, engine::EngineError::Kind::Start);
  // `rfind` from position 0 can match only at the start, so this is a prefix check. The system's
  // own wording after the colon is left open, as it differs between platforms.
  EXPECT_EQ(result.error().display().rfind("the engine could not be started: could not write " +
                                               (dir / "blocker/w1/source-chapters.json").string() + ": ",
                                           0),
            0u)
      << result.error().display();
}

}  // namespace
