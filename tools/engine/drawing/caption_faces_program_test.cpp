// The stand-in engine on a recording of two real people, cut between shots,
// one of them low in the picture where the captions usually sit: in the
// clips it makes, and in a clip drawn again after an edit, the burnt-in
// captions stay off the faces (the cascade's box, eyes to mouth), and a
// caption put above a head stays off its hair (the heads as the scene drew
// them, the clip drawn again from the scene drawn as heads). Where the
// captions are is told from the same clip drawn without them. The drawing
// stage reports its progress at least every ten seconds of the run.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "clip/clip.hpp"
#include "json/parse.hpp"
#include "platform/process.hpp"
#include "testing/face_look.hpp"
#include "testing/headless.hpp"
#include "testing/portrait_scene.hpp"
#include "testing/stand_in.hpp"
#include "testing/temp_dir.hpp"

namespace caption_faces {

namespace fs = std::filesystem;
using json::Value;
using testing_support::ScenePerson;

// 30 s: one man low in the picture, sliding (his eyes and mouth where the
// captions usually sit, no room below his chin); a cut to the other, higher;
// a cut to both side by side. A line every three seconds or so, two of them
// starting just after the cuts.
testing_support::PortraitScene scene() {
  testing_support::PortraitScene s;
  s.shots = {
      {11, "home.jpg", {ScenePerson{'a', "440", "360+12*t", "300"}}},
      {8, "building.jpg", {ScenePerson{'b', "460", "720-15*t", "60"}}},
      {11, "home.jpg", {ScenePerson{'a', "400", "140", "310-4*t"}, ScenePerson{'b', "380", "760", "300"}}},
  };
  const std::pair<std::uint64_t, const char*> lines[] = {
      {300, "Welcome to the morning garden show."},     {3600, "Today we plant tomatoes in the sun."},
      {6900, "Water the roots early in the morning."},  {11300, "Pull the weeds before they grow tall."},
      {14600, "Pick the beans when they are green."},   {19250, "Keep the birds away from the berries."},
      {22500, "The soil needs a little more compost."}, {25800, "Cut the roses back before the frost."}};
  for (const auto& [at, text] : lines) s.lines.push_back({at, text});
  return s;
}

using testing_support::FaceLook;

// Grey pictures of a video four times a second, half a step in, in one decoding.
std::vector<std::string> pictures_of(const fs::path& video, int width, int height) {
  const auto out = testing_support::run_tool(
      "ffmpeg", {"-nostdin", "-v", "error", "-i", video.string(), "-vf",
                 fmt::format("fps=4:start_time=0.125:round=near,scale={}:{}", width, height), "-f", "rawvideo",
                 "-pix_fmt", "gray", "-"});
  std::vector<std::string> frames;
  const std::size_t size = static_cast<std::size_t>(width) * height;
  for (std::size_t at = 0; at + size <= out.stdout_bytes.size(); at += size) frames.push_back(out.stdout_bytes.substr(at, size));
  return frames;
}

// Where a caption lies in a picture, told from the same picture without
// captions: the rows and columns of the pixels far from it.
struct Box {
  int top = 0, bottom = 0, left = 0, right = 0;
};

std::optional<Box> caption_box(const std::string& with, const std::string& without, int width, int height) {
  std::optional<Box> box;
  for (int y = 0; y < height; ++y) {
    int changed = 0, left = width, right = -1;
    for (int x = 0; x < width; ++x) {
      const auto i = static_cast<std::size_t>(y) * width + x;
      if (std::abs(static_cast<int>(static_cast<unsigned char>(with[i])) - static_cast<unsigned char>(without[i])) <= 60) continue;
      ++changed, left = std::min(left, x), right = std::max(right, x);
    }
    if (changed < 4) continue;
    if (!box) box = Box{y, y, left, right};
    box->bottom = y, box->left = std::min(box->left, left), box->right = std::max(box->right, right);
  }
  return box;
}

// The rows the heads take in the columns [left, right] of a picture of the
// scene drawn as heads: none without a head there.
std::optional<std::pair<int, int>> head_rows(const std::string& heads, int width, int left, int right) {
  std::optional<std::pair<int, int>> rows;
  const int height = static_cast<int>(heads.size()) / width;
  for (int y = 0; y < height; ++y) {
    int white = 0;
    for (int x = left; x <= right; ++x) white += static_cast<unsigned char>(heads[static_cast<std::size_t>(y) * width + x]) > 160;
    if (white < 4) continue;
    rows = rows ? std::pair{rows->first, y} : std::pair{y, y};
  }
  return rows;
}

struct Crossings {
  std::size_t both = 0, crossed = 0;
  std::string where;  // the pictures crossed
  // Pictures with a caption above a head, and those where it lies on the head or its hair.
  std::size_t above = 0, on_hair = 0;
  std::string where_on_hair;

