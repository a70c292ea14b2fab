// The stand-in engine on recordings with and without a face: clips framed on
// the face and covers showing it, the faces and subjects it keeps, the
// middle of the picture where no face is, and a followed person found again
// by their face. Faces in what it draws are looked for with the same cascade.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <set>

#include "json/parse.hpp"
#include "platform/process.hpp"
#include "testing/headless.hpp"
#include "testing/stand_in.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;
using testing_support::ffmpeg;

const fs::path kPicture = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";
const fs::path kCascade = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";

fs::path tolvo() { return testing_support::bin_dir() / "tolvo"; }

Value read(const fs::path& file) { return Value::parse(testing_support::read_text(file)); }

// The engine's answer: its last line on standard output. With `ffmpeg_log`
// every ffmpeg run it makes is written there, a line of arguments each.
Value run_pipeline(const fs::path& recording, const fs::path& work, const std::optional<fs::path>& ffmpeg_log = {}) {
  std::map<std::string, std::string> environment;
  if (ffmpeg_log) {
    const fs::path logging = ffmpeg_log->parent_path() / "ffmpeg-logged";
    testing_support::write_text(logging, fmt::format("#!/bin/sh\necho \"$*\" >> '{}'\nexec ffmpeg \"$@\"\n",
                                                     ffmpeg_log->string()));
    fs::permissions(logging, fs::perms::owner_all);
    environment["TOLVO_TOOLS__FFMPEG"] = logging.string();
  }
  auto out = platform::run_to_end({tolvo(),
                                   {"pipeline", recording.string(), "--output", work.string(), "--no-transcription",
                                    "--aspect", "9:16", "--length", "short", "--threads", "2"},
                                   environment,
                                   {},
                                   false});
  EXPECT_TRUE(out && out->status.success()) << (out ? out->stderr_bytes : out.error());
  if (!out) return Value::object();
  const std::string text = out->stdout_bytes.substr(0, out->stdout_bytes.find_last_not_of('\n') + 1);
  return Value::parse(text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1));
}

// 26 s of 1280x720: the picture panned and zoomed so that the face wanders
// from a quarter to three quarters across, its size changing by a third;
// black for a moment about the middle of the first 20 s.
fs::path make_face_recording(const fs::path& dir) {
  const fs::path out = dir / "face.mp4";
  ffmpeg({"-loop",
          "1",
          "-framerate",
          "25",
          "-i",
          kPicture.string(),
          "-f",
          "lavfi",
          "-i",
          "sine=frequency=300:duration=26",
          "-filter_complex",
          "[0:v]scale=1096:684,pad=2432:1368:668:342,"
          "zoompan=z='1.9+0.3*sin(2*PI*on/25/13)':x='1142-(0.5+0.28*sin(2*PI*on/25/20))*(2432/zoom)':"
          "y='572-0.45*(1368/zoom)':d=1:s=1280x720:fps=25,drawbox=c=black:t=fill:enable='between(t,9.6,10.4)',"
          "format=yuv420p[v]",
          "-map",
          "[v]",
          "-map",
          "1:a",
          "-t",
          "26",
          "-c:v",
          "libx264",
          "-preset",
          "ultrafast",
          "-c:a",
          "aac",
          out.string()});
  return out;
}

class Faces {
 public:
  Faces() { EXPECT_TRUE(cascade_.load(kCascade.string())) << kCascade; }
  std::size_t in(const std::string& grey, int width, int height) {
    cv::Mat picture(height, width, CV_8UC1, const_cast<char*>(grey.data()));
    cv::Mat levelled;
    cv::equalizeHist(picture, levelled);
    std::vector<cv::Rect> found;
    cascade_.detectMultiScale(levelled, found, 1.1, 4, 0, cv::Size(24, 24));
    return found.size();
  }
  std::vector<cv::Rect> where(const std::string& grey, int width, int height) {
    cv::Mat picture(height, width, CV_8UC1, const_cast<char*>(grey.data()));
    std::vector<cv::Rect> found;
    cascade_.detectMultiScale(picture, found, 1.1, 4, 0, cv::Size(24, 24));
    return found;
  }

 private:
  cv::CascadeClassifier cascade_;
};

