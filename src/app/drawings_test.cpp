// Drawings of a clip through tolvoclip-headless, on one project made from a
// recording of moving grain: renders and exports of one clip at once each
// answered with a whole file, the asked bitrate, the kit's logo as the
// watermark or nothing, edits landing in the order they were sent, and an
// engine stopped midway named as such.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <thread>

#include "app/app_state.hpp"
#include "commands/dispatch.hpp"
#include "editing/export.hpp"
#include "engine/engine_log.hpp"
#include "json/parse.hpp"
#include "library/options.hpp"
#include "library/store.hpp"
#include "platform/process.hpp"
#include "testing/engine_paths.hpp"
#include "testing/headless.hpp"
#include "testing/patience.hpp"
#include "testing/temp_dir.hpp"
#include "util/failure.hpp"

// Named, as the module's tests compile together and share helper names.
namespace drawings_of_one_clip {

namespace fs = std::filesystem;
using json::Value;
using testing_support::Headless;
using testing_support::error_of;
using testing_support::value_of;
using namespace std::chrono_literals;

constexpr auto kLong = 240s;
constexpr double kClipSeconds = 8;
const std::string kStopped(engine::kProcessingStopped);

std::string run(const std::string& program, std::vector<std::string> args) {
  auto out = platform::run_to_end({program, std::move(args), {}, {}, false});
  EXPECT_TRUE(out && out->status.success()) << program << ": " << (out ? out->stderr_bytes : out.error());
  return out ? out->stdout_bytes : "";
}

// 20 s of grey grain that changes every frame (so a bitrate can be spent) and a tone.
fs::path make_recording(const fs::path& dir) {
  const fs::path out = dir / "grain.mp4";
  run("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                 "color=c=0x606060:s=640x360:r=25:d=20,noise=alls=24:allf=t+u", "-f", "lavfi", "-i", "sine=f=330:d=20",
                 "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-t", "20", out.string()});
  return out;
}

struct Facts {
  bool video = false, audio = false;
  double seconds = 0;
  double video_kbps = 0;
  int width = 0, height = 0;
};

// What ffprobe reads of a file: its streams, length, picture size and video bitrate.
Facts facts_of(const fs::path& file) {
  auto out = platform::run_to_end({"ffprobe",
                                   {"-v", "error", "-show_entries", "stream=codec_type,width,height,bit_rate:format=duration",
                                    "-of", "json", file.string()},
                                   {},
                                   {},
                                   false});
  Facts f;
  if (!out || !out->status.success()) return f;
  auto v = json::parse(out->stdout_bytes);
  if (!v) return f;
  for (const auto& s : json::member(*v, "streams")) {
    if (s.value("codec_type", "") == "video") {
      f.video = true;
      f.width = s.value("width", 0), f.height = s.value("height", 0);
      f.video_kbps = std::strtod(s.value("bit_rate", "0").c_str(), nullptr) / 1000;
    }
    if (s.value("codec_type", "") == "audio") f.audio = true;
  }
  const Value& format = json::member(*v, "format");
  if (format.is_object()) f.seconds = std::strtod(format.value("duration", "0").c_str(), nullptr);
  return f;
}

// Whole: a picture, a sound and the clip's length.
void expect_whole(const fs::path& file, const std::string& what) {
  const Facts f = facts_of(file);
  EXPECT_TRUE(f.video && f.audio) << what << ": " << file;
  EXPECT_NEAR(f.seconds, kClipSeconds, 0.5) << what << ": " << file;
}

// One frame at `seconds` as packed RGB.
std::string frame_at(const fs::path& file, double seconds) {
  return run("ffmpeg", {"-nostdin", "-v", "error", "-ss", fmt::format("{:.3f}", seconds), "-i", file.string(),
                        "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
}

struct Box {
  int left = 0, top = 0, right = -1, bottom = -1;  // inclusive
};

// The box holding every strongly red pixel.
Box red_box(const std::string& rgb, int w, int h) {
  Box b{w, h, -1, -1};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * w + x) * 3;
      if (at + 2 >= rgb.size()) return b;
      const auto r = static_cast<unsigned char>(rgb[at]), g = static_cast<unsigned char>(rgb[at + 1]),
                 bl = static_cast<unsigned char>(rgb[at + 2]);
      if (r > 170 && g < 90 && bl < 90) {
        b.left = std::min(b.left, x), b.top = std::min(b.top, y);
        b.right = std::max(b.right, x), b.bottom = std::max(b.bottom, y);
      }
    }
  return b;
}

