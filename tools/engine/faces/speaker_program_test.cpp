// The stand-in engine on a talk between two real people: shots cut between
// them, each sliding or zooming across a blurred backdrop, once both in one
// shot, and spoken lines some of which come again. Every clip it makes keeps
// a face on screen wherever the recording shows one, near the middle, and no
// two clips share a title; each cover shows a face. Faces are looked for
// with the engine's cascade.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <set>

#include "json/parse.hpp"
#include "speaker_path.hpp"
#include "speaking.hpp"
#include "platform/process.hpp"
#include "testing/headless.hpp"
#include "testing/stand_in.hpp"
#include "testing/temp_dir.hpp"

namespace speaker_talk {

namespace fs = std::filesystem;
using json::Value;

const fs::path kPictures = "/usr/share/doc/opencv-doc/opencv4/html";
const fs::path kBackdrops = "/usr/share/doc/opencv-doc/examples/data";
const fs::path kCascade = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml";

// One person on screen for a shot: which, how tall (an expression of the
// shot's time t), and where their picture's top left corner is.
struct Person {
  char who;  // 'a' or 'b'
  std::string height, x, y;
};
struct Shot {
  double seconds;
  char backdrop;
  std::vector<Person> people;
};

// 56 s of 1280x720 at 25 a second: two people (portraits from the OpenCV
// documentation) cut between every five or six seconds, each sliding or
// zooming across a blurred room; spoken lines every four seconds, three of
// them said again and again.
const std::vector<Shot> kShots = {
    {6, 'a', {{'a', "520", "-60+100*t", "120"}}},
    {5, 'b', {{'b', "440+30*t", "760-90*t", "220-15*t"}}},
    {6, 'a', {{'a', "480", "820-110*t", "200"}}},
    {6, 'b', {{'a', "440", "60+20*t", "240"}, {'b', "330", "860-20*t", "330"}}},
    {5, 'b', {{'b', "500", "100+110*t", "180"}}},
    {6, 'a', {{'a', "420+25*t", "400+60*sin(t)", "200-12*t"}}},
    {6, 'b', {{'b', "520", "850-120*t", "150"}}},
    {5, 'a', {{'a', "500", "200+120*t", "150"}}},
    {5, 'b', {{'b', "480", "300+60*sin(t)", "200"}}},
    {6, 'a', {{'a', "500", "750-100*t", "180"}}},
};
const std::vector<std::pair<int, const char*>> kLines = {
    {500, "Welcome to the morning garden show."},     {4500, "Today we plant tomatoes in the sun."},
    {8500, "Water the roots early in the morning."},  {12500, "Today we plant tomatoes in the sun."},
    {16500, "Pull the weeds before they grow tall."}, {20500, "Water the roots early in the morning."},
    {24500, "Today we plant tomatoes in the sun."},   {28500, "Pick the beans when they are green."},
    {32500, "Today we plant tomatoes in the sun."},   {36500, "Water the roots early in the morning."},
    {40500, "Keep the birds away from the berries."}, {44500, "Today we plant tomatoes in the sun."},
    {48500, "Water the roots early in the morning."}, {52500, "Thanks for watching the garden show."},
};
constexpr int kSeconds = 56;

fs::path make_talk(const fs::path& dir) {
  std::vector<std::string> args{"-i", (kPictures / "230501201_1.jpg").string(), "-i",
                                (kPictures / "227943776_1.jpg").string(), "-i", (kBackdrops / "home.jpg").string(),
                                "-i", (kBackdrops / "building.jpg").string()};
  const std::size_t shots = kShots.size();
  std::size_t uses_a = 0, uses_b = 0, backdrops_a = 0, backdrops_b = 0;
  for (const auto& s : kShots) {
    (s.backdrop == 'a' ? backdrops_a : backdrops_b)++;
    for (const auto& p : s.people) (p.who == 'a' ? uses_a : uses_b)++;
  }
  auto outlets = [](const char* name, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += fmt::format("[{}{}]", name, i);
    return out;
  };
  // Each picture made once (the backdrops blurred once), then repeated for each shot.
  std::string graph = fmt::format(
      "[0]scale=-2:600,split={}{};[1]scale=-2:600,split={}{};"
      "[2]scale=1280:720:force_original_aspect_ratio=increase,crop=1280:720,boxblur=20:2,split={}{};"
      "[3]scale=1280:720:force_original_aspect_ratio=increase,crop=1280:720,boxblur=20:2,split={}{};",
      uses_a, outlets("pa", uses_a), uses_b, outlets("pb", uses_b), backdrops_a, outlets("ga", backdrops_a),
      backdrops_b, outlets("gb", backdrops_b));
  std::size_t next_a = 0, next_b = 0, next_ga = 0, next_gb = 0;
  auto held = [](double seconds) {
    return fmt::format("loop=-1:1:0,fps=25,trim=duration={},setpts=PTS-STARTPTS", seconds);
  };
  for (std::size_t i = 0; i < shots; ++i) {
    const Shot& s = kShots[i];
    std::string below = fmt::format("s{}_0", i);
    graph += fmt::format("[g{}{}]{}[{}];", s.backdrop, s.backdrop == 'a' ? next_ga++ : next_gb++, held(s.seconds), below);
    for (std::size_t k = 0; k < s.people.size(); ++k) {
      const Person& p = s.people[k];
      const std::string above = fmt::format("s{}_{}", i, k + 1);
      graph += fmt::format("[p{}{}]{},scale=w=-2:h='{}':eval=frame[f{}_{}];", p.who, p.who == 'a' ? next_a++ : next_b++,
                           held(s.seconds), p.height, i, k);
      graph += fmt::format("[{}][f{}_{}]overlay=x='{}':y='{}':eval=frame:shortest=1[{}];", below, i, k, p.x, p.y, above);
      below = above;
    }
    graph += fmt::format("[{}]setsar=1,format=yuv420p[v{}];", below, i);
  }
  for (std::size_t i = 0; i < shots; ++i) graph += fmt::format("[v{}]", i);
  graph += fmt::format("concat=n={}:v=1:a=0[v];", shots);
  for (std::size_t i = 0; i < kLines.size(); ++i) {
    const fs::path wav = dir / fmt::format("line{}.wav", i);
    testing_support::run_tool("espeak-ng", {"-v", "en-us", "-s", "160", "-w", wav.string(), kLines[i].second});
    args.insert(args.end(), {"-i", wav.string()});
    graph += fmt::format("[{}]adelay={}[a{}];", 4 + i, kLines[i].first, i);
  }
  args.insert(args.end(), {"-f", "lavfi", "-i", fmt::format("anullsrc=r=22050:cl=mono:d={}", kSeconds)});
  for (std::size_t i = 0; i < kLines.size(); ++i) graph += fmt::format("[a{}]", i);
  graph += fmt::format("[{}]amix=inputs={}:duration=longest:normalize=0[a]", 4 + kLines.size(), kLines.size() + 1);
  const fs::path out = dir / "talk.mp4";
  args.insert(args.end(), {"-filter_complex", graph, "-map", "[v]", "-map", "[a]", "-t", std::to_string(kSeconds),
                           "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", out.string()});
  testing_support::ffmpeg(args);
  return out;
}

// The cascade as the engine uses it, on grey pictures.
class FaceLook {
 public:
  FaceLook() { EXPECT_TRUE(cascade_.load(kCascade.string())) << kCascade; }
  std::vector<cv::Rect> in(const std::string& grey, int width, int height) {
    cv::Mat picture(height, width, CV_8UC1, const_cast<char*>(grey.data()));
    cv::Mat levelled;
    cv::equalizeHist(picture, levelled);
    std::vector<cv::Rect> found;
    cascade_.detectMultiScale(levelled, found, 1.1, 4, 0, cv::Size(24, 24));
    return found;
  }

