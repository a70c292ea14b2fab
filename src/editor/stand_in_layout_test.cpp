// The stand-in's render lays text, captions and corner pictures out by the
// rules the editor's canvas keeps: a text's size is its em (not libass's whole
// line), plain text at weight 700 and heavy at 900, lines wrapping in their
// box, letter spacing in ems, captions centred between the safe zones' sides,
// a corner picture keeping its own shape inside the document's safe zones,
// a caption arriving as the preview animates it, and picture-in-picture
// b-roll keeping the speaker's window and, when asked, its own sound.
// Measured on the ink of frames of one render, one element a second.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "json/parse.hpp"
#include "testing/stand_in.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;
using testing_support::ffmpeg;
using testing_support::grab_frame;
using testing_support::mean_volume;

constexpr int kWidth = 360, kHeight = 640;
constexpr int kSeconds = 10;

// Inter's capital height and the stem of its "I", in ems, at weights 700 and 900.
constexpr double kCapHeight = 0.7273;
constexpr double kStem700 = 0.1538, kStem900 = 0.1974;

struct Ink {
  int x0 = kWidth, y0 = kHeight, x1 = -1, y1 = -1;
  std::vector<int> rows;  // the rows holding ink
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
  double centre_x() const { return (x0 + x1 + 1) / 2.0; }
  // Runs of rows with ink, gaps of more than two rows apart.
  int bands() const {
    int n = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) n += i == 0 || rows[i] - rows[i - 1] > 3;
    return n;
  }
};

// The bounding box of pixels a test picks out of the frame at `seconds`.
template <typename Pick>
Ink ink_at(const fs::path& video, double seconds, Pick pick) {
  const std::string rgb = grab_frame(video, seconds, {kWidth, kHeight});
  Ink ink;
  for (int y = 0; y < kHeight; ++y) {
    bool any = false;
    for (int x = 0; x < kWidth; ++x) {
      const auto* p = reinterpret_cast<const unsigned char*>(rgb.data()) + 3 * (y * kWidth + x);
      if (!pick(p[0], p[1], p[2])) continue;
      any = true;
      ink.x0 = std::min(ink.x0, x), ink.x1 = std::max(ink.x1, x), ink.y0 = std::min(ink.y0, y), ink.y1 = std::max(ink.y1, y);
    }
    if (any) ink.rows.push_back(y);
  }
  return ink;
}

const auto light = [](int r, int g, int b) { return r > 128 && g > 128 && b > 60; };
const auto red = [](int r, int g, int b) { return r > 150 && g < 80 && b < 80; };
const auto green = [](int r, int g, int b) { return g > 150 && r < 80 && b < 80; };

// A text line shown from `second` for one second, in the middle of the frame, in the document's form.
Value text_line(int second, const std::string& text, bool heavy, double tracking = 0) {
  return {{"kind", {{"kind", "text"}, {"text", text}, {"size", 0.1}, {"color", "#ffffff"},
                    {"look", {{"bold", heavy}, {"outline", "none"}, {"typeface", "inter"}, {"tracking", tracking}}}}},
          {"range", {{"start", second * 1000}, {"end", second * 1000 + 1000}}},
          {"placement", {{"kind", "rect"}, {"rect", {{"x", 0.1}, {"y", 0.35}, {"width", 0.8}, {"height", 0.3}}}}},
          {"opacity", 1}};
}

Value corner_picture(int second, const fs::path& file, const std::string& corner) {
  return {{"kind", {{"kind", "image"}, {"path", file.string()}}},
          {"range", {{"start", second * 1000}, {"end", second * 1000 + 1000}}},
          {"placement", {{"kind", "corner"}, {"corner", corner}, {"scale", 0.3}}},
          {"opacity", 1}};
}