class Drawings : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    dir_ = new testing_support::TempDir();
    testing_support::install_models(data());
    auto options = library::JobOptions::defaults();
    options.describe_clips = false;
    options.transcribe = false;
    options.clip_count = 1;
    options.aspect_ratios = {"9:16"};
    options.clip_ranges = {{2000, 2000 + static_cast<std::uint64_t>(kClipSeconds * 1000)}};
    source_ = new fs::path(make_recording(dir_->path()));
    Headless host(data());
    auto finished = testing_support::made_project(host, "Grain", *source_, *json::to_value(options), kLong);
    ASSERT_TRUE(finished);
    project_ = *finished;
    id_ = project_["id"];
  }
  static void TearDownTestSuite() {
    delete source_;
    delete dir_;
  }

  static fs::path data() { return dir_->path() / "data"; }
  static fs::path spec() { return project_["clips"][0]["spec_path"].get<std::string>(); }

  static testing_support::TempDir* dir_;
  static fs::path* source_;
  static std::string id_;
  static Value project_;
};

testing_support::TempDir* Drawings::dir_ = nullptr;
fs::path* Drawings::source_ = nullptr;
std::string Drawings::id_;
Value Drawings::project_;

const Value kSettings = {{"container", "mp4"}, {"video_codec", "h264"}, {"captions", false}};

// Two renders and two exports of one clip sent at once, and a third export
// after: every answer is ok and its file whole.
void renders_and_exports_at_once_each_answer_a_whole_file(const std::string& id) {
  Headless host(Drawings::data());
  const Value render = {{"id", id}, {"rank", 1}, {"preview", false}};
  const Value exporting = {{"id", id}, {"rank", 1}, {"settings", kSettings}};
  host.send_line(json::compact(Value{{"id", 100}, {"cmd", "render_clip"}, {"args", render}}));
  host.send_line(json::compact(Value{{"id", 101}, {"cmd", "export_clips"}, {"args", exporting}}));
  host.send_line(json::compact(Value{{"id", 102}, {"cmd", "render_clip"}, {"args", render}}));
  host.send_line(json::compact(Value{{"id", 103}, {"cmd", "export_clips"}, {"args", exporting}}));
  std::vector<fs::path> files;
  for (int call = 100; call <= 103; ++call) {
    auto answer = host.answer_to(call, testing_support::patience(kLong));
    ASSERT_TRUE(answer) << call << "\n" << host.log();
    const Value value = value_of(*answer);
    const fs::path file = value.is_string() ? value.get<std::string>() : value["clips"][0]["path"].get<std::string>();
    expect_whole(file, fmt::format("call {}", call));
  }
  // The cache the exports left is whole: a later export with the same settings takes it.
  auto later = value_of(host.call("export_clips", exporting, kLong));
  EXPECT_EQ(later["clips"][0]["encoded"], false) << later.dump();
  expect_whole(later["clips"][0]["path"].get<std::string>(), "the later export");
  // A damaged cache entry is drawn again, not handed out.
  const fs::path work = Drawings::project_["job"]["working_directory"].get<std::string>();
  std::size_t damaged = 0;
  for (const auto& entry : fs::directory_iterator(work / "exports"))
    if (entry.path().extension() == ".mp4") testing_support::write_text(entry.path(), "no streams"), ++damaged;
  ASSERT_GT(damaged, 0u);
  auto again = value_of(host.call("export_clips", exporting, kLong));
  EXPECT_EQ(again["clips"][0]["encoded"], true) << again.dump();
  expect_whole(again["clips"][0]["path"].get<std::string>(), "the export after the cache was damaged");
  // No drawing left a partial file behind.
  for (const auto& folder : {work / "clips", work / "exports", fs::path(later["directory"].get<std::string>())})
    for (const auto& entry : fs::directory_iterator(folder))
      EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << entry.path();
}

