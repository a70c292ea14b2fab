// Exports and subject tracking through tolvoclip-headless, on one project
// made from a recording of a white square crossing a grey picture: exported
// files checked with ffprobe, tracks checked against the square's own path.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <set>
#include <thread>

#include "job_model/models.hpp"
#include "library/clip_document.hpp"
#include "json/parse.hpp"
#include "library/options.hpp"
#include "library/store.hpp"
#include "platform/process.hpp"
#include "testing/headless.hpp"
#include "testing/temp_dir.hpp"
#include "testing/patience.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;
using testing_support::Headless;
using testing_support::error_of;
using testing_support::value_of;
using namespace std::chrono_literals;

// The upper limit for calls that really encode or track; the calls without it use the default of
// the headless host.
constexpr auto kLong = 240s;
constexpr double kSeconds = 20;

// Where the square's left edge is at `t` seconds, in pixels of 640.
double square_x(double t) { return t < 11 ? 20 + 50 * t : 570 - 50 * (t - 11); }

// Gives the program's standard output. A failure is recorded with its error text but does not stop
// the test, and a program that could not be run yields an empty string.
std::string run(const std::string& program, std::vector<std::string> args) {
  auto out = platform::run_to_end({program, std::move(args), {}, {}, false});
  EXPECT_TRUE(out && out->status.success()) << program << ": " << (out ? out->stderr_bytes : out.error());
  return out ? out->stdout_bytes : "";
}

// The overlay expression is the same path as square_x, and the two must change together. The
// square goes right from 20 to 570 pixels in the first 11 seconds, then back to 120 at 20 seconds.
// Its top stays at 148, which centres 64 pixels in a height of 360.
fs::path make_recording(const fs::path& dir) {
  const fs::path out = dir / "square.mp4";
  run("ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=0x404040:s=640x360:r=25:d=20", "-f",
                 "lavfi", "-i", "color=c=white:s=64x64:r=25:d=20", "-f", "lavfi", "-i", "sine=f=330:d=20",
                 "-filter_complex", "[0][1]overlay=x='if(lt(t,11),20+50*t,570-50*(t-11))':y=148:shortest=1[v]", "-map",
                 "[v]", "-map", "2:a", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                 "-t", "20", out.string()});
  return out;
}

