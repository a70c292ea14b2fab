// The stand-in's burnt-in captions draw what the editor's preview draws
// around the words: the box behind them, the block behind the spoken word
// (moving with it), the words still to come dimmed, and the shadow. Colours
// are counted in frames grabbed from the rendered file.
#include <gtest/gtest.h>

#include <cstdlib>

#include <fmt/format.h>

#include "json/parse.hpp"
#include "testing/stand_in.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;
using testing_support::ffmpeg;
using testing_support::grab_frame;
using testing_support::render_document;

constexpr int kWidth = 640, kHeight = 360, kSeconds = 4;

fs::path recording(const fs::path& dir) {
  const fs::path out = dir / "grey.mp4";
  ffmpeg({"-f", "lavfi", "-i", fmt::format("color=c=gray:s={}x{}:r=25:d={}", kWidth, kHeight, kSeconds), "-f", "lavfi",
          "-i", fmt::format("anullsrc=r=22050:cl=mono:d={}", kSeconds), "-c:v", "libx264", "-preset", "ultrafast",
          "-pix_fmt", "yuv420p", "-c:a", "aac", out.string()});
  return out;
}

Value word(const char* text, int start_ms) {
  return {{"text", text},
          {"range", {{"start", start_ms}, {"end", start_ms + 1000}}},
          {"source", {{"start", start_ms}, {"end", start_ms + 1000}}}};
}

Value document(const fs::path& rec, const fs::path& out, const std::string& style, const Value& look) {
  const Value piece = {{"media", nullptr}, {"source", {{"start", 0}, {"end", kSeconds * 1000}}}};
  const Value phrase = {{"range", {{"start", 0}, {"end", 3000}}},
                        {"words", Value::array({word("WIDE", 0), word("MIDDLE", 1000), word("WORDS", 2000)})}};
  return {{"recording", rec.string()},
          {"output", out.string()},
          {"source", {{"span", {{"start", 0}, {"end", kSeconds * 1000}}}, {"width", kWidth}, {"height", kHeight},
                      {"edit", {{"segments", Value::array({piece})}}}}},
          {"frame", {{"width", kWidth}, {"height", kHeight}}},
          {"captions",
           {{"enabled", true},
            {"track", {{"style", {{"name", style}, {"placement", {{"anywhere", {{"fraction", 0.5}}}}}}},
                       {"phrases", Value::array({phrase})}}},
            {"look", look}}}};
}

struct Rgb {
  int r, g, b;
};

// The pixels near a colour in the frame at `seconds`, and their mean x.
struct Count {
  int pixels = 0;
  double mean_x = 0;
};

std::string frame_at(const fs::path& file, double seconds) { return grab_frame(file, seconds, {kWidth, kHeight}); }

Count count(const std::string& rgb, Rgb c, int slack = 40) {
  Count out;
  double xs = 0;
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
    const auto at = [&](std::size_t k) { return static_cast<int>(static_cast<unsigned char>(rgb[i + k])); };
    if (std::abs(at(0) - c.r) <= slack && std::abs(at(1) - c.g) <= slack && std::abs(at(2) - c.b) <= slack) {
      ++out.pixels;
      xs += static_cast<double>((i / 3) % kWidth);
    }
  }
  out.mean_x = out.pixels ? xs / out.pixels : 0;
  return out;
}

constexpr Rgb kBox{16, 64, 192}, kBlock{226, 36, 44}, kToCome{0, 255, 0}, kShadow{255, 0, 255};
constexpr int kSome = 150;  // pixels: a drawn shape, not stray edges

class StandInCaptions : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
};