class StandInLayout : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing_support::TempDir();
    const fs::path rec = dir_->path() / "black.mp4";
    // A silent black recording, so the b-roll's sound and the speaker's window stand out.
    ffmpeg({"-f", "lavfi", "-i", fmt::format("color=c=black:s={}x{}:r=25:d={}", kWidth, kHeight, kSeconds), "-f", "lavfi", "-i",
            "anullsrc=r=48000:cl=mono", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
            rec.string()});
    const fs::path footage = dir_->path() / "footage.mp4";
    ffmpeg({"-f", "lavfi", "-i", fmt::format("color=c=0x00ff00:s={}x{}:r=25:d=2", kWidth, kHeight), "-f", "lavfi", "-i", "sine=f=1000:d=2",
            "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", footage.string()});
    const Value pip = {{"kind", {{"kind", "video"}, {"path", footage.string()}, {"keep_audio", true}}},
                       {"range", {{"start", 7000}, {"end", 8000}}},
                       {"placement", {{"kind", "fill"}}},
                       {"framing", {{"kind", "picture_in_picture"}, {"speaker", {{"x", 0.04}, {"y", 0.04}, {"width", 0.36}, {"height", 0.36}}}}},
                       {"opacity", 1}};
    // Logos four times as wide as tall: the middle of each would fill a square crop.
    const fs::path wide_red = dir_->path() / "red.png", wide_green = dir_->path() / "green.png";
    ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=400x100", "-frames:v", "1", wide_red.string()});
    ffmpeg({"-f", "lavfi", "-i", "color=c=0x00ff00:s=400x100", "-frames:v", "1", wide_green.string()});

    const Value phrase = {{"words", Value::array({{{"text", "HIH"}, {"range", {{"start", 6000}, {"end", 7000}}}}})}};
    // Too wide for one line between the safe sides.
    Value long_words = Value::array();
    for (const char* word : {"Remarkably", "wonderful", "letters", "wrapping", "round"})
      long_words.push_back({{"text", word}, {"range", {{"start", 8000}, {"end", 8900}}}});
    const Value wrapping = {{"words", long_words}};
    // One word wider than the room between the safe sides.
    const Value too_long = {{"words", Value::array({{{"text", "SUPERCALIFRAGILISTICEXPIALIDOCIOUS"}, {"range", {{"start", 9000}, {"end", 9900}}}}})}};
    const Value doc = {
        {"recording", rec.string()},
        {"output", (dir_->path() / "laid.mp4").string()},
        {"source", {{"span", {{"start", 0}, {"end", kSeconds * 1000}}}, {"width", kWidth}, {"height", kHeight},
                    {"edit", {{"segments", Value::array({{{"media", nullptr}, {"source", {{"start", 0}, {"end", kSeconds * 1000}}}}})}}}}},
        {"frame", {{"width", kWidth}, {"height", kHeight}, {"reframe", {{"safe_zones", {{"left", 0.05}, {"right", 0.12}}}}}}},
        {"captions", {{"enabled", true},
                      {"track", {{"style", {{"name", "subtitle"}, {"placement", {{"anywhere", {{"fraction", 0.5}}}}}}},
                                 {"phrases", Value::array({phrase, wrapping, too_long})}}},
                      {"look", {{"highlight_color", "#ffffff"}, {"outline_color", "none"}, {"animation", "fade_in"}}}}},
        {"overlays", Value::array({text_line(0, "I", false), text_line(1, "I", true), text_line(2, "HHHH HHHH", false),
                                   text_line(3, "HH", false), text_line(4, "HH", false, 0.5),
                                   corner_picture(5, wide_red, "top_left"), corner_picture(5, wide_green, "bottom_right"), pip})}};
    video_ = new fs::path(testing_support::render_document(dir_->path(), "laid", doc));
  }
  static void TearDownTestSuite() {
    delete video_;
    delete dir_;
  }
  static testing_support::TempDir* dir_;
  static fs::path* video_;
};

testing_support::TempDir* StandInLayout::dir_ = nullptr;
fs::path* StandInLayout::video_ = nullptr;

TEST_F(StandInLayout, TextIsSizedByItsEmAndWeighedAsThePreviewDrawsIt) {
  const double em = 0.1 * kHeight;
  struct Case {
    const char* name;
    double at;
    double stem;  // ems
  };
  for (const Case& c : {Case{"plain", 0.5, kStem700}, Case{"heavy", 1.5, kStem900}}) {
    const Ink ink = ink_at(*video_, c.at, light);
    EXPECT_NEAR(ink.height(), kCapHeight * em, 0.03 * kCapHeight * em) << c.name << ": the letters are not the preview's size";
    EXPECT_NEAR(ink.width(), c.stem * em, 1.5) << c.name << ": the stem is not the weight's";
    EXPECT_NEAR(ink.centre_x(), kWidth / 2.0, 2) << c.name;
  }
}

TEST_F(StandInLayout, TextWrapsInItsBoxAndSpacesItsLettersInEms) {
  const Ink wrapped = ink_at(*video_, 2.5, light);
  EXPECT_EQ(wrapped.bands(), 2) << "a line wider than its box is not wrapped";
  EXPECT_LE(wrapped.width(), 0.8 * kWidth);
  const Ink close = ink_at(*video_, 3.5, light), spaced = ink_at(*video_, 4.5, light);
  EXPECT_NEAR(spaced.width() - close.width(), 0.5 * 0.1 * kHeight, 2) << "the letters are not spaced by half an em";
}