// Gives the first video stream's codec, height and frame rate, or null when the output is not
// JSON, as with the empty string of a failed run.
Value probe(const fs::path& file) {
  auto v = json::parse(run("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                      "stream=codec_name,height,r_frame_rate", "-of", "json", file.string()}));
  return v ? (*v)["streams"][0] : Value();
}

// The square's true box at that moment, as fractions of the frame. At 4.5 seconds the left edge is
// 20 + 225 = 245 pixels, so x is 245 / 640 = 0.3828; the width is 64 / 640 = 0.1.
Value box_at(double seconds) {
  return {{"source_ms", static_cast<std::uint64_t>(seconds * 1000)},
          {"x", square_x(seconds) / 640},
          {"y", 148.0 / 360},
          {"width", 0.1},
          {"height", 64.0 / 360}};
}

// The range ends at 8 seconds, before the square turns at 11, so throughout a tracking it only
// moves right.
Value ask_for(std::vector<Value> targets) {
  return {{"range", {{"start_ms", 2000}, {"end_ms", 8000}}}, {"targets", std::move(targets)}};
}

// One anchor is enough to name a target, and a different anchor time makes a different target. The
// sections rely on that to get trackings that are not cached yet.
Value square_target(double anchor_seconds) {
  return {{"kind", "object"}, {"anchors", Value::array({box_at(anchor_seconds)})}};
}

// Owns the one project that all sections work on. Its members are public and static so that the
// plain functions below can reach them without being members of a test.
class FollowExport : public ::testing::Test {
 public:
  // Models are installed before the host starts. Describing and transcribing are switched off, and
  // the two ranges match the clip count of two, so the clips have known places: 2 to 9 seconds and
  // 10 to 17 seconds. If the project cannot be made, id_ stays empty and the test stops at its
  // first check.
  static void SetUpTestSuite() {
    dir_ = new testing_support::TempDir();
    testing_support::install_models(data());
    auto options = library::JobOptions::defaults();
    options.describe_clips = false;
    options.transcribe = false;
    options.clip_count = 2;
    options.aspect_ratios = {"16:9"};
    options.clip_ranges = {{2000, 9000}, {10000, 17000}};
    Headless host(data());
    auto finished =
        testing_support::made_project(host, "Square", make_recording(dir_->path()), *json::to_value(options), kLong);
    ASSERT_TRUE(finished);
    project_ = *finished;
    id_ = project_["id"];
  }
  static void TearDownTestSuite() { delete dir_; }

  static fs::path data() { return dir_->path() / "data"; }
  static fs::path work() { return project_["job"]["working_directory"].get<std::string>(); }
  // Lists the request files of running trackings. The error code keeps a missing folder from
  // throwing, so no folder and an empty folder both give an empty list.
  static std::vector<fs::path> requests() {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(work() / "follow" / "requests", ec), end; !ec && it != end; it.increment(ec))
      out.push_back(it->path());
    return out;
  }
  // Waits until a request file is there; its targets.
  static Value request_while_running() {
    // Looks up to 200 times, 50 ms apart, so about 10 seconds. A file that does not parse yet is
    // read again on the next round, and null comes back when none was found in time.
    for (int i = 0; i < 200; ++i) {
      auto now = requests();
      if (!now.empty())
        if (auto v = json::parse(testing_support::read_text(now.front()))) return *v;
      std::this_thread::sleep_for(50ms);
    }
    return Value();
  }

  static testing_support::TempDir* dir_;
  static std::string id_;
  static Value project_;
};

testing_support::TempDir* FollowExport::dir_ = nullptr;
std::string FollowExport::id_;
Value FollowExport::project_;

// The sections share the one project the suite makes.
fs::path data() { return FollowExport::data(); }
std::vector<fs::path> requests() { return FollowExport::requests(); }
Value request_while_running() { return FollowExport::request_while_running(); }
// References rather than copies: they are bound before the suite is set up, and must show the
// values it assigns later.
const std::string& id_ = FollowExport::id_;
const Value& project_ = FollowExport::project_;
testing_support::TempDir*& dir_ = FollowExport::dir_;

// Exports three times on one host: every clip with given settings, the same again to see the files
// reused, and a single clip to see which progress event it sends.
void exports_with_the_asked_shape_and_reuses_them() {
  Headless host(data());
  const Value settings = {{"height", 180}, {"frame_rate", 15}, {"video_codec", "h264"}, {"container", "mp4"}};
  auto first = value_of(host.call("export_clips", Value{{"id", id_}, {"settings", settings}}, kLong));
  ASSERT_EQ(first["clips"].size(), 2u) << first.dump();
  const fs::path folder = first["directory"].get<std::string>();
  EXPECT_EQ(folder.parent_path(), data() / "exports" / id_);
  std::uint64_t total = 0;
  for (const auto& clip : first["clips"]) {
    EXPECT_EQ(clip["encoded"], true);
    const fs::path file = clip["path"].get<std::string>();
    EXPECT_EQ(file.parent_path(), folder);
    EXPECT_EQ(clip["bytes"], fs::file_size(file));
    total += clip["bytes"].get<std::uint64_t>();
    const Value shape = probe(file);
    EXPECT_EQ(shape["height"], 180) << shape.dump();
    // ffprobe gives the rate as a fraction, so 15 frames a second reads "15/1".
    EXPECT_EQ(shape["r_frame_rate"], "15/1") << shape.dump();
    EXPECT_EQ(shape["codec_name"], "h264") << shape.dump();
  }
  EXPECT_EQ(first["bytes"], total);
  std::vector<double> fractions;
  for (const auto& line : host.lines()) {
    // The event name tells the two kinds of export apart: an export of every clip reports
    // export:progress without a rank, and an export of one clip reports render:progress with its
    // rank.
    if (json::member(line, "event") == "render:progress") ADD_FAILURE() << "an export of every clip has no rank";
    if (json::member(line, "event") != "export:progress") continue;
    EXPECT_FALSE(line["payload"].contains("rank"));
    EXPECT_EQ(line["payload"]["project"], id_);
    fractions.push_back(line["payload"]["fraction"].get<double>());
  }
  ASSERT_FALSE(fractions.empty());
  EXPECT_EQ(fractions.front(), 0);
  EXPECT_DOUBLE_EQ(fractions.back(), 1);
  // Progress may repeat a value but must not fall, from 0 at the start to 1 at the end.
  EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));

  // Again: the same files, not encoded again, into a folder of its own.
  std::this_thread::sleep_for(5ms);
  auto again = value_of(host.call("export_clips", Value{{"id", id_}, {"settings", settings}}, kLong));
  EXPECT_NE(again["directory"], first["directory"]);
  for (const auto& clip : again["clips"]) EXPECT_EQ(clip["encoded"], false) << again.dump();

  // One clip: its progress is the clip's render progress.
  const std::size_t lines_before = host.lines().size();
  auto one = value_of(host.call("export_clips", Value{{"id", id_}, {"rank", 2}, {"settings", nullptr}}, kLong));
  ASSERT_EQ(one["clips"].size(), 1u);
  EXPECT_EQ(one["clips"][0]["rank"], 2);
  std::size_t renders = 0;
  auto lines = host.lines();
  for (std::size_t i = lines_before; i < lines.size(); ++i) {
    EXPECT_NE(json::member(lines[i], "event"), "export:progress");
    if (json::member(lines[i], "event") == "render:progress") {
      EXPECT_EQ(lines[i]["payload"]["rank"], 2);
      ++renders;
    }
  }
  EXPECT_GT(renders, 0u);

  EXPECT_EQ(error_of(host.call("export_clips", Value{{"id", id_}, {"rank", 7}})),
            "There is no clip ranked 7 to edit in this project.");
}