// `count` grey frames spread evenly over the video, in one decoding: each the
// last frame shown at its time.
std::vector<std::string> frames_of(const fs::path& video, double seconds, int count, int width, int height) {
  const double every = seconds / count;
  const auto out = testing_support::run_tool(
      "ffmpeg", {"-nostdin", "-v", "error", "-ss", fmt::format("{:.3f}", every / 2), "-i", video.string(), "-vf",
                 fmt::format("fps=1/{:.3f}:round=up,scale={}:{}", every, width, height), "-frames:v",
                 std::to_string(count), "-f", "rawvideo", "-pix_fmt", "gray", "-"});
  std::vector<std::string> frames;
  const std::size_t size = static_cast<std::size_t>(width) * height;
  for (std::size_t at = 0; at + size <= out.stdout_bytes.size(); at += size)
    frames.push_back(out.stdout_bytes.substr(at, size));
  EXPECT_EQ(frames.size(), static_cast<std::size_t>(count)) << video;
  return frames;
}

// One person, seen all along but for a moment of black about the middle of
// the clip: one track in faces.json and a subject of kind "face" in
// visual.json, with nothing said to move while the face is seen; each clip
// the run made shows the face in nearly every picture, and so does its cover.
// The faces come from the pictures the playback copy's decoding wrote, not
// from decoding the copy again.
TEST(SpeakerClips, FramedOnTheFaceAndCoveredWithIt) {
  testing_support::TempDir dir;
  const fs::path work = dir / "work";
  const fs::path ffmpeg_runs = dir / "ffmpeg-runs.txt";
  const Value outcome = run_pipeline(make_face_recording(dir.path()), work, ffmpeg_runs);
  const std::string runs = testing_support::read_text(ffmpeg_runs);
  EXPECT_NE(runs.find("proxy.mp4.partial.mp4"), std::string::npos) << runs;
  EXPECT_EQ(runs.find("-i file:" + (work / "proxy.mp4").string()), std::string::npos) << runs;

  const Value faces_seen = read(work / "faces.json");
  std::set<std::uint64_t> ids;
  for (const auto& f : faces_seen["faces"]) ids.insert(f["id"].get<std::uint64_t>());
  EXPECT_EQ(ids.size(), 1u) << faces_seen.dump();
  ASSERT_FALSE(faces_seen["faces"].empty());
  EXPECT_GE(faces_seen["faces"][0]["points"].size(), 26 * 4 * 9 / 10);

  const Value visual = read(work / "visual.json");
  ASSERT_FALSE(visual["subjects"].empty());
  const Value& subject = visual["subjects"][0];
  EXPECT_EQ(subject["kind"], "face");
  std::uint64_t widest_gap = 0, last = 0;
  for (const auto& p : subject["points"]) {
    widest_gap = std::max(widest_gap, p["time"].get<std::uint64_t>() - last);
    last = p["time"].get<std::uint64_t>();
  }
  EXPECT_LE(widest_gap, 500u) << "the editor shows a subject between points at most 500 ms apart";
  for (const auto& s : visual["subjects"]) EXPECT_NE(s["kind"], "moving") << "something moved while the face was seen";

  ASSERT_FALSE(outcome["clips"].empty()) << outcome.dump();
  Faces faces;
  for (const auto& clip : outcome["clips"]) {
    const fs::path spec = clip["spec_path"].get<std::string>();
    const Value doc = read(spec);
    // The window moves: the face leaves the middle of the picture.
    std::set<double> places;
    for (const auto& k : doc["frame"]["reframe"]["keyframes"]) places.insert(k["crop"]["x"].get<double>());
    EXPECT_GT(places.size(), 2u) << spec;

    const fs::path video = clip["path"].get<std::string>();
    const int width = doc["frame"]["width"].get<int>() / 4 * 2, height = doc["frame"]["height"].get<int>() / 4 * 2;
    const double seconds = testing_support::duration_of(video);
    std::size_t with_face = 0;
    for (const auto& frame : frames_of(video, seconds, 10, width, height))
      with_face += faces.in(frame, width, height) > 0;
    EXPECT_GE(with_face, 9u) << spec;

    const fs::path cover = clip["cover_path"].get<std::string>();
    const auto cover_picture = testing_support::run_tool(
        "ffmpeg", {"-nostdin", "-v", "error", "-i", cover.string(), "-vf", fmt::format("scale={}:{}", width, height),
                   "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    EXPECT_GT(faces.in(cover_picture.stdout_bytes, width, height), 0u) << cover;
  }
}

// Without a face: what moves is still offered, and clips keep the middle of the picture.
TEST(NoFace, WhatMovesAndTheMiddle) {
  testing_support::TempDir dir;
  const fs::path recording = dir / "pattern.mp4";
  ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=20", "-f", "lavfi", "-i",
          "sine=frequency=440:duration=20", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a",
          "aac", "-shortest", recording.string()});
  const Value outcome = run_pipeline(recording, dir / "work");
  EXPECT_TRUE(read(dir / "work" / "faces.json")["faces"].empty());
  const Value visual = read(dir / "work" / "visual.json");
  ASSERT_EQ(visual["subjects"].size(), 1u) << visual.dump();
  EXPECT_EQ(visual["subjects"][0]["kind"], "moving");
  EXPECT_GT(visual["subjects"][0]["points"].size(), 20u);
  ASSERT_FALSE(outcome["clips"].empty()) << outcome.dump();
  for (const auto& clip : outcome["clips"]) {
    const Value doc = read(clip["spec_path"].get<std::string>());
    const Value& keys = doc["frame"]["reframe"]["keyframes"];
    ASSERT_EQ(keys.size(), 1u) << keys.dump();
    const Value& crop = keys[0]["crop"];
    EXPECT_NEAR(crop["x"].get<double>() + crop["width"].get<double>() / 2, 0.5, 1e-9);
    EXPECT_EQ(doc["cover"]["at_ms"], 10000) << "the middle of the clip";
  }
}