TEST_F(StandInLayout, ACornerPictureKeepsItsShapeInsideTheSafeZones) {
  // Shares of the frame: 0.04 of the width inside the zones across, as many pixels down.
  const double aspect = static_cast<double>(kWidth) / kHeight;
  const double width = 0.3 * kWidth, height = width / 4;
  struct Case {
    const char* name;
    bool (*pick)(int, int, int);
    double x, y;  // pixels
  };
  const Case cases[] = {
      {"top left", +red, (0.05 + 0.04) * kWidth, (0.08 + 0.04 * aspect) * kHeight},
      {"bottom right", +green, (1 - 0.12 - 0.04) * kWidth - width, (1 - 0.18 - 0.04 * aspect) * kHeight - height},
  };
  for (const Case& c : cases) {
    const Ink ink = ink_at(*video_, 5.5, c.pick);
    EXPECT_NEAR(ink.x0, c.x, 2) << c.name;
    EXPECT_NEAR(ink.y0, c.y, 2) << c.name;
    EXPECT_NEAR(ink.width(), width, 2) << c.name;
    EXPECT_NEAR(ink.height(), height, 2) << c.name << ": the picture lost its shape";
  }
}

TEST_F(StandInLayout, CaptionsAreSizedByTheirEmAndCentredBetweenTheSafeSides) {
  const Ink ink = ink_at(*video_, 6.5, light);
  const double em = 0.032 * kHeight;  // the subtitle style's size
  EXPECT_NEAR(ink.height(), kCapHeight * em, std::max(1.0, 0.03 * kCapHeight * em)) << "captions are not the preview's size";
  EXPECT_NEAR(ink.centre_x(), (0.05 + (1 - 0.05 - 0.12) / 2) * kWidth, 2) << "captions are not centred between the safe sides";
  EXPECT_NEAR(ink.y0 + ink.height() / 2.0, 0.5 * kHeight, 3);
}

}  // namespace

namespace {

TEST_F(StandInLayout, ACaptionFadesInOverItsFirstFifthOfASecond) {
  auto brightest = [&](double seconds) {
    int most = 0;
    ink_at(*video_, seconds, [&](int r, int g, int b) {
      most = std::max({most, r, g, b});
      return false;
    });
    return most;
  };
  EXPECT_LT(brightest(6.04), 110) << "the caption is whole at once";
  EXPECT_GT(brightest(6.5), 230);
}

}  // namespace

namespace {

TEST_F(StandInLayout, PictureInPictureKeepsTheSpeakersWindowAndTheFootagesSound) {
  const Ink covered = ink_at(*video_, 7.5, green);
  EXPECT_EQ(covered.width(), kWidth) << "the b-roll does not fill the frame";
  const Ink speaker = ink_at(*video_, 7.5, [](int r, int g, int b) { return r < 60 && g < 60 && b < 60; });
  EXPECT_NEAR(speaker.x0, 0.04 * kWidth, 2) << "no speaker's window over the b-roll";
  EXPECT_NEAR(speaker.y0, 0.04 * kHeight, 2);
  EXPECT_NEAR(speaker.width(), 0.36 * kWidth, 2);
  EXPECT_NEAR(speaker.height(), 0.36 * kHeight, 2);
  EXPECT_GT(mean_volume(*video_, 7.2, 7.8), -30) << "the b-roll's sound is not mixed in";
  EXPECT_LT(mean_volume(*video_, 5.2, 5.8), -60);
}

}  // namespace

namespace {

TEST_F(StandInLayout, ACaptionTooWideForOneLineWrapsBetweenTheSafeSides) {
  const Ink ink = ink_at(*video_, 8.5, light);
  EXPECT_EQ(ink.bands(), 2) << "the caption is not wrapped";
  EXPECT_GE(ink.x0, 0.05 * kWidth - 1) << "the caption runs into the left safe zone";
  EXPECT_LE(ink.x1, (1 - 0.12) * kWidth + 1) << "the caption runs into the right safe zone";
}

}  // namespace

namespace {

TEST_F(StandInLayout, ACaptionWordTooWideForTheRoomShrinksTheCaptionToFitIt) {
  const Ink ink = ink_at(*video_, 9.5, light);
  const double em = 0.032 * kHeight;
  EXPECT_LE(ink.width(), (1 - 0.05 - 0.12) * kWidth + 1) << "the word runs past the safe sides";
  EXPECT_LT(ink.height(), 0.85 * kCapHeight * em) << "the caption was not made smaller";
  EXPECT_GT(ink.height(), 0.6 * kCapHeight * em - 1) << "the caption shrank past 0.6 of its size";
}

}  // namespace