// Two shapes of one rank, and two clips naming one document: every file is
// kept. A document of that name outside the clips folder is refused.
void shapes_of_one_rank_keep_their_own_files() {
  // The record is saved under a new id, so the project shared with the other sections keeps its
  // own clips.
  auto record = *json::from_value<library::Project>(project_);
  record.id = util::Uuid::random_v4();
  const fs::path first = *record.clips.front().spec_path;
  const fs::path square = first.parent_path() / "clip-1-1x1.spec.json";
  const fs::path elsewhere = dir_->path() / "elsewhere" / first.filename();
  fs::create_directories(elsewhere.parent_path());
  fs::copy_file(first, square, fs::copy_options::overwrite_existing);
  fs::copy_file(first, elsewhere, fs::copy_options::overwrite_existing);
  // Three clips of the same rank remain: the first one, one with a document of another name beside
  // it, and one whose document has the first one's name but lies in another folder.
  record.clips.resize(1);
  for (const auto& spec : {square, elsewhere}) {
    record.clips.push_back(record.clips.front());
    record.clips.back().spec_path = spec;
  }
  auto library = library::Library::open(data() / "library");
  ASSERT_TRUE(library->save(record));
  Headless host(data());
  EXPECT_EQ(error_of(host.call("export_clips", Value{{"id", record.id.to_string()}}, kLong)),
            library::kDocumentDamaged);
  // The refusal covers the whole export: the two good clips leave no folder behind either.
  EXPECT_FALSE(fs::exists(data() / "exports" / record.id.to_string()));
  // Now the last clip names the very document of the first, which is allowed, and their files must
  // still not overwrite each other.
  record.clips.back().spec_path = first;
  ASSERT_TRUE(library->save(record));
  auto answer = value_of(host.call("export_clips", Value{{"id", record.id.to_string()}}, kLong));
  ASSERT_EQ(answer["clips"].size(), 3u) << answer.dump();
  std::set<std::string> names;
  for (const auto& clip : answer["clips"]) {
    const fs::path file = clip["path"].get<std::string>();
    names.insert(file.filename().string());
    EXPECT_TRUE(fs::exists(file)) << file;
  }
  // Ten is the length of ".spec.json": "clip-1-1x1.spec.json" becomes "clip-1-1x1".
  const std::string stem = first.filename().string().substr(0, first.filename().string().size() - 10);
  // The names come from the documents, and the second use of a name gets "-2". Being a set of
  // three, it also shows that no two clips share a file.
  EXPECT_EQ(names, (std::set<std::string>{stem + ".mp4", "clip-1-1x1.mp4", stem + "-2.mp4"}));
}

