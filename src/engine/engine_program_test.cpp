// Runs the stand-in engine built beside the tests the way the application
// does: its command line, environment, log on standard error and result files.
#include <algorithm>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "util/failure.hpp"
#include "engine/clip_files.hpp"
#include "engine/diagnostics.hpp"
#include "engine/engine_log.hpp"
#include "engine/invocation.hpp"
#include "engine/results.hpp"
#include "jobs/driver.hpp"
#include "platform/process.hpp"
#include "platform/tools.hpp"
#include "testing/stand_in.hpp"
#include "testing/temp_dir.hpp"
#include "util/atomic_file.hpp"
#include "util/text.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using Kind = engine::EngineEvent::Kind;

// A small recording: moving test picture and a tone, by default loud for 8 s
// of every 20 s; or the picture from `picture` (ffmpeg's input arguments),
// made by `picture_filter` (a filter graph over them).
fs::path make_video(const fs::path& dir, int seconds, bool with_video = true,
                    const std::string& volume = "0.2+0.8*gt(mod(t,20),12)",
                    const std::vector<std::string>& picture = {"-f", "lavfi", "-i", "testsrc2=size=320x180:rate=15000/1001"},
                    const std::string& picture_filter = "") {
  fs::path out = dir / (with_video ? "talk.mp4" : "talk.m4a");
  std::vector<std::string> args = {"-nostdin", "-v", "error", "-y"};
  if (with_video) args.insert(args.end(), picture.begin(), picture.end());
  for (auto a : {"-f", "lavfi", "-i", "sine=frequency=440", "-af"}) args.emplace_back(a);
  args.push_back("volume='" + volume + "':eval=frame");
  if (with_video && !picture_filter.empty()) args.insert(args.end(), {"-filter_complex", picture_filter});
  args.push_back("-t");
  args.push_back(std::to_string(seconds));
  if (with_video)
    for (auto a : {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"}) args.emplace_back(a);
  for (auto a : {"-c:a", "aac"}) args.emplace_back(a);
  args.push_back(out.string());
  auto run = platform::run_to_end({"ffmpeg", args, {}, {}, false});
  EXPECT_TRUE(run && run->status.success()) << (run ? run->stderr_bytes : run.error());
  return out;
}

engine::EnginePaths paths_in(const fs::path& dir) {
  return {"ffmpeg", "ffprobe", dir / "models", dir / "jobs", {}, dir / "presets", {}, {}, {}};
}

struct Scenario {
  explicit Scenario(const char* name) { ::setenv("TOLVO_ENGINE_SCENARIO", name, 1); }
  ~Scenario() { ::unsetenv("TOLVO_ENGINE_SCENARIO"); }
};

// What the application learns from one pipeline run.
struct Followed {
  std::vector<engine::EngineEvent> events;
  std::vector<std::string> log_lines;
  std::vector<std::string> stdout_lines;
  platform::ExitStatus status;
  std::string reason;
};

Followed follow(platform::Child& child) {
  Followed f;
  engine::FailureLog log;
  while (auto e = child.next()) {
    switch (e->kind) {
      case platform::ChildEvent::Kind::stderr_line:
        f.log_lines.push_back(e->text);
        if (auto event = engine::parse_log_line(e->text))
          f.events.push_back(*event);
        else
          log.push(e->text);
        break;
      case platform::ChildEvent::Kind::stdout_line: f.stdout_lines.push_back(e->text); break;
      case platform::ChildEvent::Kind::error: log.push(e->text); break;
      case platform::ChildEvent::Kind::terminated: f.status = e->status; break;
    }
  }
  f.reason = std::move(log).into_reason(f.status.code);
  return f;
}

library::Project project_for(const fs::path& source, const fs::path& dir) {
  auto options = library::JobOptions::defaults();
  options.clip_count = 2;
  options.clip_length = "short";
  options.aspect_ratios = {"9:16", "1:1"};
  return library::Project::create("Talk", source, options, dir / "jobs");
}

Followed run_pipeline(const library::Project& project, const engine::EnginePaths& paths) {
  auto engine = platform::shipped_program("tolvo");
  EXPECT_TRUE(engine);
  auto args = engine::pipeline_arguments(project);
  args.insert(args.end(), {"--threads", "2"});
  auto child = platform::spawn({*engine, args, paths.environment(), {}, false});
  EXPECT_TRUE(child) << child.error();
  return follow(*child);
}

std::pair<int, int> picture_size(const fs::path& clip) {
  auto out = platform::run_to_end({"ffprobe",
                                   {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
                                    "-of", "csv=p=0", clip.string()},
                                   {},
                                   {},
                                   false});
  if (!out || !out->status.success()) return {0, 0};
  int w = 0, h = 0;
  std::sscanf(out->stdout_bytes.c_str(), "%d,%d", &w, &h);
  return {w, h};
}

// The settings x264 wrote into a file's stream ("ref=1 me=dia ..."), the
// thread counts left out: they follow the cores a drawing had.
std::map<std::string, std::string> x264_settings(const fs::path& file) {
  std::map<std::string, std::string> out;
  const std::string bytes = testing_support::read_text(file);
  const auto at = bytes.find("options: ", bytes.find("x264 - core"));
  if (at == std::string::npos) return out;
  const std::string text = bytes.substr(at + 9, bytes.find('\0', at) - at - 9);
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    const auto eq = word.find('=');
    if (eq == std::string::npos || word.find("threads") != std::string::npos) continue;
    out[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return out;
}

TEST(EngineProgram, PipelineCutsRealClipsTheApplicationReads) {
  TempDir dir;
  auto source = make_video(dir.path(), 60);
  auto paths = paths_in(dir.path());
  auto project = project_for(source, dir.path());
  project.source_chapters = {{"Opening", 0, 30000}, {"Second half", 30000, 60000}};
  ASSERT_TRUE(engine::prepare_source_chapters(project));

  Followed run = run_pipeline(project, paths);
  ASSERT_EQ(run.status.code, 0) << run.reason;

  // Every stage reports, a quick first pass shows a preview, then the full pass reuses its work.
  std::set<state::JobState> started;
  std::size_t quick_looks = 0, previews = 0, skipped = 0;
  for (const auto& e : run.events) {
    if (e.kind == Kind::StageStarted) started.insert(e.stage);
    if (e.kind == Kind::QuickLook) ++quick_looks;
    if (e.kind == Kind::PreviewReady) {
      ++previews;
      EXPECT_TRUE(fs::is_regular_file(e.path)) << e.path;
    }
    if (e.kind == Kind::StageSkipped) ++skipped;
  }
  EXPECT_EQ(started.size(), 8u);
  EXPECT_EQ(quick_looks, 1u);
  EXPECT_EQ(previews, 1u);
  EXPECT_EQ(skipped, 7u);
  // The quick pass is announced once validation is done, so the full pass's
  // return to validating marks its start.
  auto quick = std::find_if(run.events.begin(), run.events.end(), [](const auto& e) { return e.kind == Kind::QuickLook; });
  ASSERT_NE(quick, run.events.end());
  ASSERT_NE(quick, run.events.begin());
  for (auto e = run.events.begin(); e != quick; ++e) {
    if (e->kind == Kind::StageStarted || e->kind == Kind::StageFinished) {
      EXPECT_EQ(e->stage, state::JobState::validating);
    }
  }

  // Within each pass the stages come in the job states' order; the full pass
  // starts over at validating once, after the quick look. The progress the
  // application makes of them never goes backwards.
  std::size_t passes = 1;
  auto last = state::JobState::queued;
  int phase = 0;
  double shown = 0;
  for (const auto& e : run.events) {
    if (e.kind == Kind::StateChanged && e.stage == state::JobState::validating) {
      ++passes;
      last = state::JobState::queued;
    } else if (e.kind == Kind::StageStarted || e.kind == Kind::StageFinished || e.kind == Kind::StageSkipped ||
               e.kind == Kind::StageProgress) {
      EXPECT_GE(static_cast<int>(e.stage), static_cast<int>(last)) << state::name(e.stage) << " after " << state::name(last);
      last = e.stage;
    }
    if (e.kind == Kind::QuickLook) phase = 1;
    auto progress = e.progress();
    if (!progress) continue;
    if (phase == 1 && progress->state == state::JobState::validating) phase = 2;
    const double value = jobs::scaled_progress(phase, progress->value);
    EXPECT_GE(value, shown) << state::name(progress->state);
    shown = value;
  }
  EXPECT_EQ(passes, 2u);
  EXPECT_EQ(shown, 1.0);

  auto outcome = engine::read_outcome(project.job.working_directory);
  ASSERT_TRUE(outcome) << outcome.error().display();
  EXPECT_EQ(outcome->state, state::JobState::completed);
  EXPECT_NEAR(static_cast<double>(outcome->source_duration_ms), 60000, 100);
  auto clips = outcome->clips_for({}, 42);
  ASSERT_EQ(clips.size(), 4u) << "two moments in two shapes";
  for (const auto& clip : clips) {
    auto [w, h] = picture_size(clip.path);
    ASSERT_GT(w * h, 0) << clip.path;
    double wanted = clip.aspect_ratio == "9:16" ? 9.0 / 16 : 1.0;
    EXPECT_NEAR(static_cast<double>(w) / h, wanted, 0.03) << clip.path << " " << w << "x" << h;
    EXPECT_EQ(clip.end_ms - clip.start_ms, 20000u);
    EXPECT_TRUE(clip.cover_path && fs::is_regular_file(*clip.cover_path));
    ASSERT_TRUE(clip.spec_path);
    EXPECT_TRUE(clip.spec_path->string().ends_with(".spec.json")) << *clip.spec_path;
    auto spec = json::parse(testing_support::read_text(*clip.spec_path));
    ASSERT_TRUE(spec);
    EXPECT_EQ((*spec)["version"], 7);
    EXPECT_EQ((*spec)["aspect_ratio"]["name"], clip.aspect_ratio);
    EXPECT_EQ((*spec)["recording"], source.string());
    EXPECT_EQ((*spec)["source"]["span"], (json::Value{{"start", clip.start_ms}, {"end", clip.end_ms}}));
    EXPECT_TRUE((*spec)["render_digest"].is_string());
    EXPECT_EQ(clip.rendered_at_ms, 42u);
  }
  // The moments are the loud stretches of the tone, and chapters name them.
  EXPECT_EQ(clips[0].rank, 1u);
  EXPECT_EQ(clips[2].rank, 2u);
  EXPECT_GT(clips[0].score, 0.5);
  EXPECT_TRUE(clips[0].title == "Opening" || clips[0].title == "Second half");
  EXPECT_EQ(engine::nothing_found_for(*outcome, project.job.working_directory), std::nullopt);
  // The editor's copy of the recording: small, with a keyframe every second.
  const fs::path proxy = project.job.working_directory / "proxy.mp4";
  EXPECT_LE(picture_size(proxy).second, 360);
  auto keys = platform::run_to_end({"ffprobe",
                                    {"-v", "error", "-select_streams", "v:0", "-skip_frame", "nokey", "-show_entries",
                                     "frame=pts_time", "-of", "csv=p=0", proxy.string()},
                                    {},
                                    {},
                                    false});
  ASSERT_TRUE(keys && keys->status.success());
  EXPECT_GE(std::count(keys->stdout_bytes.begin(), keys->stdout_bytes.end(), '\n'), 59);
  // Made in pieces, it joins frame for frame: every frame of the recording once, in its time.
  auto frames = [](const fs::path& video) {
    auto times = platform::run_to_end({"ffprobe",
                                       {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time",
                                        "-of", "csv=p=0", video.string()},
                                       {},
                                       {},
                                       false});
    std::vector<double> out;
    if (!times || !times->status.success()) return out;
    std::istringstream lines(times->stdout_bytes);
    for (double t; lines >> t;) out.push_back(t);
    std::sort(out.begin(), out.end());
    return out;
  };
  const auto copied = frames(proxy), recorded = frames(source);
  ASSERT_EQ(copied.size(), recorded.size());
  for (std::size_t i = 0; i < copied.size(); ++i) ASSERT_NEAR(copied[i], recorded[i], 0.002) << "frame " << i;
  ASSERT_EQ(run.stdout_lines.size(), 1u) << "the answer --format json asks for";

  // A second run reuses every stage, rendering included.
  Followed again = run_pipeline(project, paths);
  ASSERT_EQ(again.status.code, 0) << again.reason;
  std::size_t started_again = 0;
  for (const auto& e : again.events)
    if (e.kind == Kind::StageStarted && e.stage != state::JobState::rendering) ++started_again;
  EXPECT_EQ(started_again, 0u);

  // A made clip, the same clip rendered from its document and exported at
  // the default quality are encoded alike.
  auto engine = platform::shipped_program("tolvo");
  ASSERT_TRUE(engine);
  const fs::path spec = *clips[0].spec_path;
  const auto made = x264_settings(clips[0].path);
  ASSERT_GT(made.size(), 10u) << "no x264 settings in " << clips[0].path;
  auto rendered = platform::run_to_end({*engine, {"render", spec.string()}, paths.environment(), {}, false});
  ASSERT_TRUE(rendered && rendered->status.success()) << (rendered ? rendered->stderr_bytes : rendered.error());
  EXPECT_EQ(x264_settings(clips[0].path), made);
  const fs::path into = dir.path() / "exported";
  auto exported = platform::run_to_end({*engine,
                                        {"export", "--work-dir", project.job.working_directory.string(), "--into",
                                         into.string(), "--specs", spec.string()},
                                        paths.environment(),
                                        {},
                                        false});
  ASSERT_TRUE(exported && exported->status.success()) << (exported ? exported->stderr_bytes : exported.error());
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(into)) {
    ++files;
    EXPECT_EQ(x264_settings(entry.path()), made) << entry.path();
  }
  EXPECT_EQ(files, 1u);
}

TEST(EngineProgram, SpeechIsHeardInPiecesCutAtPausesWithProgressAsItIsHeard) {
  TempDir dir;
  // A steady tone with one-second pauses: an even split of 250 s falls at
  // 125 s, and the pause nearest it lies from 118 s to 119 s.
  auto source = make_video(dir.path(), 250, true,
                           "0.3*not(between(t,70,71)+between(t,100,101)+between(t,118,119)+between(t,160,161)+"
                           "between(t,200,201))");
  auto project = project_for(source, dir.path());
  Followed run = run_pipeline(project, paths_in(dir.path()));
  ASSERT_EQ(run.status.code, 0) << run.reason;

  // Two pieces, not two of two minutes and a scrap; the cut in the pause's middle.
  json::Value pieces;
  for (const auto& line : run.log_lines) {
    auto record = json::parse(line);
    if (record && (*record)["fields"].contains("pieces_ms")) pieces = (*record)["fields"]["pieces_ms"];
  }
  ASSERT_EQ(pieces.size(), 2u) << pieces;
  EXPECT_EQ(pieces[0][0], 0);
  EXPECT_NEAR(pieces[0][1].get<double>(), 118500, 250) << pieces;
  EXPECT_EQ(pieces[0][1], pieces[1][0]);
  EXPECT_NEAR(pieces[1][1].get<double>(), 250000, 100);

  // Progress comes while the sound is heard, within the stage, never back.
  std::vector<double> heard;
  bool within = false;
  for (const auto& e : run.events) {
    if (e.kind == Kind::StageStarted) within = e.stage == state::JobState::transcribing;
    if (e.kind == Kind::StageProgress && e.stage == state::JobState::transcribing) {
      EXPECT_TRUE(within);
      heard.push_back(e.fraction);
    }
  }
  ASSERT_GE(heard.size(), 4u);
  EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
  EXPECT_EQ(heard.back(), 1.0);
}

// The lowest likeness (PSNR, dB) of two videos' frames, frame by frame.
double least_likeness(const fs::path& a, const fs::path& b) {
  const auto out = testing_support::run_tool("ffmpeg", {"-nostdin", "-i", a.string(), "-i", b.string(), "-lavfi",
                                                        "[0:v][1:v]psnr", "-f", "null", "-"});
  const auto at = out.stderr_bytes.find(" min:");
  EXPECT_NE(at, std::string::npos) << out.stderr_bytes;
  if (at == std::string::npos) return 0;
  return out.stderr_bytes.compare(at + 5, 3, "inf") == 0 ? 1000 : std::strtod(out.stderr_bytes.c_str() + at + 5, nullptr);
}

TEST(EngineProgram, AClipDrawnBeforeEveryWordIsHeardIsKeptWhenChosen) {
  TempDir dir;
  // Two pieces of recognition, cut in the pause at 70 s. A face swinging from
  // side to side, hidden 8 s of every 20 behind a box that swings faster: the
  // clips' framing follows the face, and what moves while it is gone.
  auto source = make_video(dir.path(), 190, true, "0.3*not(between(t,69,71))",
                           {"-loop", "1", "-framerate", "15000/1001", "-i",
                            "/usr/share/doc/opencv-doc/examples/data/messi5.jpg", "-f", "lavfi", "-i",
                            "color=c=gray:s=640x360:r=15000/1001[g];color=c=white:s=60x60:r=15000/1001[w];"
                            "[g][w]overlay=x='290+250*sin(t*2)':y=150:shortest=1"},
                           "[0:v]scale=1096:684,crop=640:360:x='228+200*sin(t/5)':y=100,format=yuv420p[f];"
                           "[f][1:v]overlay=enable='between(mod(t,20),10,18)':shortest=1,format=yuv420p");
  // A recogniser that hears a line of four words every four seconds: asked
  // questions in the first piece, which makes its moments the best. The
  // second piece waits for a clip of the first drawn early in $EARLY (for at
  // most two minutes, which fails the test): with SECOND=fails, for one
  // begun, and then the recogniser fails.
  const fs::path tools = dir / "tools";
  fs::create_directories(tools);
  const fs::path recogniser = tools / "pocketsphinx_continuous";
  testing_support::write_text(recogniser, R"(#!/bin/sh
sound=$(mktemp); cat > "$sound"; seconds=$(( $(wc -c < "$sound") / 32000 )); rm -f "$sound"
words="why do plants grow"
if [ "$seconds" -gt 100 ]; then
  drawn='\.mp4$'; [ "$SECOND" = fails ] || drawn='[^l]\.mp4$'
  n=0
  until ls "$EARLY" 2>/dev/null | grep -q "$drawn" || [ $n -ge 1200 ]; do sleep 0.1; n=$((n + 1)); done
  if [ "$SECOND" = fails ]; then echo "recogniser broke" >&2; exit 3; fi
  words="plants grow in soil"
fi
awk -v s="$seconds" -v words="$words" 'BEGIN {
  n = split(words, w, " ")
  for (t = 1; t + 3 <= s; t += 4) {
    printf "<s> %.2f %.2f 1.0\n", t, t
    for (i = 1; i <= n; i++) printf "%s %.2f %.2f 1.0\n", w[i], t + (i - 1) * 0.5, t + (i - 1) * 0.5 + 0.4
    printf "</s> %.2f %.2f 1.0\n", t + 2, t + 2
  }
}'
)");
  fs::permissions(recogniser, fs::perms::owner_all);

  auto engine = platform::shipped_program("tolvo");
  ASSERT_TRUE(engine);
  const char* path = std::getenv("PATH");
  auto make = [&](const fs::path& work, const char* second) {
    auto out = platform::run_to_end({*engine,
                                     {"pipeline", source.string(), "--output", work.string(), "--count", "2", "--length",
                                      "short", "--aspect", "9:16", "--threads", "2", "--log-json", "--format", "json"},
                                     {{"PATH", tools.string() + ":" + (path ? path : "")},
                                      {"EARLY", (work / "early-clips").string()},
                                      {"SECOND", second},
                                      {"TOLVO_LOG", "debug"}},
                                     {},
                                     false});
    EXPECT_TRUE(out) << out.error();
    return out ? *out : platform::Output{};
  };

  // Recognition failing while a clip is drawn early fails the run, and what was drawn goes.
  const fs::path failed = dir / "failed";
  auto failure = make(failed, "fails");
  EXPECT_EQ(failure.status.code, 1) << failure.stderr_bytes;
  EXPECT_NE(failure.stderr_bytes.find("speech recognition failed"), std::string::npos) << failure.stderr_bytes;
  EXPECT_FALSE(fs::exists(failed / "early-clips"));
  EXPECT_FALSE(fs::exists(failed / "clips"));

  const fs::path work = dir / "work", early = work / "early-clips";
  auto made = make(work, "heard");
  ASSERT_TRUE(made.status.success()) << made.stderr_bytes;
  std::vector<fs::path> kept;
  for (const auto& line : util::lines(made.stderr_bytes)) {
    auto record = json::parse(line);
    if (record && json::member((*record)["fields"], "message") == "a clip drawn early is kept")
      kept.emplace_back((*record)["fields"]["file"].get<std::string>());
  }
  // The first piece's clip at least; the second piece's may be drawn too if
  // its last line is told before the piece ends.
  ASSERT_FALSE(kept.empty()) << made.stderr_bytes;
  EXPECT_FALSE(fs::exists(early)) << "what was drawn early is cleared away";

  auto outcome = json::parse(made.stdout_bytes);
  ASSERT_TRUE(outcome) << made.stdout_bytes;
  ASSERT_EQ((*outcome)["clips"].size(), 2u);
  for (const auto& clip : (*outcome)["clips"]) {
    const fs::path file = clip["path"].get<std::string>(), spec = clip["spec_path"].get<std::string>();
    SCOPED_TRACE(file.string());
    EXPECT_TRUE(fs::exists(clip["cover_path"].get<std::string>()));
    // Its record says the file is its document's drawing...
    const auto document = json::parse(testing_support::read_text(spec));
    ASSERT_TRUE(document);
    engine::RenderState state = engine::render_on_disk(spec, file);
    state.digest = (*document)["render_digest"].get<std::string>();
    EXPECT_FALSE(engine::render_is_behind(state));
    if (std::find(kept.begin(), kept.end(), file) == kept.end()) continue;
    // ...and one drawn early is frame for frame what drawing that document gives.
    json::Value again = *document;
    again["output"] = (dir / "again.mp4").string();
    const fs::path redrawn = testing_support::render_document(dir.path(), "again", again);
    // (Encoded on fewer threads, so not bit for bit.)
    EXPECT_GT(least_likeness(file, redrawn), 40);
    EXPECT_NEAR(testing_support::duration_of(file), testing_support::duration_of(redrawn), 0.05);
  }
}

// The sentence a run's failure in the video tool's own words is said in, while `doing`.
std::string tool_stopped_while(std::string_view doing) {
  return fmt::format("The video tool stopped with an error while {}. Try again; the application's log has the details.",
                     doing);
}

// The fields of the last error record among the engine's log lines; null when there is none.
json::Value last_error(const std::vector<std::string>& log_lines) {
  json::Value fields;
  for (const auto& line : log_lines)
    if (auto record = json::parse(line); record && json::member(*record, "level") == "ERROR")
      fields = json::member(*record, "fields");
  return fields;
}

TEST(EngineProgram, FailuresBesideTheStagesFailTheRunAndLeaveNoPartialFile) {
  TempDir dir;
  auto source = make_video(dir.path(), 12);
  struct Case {
    const char* name;
    const char* proxy;   // what the stand-in ffmpeg does for the playback copy
    const char* sound;   // and for the sound
    const char* doing;   // what the run's sentence says was being done
    const char* detail;  // the tool's words, kept as the error record's detail
  } cases[] = {
      // The copy beside the stages fails: the run fails once it is joined.
      {"copy fails", "echo half > \"$a\"; echo 'Copy failed!' >&2; exit 1", "", "finding the faces", "Copy failed!"},
      // The sound fails while the copy is still being made: the copy is stopped.
      {"sound fails", "echo half > \"$a\"; exec sleep 60", "echo half > \"$a\"; echo 'Sound failed!' >&2; exit 1",
       "preparing the recording", "Sound failed!"},
  };
  for (const auto& c : cases) {
    const fs::path ffmpeg = dir / "ffmpeg-that-fails";
    testing_support::write_text(ffmpeg, fmt::format(R"(#!/bin/sh
for a in "$@"; do
  case "$a" in
    *proxy.mp4.partial.mp4) {} ;;
    *sound.pcm.partial) {} ;;
  esac
done
exec ffmpeg "$@"
)",
                                                    c.proxy, *c.sound ? c.sound : ":"));
    fs::permissions(ffmpeg, fs::perms::owner_all);
    auto paths = paths_in(dir.path());
    paths.ffmpeg = ffmpeg;
    auto project = project_for(source, dir.path());
    Followed run = run_pipeline(project, paths);
    EXPECT_EQ(run.status.code, 1) << c.name;
    EXPECT_NE(run.reason.find(tool_stopped_while(c.doing)), std::string::npos) << c.name << ": " << run.reason;
    EXPECT_EQ(run.reason.find(c.detail), std::string::npos) << c.name << ": " << run.reason;
    const json::Value error = last_error(run.log_lines);
    EXPECT_EQ(json::member(error, "detail"), fmt::format("ffmpeg-that-fails failed: {}", c.detail)) << c.name;
    for (const auto& entry : fs::recursive_directory_iterator(project.job.working_directory)) {
      EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << c.name << ": " << entry.path();
      EXPECT_FALSE(entry.path().filename().string().starts_with("piece-")) << c.name << ": " << entry.path();
    }
    EXPECT_FALSE(fs::exists(project.job.working_directory / "proxy.mp4")) << c.name;
  }
}