  void add(const Crossings& c) {
    both += c.both, crossed += c.crossed, where += c.where;
    above += c.above, on_hair += c.on_hair, where_on_hair += c.where_on_hair;
  }
};

// Draws the document again without captions, and, given `heads`, again from
// the scene drawn as heads, and compares the drawings' pictures: those
// holding a caption and a face, and those where the caption lies across the
// face between its eyes and its mouth; those holding a caption above a head,
// and those where it lies on the head, its hair included.
Crossings crossings(const fs::path& dir, const std::string& name, const fs::path& drawn, Value doc,
                    const std::optional<fs::path>& heads = std::nullopt) {
  const int width = doc["frame"]["width"].get<int>() / 4 * 2, height = doc["frame"]["height"].get<int>() / 4 * 2;
  doc["captions"]["enabled"] = false;
  doc["output"] = (dir / (name + "-plain.mp4")).string();
  const fs::path plain = testing_support::render_document(dir, name + "-plain", doc);
  const auto captioned = pictures_of(drawn, width, height), bare = pictures_of(plain, width, height);
  EXPECT_EQ(captioned.size(), bare.size()) << drawn;
  std::vector<std::string> head_pictures;
  if (heads) {
    // The heads drawn as small as they are compared.
    doc["recording"] = heads->string();
    doc["frame"]["width"] = width, doc["frame"]["height"] = height;
    doc["output"] = (dir / (name + "-heads.mp4")).string();
    head_pictures = pictures_of(testing_support::render_document(dir, name + "-heads", doc), width, height);
    EXPECT_EQ(head_pictures.size(), bare.size()) << "the clip drawn as heads";
  }
  FaceLook faces;
  Crossings out;
  for (std::size_t i = 0; i < std::min(captioned.size(), bare.size()); ++i) {
    const auto box = caption_box(captioned[i], bare[i], width, height);
    if (!box) continue;
    const std::string at = fmt::format(" {:.2f}s", 0.125 + 0.25 * static_cast<double>(i));
    if (const auto head = i < head_pictures.size() ? head_rows(head_pictures[i], width, box->left, box->right) : std::nullopt;
        head && box->top + box->bottom < head->first + head->second) {
      ++out.above;
      if (box->bottom >= head->first) ++out.on_hair, out.where_on_hair += at;
    }
    const auto seen = faces.in(bare[i], width, height);
    if (seen.empty()) continue;
    ++out.both;
    const bool crossed = std::any_of(seen.begin(), seen.end(), [&](const cv::Rect& f) {
      const int eyes = f.y + f.height * 3 / 10, mouth = f.y + f.height * 8 / 10;
      return box->top <= mouth && box->bottom >= eyes;
    });
    if (crossed) ++out.crossed, out.where += at;
  }
  return out;
}

// The seconds of the day of a record's time stamp ("2026-01-02T10:11:12.345Z").
double seconds_of(const std::string& stamp) {
  int h = 0, m = 0;
  double s = 0;
  EXPECT_EQ(std::sscanf(stamp.c_str(), "%*d-%*d-%*dT%d:%d:%lfZ", &h, &m, &s), 3) << stamp;
  return h * 3600.0 + m * 60.0 + s;
}

Value read(const fs::path& file) { return Value::parse(testing_support::read_text(file)); }

TEST(CaptionFaces, CaptionsStayOffTheFacesInTheClipsMadeAndInAClipDrawnAfterAnEdit) {
  testing_support::TempDir dir;
  const fs::path recording = testing_support::make_portrait_scene(dir.path(), scene(), "garden.mp4").video;
  const fs::path heads =
      testing_support::make_portrait_scene(dir.path(), scene(), "garden-heads.mp4", testing_support::Drawn::kHeads).video;
  const fs::path work = dir / "work";
  auto run = platform::run_to_end({testing_support::bin_dir() / "tolvo",
                                   {"pipeline", recording.string(), "--output", work.string(), "--aspect", "9:16",
                                    "--length", "short", "--count", "2", "--threads", "2", "--log-json"},
                                   {},
                                   {},
                                   false});
  ASSERT_TRUE(run && run->status.success()) << (run ? run->stderr_bytes : run.error());
  const std::string text = run->stdout_bytes.substr(0, run->stdout_bytes.find_last_not_of('\n') + 1);
  const Value outcome = Value::parse(text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1));
  ASSERT_FALSE(outcome["clips"].empty()) << outcome.dump();