// The added clip makes three, which sets the fractions expected below. The copy gets its own id,
// as in the section before.
void scripted_progress_and_a_comma_refused() {
  auto record = *json::from_value<library::Project>(project_);
  record.id = util::Uuid::random_v4();
  record.clips.push_back(record.clips.front());
  record.clips.back().rank = 3;
  auto library = library::Library::open(data() / "library");
  ASSERT_TRUE(library->save(record));
  {
    Headless host(data(), {{"TOLVO_ENGINE_SCENARIO", "export-script@export"}});
    EXPECT_EQ(value_of(host.call("export_clips", Value{{"id", record.id.to_string()}})),
              (Value{{"directory", "/scripted"}, {"clips", Value::array()}, {"bytes", 0}}));
    std::vector<double> fractions;
    for (const auto& line : host.lines())
      if (json::member(line, "event") == "export:progress") fractions.push_back(line["payload"]["fraction"].get<double>());
    ASSERT_EQ(fractions.size(), 4u);
    // With three clips a whole clip is worth 1/3 and half a clip 1/6. The values come from
    // divisions, so they are compared with a small tolerance.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(fractions[i], (std::vector<double>{0, 1.0 / 6, 1.0 / 3, 1})[i], 1e-12);
  }

  // The copied document is sound and only its name holds a comma, so the refusal can come from
  // nothing but the name.
  const fs::path odd = record.clips.front().spec_path->parent_path() / "clip-a,b.spec.json";
  fs::copy_file(*record.clips.front().spec_path, odd, fs::copy_options::overwrite_existing);
  record.clips.front().spec_path = odd;
  ASSERT_TRUE(library->save(record));
  Headless host(data(), {{"TOLVO_ENGINE_SCENARIO", "exit:3@export"}});
  const std::string refusal = error_of(host.call("export_clips", Value{{"id", record.id.to_string()}}, kLong));
  // The engine is told to exit with 3, yet the message has to speak of the comma, and no export
  // folder may appear.
  EXPECT_NE(refusal.find("holds a comma"), std::string::npos) << refusal;
  EXPECT_FALSE(fs::exists(data() / "exports" / record.id.to_string()));
}

void follows_the_square() {
  // Removed so that the tracking has to install the model again, which is checked after the call.
  fs::remove(data() / "models" / "subject-tracker.onnx");
  Headless host(data());
  // The exact text whose SHA-256 is the track's key. Numbers are rounded to six decimals: 245 /
  // 640 = 0.3828125 gives 0.382813 and 148 / 360 gives 0.411111. The order of the members and the
  // spacing count too, so a change to either gives new keys and earlier trackings are no longer
  // found.
  const std::string identity =
      R"({"anchors":[{"corrected":false,"rect":{"height":0.177778,"width":0.1,"x":0.382813,"y":0.411111},)"
      R"("source_ms":4500}],"kind":"object","range":[2000,8000],"schema":1})";
  auto tracked = value_of(host.call("track_subject", Value{{"id", id_}, {"rank", 1}, {"ask", ask_for({square_target(4.5)})}},
                                    kLong));
  ASSERT_EQ(tracked, (Value{{"tracks", {models::sha256_hex(identity)}}})) << host.log();
  EXPECT_TRUE(fs::is_regular_file(data() / "models" / "subject-tracker.onnx")) << "installed from the shipped copy";
  // The request file is gone once the tracking has answered.
  EXPECT_TRUE(requests().empty());
  EXPECT_TRUE(host.event("follow:progress", [&](const Value& p) { return p["project"] == id_ && p["rank"] == 1; }, 1s));

  const std::string key = tracked["tracks"][0];
  auto track = value_of(host.call("subject_track", Value{{"id", id_}, {"key", key}}));
  EXPECT_EQ(track["rate"], 10);
  // Ten samples a second over the six seconds asked for make about 60; 55 leaves room at the ends.
  ASSERT_GE(track["samples"].size(), 55u);
  for (const auto& sample : track["samples"]) {
    const double t = sample["at_ms"].get<double>() / 1000;
    ASSERT_TRUE(sample["rect"].is_object()) << sample.dump();
    // A tolerance of 0.02 is 12.8 pixels across and 7.2 down.
    EXPECT_NEAR(sample["rect"]["x"].get<double>(), square_x(t) / 640, 0.02) << sample.dump();
    EXPECT_NEAR(sample["rect"]["y"].get<double>(), 148.0 / 360, 0.02) << sample.dump();
    EXPECT_NE(sample["state"], "lost");
  }
  std::string upper = key;
  // Keys are lowercase hex, and the same digest in capitals is refused rather than converted.
  for (auto& c : upper) c = static_cast<char>(std::toupper(c));
  EXPECT_EQ(error_of(host.call("subject_track", Value{{"id", id_}, {"key", upper}})), "That is not a tracking this app made.");
  EXPECT_EQ(error_of(host.call("subject_track", Value{{"id", id_}, {"key", std::string(64, '0')}})),
            "That tracking is no longer on this machine. Follow the subject again.");

  // The analysis saw the square move: its box lies about it.
  auto seen = value_of(host.call("subjects_at", Value{{"id", id_}, {"sourceMs", 6000}}));
  ASSERT_EQ(seen.size(), 1u) << seen.dump();
  // Centres are compared, not edges, because the found box may be larger or smaller than the
  // square. At 6 seconds the centre is 320 + 32 = 352 pixels, so 0.55 across, and half way down.
  EXPECT_NEAR(seen[0]["x"].get<double>() + seen[0]["width"].get<double>() / 2, (square_x(6) + 32) / 640, 0.03);
  EXPECT_NEAR(seen[0]["y"].get<double>() + seen[0]["height"].get<double>() / 2, 180.0 / 360, 0.03);
}

