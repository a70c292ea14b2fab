// The stand-in's render draws a cut framed on its own (boxes in panes, a
// fill) as the editor's preview does, and the clip's framing (its crop, or a
// layout chosen for the whole clip) on the pieces around it. Checked on frames
// grabbed with ffmpeg from a moving square.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "json/parse.hpp"
#include "testing/stand_in.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;
using testing_support::ffmpeg;
using testing_support::grab_frame;
using testing_support::render_document;

// The recording: 320x180 black, a white 40 px square at rows 70..110 moving
// right from x = 20 by 10 px a second. The output: a 9:16 frame of 100x180.
constexpr int kOutWidth = 100, kOutHeight = 180;

fs::path recording(const fs::path& dir) {
  const fs::path out = dir / "square.mp4";
  ffmpeg({"-f", "lavfi", "-i", "sine=f=440:d=2", "-f", "lavfi", "-i",
          "color=c=black:s=320x180:r=25:d=2", "-f", "lavfi", "-i", "color=c=white:s=40x40:r=25:d=2", "-filter_complex",
          "[1:v][2:v]overlay=x='20+10*t':y=70[v]", "-map", "[v]", "-map", "0:a", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
          out.string()});
  return out;
}

struct Piece {
  std::uint64_t start, end;
  Value framing = Value::object();
};

Value document(const fs::path& rec, const fs::path& out, const std::vector<Piece>& pieces, Value keyframes = Value::array()) {
  Value segments = Value::array();
  std::uint64_t at = 0;
  for (const auto& p : pieces) {
    Value s = {{"media", nullptr}, {"source", {{"start", p.start}, {"end", p.end}}}, {"output", {{"start", at}, {"end", at + p.end - p.start}}}};
    if (!p.framing.empty()) s["framing"] = p.framing;
    segments.push_back(s);
    at += p.end - p.start;
  }
  return {{"recording", rec.string()},
          {"output", out.string()},
          {"source", {{"span", {{"start", 0}, {"end", 2000}}}, {"width", 320}, {"height", 180}, {"edit", {{"segments", segments}}}}},
          {"frame",
           {{"width", kOutWidth},
            {"height", kOutHeight},
            {"reframe", {{"aspect_ratio", {{"width", 9}, {"height", 16}}}, {"keyframes", keyframes}}}}},
          {"captions", {{"enabled", false}}}};
}

struct Frame {
  std::string rgb;
  bool light(int x, int y) const { return static_cast<unsigned char>(rgb[3 * (y * kOutWidth + x) + 1]) > 128; }
  // Light pixels in rows [from, to).
  int light_in(int from, int to) const {
    int n = 0;
    for (int y = from; y < to; ++y)
      for (int x = 0; x < kOutWidth; ++x) n += light(x, y);
    return n;
  }
  // The first column holding a light pixel in rows [from, to); -1 for none.
  int first_light_column(int from, int to) const {
    for (int x = 0; x < kOutWidth; ++x)
      for (int y = from; y < to; ++y)
        if (light(x, y)) return x;
    return -1;
  }
  // The width and height of the light pixels' bounding box in rows [from, to); zero for none.
  std::pair<int, int> light_extent(int from, int to) const {
    int left = kOutWidth, right = -1, top = to, bottom = from - 1;
    for (int y = from; y < to; ++y)
      for (int x = 0; x < kOutWidth; ++x)
        if (light(x, y)) left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    return right < 0 ? std::pair{0, 0} : std::pair{right - left + 1, bottom - top + 1};
  }
  // The mean red, green and blue of rows [from, to).
  std::array<int, 3> mean(int from, int to) const {
    std::array<long, 3> sum{};
    for (int y = from; y < to; ++y)
      for (int x = 0; x < kOutWidth; ++x)
        for (int c = 0; c < 3; ++c) sum[c] += static_cast<unsigned char>(rgb[3 * (y * kOutWidth + x) + c]);
    const long n = std::max(1L, static_cast<long>(to - from) * kOutWidth);
    return {static_cast<int>(sum[0] / n), static_cast<int>(sum[1] / n), static_cast<int>(sum[2] / n)};
  }
};

Frame frame_at(const fs::path& file, double seconds) { return {grab_frame(file, seconds, {kOutWidth, kOutHeight})}; }

class EngineBoxes : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
};

// Zoomed in twice, a box at x 0.2 holds source columns 13..115 (the square's
// path), one at x 0.85 columns 221..320 (black).
const Value kOverSquare = {{"x", 0.2}, {"y", 0.5}, {"zoom", 2}};
const Value kOverBlack = {{"x", 0.85}, {"y", 0.5}, {"zoom", 2}};

