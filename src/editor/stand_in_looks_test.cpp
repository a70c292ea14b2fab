// The stand-in's render draws what the editor's preview shows: each piece's
// colour look, speed and transition, and pictures arriving over the frame.
// Checked on frames grabbed with ffmpeg, in the direction the preview changes.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "json/parse.hpp"
#include "testing/stand_in.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;
using testing_support::duration_of;
using testing_support::ffmpeg;
using testing_support::grab_frame;
using testing_support::render_document;

constexpr int kWidth = 320, kHeight = 180;

enum class Picture { flat, halves };

// 4 s at 25 fps with a tone: one flat blue-grey, or black for 2 s then white.
fs::path recording(const fs::path& dir, Picture kind) {
  const bool halves = kind == Picture::halves;
  const fs::path out = dir / (halves ? "halves.mp4" : "flat.mp4");
  const std::string picture =
      halves ? fmt::format("color=c=black:s={0}x{1}:r=25:d=2[b];color=c=white:s={0}x{1}:r=25:d=2[w];[b][w]concat=n=2:v=1:a=0[v]",
                           kWidth, kHeight)
             : fmt::format("color=c=0x6080a0:s={}x{}:r=25:d=4[v]", kWidth, kHeight);
  ffmpeg({"-f", "lavfi", "-i", "sine=f=440:d=4", "-filter_complex", picture, "-map", "[v]", "-map", "0:a", "-c:v",
          "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", out.string()});
  return out;
}

struct Piece {
  std::uint64_t start, end;
  Value extra = Value::object();
};

// A clip document of the whole frame drawing the given pieces in order.
Value document(const fs::path& rec, const fs::path& out, const std::vector<Piece>& pieces, Value overlays = Value::array()) {
  Value segments = Value::array();
  for (const auto& p : pieces) {
    Value s = p.extra;
    s["media"] = nullptr;
    s["source"] = {{"start", p.start}, {"end", p.end}};
    segments.push_back(s);
  }
  return {{"recording", rec.string()},
          {"output", out.string()},
          {"source", {{"span", {{"start", 0}, {"end", 4000}}}, {"width", kWidth}, {"height", kHeight},
                      {"edit", {{"segments", segments}}}}},
          {"frame", {{"width", kWidth}, {"height", kHeight}}},
          {"captions", {{"enabled", false}}},
          {"overlays", overlays}};
}

struct Frame {
  std::string rgb;
  const unsigned char* at(int x, int y) const { return reinterpret_cast<const unsigned char*>(rgb.data()) + 3 * (y * kWidth + x); }
  // The mean of one channel (0 red, 1 green, 2 blue).
  double mean(int c) const {
    double sum = 0;
    for (int i = 0; i < kWidth * kHeight; ++i) sum += at(i % kWidth, i / kWidth)[c];
    return sum / (kWidth * kHeight);
  }
  // How far, on average, a pixel's channels are apart.
  double colourfulness() const {
    double sum = 0;
    for (int i = 0; i < kWidth * kHeight; ++i) {
      const unsigned char* p = at(i % kWidth, i / kWidth);
      sum += std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
    }
    return sum / (kWidth * kHeight);
  }
  // The first column from the left holding a light pixel on the middle row.
  int first_light_column() const {
    for (int x = 0; x < kWidth; ++x)
      if (at(x, kHeight / 2)[1] > 40) return x;
    return -1;
  }
};

Frame frame_at(const fs::path& file, double seconds) { return {grab_frame(file, seconds, {kWidth, kHeight})}; }

class EngineLooks : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
};

TEST_F(EngineLooks, ColourLooksChangeTheFrameAsThePreviewDoes) {
  const fs::path rec = recording(dir.path(), Picture::flat);
  auto looked = [&](const std::string& name, Value colour) {
    return frame_at(render_document(dir.path(), name, document(rec, dir / (name + ".mp4"), {{0, 2000, {{"colour", colour}}}})), 1.0);
  };
  const Frame plain = looked("plain", Value::object());
  const Frame brighter = looked("brighter", {{"exposure", 0.5}});
  const Frame warm = looked("warm", {{"look", "warm"}});
  const Frame mono = looked("mono", {{"look", "mono"}});
  const double luma = plain.mean(1);
  EXPECT_GT(brighter.mean(1), luma + 15) << "exposure +0.5 is not brighter";
  EXPECT_GT(warm.mean(0) - warm.mean(2), plain.mean(0) - plain.mean(2) + 10) << "the warm look is not warmer";
  EXPECT_GT(plain.colourfulness(), 50);
  EXPECT_LT(mono.colourfulness(), 6) << "the mono look is not grey";
}