// Takes one clip through a cached answer, a partly cached one, a cancel, a replacement and the end
// of the host. Each tracking that has to run uses an anchor time not used before, because a cached
// one would answer at once and leave nothing to stop.
void cached_targets_cancel_and_supersede() {
  const Value cached = ask_for({square_target(4.5)});
  {
    Headless host(data());
    // Makes sure this target is cached, whatever ran before.
    value_of(host.call("track_subject", Value{{"id", id_}, {"rank", 1}, {"ask", cached}}, kLong));
  }
  // Fully cached: neither the engine nor the model is looked at.
  testing_support::write_text(data() / "models" / "subject-tracker.onnx", "damaged");
  {
    // An engine that exits with 3 would fail the call if it were started, and a model that is
    // still damaged afterwards shows that it was not repaired on the way.
    Headless host(data(), {{"TOLVO_ENGINE_SCENARIO", "exit:3@track"}});
    EXPECT_EQ(value_of(host.call("track_subject", Value{{"id", id_}, {"rank", 1}, {"ask", cached}}))["tracks"].size(), 1u);
    EXPECT_EQ(testing_support::read_text(data() / "models" / "subject-tracker.onnx"), "damaged");
  }

  // One of three cached: the request holds the other two.
  const std::string mark = "follow-" + util::Uuid::random_v4().to_string();
  // The delay keeps the tracker busy long enough for its request file to be seen. The mark in the
  // environment lets the last step look for processes left over from this host.
  Headless host(data(), {{"TOLVO_ENGINE_SCENARIO", "delay:1500@track"}, {"TOLVO_TEST_MARK", mark}});
  // Sent without waiting for the answer, so the test can act while the tracking runs;
  // written_answer finds the answer later by its id.
  host.send_line(json::compact(Value{
      {"id", 100}, {"cmd", "track_subject"},
      {"args", {{"id", id_}, {"rank", 1}, {"ask", ask_for({square_target(4.5), square_target(3), square_target(6)})}}}}));
  const Value request = request_while_running();
  // The target at 4.5 seconds is cached, so only those at 3 and 6 seconds are asked of the
  // tracker.
  ASSERT_EQ(request["targets"].size(), 2u) << request.dump();
  EXPECT_EQ(request["schema"], 1);
  // This refusal must not disturb the tracking under way, which still has to deliver its three
  // tracks.
  auto three = host.call("track_subject", Value{{"id", id_}, {"rank", 3}, {"ask", cached}}, kLong);  // no such clip
  EXPECT_EQ(error_of(three), "There is no clip ranked 3 to edit in this project.");
  ASSERT_TRUE(host.event("follow:progress", {}, kLong)) << host.log();
  std::optional<Value> done;
  for (auto until = std::chrono::steady_clock::now() + testing_support::patience(60s);
       !done && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(100ms))
    done = host.written_answer(100);
  ASSERT_TRUE(done);
  // The cached track and the two new ones come back together, one for each target asked for.
  EXPECT_EQ(value_of(*done)["tracks"].size(), 3u) << done->dump();
  // The damaged file held 7 bytes; a tracking that needs the model puts the full one back first.
  EXPECT_EQ(testing_support::read_text(data() / "models" / "subject-tracker.onnx").size(), 2148u) << "repaired";

  // A cancel while the tracker runs: "Stopped.", and the request is gone.
  host.send_line(json::compact(
      Value{{"id", 101}, {"cmd", "track_subject"}, {"args", {{"id", id_}, {"rank", 1}, {"ask", ask_for({square_target(5)})}}}}));
  // The cancel has to arrive while the tracking runs, since one that comes earlier stops nothing,
  // as a later step shows.
  ASSERT_FALSE(request_while_running().is_null());
  EXPECT_EQ(value_of(host.call("cancel_tracking", Value{{"id", id_}, {"rank", 1}})), Value(nullptr));
  done.reset();
  for (auto until = std::chrono::steady_clock::now() + testing_support::patience(10s);
       !done && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(50ms))
    done = host.written_answer(101);
  ASSERT_TRUE(done);
  EXPECT_EQ(error_of(*done), "Stopped.");
  EXPECT_TRUE(requests().empty());

  // A second tracking of the same clip supersedes the first.
  host.send_line(json::compact(
      Value{{"id", 102}, {"cmd", "track_subject"}, {"args", {{"id", id_}, {"rank", 1}, {"ask", ask_for({square_target(5.5)})}}}}));
  // The first tracking must be running before the second is sent, or there would be nothing to
  // replace.
  ASSERT_FALSE(request_while_running().is_null());
  auto second = host.call("track_subject", Value{{"id", id_}, {"rank", 1}, {"ask", ask_for({square_target(6.5)})}}, kLong);
  EXPECT_EQ(value_of(second)["tracks"].size(), 1u);
  // Not polled for: by the time the second tracking has answered, the first one's answer must
  // already be written.
  auto first = host.written_answer(102);
  ASSERT_TRUE(first);
  EXPECT_EQ(error_of(*first), "Stopped.");

  // A cancel before any tracking does not stop the next one.
  EXPECT_EQ(value_of(host.call("cancel_tracking", Value{{"id", id_}, {"rank", 2}})), Value(nullptr));
  EXPECT_EQ(value_of(host.call("track_subject", Value{{"id", id_}, {"rank", 2}, {"ask", ask_for({square_target(7)})}}, kLong))
                ["tracks"]
                    .size(),
            1u);

  // No tracker outlives the host.
  host.send_line(json::compact(
      Value{{"id", 103}, {"cmd", "track_subject"}, {"args", {{"id", id_}, {"rank", 1}, {"ask", ask_for({square_target(7.5)})}}}}));
  // Waiting for the request makes sure a tracking is under way when the signal comes; otherwise
  // the check for leftover processes would prove nothing.
  ASSERT_FALSE(request_while_running().is_null());
  host.signal(SIGTERM);
  host.finish();
  EXPECT_TRUE(testing_support::no_marked_process_within(mark, 10s));
}