 private:
  cv::CascadeClassifier cascade_;
};

// Grey pictures of a video `rate` a second, the first half a step in, in one decoding.
std::vector<std::string> pictures_of(const fs::path& video, double rate, int width, int height) {
  const auto out = testing_support::run_tool(
      "ffmpeg", {"-nostdin", "-v", "error", "-i", video.string(), "-vf",
                 fmt::format("fps={}:start_time={}:round=near,scale={}:{}", rate, 0.5 / rate, width, height), "-f",
                 "rawvideo", "-pix_fmt", "gray", "-"});
  std::vector<std::string> frames;
  const std::size_t size = static_cast<std::size_t>(width) * height;
  for (std::size_t at = 0; at + size <= out.stdout_bytes.size(); at += size) frames.push_back(out.stdout_bytes.substr(at, size));
  return frames;
}

Value read(const fs::path& file) { return Value::parse(testing_support::read_text(file)); }

TEST(SpeakerTalk, EveryClipKeepsAFaceInTheMiddleAndNoTwoShareATitle) {
  testing_support::TempDir dir;
  const fs::path talk = make_talk(dir.path());
  const fs::path work = dir / "work";
  auto run = platform::run_to_end({testing_support::bin_dir() / "tolvo",
                                   {"pipeline", talk.string(), "--output", work.string(), "--aspect", "9:16", "--length",
                                    "short", "--threads", "2"},
                                   {},
                                   {},
                                   false});
  ASSERT_TRUE(run && run->status.success()) << (run ? run->stderr_bytes : run.error());
  const std::string text = run->stdout_bytes.substr(0, run->stdout_bytes.find_last_not_of('\n') + 1);
  const Value outcome = Value::parse(text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1));
  ASSERT_GE(outcome["clips"].size(), 2u) << outcome.dump();