  // The drawing stage's progress, told on the engine's log, never stands still for ten seconds.
  std::vector<double> told;
  bool drawing = false;
  for (std::size_t at = 0, end; at < run->stderr_bytes.size(); at = end + 1) {
    end = std::min(run->stderr_bytes.find('\n', at), run->stderr_bytes.size());
    const Value record = Value::parse(run->stderr_bytes.substr(at, end - at), nullptr, false);
    if (!record.is_object()) continue;
    const Value& fields = record.contains("fields") ? record["fields"] : record;
    const std::string message = fields.value("message", "");
    const bool of_drawing = fields.value("stage", "") == "rendering";
    if (message == "stage started" && of_drawing) drawing = true;
    if (drawing && of_drawing) told.push_back(seconds_of(record.value("timestamp", "")));
    if (message == "stage finished" && of_drawing) drawing = false;
  }
  ASSERT_GE(told.size(), 2u) << "no progress of the drawing on the log";
  for (std::size_t i = 1; i < told.size(); ++i) EXPECT_LE(told[i] - told[i - 1], 10.0) << "the drawing stood still";

  Crossings made;
  for (const auto& clip : outcome["clips"])
    made.add(crossings(dir.path(), fmt::format("made-{}", clip["rank"].get<int>()), clip["path"].get<std::string>(),
                       read(clip["spec_path"].get<std::string>()), heads));
  RecordProperty("made_pictures_crossed", fmt::format("{} of {}", made.crossed, made.both));
  RecordProperty("made_pictures_on_hair", fmt::format("{} of {}", made.on_hair, made.above));
  ASSERT_GE(made.both, 20u) << "too few pictures with a caption and a face to judge";
  EXPECT_LE(made.crossed * 100, made.both * 2) << made.crossed << " of " << made.both << " pictures cross a face:" << made.where;
  ASSERT_GE(made.above, 10u) << "too few pictures with a caption above a head to judge";
  EXPECT_LE(made.on_hair * 100, made.above * 2)
      << made.on_hair << " of " << made.above << " pictures with a caption above a head lay it on the hair:" << made.where_on_hair;

  // The first clip with a second taken out of its middle, as the editor cuts it, drawn again.
  const fs::path spec = outcome["clips"][0]["spec_path"].get<std::string>();
  tolvo::ClipDocument edited(read(spec));
  const std::uint64_t start = edited.span.start.whole().value_or(0), end = edited.span.end.whole().value_or(0);
  const std::uint64_t middle = (start + end) / 2;
  ASSERT_TRUE(tolvo::apply_change(edited, Value{{"cuts", Value::array({Value{{"start_ms", middle}, {"end_ms", middle + 1000}}})}}));
  Value doc = edited.json();
  doc["output"] = (dir / "edited.mp4").string();
  const fs::path redrawn = testing_support::render_document(dir.path(), "edited", doc);
  const Crossings again = crossings(dir.path(), "edited", redrawn, doc);
  RecordProperty("edited_pictures_crossed", fmt::format("{} of {}", again.crossed, again.both));
  ASSERT_GE(again.both, 10u) << "too few pictures with a caption and a face to judge";
  EXPECT_LE(again.crossed * 100, again.both * 2) << again.crossed << " of " << again.both << " pictures cross a face:" << again.where;
}

}  // namespace caption_faces