void tracker_failures() {
  // Compared with this list rather than with an empty one, because the section before ends a host
  // in the middle of a tracking, and its request may still be there.
  const auto before = requests();
  {
    Headless host(data(), {{"TOLVO_ENGINE_SCENARIO", "leave-out@track"}});
    // One missing subject fails the whole tracking; the answer does not hold a part of the tracks.
    EXPECT_EQ(error_of(host.call("track_subject",
                                 Value{{"id", id_}, {"rank", 2}, {"ask", ask_for({square_target(3.5), square_target(4)})}},
                                 kLong)),
              "The tracker finished without an answer for every subject. Try again.");
  }
  Headless host(data(), {{"TOLVO_ENGINE_SCENARIO", "fail-bare@track"}});
  // The engine's own message reaches the caller unchanged.
  EXPECT_EQ(error_of(host.call("track_subject", Value{{"id", id_}, {"rank", 2}, {"ask", ask_for({square_target(2.5)})}},
                               kLong)),
            "the engine failed on purpose");
  // With no targets the answer is a hint to the user, not the failure this engine is set to give,
  // so the empty list is caught first.
  EXPECT_EQ(error_of(host.call("track_subject", Value{{"id", id_}, {"rank", 2}, {"ask", ask_for({})}})),
            "Draw a box around what to follow first.");
  EXPECT_EQ(requests(), before) << "a failed tracking leaves no request behind";
}

// One test, so the project is made once however the tests are run.
TEST_F(FollowExport, ExportsAndTracking) {
  ASSERT_FALSE(id_.empty());
  {
    SCOPED_TRACE("ExportsWithTheAskedShapeAndReusesThem");
    exports_with_the_asked_shape_and_reuses_them();
  }
  {
    SCOPED_TRACE("ShapesOfOneRankKeepTheirOwnFiles");
    shapes_of_one_rank_keep_their_own_files();
  }
  {
    SCOPED_TRACE("ScriptedProgressAndACommaRefused");
    scripted_progress_and_a_comma_refused();
  }
  {
    SCOPED_TRACE("FollowsTheSquare");
    follows_the_square();
  }
  {
    SCOPED_TRACE("CachedTargetsCancelAndSupersede");
    cached_targets_cancel_and_supersede();
  }
  {
    SCOPED_TRACE("TrackerFailures");
    tracker_failures();
  }
}

}  // namespace