TEST_F(EngineLooks, PiecesPlayAtTheirSpeedAndDissolveIntoEachOther) {
  const fs::path rec = recording(dir.path(), Picture::halves);
  // Black for 2 s dissolving over 1 s into white: 3 s, mid-grey in the middle of the overlap.
  const Value dissolve = {{"transition", {{"kind", "crossfade"}, {"ms", 1000}}}};
  const fs::path joined = render_document(dir.path(), "joined", document(rec, dir / "joined.mp4", {{0, 2000}, {2000, 4000, dissolve}}));
  EXPECT_NEAR(duration_of(joined), 3.0, 0.1);
  EXPECT_LT(frame_at(joined, 0.5).mean(1), 30);
  EXPECT_NEAR(frame_at(joined, 1.5).mean(1), 128, 40) << "no dissolve halfway through the overlap";
  EXPECT_GT(frame_at(joined, 2.6).mean(1), 220);

  // The white piece at double speed lasts 1 s, 0.2 s of it over the black one.
  const Value quicker = {{"speed", 2}, {"transition", {{"kind", "dip_to_black"}, {"ms", 200}}}};
  const fs::path quick = render_document(dir.path(), "quick", document(rec, dir / "quick.mp4", {{0, 1000}, {2000, 4000, quicker}}));
  EXPECT_NEAR(duration_of(quick), 1.8, 0.1);
  EXPECT_GT(frame_at(quick, 1.5).mean(1), 220);
}

TEST_F(EngineLooks, APictureSlidesInFromTheRight) {
  const fs::path rec = recording(dir.path(), Picture::halves);
  const fs::path picture = dir / "white.png";
  ffmpeg({"-f", "lavfi", "-i", "color=c=white:s=64x64", "-frames:v", "1", picture.string()});
  const Value overlay = {{"kind", {{"kind", "image"}, {"path", picture.string()}}},
                         {"range", {{"start", 0}, {"end", 2000}}},
                         {"placement", {{"kind", "rect"}, {"rect", {{"x", 0.25}, {"y", 0.25}, {"width", 0.5}, {"height", 0.5}}}}},
                         {"opacity", 1},
                         {"motion", {{"enter", "slide_left"}, {"exit", "none"}, {"ms", 1000}}}};
  const fs::path laid = render_document(dir.path(), "laid", document(rec, dir / "laid.mp4", {{0, 2000}}, Value::array({overlay})));
  const int arriving = frame_at(laid, 0.5).first_light_column();
  const int settled = frame_at(laid, 1.5).first_light_column();
  EXPECT_NEAR(settled, kWidth / 4, 2);
  EXPECT_GT(arriving, settled + 6) << "the picture did not arrive from the right";
  EXPECT_LT(frame_at(laid, 0.5).at(kWidth / 2, kHeight / 2)[1], frame_at(laid, 1.5).at(kWidth / 2, kHeight / 2)[1])
      << "the picture did not fade in";
}

TEST_F(EngineLooks, APictureIsCroppedAsItsCropSays) {
  const fs::path rec = recording(dir.path(), Picture::flat);
  const fs::path picture = dir / "halves.png";
  ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=32x32[l];color=c=blue:s=32x32[r];[l][r]hstack", "-frames:v", "1", picture.string()});
  auto laid = [&](const std::string& name, Value crop) {
    Value overlay = {{"kind", {{"kind", "image"}, {"path", picture.string()}}},
                     {"range", {{"start", 0}, {"end", 2000}}},
                     {"placement", {{"kind", "rect"}, {"rect", {{"x", 0.25}, {"y", 0.25}, {"width", 0.5}, {"height", 0.5}}}}},
                     {"opacity", 1}};
    if (!crop.is_null()) overlay["crop"] = crop;
    return frame_at(render_document(dir.path(), name, document(rec, dir / (name + ".mp4"), {{0, 2000}}, Value::array({overlay}))), 1.0);
  };
  // The box's left and right edges (a few pixels in), on its middle row.
  const int left = kWidth / 4 + 6, right = 3 * kWidth / 4 - 6, row = kHeight / 2;
  auto red = [](const unsigned char* p) { return p[0] > 150 && p[2] < 100; };
  auto blue = [](const unsigned char* p) { return p[2] > 150 && p[0] < 100; };

  const Frame whole = laid("whole", nullptr);
  EXPECT_TRUE(red(whole.at(left, row)) && blue(whole.at(right, row))) << "the whole picture is not in the box";
  const Frame leftHalf = laid("left", {{"x", 0.25}, {"y", 0.5}, {"zoom", 2}});
  EXPECT_TRUE(red(leftHalf.at(left, row)) && red(leftHalf.at(right, row))) << "zoomed on the red half, blue shows";
  const Frame rightHalf = laid("right", {{"x", 0.75}, {"y", 0.5}, {"zoom", 2}});
  EXPECT_TRUE(blue(rightHalf.at(left, row)) && blue(rightHalf.at(right, row))) << "zoomed on the blue half, red shows";
  // A point too near the edge for the zoom is held where the box stays inside the picture.
  const Frame edge = laid("edge", {{"x", 0}, {"y", 0.5}, {"zoom", 1}});
  EXPECT_TRUE(red(edge.at(left, row)) && blue(edge.at(right, row))) << "the picture left the box";
}

}  // namespace