TEST_F(EngineBoxes, EachPaneShowsItsOwnBoxOfTheRecording) {
  const fs::path rec = recording(dir.path());
  struct Case {
    const char* name;
    const char* layout;
    Value boxes;
    int split;          // the row the lower pane starts at
    bool square_above;  // whether the square shows in the upper pane, else in the lower
    int min_light;      // light pixels of the square in its pane
    int moved;          // columns the square moves in its pane from 0.2 s to 1.8 s
  };
  // A 16:9 box in a pane of 10:9 is fitted whole: 320x180 into 100x56 over a blurred copy.
  const Value whole = {{"x", 0.5}, {"y", 0.5}, {"zoom", 1}, {"shape", 16.0 / 9}};
  const Case cases[] = {
      // 102x90 of the recording in each 100x90 half.
      {"square_above", "split_screen", Value::array({kOverSquare, kOverBlack}), 90, true, 1000, 16},
      {"square_below", "split_screen", Value::array({kOverBlack, kOverSquare}), 90, false, 1000, 16},
      // The band above takes 54 rows: 160x85 of the recording.
      {"gameplay", "gameplay", Value::array({kOverSquare, kOverBlack}), 54, true, 300, 10},
      {"fitted", "split_screen", Value::array({whole, kOverBlack}), 90, true, 100, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Value framing = {{"kind", "layout"}, {"layout", c.layout}, {"boxes", c.boxes}};
    const fs::path out = render_document(dir.path(), c.name, document(rec, dir / (std::string(c.name) + ".mp4"), {{0, 2000, framing}}));
    const Frame early = frame_at(out, 0.2), late = frame_at(out, 1.8);
    const std::pair<int, int> upper{0, c.split}, lower{c.split, kOutHeight};
    const auto [with, without] = c.square_above ? std::pair{upper, lower} : std::pair{lower, upper};
    EXPECT_GT(early.light_in(with.first, with.second), c.min_light) << "no square in its pane";
    EXPECT_EQ(early.light_in(without.first, without.second), 0) << "the square shows in the pane over black";
    EXPECT_EQ(late.light_in(without.first, without.second), 0);
    // The pane plays the recording: the square has moved right.
    EXPECT_NEAR(late.first_light_column(with.first, with.second) - early.first_light_column(with.first, with.second), c.moved, 3);
  }
}

TEST_F(EngineBoxes, AFilledCutJoinsPiecesDrawnWithTheClipsMovingCrop) {
  const fs::path rec = recording(dir.path());
  // The clip's window (101 of 320 columns) stays over black until 1 s, then slides left onto the square by 1.999 s.
  auto key = [](std::uint64_t time, double x) { return Value{{"time", time}, {"crop", {{"x", x}, {"y", 0}}}}; };
  const Value keys = Value::array({key(0, 0.68), key(1000, 0.68), key(1999, 0)});
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    std::vector<std::pair<double, bool>> square_at;  // output seconds, whether the square shows
  };
  const Value fill_left = {{"kind", "fill"}, {"x", 0}, {"y", 0.5}};
  const Value fill_right = {{"kind", "fill"}, {"x", 1}, {"y", 0.5}};
  const Case cases[] = {
      // The filled cut first: its window on the left shows the square while the clip's would not.
      {"fill_first", {{0, 1000, fill_left}, {1000, 2000}}, {{0.5, true}, {1.1, false}, {1.9, true}}},
      // The filled cut on the right shows black; the clip's window, at its place in the output, reaches the square.
      {"fill_right", {{0, 1000, fill_right}, {1000, 2000}}, {{0.5, false}, {1.9, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path out = render_document(dir.path(), c.name, document(rec, dir / (std::string(c.name) + ".mp4"), c.pieces, keys));
    for (const auto& [at, shows] : c.square_at) {
      const int light = frame_at(out, at).light_in(0, kOutHeight);
      if (shows) EXPECT_GT(light, 500) << "no square at " << at << " s";
      else EXPECT_EQ(light, 0) << "a square at " << at << " s";
    }
  }
}

// A window moved by a keyframe every 10 ms (as when following a face) is drawn:
// more keyframes than ffmpeg takes terms of a sum in one expression.
TEST_F(EngineBoxes, AWindowMovedByManyKeyframesIsDrawn) {
  const fs::path rec = recording(dir.path());
  Value keys = Value::array();
  for (std::uint64_t t = 0; t < 2000; t += 10)
    keys.push_back({{"time", t}, {"crop", {{"x", t < 1000 ? 0.68 : 0.68 * static_cast<double>(1999 - t) / 999}, {"y", 0}}}});
  const fs::path out = render_document(dir.path(), "many", document(rec, dir / "many.mp4", {{0, 2000}}, keys));
  EXPECT_EQ(frame_at(out, 0.5).light_in(0, kOutHeight), 0) << "the window is over black at first";
  EXPECT_GT(frame_at(out, 1.9).light_in(0, kOutHeight), 500) << "the window has slid onto the square";
}

TEST_F(EngineBoxes, TheVideoBelowFillsTheRoomUnderTheRecordingAndLoops) {
  const fs::path rec = recording(dir.path());
  // One second at 64x48: blue, then red from 0.5 s.
  const fs::path below = dir.path() / "below.mp4";
  ffmpeg({"-f", "lavfi", "-i", "color=c=blue:s=64x48:r=25:d=1", "-vf",
          "drawbox=c=red:t=fill:enable='gte(t,0.5)'", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
          below.string()});
  struct Case {
    const char* name;
    const char* layout;
    std::vector<std::uint64_t> cuts;  // the pieces' ends in the recording
    std::uint64_t from_ms;           // where in the video below the clip starts
    int split;                       // the row the video below starts at
    std::vector<std::pair<double, bool>> red_at;  // output seconds, whether the video below shows red, else blue
  };
  const Case cases[] = {
      // Half the frame; from 0.5 s on, looping after its end: 0.7 s, 1.2 s, then 0.7 s again.
      {"pane_each", "split_screen", {2000}, 500, 90, {{0.2, true}, {0.7, false}, {1.2, true}}},
      // The strip under the action (56 rows); the second piece goes on at its own place in the clip.
      {"action_over_frame", "action_over_frame", {700, 2000}, 0, 124, {{0.2, false}, {0.9, true}, {1.2, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Value framing = {{"kind", "layout"}, {"layout", c.layout}, {"boxes", Value::array({kOverSquare})}};
    std::vector<Piece> pieces;
    std::uint64_t at = 0;
    for (auto end : c.cuts) pieces.push_back({std::exchange(at, end), end, framing});
    Value doc = document(rec, dir / (std::string(c.name) + ".mp4"), pieces);
    doc["frame"]["filler"] = {{"path", below.string()}, {"from_ms", c.from_ms}};
    const fs::path out = render_document(dir.path(), c.name, doc);
    for (const auto& [seconds, red] : c.red_at) {
      SCOPED_TRACE(seconds);
      const Frame f = frame_at(out, seconds);
      // The recording above: the square over black, nothing of the video below.
      EXPECT_GT(f.light_in(0, c.split), 300) << "no square above";
      const auto above = f.mean(0, c.split);
      EXPECT_LT(std::abs(above[0] - above[2]), 20) << "colour above";
      // Below: the whole strip in the colour the video below shows at that time.
      const auto [r, g, b] = f.mean(c.split + 2, kOutHeight);
      EXPECT_GT(red ? r - b : b - r, 120) << "rgb " << r << "," << g << "," << b;
      EXPECT_LT(g, 60);
    }
  }
}

}  // namespace

namespace {

// A layout chosen for the whole clip, where pieces carry no framing of their own.
Value clip_laid_out(Value doc, const char* layout) {
  doc["frame"]["reframe"]["layout"] = layout;
  return doc;
}

TEST_F(EngineBoxes, AClipsPaneEachDrawsItsWindowOverTheVideoBelowWhereACutHasNoFramingOfItsOwn) {
  const fs::path rec = recording(dir.path());
  const fs::path below = dir.path() / "below.mp4";
  ffmpeg({"-f", "lavfi", "-i", "color=c=blue:s=64x48:r=25:d=1", "-vf",
                 "drawbox=c=red:t=fill:enable='gte(t,0.5)'", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                 below.string()});
  // The clip's window stays over black until 1.4 s, then slides left onto the square by 1.9 s.
  auto key = [](std::uint64_t time, double x) { return Value{{"time", time}, {"crop", {{"x", x}, {"y", 0}}}}; };
  const Value keys = Value::array({key(0, 0.68), key(1400, 0.68), key(1900, 0)});
  // The first cut fills the frame with the recording's right edge (black) on its own.
  const Value fill_right = {{"kind", "fill"}, {"x", 1}, {"y", 0.5}};
  Value doc = clip_laid_out(document(rec, dir / "pane_each.mp4", {{0, 700, fill_right}, {700, 2000}}, keys), "split_screen");
  doc["frame"]["filler"] = {{"path", below.string()}, {"from_ms", 0}};
  const fs::path out = render_document(dir.path(), "pane_each", doc);
  struct Moment {
    double seconds;
    bool square;                      // whether the square shows in the upper half
    std::optional<bool> red;          // the colour of the lower half (none: black)
  };
  // The video below at the clip's time: 1.3 s plays its 0.3 s (blue), 1.95 s its 0.95 s (red).
  const Moment moments[] = {{0.4, false, std::nullopt}, {1.3, false, false}, {1.95, true, true}};
  for (const auto& m : moments) {
    SCOPED_TRACE(m.seconds);
    const Frame f = frame_at(out, m.seconds);
    if (m.square) EXPECT_GT(f.light_in(0, 90), 300) << "no square above";
    else EXPECT_EQ(f.light_in(0, 90), 0) << "a square above";
    const auto above = f.mean(0, 88);
    EXPECT_LT(std::max({above[0], above[1], above[2]}), 90) << "the video below shows above";
    const auto [r, g, b] = f.mean(92, kOutHeight);
    if (!m.red) EXPECT_LT(std::max({r, g, b}), 30) << "rgb " << r << "," << g << "," << b;
    else EXPECT_GT(*m.red ? r - b : b - r, 120) << "rgb " << r << "," << g << "," << b;
  }
}

TEST_F(EngineBoxes, AClipsLayoutShowingTheWholeRecordingFitsItOverABlurredCopy) {
  const fs::path rec = recording(dir.path());
  // The clip's window would hold the square whole (source columns 0..101).
  const Value keys = Value::array({Value{{"time", 0}, {"crop", {{"x", 0}, {"y", 0}}}}});
  struct Case {
    const char* name;
    const char* layout;
    bool missing_below;  // a video below whose file is gone
  };
  const Case cases[] = {{"letterbox", "letterbox", false}, {"pane_each_without_its_video", "split_screen", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Value doc = clip_laid_out(document(rec, dir / (std::string(c.name) + ".mp4"), {{0, 2000}}, keys), c.layout);
    if (c.missing_below) doc["frame"]["filler"] = {{"path", (dir.path() / "gone.mp4").string()}, {"from_ms", 0}};
    const Frame f = frame_at(render_document(dir.path(), c.name, doc), 1.0);
    // 320x180 fitted into 100x56 at rows 62..118: the square (30..70 x 70..110) at columns 9..22, rows 84..96.
    EXPECT_EQ(f.light_in(0, 80), 0);
    EXPECT_EQ(f.light_in(100, kOutHeight), 0);
    EXPECT_GT(f.light_in(80, 100), 60);
    EXPECT_LT(f.light_in(80, 100), 400);
    EXPECT_NEAR(f.first_light_column(80, 100), 9, 2);
  }
}

}  // namespace

namespace {

TEST_F(EngineBoxes, TheWindowOverTheVideoBelowKeepsItsShapeInTheUpperPane) {
  const fs::path rec = recording(dir.path());
  const fs::path below = dir.path() / "below_blue.mp4";
  ffmpeg({"-f", "lavfi", "-i", "color=c=blue:s=64x48:r=25:d=1", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
          below.string()});
  struct Case {
    const char* name;
    const char* clip_layout;  // the whole clip's layout, or none
    Value framing;            // the cut's own framing, or none
    int side;                 // the square's side in the pane, in output pixels
  };
  // The 40 px square at 1 s covers source columns 30..70, rows 70..110.
  const Value wide = {{"x", 0.5}, {"y", 0.5}, {"zoom", 1}, {"shape", 16.0 / 9}};
  const Case cases[] = {
      // The clip's 100x180 window cut to the 100x90 pane: the square at its own size.
      {"clip_pane_each", "split_screen", Value::object(), 40},
      // A 16:9 box of its own fitted whole into the 100x90 pane: 320x180 shown as 100x56.
      {"cut_pane_each_fitted", nullptr, {{"kind", "layout"}, {"layout", "split_screen"}, {"boxes", Value::array({wide})}}, 12},
  };
  const Value keys = Value::array({Value{{"time", 0}, {"crop", {{"x", 0}, {"y", 0}}}}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Value doc = document(rec, dir / (std::string(c.name) + ".mp4"), {{0, 2000, c.framing}}, keys);
    if (c.clip_layout) doc = clip_laid_out(std::move(doc), c.clip_layout);
    doc["frame"]["filler"] = {{"path", below.string()}, {"from_ms", 0}};
    const Frame f = frame_at(render_document(dir.path(), c.name, doc), 1.0);
    const auto [width, height] = f.light_extent(0, 90);
    EXPECT_NEAR(width, c.side, 2) << "square " << width << "x" << height;
    EXPECT_NEAR(height, width, 2) << "square " << width << "x" << height;
    const auto [r, g, b] = f.mean(92, kOutHeight);
    EXPECT_GT(b - r, 120) << "no video below: rgb " << r << "," << g << "," << b;
  }
}

}  // namespace