// The bitrate is asked in kb/s and the file keeps to it.
void the_asked_bitrate_is_kept(const std::string& id) {
  Headless host(Drawings::data());
  Value settings = kSettings;
  settings["height"] = 540;
  settings["video_bitrate"] = 3000;
  auto answer = value_of(host.call("export_clips", Value{{"id", id}, {"rank", 1}, {"settings", settings}}, kLong));
  const Facts f = facts_of(answer["clips"][0]["path"].get<std::string>());
  EXPECT_EQ(f.width, 540);
  EXPECT_NEAR(f.video_kbps, 3000, 3000 * 0.15) << answer.dump();
  // A figure outside the encoder's range (as bits per second would be) is refused, not written.
  settings["video_bitrate"] = 10'000'000;
  EXPECT_EQ(error_of(host.call("export_clips", Value{{"id", id}, {"rank", 1}, {"settings", settings}}, kLong)),
            editing::kBitrateRange);
}

double corner_difference(const std::string& a, const std::string& b, int w, int h) {
  // The bottom right sixth across and a tenth down, where a placeholder box once sat.
  double sum = 0;
  std::size_t n = 0;
  for (int y = h - h / 10; y < h; ++y)
    for (int x = w - w / 5; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        const std::size_t at = (static_cast<std::size_t>(y) * w + x) * 3 + c;
        if (at >= a.size() || at >= b.size()) return 255;
        sum += std::abs(static_cast<int>(static_cast<unsigned char>(a[at])) - static_cast<unsigned char>(b[at]));
        ++n;
      }
  return n ? sum / static_cast<double>(n) : 255;
}

// With no kit the watermark draws nothing; with a kit's logo, the logo where
// the editor's preview puts a corner picture.
void the_watermark_is_the_kits_logo_or_nothing(const std::string& id) {
  auto export_one = [&](bool watermark) {
    Headless host(Drawings::data());
    Value settings = kSettings;
    settings["height"] = 720;
    settings["watermark"] = watermark;
    auto answer = value_of(host.call("export_clips", Value{{"id", id}, {"rank", 1}, {"settings", settings}}, kLong));
    return fs::path(answer["clips"][0]["path"].get<std::string>());
  };
  const fs::path plain = export_one(false), marked = export_one(true);
  const Facts f = facts_of(plain);
  ASSERT_GT(f.width, 0);
  EXPECT_LT(corner_difference(frame_at(plain, 4), frame_at(marked, 4), f.width, f.height), 1.0);

  // A red logo, twice as wide as tall, in the kit's bottom-left corner.
  const fs::path logo = Drawings::dir_->path() / "logo.png";
  run("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=0xe01010:s=200x100", "-frames:v", "1",
                 logo.string()});
  auto library = library::Library::open(Drawings::data() / "library");
  ASSERT_TRUE(library);
  auto project = library->load(*util::Uuid::parse(id));
  ASSERT_TRUE(project);
  project->options.brand_logo_path = logo.string();
  project->options.brand_logo_corner = "bottom_left";
  project->options.brand_logo_scale = 0.3;
  project->options.brand_logo_opacity = 1.0;
  ASSERT_TRUE(library->save(*project));
  const fs::path with_logo = export_one(true);
  const Facts g = facts_of(with_logo);
  const Box box = red_box(frame_at(with_logo, 4), g.width, g.height);
  ASSERT_GE(box.right, box.left) << "no logo drawn";
  // Where the preview places a corner picture: inside the clip's safe zones,
  // a margin of 0.04 of the width in from the corner, its width the kit's share.
  const Value zones = json::member(json::member(json::member(Value::parse(testing_support::read_text(Drawings::spec())), "frame"),
                                                "reframe"),
                                   "safe_zones");
  // Missing zones take the usual shares.
  const double left = zones.is_object() ? zones.value("left", 0.05) : 0.05;
  const double bottom = zones.is_object() ? zones.value("bottom", 0.18) : 0.18;
  const double aspect = static_cast<double>(g.width) / g.height;
  const double width = 0.3, height = width * g.width * 100 / 200 / g.height;
  const double x = left + 0.04;
  const double y = 1 - bottom - 0.04 * aspect - height;
  EXPECT_NEAR(static_cast<double>(box.left) / g.width, x, 0.01);
  EXPECT_NEAR(static_cast<double>(box.top) / g.height, y, 0.01);
  EXPECT_NEAR(static_cast<double>(box.right + 1 - box.left) / g.width, width, width * 0.03);
  EXPECT_NEAR(static_cast<double>(box.bottom + 1 - box.top) / g.height, height, height * 0.03);
  // Asked for no watermark, the logo is not drawn.
  const fs::path without = export_one(false);
  const Box none = red_box(frame_at(without, 4), g.width, g.height);
  EXPECT_LT(none.right, none.left) << "a logo drawn where none was asked for";
}