  // Where the recording shows a face, four times a second.
  FaceLook faces;
  std::vector<bool> source_face;
  for (const auto& picture : pictures_of(talk, 4, 320, 180)) source_face.push_back(!faces.in(picture, 320, 180).empty());
  ASSERT_GE(source_face.size(), static_cast<std::size_t>(kSeconds * 4 - 1));
  std::size_t shown = 0;
  for (bool f : source_face) shown += f;
  ASSERT_GE(shown, source_face.size() * 9 / 10) << "the recording shows a face nearly all along";

  std::set<std::string> titles;
  for (const auto& clip : outcome["clips"]) {
    const std::string title = clip["title"].get<std::string>();
    EXPECT_TRUE(titles.insert(title).second) << "two clips are called \"" << title << "\"";
    const fs::path spec = clip["spec_path"].get<std::string>();
    const Value doc = read(spec);
    const int width = doc["frame"]["width"].get<int>() / 4 * 2, height = doc["frame"]["height"].get<int>() / 4 * 2;
    const Value& segments = doc["source"]["edit"]["segments"];
    // A picture of the clip every half second, and where in the recording it comes from.
    std::size_t expected = 0, found = 0, middle = 0;
    const auto pictures = pictures_of(clip["path"].get<std::string>(), 2, width, height);
    ASSERT_FALSE(pictures.empty()) << spec;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      const double at_ms = 250 + 500.0 * static_cast<double>(i);
      std::optional<double> source_ms;
      for (const auto& s : segments)
        if (at_ms >= s["output"]["start"].get<double>() && at_ms < s["output"]["end"].get<double>())
          source_ms = s["source"]["start"].get<double>() + at_ms - s["output"]["start"].get<double>();
      if (!source_ms) continue;
      const auto nearest = static_cast<std::size_t>(*source_ms / 250);
      if (nearest >= source_face.size() || !source_face[nearest]) continue;
      ++expected;
      const auto seen = faces.in(pictures[i], width, height);
      if (seen.empty()) continue;
      ++found;
      for (const auto& f : seen) {
        const double centre = f.x + f.width / 2.0;
        if (centre >= width / 3.0 && centre <= width * 2 / 3.0) {
          ++middle;
          break;
        }
      }
    }
    // The cover shows a face, near its middle.
    const auto cover = testing_support::run_tool(
        "ffmpeg", {"-nostdin", "-v", "error", "-i", clip["cover_path"].get<std::string>(), "-vf",
                   fmt::format("scale={}:{}", width, height), "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    const auto on_cover = faces.in(cover.stdout_bytes, width, height);
    EXPECT_TRUE(std::any_of(on_cover.begin(), on_cover.end(), [&](const cv::Rect& f) {
      return std::abs(f.x + f.width / 2.0 - width / 2.0) <= width / 6.0;
    })) << clip["cover_path"];
    ASSERT_GT(expected, 10u) << spec;
    EXPECT_GE(found * 100, expected * 95) << spec << ": a face in " << found << " of " << expected;
    EXPECT_GE(middle * 100, expected * 85) << spec << ": a face in the middle third in " << middle << " of " << expected;
  }
}

// Two people in one shot taking turns, a line each every four seconds: the
// one saying a line moves their jaw while they speak, the other keeps still.
// Their mouths in the portraits scaled 600 high: where the jaw (lower lip and
// chin) is taken from and moved down.
struct Speaker {
  std::string picture;
  int jaw_x, jaw_y, jaw_width, jaw_height;
  int height;            // on screen
  std::string x, y;      // of the picture's top left corner on screen
  std::vector<std::size_t> lines;
};
constexpr int kTwoShotSeconds = 24;
const std::vector<const char*> kTurns = {
    "Welcome to the morning garden show.",   "Today we plant tomatoes in the sun.",
    "Water the roots early in the morning.", "Pull the weeds before they grow tall.",
    "Pick the beans when they are green.",   "Thanks for watching the garden show.",
};
const std::vector<Speaker> kSpeakers = {
    {"230501201_1.jpg", 165, 362, 110, 90, 440, "40+8*t", "220", {0, 2, 4}},
    {"227943776_1.jpg", 235, 328, 100, 80, 380, "800-8*t", "300", {1, 3, 5}},
};

// The two-shot, and the spans [start, end) in ms each line is said over.
std::pair<fs::path, std::vector<std::pair<std::uint64_t, std::uint64_t>>> make_two_shot(const fs::path& dir) {
  std::vector<std::string> args;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> said;
  std::string graph, mix;
  for (std::size_t i = 0; i < kTurns.size(); ++i) {
    const fs::path wav = dir / fmt::format("turn{}.wav", i);
    testing_support::run_tool("espeak-ng", {"-v", "en-us", "-s", "160", "-w", wav.string(), kTurns[i]});
    const std::uint64_t start = 500 + 4000 * i;
    // 16-bit mono at 22050 a second after a 44-byte header.
    said.push_back({start, start + (fs::file_size(wav) - 44) * 1000 / 44100});
    args.insert(args.end(), {"-i", wav.string()});
    graph += fmt::format("[{}]adelay={}[t{}];", i, start, i);
    mix += fmt::format("[t{}]", i);
  }
  const std::size_t first_picture = kTurns.size();
  for (const auto& s : kSpeakers) args.insert(args.end(), {"-i", (kPictures / s.picture).string()});
  args.insert(args.end(), {"-i", (kBackdrops / "building.jpg").string()});
  const std::string held = fmt::format("loop=-1:1:0,fps=25,trim=duration={},setpts=PTS-STARTPTS", kTwoShotSeconds);
  graph += fmt::format("[{}]scale=1280:720:force_original_aspect_ratio=increase,crop=1280:720,boxblur=20:2,{}[s0];",
                       first_picture + kSpeakers.size(), held);
  for (std::size_t k = 0; k < kSpeakers.size(); ++k) {
    const Speaker& s = kSpeakers[k];
    // The jaw drops up to 14 px, unevenly, while its owner says a line.
    std::string speaking = "0";
    for (auto line : s.lines)
      speaking += fmt::format("+between(t,{:.2f},{:.2f})", said[line].first / 1000.0, said[line].second / 1000.0);
    graph += fmt::format(
        "[{}]scale=-2:600,{},split[p{}][q{}];[q{}]crop={}:{}:{}:{}[j{}];"
        "[p{}][j{}]overlay=x={}:y='{}+14*({})*abs(sin(2*PI*2.7*t)*sin(2*PI*0.7*t+1))':eval=frame,scale=-2:{}[f{}];"
        "[s{}][f{}]overlay=x='{}':y='{}':eval=frame:shortest=1[s{}];",
        first_picture + k, held, k, k, k, s.jaw_width, s.jaw_height, s.jaw_x, s.jaw_y, k, k, k, s.jaw_x, s.jaw_y, speaking,
        s.height, k, k, k, s.x, s.y, k + 1);
  }
  graph += fmt::format("[s{}]setsar=1,format=yuv420p[v];", kSpeakers.size());
  args.insert(args.end(), {"-f", "lavfi", "-i", fmt::format("anullsrc=r=22050:cl=mono:d={}", kTwoShotSeconds)});
  graph += fmt::format("{}[{}]amix=inputs={}:duration=longest:normalize=0[a]", mix, first_picture + kSpeakers.size() + 1,
                       kTurns.size() + 1);
  const fs::path out = dir / "two-shot.mp4";
  args.insert(args.end(), {"-filter_complex", graph, "-map", "[v]", "-map", "[a]", "-t", std::to_string(kTwoShotSeconds),
                           "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", out.string()});
  testing_support::ffmpeg(args);
  return {out, said};
}

// While one of two people in a shot says a line, the window (9:16 out of
// 16:9) holds the one speaking, told by their jaw's motion against the
// sound; followed by size and place alone, it holds one of them throughout.
TEST(SpeakerTalk, TheWindowHoldsWhoeverOfTwoSpeaks) {
  testing_support::TempDir dir;
  const auto [video, said] = make_two_shot(dir.path());
  const fs::path work = dir / "work";
  auto run = platform::run_to_end({testing_support::bin_dir() / "tolvo",
                                   {"pipeline", video.string(), "--output", work.string(), "--aspect", "9:16",
                                    "--no-transcription", "--threads", "2"},
                                   {},
                                   {},
                                   false});
  ASSERT_TRUE(run && run->status.success()) << (run ? run->stderr_bytes : run.error());
  const Value seen = read(work / "faces.json");
  const auto tracks = tolvo::faces::tracks_of(seen);
  const auto measure = tolvo::faces::SpeakingMeasure::of(read(work / "loudness.json"));
  constexpr double kWidth = (9.0 / 16) / (16.0 / 9);
  const std::uint64_t last = kTwoShotSeconds * 1000 - 1;
  const auto plain = tolvo::faces::speaker_path(tracks, tolvo::faces::cuts_of(seen), {}, 0, last, kWidth, 1.0);
  const auto cued = tolvo::faces::speaker_path(tracks, tolvo::faces::cuts_of(seen), {}, 0, last, kWidth, 1.0,
                                               &tolvo::faces::SpeakingMeasure::cue, &measure);
  // Four times a second while a line is said: is the speaker's whole face in the window?
  std::size_t moments = 0, held_plain = 0, held_cued = 0;
  for (std::size_t line = 0; line < said.size(); ++line) {
    const bool left_speaks = std::find(kSpeakers[0].lines.begin(), kSpeakers[0].lines.end(), line) != kSpeakers[0].lines.end();
    for (std::uint64_t t = said[line].first; t < said[line].second; t += 250) {
      // The two faces on screen now: the speaker is the left or the right one.
      std::optional<tolvo::faces::FaceBox> speaker;
      for (const auto& track : tracks)
        for (const auto& p : track.points)
          if (p.time_ms + 125 > t && p.time_ms <= t + 125 &&
              (!speaker || (left_speaks ? p.box.centre_x() < speaker->centre_x() : p.box.centre_x() > speaker->centre_x())))
            speaker = p.box;
      ASSERT_TRUE(speaker) << "no face found at " << t;
      ++moments;
      auto holds = [&](const std::vector<tolvo::faces::Centre>& path) {
        return std::abs(tolvo::faces::centre_at(path, t).x - speaker->centre_x()) <= (kWidth - speaker->width) / 2;
      };
      held_plain += holds(plain);
      held_cued += holds(cued);
    }
  }
  std::cout << "the speaker's face in the window: " << held_cued << " of " << moments << " with the speaking cue, "
            << held_plain << " without\n";
  ASSERT_GT(moments, 40u);
  EXPECT_GE(held_cued * 100, moments * 80) << held_cued << " of " << moments;
  EXPECT_GT(held_cued, held_plain);
}

}  // namespace speaker_talk