TEST(EngineProgram, AToolFailingLateIsSaidInASentenceWithItsWordsKeptAsDetail) {
  TempDir dir;
  auto source = make_video(dir.path(), 30);
  auto engine = platform::shipped_program("tolvo");
  ASSERT_TRUE(engine);
  auto project = project_for(source, dir.path());
  const fs::path work = project.job.working_directory;
  // An ffmpeg that fails the drawing of the clips and of the exported files with
  // `line`, its last words, and does everything else.
  auto failing_paths = [&](const std::string& line) {
    const fs::path ffmpeg = dir / "ffmpeg-at-drawing";
    testing_support::write_text(ffmpeg, fmt::format(R"(#!/bin/sh
for a in "$@"; do
  case "$a" in
    */clips/clip-*.partial.mp4|*/exports/*.partial.mp4) echo 'Input #0, mov,mp4,m4a,3gp,3g2,mj2' >&2; echo '{}' >&2; exit 1 ;;
  esac
done
exec ffmpeg "$@"
)",
                                                    line));
    fs::permissions(ffmpeg, fs::perms::owner_all);
    auto paths = paths_in(dir.path());
    paths.ffmpeg = ffmpeg;
    return paths;
  };
  // The render and export commands, run on the first clip the pipeline made.
  auto command = [&](const std::vector<std::string>& words, const engine::EnginePaths& paths) {
    auto run = platform::run_to_end({*engine, words, paths.environment(), {}, false});
    EXPECT_TRUE(run) << run.error();
    Followed f;
    if (!run) return f;
    f.status = run->status;
    for (auto line : util::lines(run->stderr_bytes)) f.log_lines.emplace_back(line);
    return f;
  };
  struct Case {
    const char* step;  // "pipeline", "render" or "export"
    std::string line;  // ffmpeg's last words
    std::string sentence;
  } cases[] = {
      {"pipeline", "Error writing trailer of clip.mp4: No space left on device",
       util::failure_sentence(util::FailureKind::disk_full)},
      {"pipeline", "Error while filtering: Cannot allocate memory",
       "The computer ran out of memory. Close other programs, then try again."},
      {"pipeline", "Error while filtering: Invalid argument", tool_stopped_while("drawing the clips")},
      {"render", "Error while filtering: Invalid argument", tool_stopped_while("drawing the clip")},
      {"render", "av_interleaved_write_frame(): No space left on device",
       util::failure_sentence(util::FailureKind::disk_full)},
      {"export", "Error while filtering: Invalid argument", tool_stopped_while("exporting the clips")},
  };
  std::optional<fs::path> spec;
  for (const auto& c : cases) {
    const std::string step = c.step;
    const auto paths = failing_paths(c.line);
    Followed run;
    if (step == "pipeline") {
      run = run_pipeline(project, paths);
    } else {
      if (!spec) {
        // Clips to draw again, made by a run with the real ffmpeg.
        Followed made = run_pipeline(project, paths_in(dir.path()));
        ASSERT_EQ(made.status.code, 0) << made.reason;
        auto outcome = engine::read_outcome(work);
        ASSERT_TRUE(outcome && !outcome->clips.empty() && outcome->clips[0].spec_path);
        spec = *outcome->clips[0].spec_path;
      }
      run = step == "render" ? command({"render", spec->string(), "--log-json"}, paths)
                             : command({"export", "--work-dir", work.string(), "--into", (dir / "exported").string(),
                                        "--specs", spec->string(), "--log-json"},
                                       paths);
    }
    EXPECT_EQ(run.status.code, 1) << step << ": " << c.line;
    const json::Value error = last_error(run.log_lines);
    EXPECT_EQ(json::member(error, "message"), c.sentence) << step << ": " << json::compact(error);
    EXPECT_EQ(json::member(error, "detail"), "ffmpeg-at-drawing failed: " + c.line) << step;
    if (step != "pipeline") continue;
    // The pipeline's reason, as the application reads it: the sentence alone last, without the tool's words.
    EXPECT_EQ(run.reason.substr(run.reason.rfind('\n') + 1), c.sentence) << run.reason;
    EXPECT_EQ(run.reason.find(c.line), std::string::npos) << run.reason;
    EXPECT_EQ(json::member(error, "source"), source.string());
  }
}

// The clips a whole run makes of `source`; none, with the reason as a failure, when it fails.
std::vector<library::Clip> clips_made_of(const fs::path& source, const fs::path& dir) {
  auto project = project_for(source, dir);
  Followed run = run_pipeline(project, paths_in(dir));
  if (run.status.code != 0) {
    ADD_FAILURE() << run.reason;
    return {};
  }
  auto outcome = engine::read_outcome(project.job.working_directory);
  if (!outcome) {
    ADD_FAILURE() << outcome.error().display();
    return {};
  }
  return outcome->clips_for({}, 42);
}

TEST(EngineProgram, AQuarterTurnedRecordingIsFramedAsItIsShown) {
  TempDir dir;
  // Stored on its side, as a phone held upright stores it, with the turn in its display matrix.
  const fs::path stored = make_video(dir.path(), 30);
  const fs::path source = dir / "upright.mp4";
  auto turned = platform::run_to_end({"ffmpeg",
                                      {"-nostdin", "-v", "error", "-y", "-i", stored.string(), "-c", "copy",
                                       "-metadata:s:v:0", "rotate=90", source.string()},
                                      {},
                                      {},
                                      false});
  ASSERT_TRUE(turned && turned->status.success());
  const auto clips = clips_made_of(source, dir.path());
  ASSERT_FALSE(clips.empty());
  // Shown 180 wide and 320 high: the tall clip is the whole picture, the square its full width.
  for (const auto& clip : clips) {
    const auto size = picture_size(clip.path);
    EXPECT_EQ(size, (clip.aspect_ratio == "9:16" ? std::pair{180, 320} : std::pair{180, 180})) << clip.path;
  }
}

TEST(EngineProgram, AnAnamorphicRecordingIsFramedAsItIsShown) {
  TempDir dir;
  // Stored 240x180 in pixels a third wider than high, as HDV and DV store them: shown 320x180.
  const fs::path source = make_video(dir.path(), 30, true, "0.2+0.8*gt(mod(t,20),12)",
                                     {"-f", "lavfi", "-i", "testsrc2=size=240x180:rate=15000/1001"}, "[0:v]setsar=4/3");
  const auto clips = clips_made_of(source, dir.path());
  ASSERT_FALSE(clips.empty());
  for (const auto& clip : clips) {
    auto out = platform::run_to_end({"ffprobe",
                                     {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                      "stream=width,height,sample_aspect_ratio", "-of", "csv=p=0", fs::path(clip.path).string()},
                                     {},
                                     {},
                                     false});
    ASSERT_TRUE(out && out->status.success());
    int w = 0, h = 0, pw = 1, ph = 1;
    std::sscanf(out->stdout_bytes.c_str(), "%d,%d,%d:%d", &w, &h, &pw, &ph);
    // Square pixels, in the clip's shape as a player shows it, cut from the picture's full height.
    EXPECT_EQ(pw, ph) << clip.path << ": " << out->stdout_bytes;
    const double shown = static_cast<double>(w) * pw / (static_cast<double>(h) * std::max(ph, 1));
    EXPECT_NEAR(shown, clip.aspect_ratio == "9:16" ? 9.0 / 16 : 1.0, 0.02) << clip.path << ": " << out->stdout_bytes;
    EXPECT_EQ(h, 180) << clip.path;
  }
}

// The loudest sample of a file's sound over all its channels, in dB.
double loudest(const fs::path& file) {
  auto level = platform::run_to_end(
      {"ffmpeg", {"-nostdin", "-v", "info", "-i", file.string(), "-vn", "-af", "volumedetect", "-f", "null", "-"}, {}, {}, false});
  if (!level || !level->status.success()) return -1000;
  const auto at = level->stderr_bytes.find("max_volume: ");
  return at == std::string::npos ? -1000 : std::strtod(level->stderr_bytes.c_str() + at + 12, nullptr);
}

TEST(EngineProgram, SurroundSoundIsMixedDownToStereoAndOtherSoundKeepsItsChannels) {
  struct Case {
    int channels, expected;
  } cases[] = {{1, 1}, {2, 2}, {6, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} channels", c.channels));
    TempDir dir;
    const fs::path made = make_video(dir.path(), 30);
    const fs::path source = dir / "channels.mp4";
    auto remade = platform::run_to_end({"ffmpeg",
                                        {"-nostdin", "-v", "error", "-y", "-i", made.string(), "-c:v", "copy", "-ac",
                                         std::to_string(c.channels), "-c:a", "aac", "-b:a", "384k", source.string()},
                                        {},
                                        {},
                                        false});
    ASSERT_TRUE(remade && remade->status.success());
    const auto clips = clips_made_of(source, dir.path());
    ASSERT_FALSE(clips.empty());
    for (const auto& clip : clips) {
      auto probed = platform::run_to_end({"ffprobe",
                                          {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=channels",
                                           "-of", "csv=p=0", fs::path(clip.path).string()},
                                          {},
                                          {},
                                          false});
      ASSERT_TRUE(probed && probed->status.success());
      EXPECT_EQ(std::atoi(probed->stdout_bytes.c_str()), c.expected) << clip.path;
      // The tone (in the centre of the surround) still heard at about its loudness.
      EXPECT_GT(loudest(clip.path), loudest(source) - 4) << clip.path;
    }
  }
}

// The stated lengths of a file's picture and sound, in seconds.
std::pair<double, double> stream_seconds(const fs::path& file) {
  std::pair<double, double> out{0, 0};
  for (auto [stream, length] : {std::pair{"v:0", &out.first}, std::pair{"a:0", &out.second}}) {
    auto probed = platform::run_to_end({"ffprobe",
                                        {"-v", "error", "-select_streams", stream, "-show_entries", "stream=duration",
                                         "-of", "csv=p=0", file.string()},
                                        {},
                                        {},
                                        false});
    if (probed && probed->status.success()) *length = std::strtod(probed->stdout_bytes.c_str(), nullptr);
  }
  return out;
}

TEST(EngineProgram, SoundLongAfterThePictureEndsIsLeftOutOfTheClips) {
  TempDir dir;
  // A picture of 25 s over 40 s of sound, loud only from 28 s, where there is no picture.
  const fs::path whole = make_video(dir.path(), 40, true, "0.1+0.9*gt(t,28)");
  const fs::path picture = dir / "picture.mp4", source = dir / "short-picture.mp4";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-i", whole.string(), "-map", "0:v", "-c", "copy", "-t", "25", picture.string()},
        std::vector<std::string>{"-i", picture.string(), "-i", whole.string(), "-map", "0:v", "-map", "1:a", "-c", "copy",
                                 source.string()}}) {
    std::vector<std::string> full = {"-nostdin", "-v", "error", "-y"};
    full.insert(full.end(), args.begin(), args.end());
    auto made = platform::run_to_end({"ffmpeg", full, {}, {}, false});
    ASSERT_TRUE(made && made->status.success());
  }
  ASSERT_GT(stream_seconds(source).second, 39);
  auto project = project_for(source, dir.path());
  Followed run = run_pipeline(project, paths_in(dir.path()));
  ASSERT_EQ(run.status.code, 0) << run.reason;
  // The engine's notes for its developers stay out of what the application reads (a failure
  // reason keeps every record but progress) unless TOLVO_LOG asks for them.
  ASSERT_FALSE(run.log_lines.empty());
  for (const auto& line : run.log_lines) EXPECT_EQ(line.find(R"("level":"DEBUG")"), std::string::npos) << line;
  auto outcome = engine::read_outcome(project.job.working_directory);
  ASSERT_TRUE(outcome) << outcome.error().display();
  ASSERT_FALSE(outcome->clips.empty());
  for (const auto& clip : outcome->clips) {
    EXPECT_LE(clip.end_ms, 25000u) << clip.path;
    // Picture for the whole clip, as long as its sound.
    const auto [picture_s, sound_s] = stream_seconds(clip.path);
    EXPECT_NEAR(picture_s, (clip.end_ms - clip.start_ms) / 1000.0, 0.5) << clip.path;
    EXPECT_NEAR(picture_s, sound_s, 0.5) << clip.path;
  }
}

// When in `file` its picture first turns bright, and its sound first turns loud, in seconds.
std::pair<double, double> flash_and_beep(const fs::path& file) {
  std::pair<double, double> out{-1, -1};
  auto picture = platform::run_to_end({"ffmpeg",
                                       {"-nostdin", "-v", "error", "-i", file.string(), "-an", "-vf",
                                        "signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=-", "-f", "null", "-"},
                                       {},
                                       {},
                                       false});
  if (picture && picture->status.success()) {
    double at = -1;
    for (auto line : util::lines(picture->stdout_bytes)) {
      const std::string text(line);
      if (auto t = text.find("pts_time:"); t != std::string::npos) at = std::strtod(text.c_str() + t + 9, nullptr);
      if (auto y = text.find("YAVG="); y != std::string::npos && std::strtod(text.c_str() + y + 5, nullptr) > 128) {
        out.first = at;
        break;
      }
    }
  }
  auto sound = platform::run_to_end({"ffmpeg",
                                     {"-nostdin", "-v", "info", "-i", file.string(), "-vn", "-af",
                                      "silencedetect=noise=-30dB:duration=0.2", "-f", "null", "-"},
                                     {},
                                     {},
                                     false});
  if (sound && sound->status.success())
    if (auto at = sound->stderr_bytes.find("silence_end: "); at != std::string::npos)
      out.second = std::strtod(sound->stderr_bytes.c_str() + at + 13, nullptr);
  return out;
}

TEST(EngineProgram, AClipStartingBeforeThePictureOrTheSoundKeepsItsLengthAndStaysInStep) {
  auto engine = platform::shipped_program("tolvo");
  ASSERT_TRUE(engine);
  struct Case {
    const char* late;  // "v" or "a": the stream that comes 4 s after the other
  } cases[] = {{"v"}, {"a"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("late: ") + c.late);
    TempDir dir;
    const bool late_picture = std::string_view(c.late) == "v";
    // 30 s; the picture turns white and the sound loud 10 s into the recording.
    const double picture_at = late_picture ? 6 : 10, sound_at = late_picture ? 10 : 6;
    const fs::path whole = make_video(dir.path(), 30, true, fmt::format("0.02+0.98*gte(t,{})", sound_at),
                                      {"-f", "lavfi", "-i", "color=c=black:size=320x180:rate=25"},
                                      fmt::format("[0:v]drawbox=c=white:t=fill:enable='gte(t,{})'", picture_at));
    const fs::path source = dir / "late.mp4";
    auto made = platform::run_to_end({"ffmpeg",
                                      {"-nostdin", "-v", "error", "-y", "-i", whole.string(), "-itsoffset", "4", "-i",
                                       whole.string(), "-map", late_picture ? "1:v" : "0:v", "-map",
                                       late_picture ? "0:a" : "1:a", "-c", "copy", "-t", "30", source.string()},
                                      {},
                                      {},
                                      false});
    ASSERT_TRUE(made && made->status.success());
    auto project = project_for(source, dir.path());
    project.options.clip_ranges = {{0, 20000}};
    const auto paths = paths_in(dir.path());
    Followed run = run_pipeline(project, paths);
    ASSERT_EQ(run.status.code, 0) << run.reason;
    auto outcome = engine::read_outcome(project.job.working_directory);
    ASSERT_TRUE(outcome) << outcome.error().display();
    ASSERT_FALSE(outcome->clips.empty());
    for (const auto& clip : outcome->clips) {
      ASSERT_EQ(clip.start_ms, 0u) << clip.path;
      // The clip's whole length in picture and sound (16 s before: what came before the
      // later stream was lost, or the later one was moved to the clip's start).
      const auto [picture_s, sound_s] = stream_seconds(clip.path);
      EXPECT_NEAR(picture_s, clip.end_ms / 1000.0, 0.2) << clip.path;
      EXPECT_NEAR(sound_s, clip.end_ms / 1000.0, 0.2) << clip.path;
      // The white picture and the loud sound together, where the recording has them.
      const auto [flash, beep] = flash_and_beep(clip.path);
      EXPECT_NEAR(flash, 10.0, 0.1) << clip.path;
      EXPECT_NEAR(beep, 10.0, 0.1) << clip.path;
    }

    // Cut from 2 s to 15 s, its first piece lies wholly before the later stream.
    const library::Clip& clip = outcome->clips.front();
    ASSERT_TRUE(clip.spec_path);
    const fs::path change = dir / "cut.json";
    testing_support::write_text(change, R"({"cuts":[{"start_ms":2000,"end_ms":15000}]})");
    auto edited = platform::run_to_end({"/bin/sh",
                                        {"-c", R"(exec "$0" edit "$1" < "$2")", engine->string(),
                                         clip.spec_path->string(), change.string()},
                                        paths.environment(),
                                        {},
                                        false});
    ASSERT_TRUE(edited && edited->status.success()) << (edited ? edited->stderr_bytes : edited.error());
    auto rendered = platform::run_to_end({*engine, {"render", clip.spec_path->string()}, paths.environment(), {}, false});
    ASSERT_TRUE(rendered && rendered->status.success()) << (rendered ? rendered->stderr_bytes : rendered.error());
    const auto [picture_s, sound_s] = stream_seconds(clip.path);
    EXPECT_NEAR(picture_s, 7.0, 0.2) << clip.path;
    EXPECT_NEAR(sound_s, 7.0, 0.2) << clip.path;
    const auto [flash, beep] = flash_and_beep(clip.path);
    EXPECT_NEAR(flash, 2.0, 0.1) << clip.path;
    EXPECT_NEAR(beep, 2.0, 0.1) << clip.path;
  }
}

TEST(EngineProgram, ARecordingCutShortIsRefusedAtOnceWithASentence) {
  TempDir dir;
  // Its index first, as a download or a copy stopped halfway leaves it: it
  // states its whole length, and its data ends early.
  const fs::path whole = dir / "whole.mp4", source = dir / "cut.mp4";
  auto made = platform::run_to_end({"ffmpeg",
                                    {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25",
                                     "-f", "lavfi", "-i", "sine=frequency=440", "-t", "40", "-c:v", "libx264", "-preset",
                                     "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-movflags", "+faststart",
                                     whole.string()},
                                    {},
                                    {},
                                    false});
  ASSERT_TRUE(made && made->status.success());
  auto bytes = util::read_file(whole);
  ASSERT_TRUE(bytes);
  testing_support::write_text(source, bytes->substr(0, bytes->size() * 2 / 5));
  auto project = project_for(source, dir.path());
  for (int run_number : {1, 2}) {
    Followed run = run_pipeline(project, paths_in(dir.path()));
    EXPECT_EQ(run.status.code, 1) << run_number;
    EXPECT_NE(run.reason.find("This recording is cut short: its sound stops at 0:1"), std::string::npos) << run.reason;
    EXPECT_NE(run.reason.find("though the file says it runs 0:40"), std::string::npos) << run.reason;
    EXPECT_EQ(run.reason.find("ffmpeg"), std::string::npos) << run.reason;
    EXPECT_EQ(run.reason.find('\n'), std::string::npos) << "the sentence alone, without the engine's own notes: " << run.reason;
    // Refused before any stage after the sound's: a second run refuses it the same.
    for (const auto& e : run.events) {
      if (e.kind != Kind::StageStarted) continue;
      EXPECT_TRUE(e.stage == state::JobState::validating || e.stage == state::JobState::normalizing) << run_number;
    }
    EXPECT_FALSE(fs::exists(project.job.working_directory / "sound.pcm")) << run_number;
  }
}

TEST(EngineProgram, PipelineScenarios) {
  TempDir dir;
  auto source = make_video(dir.path(), 12);
  auto paths = paths_in(dir.path());
  using K = engine::EngineError::Kind;
  struct Case {
    const char* scenario;
    std::optional<int> code;
    std::string reason;             // failure reason, checked when the exit code is not 0
    std::optional<K> outcome_error;  // else the outcome reads
  } cases[] = {
      {"fail", 1, "about to fail on purpose\nthe engine failed on purpose (scenario: fail)", {}},
      {"fail-bare", 1, "the engine failed on purpose", {}},
      {"exit:3", 3, "The engine stopped with exit code 3.", {}},
      {"signal", std::nullopt, "The engine stopped without reporting why.", {}},
      {"nothing", 0, "", K::NoOutcome},
      {"odd", 0, "", K::BadOutcome},
      {"unfinished", 0, "", K::Unfinished},
      {"empty", 0, "", {}},
  };
  for (const auto& c : cases) {
    Scenario scenario(c.scenario);
    auto project = project_for(source, dir.path());
    Followed run = run_pipeline(project, paths);
    EXPECT_EQ(run.status.code, c.code) << c.scenario;
    if (run.status.code != 0) {
      EXPECT_EQ(run.reason, c.reason) << c.scenario;
      continue;
    }
    auto outcome = engine::read_outcome(project.job.working_directory);
    if (c.outcome_error) {
      ASSERT_FALSE(outcome) << c.scenario;
      EXPECT_EQ(outcome.error().kind, *c.outcome_error) << c.scenario;
      continue;
    }
    ASSERT_TRUE(outcome) << c.scenario << ": " << outcome.error().display();
    EXPECT_TRUE(outcome->clips.empty());
    EXPECT_EQ(engine::nothing_found_for(*outcome, project.job.working_directory), engine::NothingFound::no_speech);
  }
}

TEST(EngineProgram, AHangingEngineIsStoppedByKillingItsGroup) {
  Scenario hang("hang");
  TempDir dir;
  auto engine = platform::shipped_program("tolvo");
  ASSERT_TRUE(engine);
  auto child = platform::spawn({*engine, {"pipeline", "x", "--output", dir.path().string()}, {}, {}, false});
  ASSERT_TRUE(child);
  EXPECT_TRUE(child->kill());
  auto status = child->wait();
  EXPECT_EQ(status.signal, SIGKILL);
}

TEST(EngineProgram, ExitsWithItsParent) {
  Scenario hang("hang");
  auto engine = platform::shipped_program("tolvo");
  ASSERT_TRUE(engine);
  // The shell starts the engine in the background and ends; the engine notices and ends too.
  auto run = platform::run_to_end(
      {"/bin/sh", {"-c", "\"$0\" pipeline x --output /nonexistent --exit-with-parent & echo $!; sleep 0.3", engine->string()}, {}, {}, false});
  ASSERT_TRUE(run);
  int pid = std::atoi(run->stdout_bytes.c_str());
  ASSERT_GT(pid, 0);
  bool gone = false;
  for (int i = 0; i < 50 && !gone; ++i) {
    std::string stat = testing_support::read_text(fmt::format("/proc/{}/stat", pid));
    gone = ::kill(pid, 0) != 0 || stat.find(") Z ") != std::string::npos;  // ended, perhaps not yet reaped
    if (!gone) ::usleep(50000);
  }
  EXPECT_TRUE(gone);
}

TEST(EngineProgram, RenderRefusesADocumentItCannotDrawAndSaysWhy) {
  TempDir dir;
  testing_support::write_text(dir / "talk.mp4", "x");  // read no further than its being there
  auto engine = platform::shipped_program("tolvo");
  ASSERT_TRUE(engine) << engine.error();
  const std::string piece = R"({"source":{"start":0,"end":1000},"output":{"start":0,"end":1000}})";
  // `more` holds members after the source, each with its comma before it.
  auto document = [&](const std::string& recording, const std::string& width, const std::string& segments,
                      const std::string& span = R"({"start":0,"end":1000})", const std::string& more = "") {
    return R"({"recording":")" + recording + R"(","output":")" + (dir / "clip-1.mp4").string() +
           R"(","source":{"span":)" + span + R"(,"width":)" + width + R"(,"height":360,"edit":{"segments":)" + segments +
           "}}" + more + "}";
  };
  const std::string recording = (dir / "talk.mp4").string(), one = "[" + piece + "]";
  const std::string span = R"({"start":0,"end":1000})", damaged(util::kDamagedDocument);
  struct Case {
    const char* fault;
    std::string document;
    std::string said;
  };
  // A document not of a clip's shape is refused in the one sentence the application gives it, whichever
  // member is at fault, and before its recording is looked for.
  const Case cases[] = {
      {"a size given as text drawn as no size", document(recording, R"("640")", one), damaged},
      {"a document without pieces drawn", document(recording, "640", "[]"), damaged},
      {"a piece that is no object drawn past", document(recording, "640", "[7," + piece + "]"), damaged},
      {"a span that holds no time drawn", document(recording, "640", one, R"({"start":1000,"end":1000})"), damaged},
      {"a span given as text drawn", document(recording, "640", one, R"("0-1000")"), damaged},
      {"a frame size that is no whole number drawn", document(recording, "640", one, span, R"(,"frame":{"width":320.5})"),
       damaged},
      {"a shape given as text drawn",
       document(recording, "640", one, span, R"(,"frame":{"reframe":{"aspect_ratio":{"width":"9"}}})"), damaged},
      {"a switch given as text drawn", document(recording, "640", one, span, R"(,"captions":{"enabled":"yes"})"), damaged},
      {"overlays that are no list drawn", document(recording, "640", one, span, R"(,"overlays":{})"), damaged},
      {"a document of another shape looked for its recording", document((dir / "gone.mp4").string(), "640", "[]"), damaged},
      {"a document without a picture size drawn", document(recording, "0", one), "has no picture size"},
      {"a recording no longer there drawn", document((dir / "gone.mp4").string(), "640", one),
       util::failure_sentence(util::FailureKind::recording_moved, "gone.mp4")},
  };
  const fs::path spec = dir / "clip-1.spec.json";
  for (const auto& c : cases) {
    testing_support::write_text(spec, c.document);
    auto run = platform::run_to_end({*engine, {"render", spec.string()}, {}, {}, false});
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->status.code, 1) << c.fault;
    EXPECT_NE(run->stderr_bytes.find(c.said), std::string::npos) << c.fault << ": " << run->stderr_bytes;
    EXPECT_FALSE(fs::exists(dir / "clip-1.mp4")) << c.fault;
    EXPECT_FALSE(fs::exists(dir / "clip-1.rendered.json")) << c.fault << ": a refused document recorded as drawn";
  }
}

TEST(EngineProgram, ProbeAnswersFactsAndRefusals) {
  TempDir dir;
  auto engine = platform::shipped_program("tolvo");
  ASSERT_TRUE(engine);
  auto paths = paths_in(dir.path());
  auto probe = [&](const fs::path& file) {
    auto out = platform::run_to_end({*engine, {"probe", file.string(), "--format", "json"}, paths.environment(), {}, false});
    EXPECT_TRUE(out);
    return *out;
  };

  fs::create_directories(dir / "long");
  auto good = probe(make_video(dir / "long", 60));
  ASSERT_TRUE(good.status.success()) << good.stderr_bytes;
  auto answer = json::parse(good.stdout_bytes);
  ASSERT_TRUE(answer) << good.stdout_bytes;
  EXPECT_NEAR((*answer)["media"]["duration"].get<double>(), 60000, 100);
  EXPECT_EQ((*answer)["media"]["video"]["average_frame_rate"], json::Value::parse(R"({"numerator":15000,"denominator":1001})"));
  EXPECT_EQ((*answer)["validation"]["rejections"], json::Value::array());

  fs::create_directories(dir / "short");
  auto short_one = json::parse(probe(make_video(dir / "short", 3)).stdout_bytes);
  ASSERT_TRUE(short_one);
  EXPECT_EQ((*short_one)["validation"]["rejections"], json::Value::parse(R"([{"reason":"too_short","minimum_ms":10000}])"));

  auto sound_only = json::parse(probe(make_video(dir.path(), 12, false)).stdout_bytes);
  ASSERT_TRUE(sound_only);
  EXPECT_EQ((*sound_only)["validation"]["rejections"][0]["reason"], "no_video_stream");
  EXPECT_FALSE((*sound_only)["media"].contains("video"));

  // Cut off as an interrupted copy leaves it, its index at the front: it still states its whole length.
  const fs::path indexed = dir / "indexed.mp4";
  ASSERT_TRUE(platform::run_to_end({"ffmpeg", {"-v", "error", "-i", (dir / "long" / "talk.mp4").string(), "-c", "copy",
                                               "-movflags", "+faststart", indexed.string()}, {}, {}, false})
                  ->status.success());
  const std::string whole = testing_support::read_text(indexed);
  for (const double part : {0.5, 0.8}) {
    testing_support::write_text(dir / "cut.mp4", whole.substr(0, static_cast<std::size_t>(whole.size() * part)));
    auto cut = json::parse(probe(dir / "cut.mp4").stdout_bytes);
    ASSERT_TRUE(cut);
    EXPECT_NEAR((*cut)["media"]["duration"].get<double>(), 60000, 100) << part;
    const auto& refused = (*cut)["validation"]["rejections"][0];
    EXPECT_EQ(refused["reason"], "cut_short") << part;
    EXPECT_EQ(refused["stream"], "sound") << part;
    EXPECT_NEAR(refused["stops_at_ms"].get<double>(), 60000 * part, 60000 * 0.1) << part;
    EXPECT_NEAR(refused["states_ms"].get<double>(), 60000, 100) << part;
  }
  // A picture's header before fifty gigabytes of nothing is given up on: it can't be read.
  const fs::path vast = dir / "vast.png";
  ASSERT_TRUE(platform::run_to_end({"ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "color=c=red:s=64x64", "-frames:v", "1",
                                               vast.string()}, {}, {}, false})
                  ->status.success());
  fs::resize_file(vast, 50ull << 30);
  auto nothing = json::parse(probe(vast).stdout_bytes);
  ASSERT_TRUE(nothing);
  EXPECT_EQ((*nothing)["validation"]["rejections"], json::Value::parse(R"([{"reason":"no_streams"}])"));

  testing_support::write_text(dir / "notes.txt", "not a video");
  auto text = json::parse(probe(dir / "notes.txt").stdout_bytes);
  ASSERT_TRUE(text);
  EXPECT_EQ((*text)["validation"]["rejections"], json::Value::parse(R"([{"reason":"no_streams"}])"));

  // The tools it starts go without transparent huge pages, which cost drawing time.
  const fs::path status = dir / "tool-status.txt";
  paths.ffprobe = dir / "ffprobe-noting-its-state";
  testing_support::write_text(paths.ffprobe, fmt::format("#!/bin/sh\ngrep THP_enabled /proc/self/status > '{}'\nexec ffprobe \"$@\"\n",
                                                         status.string()));
  fs::permissions(paths.ffprobe, fs::perms::owner_all);
  ASSERT_TRUE(probe(dir / "long" / "talk.mp4").status.success());
  EXPECT_EQ(testing_support::read_text(status), "THP_enabled:\t0\n");
  paths.ffprobe = "ffprobe";

  auto missing = probe(dir / "gone.mp4");
  EXPECT_EQ(missing.status.code, 1);
  EXPECT_EQ(models::refused(missing.stderr_bytes, missing.status),
            "the engine refused: error: " + util::failure_sentence(util::FailureKind::source_moved, "gone.mp4"));
}

}  // namespace