// Two edits of one clip sent back to back, the later one's task run first:
// the later-sent change still wins.
void edits_land_in_the_order_sent(const std::string& id) {
  const engine::EnginePaths paths = testing_support::engine_paths_under(Drawings::data());
  auto library = library::Library::open(paths.library_dir);
  ASSERT_TRUE(library);
  auto [sender, receiver] = work::wake_channel();
  auto events = std::make_shared<events::RecordingSink>();
  AppState app(std::move(*library), paths, std::move(sender), events, Drawings::data(),
               download::DownloadStore::create(Drawings::data()), "deno",
               download::Downloader::create("yt-dlp", Drawings::data()));
  std::vector<std::function<void()>> handed;
  std::vector<std::string> answered;
  auto send = [&](const std::string& title) {
    commands::Call call{"edit_clip", Value{{"id", id}, {"rank", 1}, {"change", {{"title", title}}}},
                        [&answered, title](json::Answer a) { answered.push_back(a ? title : a.error()); }};
    ASSERT_TRUE(commands::dispatch_command(app, call, [&](std::function<void()> task) { handed.push_back(std::move(task)); }));
  };
  send("sent first");
  send("sent second");
  // The newest task handed over runs first, as a pool may run them.
  while (!handed.empty()) {
    auto task = std::move(handed.back());
    handed.pop_back();
    task();
  }
  EXPECT_EQ(answered, (std::vector<std::string>{"sent first", "sent second"}));
  EXPECT_EQ(Value::parse(testing_support::read_text(Drawings::spec()))["metadata"]["title"], "sent second");
}

// The engine ended by a signal during an import, a project run and a render,
// and a tool of its own ended so during a render: each answer says the
// processing stopped, none blames the file.
void a_stopped_engine_is_named_as_such(const std::string& id) {
  const fs::path picture = Drawings::dir_->path() / "good.png";
  run("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=blue:s=64x64", "-frames:v", "1",
                 picture.string()});
  {
    Headless host(Drawings::data(), {{"TOLVO_ENGINE_SCENARIO", "signal@probe"}});
    EXPECT_EQ(error_of(host.call("offline_import_library", Value{{"path", picture.string()}}, kLong)), kStopped);
  }
  {
    Headless host(Drawings::data(), {{"TOLVO_ENGINE_SCENARIO", "signal@render"}});
    EXPECT_EQ(error_of(host.call("render_clip", Value{{"id", id}, {"rank", 1}, {"preview", false}}, kLong)), kStopped);
  }
  {
    Headless host(Drawings::data(), {{"TOLVO_ENGINE_SCENARIO", "signal@pipeline"}});
    auto options = library::JobOptions::defaults();
    options.describe_clips = false;
    options.transcribe = false;
    auto created = value_of(host.call("create_project", Value{{"name", "Stopped"},
                                                              {"sourcePath", Drawings::source_->string()},
                                                              {"options", *json::to_value(options)}}));
    auto finished = host.event("job:finished", [&](const Value& p) { return p["id"] == created["id"]; }, kLong);
    ASSERT_TRUE(finished) << host.log();
    EXPECT_EQ((*finished)["job"]["state"], "failed");
    EXPECT_EQ((*finished)["job"]["failure_reason"], kStopped);
  }
  // The drawing's ffmpeg killed from outside, as an out-of-memory kill would.
  const std::string mark = "drawings-" + util::Uuid::random_v4().to_string();
  Headless host(Drawings::data(), {{"TOLVO_TEST_MARK", mark}});
  host.send_line(json::compact(
      Value{{"id", 200}, {"cmd", "render_clip"}, {"args", {{"id", id}, {"rank", 1}, {"preview", false}}}}));
  ASSERT_TRUE(host.event("render:progress", {}, kLong)) << host.log();
  std::vector<pid_t> drawing;
  for (auto until = std::chrono::steady_clock::now() + testing_support::patience(30s);
       drawing.empty() && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(20ms))
    drawing = testing_support::marked_program_processes(mark, "ffmpeg");
  ASSERT_FALSE(drawing.empty());
  for (pid_t pid : drawing) ::kill(pid, SIGKILL);
  auto answer = host.answer_to(200, testing_support::patience(kLong));
  ASSERT_TRUE(answer);
  EXPECT_EQ(error_of(*answer), kStopped);
}