// A followed person lost at a cut (the picture moves further than the
// patch is looked for) is found again by their face; other subjects are not.
TEST(FollowByFace, ALostPersonIsFoundAgainByTheirFace) {
  testing_support::TempDir dir;
  const fs::path work = dir / "work";
  fs::create_directories(work / "follow");
  const fs::path proxy = work / "proxy.mp4";
  ffmpeg({"-loop", "1", "-framerate", "25", "-i", kPicture.string(), "-filter_complex",
          "[0:v]scale=480:-2[p];color=black:s=640x360:d=8:r=25[bg];[bg][p]overlay=x='if(lt(t,4),40,160)':y=30,format="
          "yuv420p",
          "-t", "8", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", proxy.string()});
  // Where the face is before and after the cut, as the cascade sees it.
  Faces faces;
  auto face_at = [&](double seconds) {
    const auto found = faces.where(testing_support::grab_frame(proxy, seconds, {640, 360, "gray"}), 640, 360);
    EXPECT_EQ(found.size(), 1u) << seconds;
    return found.empty() ? cv::Rect() : found.front();
  };
  const cv::Rect before = face_at(1), after = face_at(6);
  ASSERT_GT(after.x - before.x, 100) << "further than the patch is looked for";
  const std::string key(64, 'a');
  struct Case {
    const char* kind;
    bool found_again;
  };
  for (const Case c : {Case{"person", true}, Case{"object", false}}) {
    const Value request = {
        {"range", {{"start_ms", 0}, {"end_ms", 8000}}},
        {"schema", 1},
        {"targets", Value::array({Value{{"key", key},
                                        {"kind", c.kind},
                                        {"anchors", Value::array({Value{{"source_ms", 1000},
                                                                        {"rect",
                                                                         {{"x", before.x / 640.0},
                                                                          {"y", before.y / 360.0},
                                                                          {"width", before.width / 640.0},
                                                                          {"height", before.height / 360.0}}}}})}}})}};
    testing_support::write_text(dir / "request.json", request.dump());
    testing_support::run_tool(tolvo().string(), {"track", (dir / "clip.spec.json").string(), "--request",
                                                 (dir / "request.json").string(), "--work-dir", work.string()});
    const Value answer = read(work / "follow" / (key + ".json"));
    std::size_t after_cut = 0, on_face = 0;
    for (const auto& s : answer["samples"]) {
      if (s["at_ms"].get<std::uint64_t>() < 5000) continue;
      ++after_cut;
      if (!s["rect"].is_object()) continue;
      const double x = (s["rect"]["x"].get<double>() + s["rect"]["width"].get<double>() / 2) * 640;
      on_face += std::abs(x - (after.x + after.width / 2.0)) < after.width / 2.0;
    }
    ASSERT_GT(after_cut, 20u) << c.kind;
    if (c.found_again)
      EXPECT_GE(on_face, after_cut * 9 / 10) << c.kind << ": " << answer.dump();
    else
      EXPECT_EQ(on_face, 0u) << c.kind << ": " << answer.dump();
  }
}

// A person followed by hand across a cut to another place and size (further
// than a lost face is looked for near where it was) is followed on in the
// new shot, as the clips' speaker path takes them up, the box grown with the face.
TEST(FollowByFace, APersonIsFollowedAcrossACut) {
  testing_support::TempDir dir;
  const fs::path recording = dir / "cut.mp4";
  const fs::path portraits = "/usr/share/doc/opencv-doc/opencv4/html", rooms = "/usr/share/doc/opencv-doc/examples/data";
  const std::string room = "scale=1280:720:force_original_aspect_ratio=increase,crop=1280:720,boxblur=20:2";
  ffmpeg({"-loop", "1", "-framerate", "25", "-t", "12", "-i", (portraits / "230501201_1.jpg").string(), "-loop", "1",
          "-framerate", "25", "-t", "12", "-i", (rooms / "home.jpg").string(), "-loop", "1", "-framerate", "25", "-t",
          "12", "-i", (rooms / "building.jpg").string(), "-f", "lavfi", "-i", "sine=frequency=300:duration=12",
          "-filter_complex",
          "[0]split[a][b];[a]scale=-2:400[near];[b]scale=-2:560[far];"
          "[1]" + room + "[r1];[2]" + room + "[r2];"
          "[r1][near]overlay=x='100+10*t':y=200,trim=duration=5,setpts=PTS-STARTPTS,setsar=1[s1];"
          "[r2][far]overlay=x=700:y=100,trim=duration=7,setpts=PTS-STARTPTS,setsar=1[s2];"
          "[s1][s2]concat=n=2:v=1:a=0,format=yuv420p[v]",
          "-map", "[v]", "-map", "3:a", "-t", "12", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
          recording.string()});
  const fs::path work = dir / "work";
  run_pipeline(recording, work);
  fs::create_directories(work / "follow");
  const fs::path proxy = work / "proxy.mp4";
  Faces faces;
  auto face_at = [&](double seconds) {
    const auto found = faces.where(testing_support::grab_frame(proxy, seconds, {640, 360, "gray"}), 640, 360);
    EXPECT_EQ(found.size(), 1u) << seconds;
    return found.empty() ? cv::Rect() : found.front();
  };
  const cv::Rect before = face_at(1), after = face_at(8);
  ASSERT_GT(after.x - before.x, 200) << "further than a lost face is looked for";
  // The person's box as a user draws it: the face and some of what is around it.
  const Value request = {
      {"range", {{"start_ms", 0}, {"end_ms", 12000}}},
      {"schema", 1},
      {"targets", Value::array({Value{{"key", std::string(64, 'b')},
                                      {"kind", "person"},
                                      {"anchors", Value::array({Value{{"source_ms", 1000},
                                                                      {"rect",
                                                                       {{"x", (before.x - before.width * 0.2) / 640.0},
                                                                        {"y", (before.y - before.height * 0.2) / 360.0},
                                                                        {"width", before.width * 1.4 / 640.0},
                                                                        {"height", before.height * 1.4 / 360.0}}}}})}}})}};
  testing_support::write_text(dir / "request.json", request.dump());
  testing_support::run_tool(tolvo().string(), {"track", (dir / "clip.spec.json").string(), "--request",
                                               (dir / "request.json").string(), "--work-dir", work.string()});
  const Value answer = read(work / "follow" / (std::string(64, 'b') + ".json"));
  std::size_t after_cut = 0, on_face = 0, grown = 0;
  for (const auto& s : answer["samples"]) {
    if (s["at_ms"].get<std::uint64_t>() < 5300) continue;
    ++after_cut;
    if (!s["rect"].is_object()) continue;
    const double x = (s["rect"]["x"].get<double>() + s["rect"]["width"].get<double>() / 2) * 640;
    on_face += std::abs(x - (after.x + after.width / 2.0)) < after.width / 2.0;
    grown += s["rect"]["width"].get<double>() * 640 > before.width * 1.4 * 1.2;
  }
  ASSERT_GT(after_cut, 50u);
  EXPECT_GE(on_face, after_cut * 9 / 10) << answer.dump();
  EXPECT_GE(grown, after_cut * 9 / 10) << "the box grows with the face: " << answer.dump();
}

}  // namespace