TEST_F(StandInCaptions, BoxBlockDimmingAndShadowAreDrawn) {
  const fs::path rec = recording(dir.path());
  // Spotlight's own block; the look's box, dimming and shadow colours.
  const Value look = {{"scale", 2},
                      {"background_color", "#1040c0"},
                      {"upcoming_color", "#00ff00"},
                      {"shadow_color", "#ff00ff"},
                      {"shadow_offset", 0.1}};
  const fs::path styled = render_document(dir.path(), "styled", document(rec, dir / "styled.mp4", "spotlight", look));
  const std::string first = frame_at(styled, 0.5), last = frame_at(styled, 2.5);
  EXPECT_GT(count(first, kBox).pixels, kSome * 10) << "no box behind the words";
  EXPECT_GT(count(first, kShadow).pixels, kSome) << "no shadow";
  EXPECT_GT(count(first, kToCome).pixels, kSome) << "the words to come are not dimmed";
  EXPECT_LT(count(last, kToCome).pixels, kSome / 10) << "the last word lit leaves none to come";
  const Count block_first = count(first, kBlock), block_last = count(last, kBlock);
  EXPECT_GT(block_first.pixels, kSome);
  EXPECT_GT(block_last.pixels, kSome);
  EXPECT_LT(block_first.mean_x, kWidth / 2.0) << "the block is not behind the first word";
  EXPECT_GT(block_last.mean_x, kWidth / 2.0) << "the block did not move to the last word";

  // A plain style draws none of them.
  const fs::path plain = render_document(dir.path(), "plain", document(rec, dir / "plain.mp4", "bold_social", {{"scale", 2}}));
  const std::string frame = frame_at(plain, 0.5);
  for (const Rgb c : {kBox, kBlock, kToCome, kShadow})
    EXPECT_LT(count(frame, c).pixels, kSome / 10) << c.r << "," << c.g << "," << c.b;
}

TEST_F(StandInCaptions, TheLookClearsTheStylesEffects) {
  const fs::path rec = recording(dir.path());
  const Value look = {{"scale", 2}, {"highlight_box", "none"}, {"upcoming_color", "none"}};
  const fs::path file = render_document(dir.path(), "cleared", document(rec, dir / "cleared.mp4", "spotlight", look));
  const std::string frame = frame_at(file, 0.5);
  EXPECT_LT(count(frame, kBlock).pixels, kSome / 10);
  // Spotlight dims in light grey: with dimming cleared every word but the lit one is white.
  EXPECT_LT(count(frame, {214, 214, 214}, 6).pixels, count(frame, {255, 255, 255}, 6).pixels / 4);
}

// The rows of the frame holding white letters: how tall the words are drawn.
int text_rows(const std::string& rgb) {
  int rows = 0;
  for (int y = 0; y < kHeight; ++y) {
    int white = 0;
    for (int x = 0; x < kWidth; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * kWidth + x) * 3;
      if (static_cast<unsigned char>(rgb[i]) > 235 && static_cast<unsigned char>(rgb[i + 1]) > 235 &&
          static_cast<unsigned char>(rgb[i + 2]) > 235)
        ++white;
    }
    if (white > 2) ++rows;
  }
  return rows;
}

TEST_F(StandInCaptions, TheWordsAreSizedAndOutlinedAsThePreviewDrawsThem) {
  const fs::path rec = recording(dir.path());
  // The style's size as a share of the height, times the look's scale: headline 0.068, subtitle 0.032.
  const int large = text_rows(frame_at(render_document(dir.path(), "large", document(rec, dir / "large.mp4", "headline", Value::object())), 0.5));
  const int small = text_rows(frame_at(render_document(dir.path(), "small", document(rec, dir / "small.mp4", "subtitle", Value::object())), 0.5));
  const int scaled =
      text_rows(frame_at(render_document(dir.path(), "scaled", document(rec, dir / "scaled.mp4", "subtitle", {{"scale", 2}})), 0.5));
  EXPECT_GT(small, 5);
  EXPECT_GT(large, small * 17 / 10) << large << " rows against " << small;
  EXPECT_GT(scaled, small * 17 / 10) << scaled << " rows against " << small;

  // The outline is a share of the size; a width of 0 draws none.
  constexpr Rgb kOutline{0, 255, 0};
  const std::string outlined = frame_at(
      render_document(dir.path(), "outlined",
                      document(rec, dir / "outlined.mp4", "bold_social", {{"outline_color", "#00ff00"}, {"outline_width", 0.3}})),
      0.5);
  const std::string bare = frame_at(
      render_document(dir.path(), "bare",
                      document(rec, dir / "bare.mp4", "bold_social", {{"outline_color", "#00ff00"}, {"outline_width", 0}})),
      0.5);
  EXPECT_GT(count(outlined, kOutline).pixels, kSome);
  EXPECT_LT(count(bare, kOutline).pixels, kSome / 10);
}

}  // namespace