// The recording moved away after its project was made: each drawing of a
// clip, and the project run again, answer in the application's words with
// the recording's name, never its folder or the system's words.
void a_recording_moved_away_is_named_by_its_name(const std::string& id) {
  const fs::path away = Drawings::dir_->path() / "moved-away.mp4";
  fs::rename(*Drawings::source_, away);
  const std::string name = Drawings::source_->filename().string();
  const std::string moved = util::failure_sentence(util::FailureKind::recording_moved, name);
  auto expect_own_words = [](const std::string& said, const std::string& what) {
    for (const char* words : {"/", "os error", "no such file", "No such file"})
      EXPECT_EQ(said.find(words), std::string::npos) << what << ": " << said;
  };
  {
    Headless host(Drawings::data());
    for (const bool preview : {false, true}) {
      const auto answer = host.call("render_clip", Value{{"id", id}, {"rank", 1}, {"preview", preview}}, kLong);
      EXPECT_EQ(error_of(answer), moved) << (preview ? "the preview" : "the full render");
    }
    // A clip drawn again with other settings needs the recording.
    Value settings = kSettings;
    settings["height"] = 360;
    const auto exported = host.call("export_clips", Value{{"id", id}, {"rank", 1}, {"settings", settings}}, kLong);
    EXPECT_EQ(error_of(exported), moved);
    // Run again, the project meets its source gone from where it was chosen.
    ASSERT_EQ(host.call("retry_project", Value{{"id", id}})["ok"], true);
    auto finished = host.event("job:finished", [&](const Value& p) { return p["id"] == id; }, kLong);
    ASSERT_TRUE(finished) << host.log();
    EXPECT_EQ((*finished)["job"]["state"], "failed");
    const std::string reason = (*finished)["job"].value("failure_reason", "");
    EXPECT_EQ(reason, util::failure_sentence(util::FailureKind::source_moved, name));
    expect_own_words(reason, "the run");
    EXPECT_TRUE(host.log_shows(away.parent_path().string())) << "the log keeps where it was looked for";
  }
  fs::rename(away, *Drawings::source_);
}

// One test, so the project is made once however the tests are run.
TEST_F(Drawings, OneClipDrawnAtOnceBitratesWatermarksEditsAndStops) {
  ASSERT_FALSE(id_.empty());
  {
    SCOPED_TRACE("RendersAndExportsAtOnceEachAnswerAWholeFile");
    renders_and_exports_at_once_each_answer_a_whole_file(id_);
  }
  {
    SCOPED_TRACE("TheAskedBitrateIsKept");
    the_asked_bitrate_is_kept(id_);
  }
  {
    SCOPED_TRACE("TheWatermarkIsTheKitsLogoOrNothing");
    the_watermark_is_the_kits_logo_or_nothing(id_);
  }
  {
    SCOPED_TRACE("EditsLandInTheOrderSent");
    edits_land_in_the_order_sent(id_);
  }
  {
    SCOPED_TRACE("AStoppedEngineIsNamedAsSuch");
    a_stopped_engine_is_named_as_such(id_);
  }
  {
    SCOPED_TRACE("ARecordingMovedAwayIsNamedByItsName");
    a_recording_moved_away_is_named_by_its_name(id_);
  }
}

}  // namespace drawings_of_one_clip
