// Text lines in the stand-in: an edit keeps a see-through box colour and
// refuses colours the render cannot read; the render draws the line, its box
// and its opacity where and while the line shows.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "editing/edits.hpp"
#include "json/parse.hpp"
#include "testing/engine_paths.hpp"
#include "testing/stand_in.hpp"
#include "testing/temp_dir.hpp"
#include "util/atomic_file.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;

// The recording, the document and red_in_middle's pixel indexing all use this one size, so a
// grabbed frame maps one to one onto the drawn one. Both numbers must stay even, because yuv420p
// stores one colour sample for each 2x2 block.
constexpr int kWidth = 320, kHeight = 180;

// Grey has equal red and green, so red_in_middle reads close to 0 wherever nothing is drawn over
// it. The recording lasts 4 s, twice as long as the line shows, which leaves frames after the
// line's end to sample.
fs::path grey_recording(const fs::path& dir) {
  const fs::path out = dir / "grey.mp4";
  testing_support::ffmpeg({"-f", "lavfi", "-i", fmt::format("color=c=0x808080:s={}x{}:r=25:d=4", kWidth, kHeight), "-f", "lavfi", "-i",
                           "sine=f=440:d=4", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
                           out.string()});
  return out;
}

// A line in the middle of the frame for its first 2 s, in the document's own form.
Value line(const std::string& box) {
  // The empty row inside the text is part of what gets rendered. The rect covers x 32 to 288 and y
  // 54 to 126 of the 320x180 frame, so the patch that red_in_middle samples lies wholly inside it.
  return {{"kind", {{"kind", "text"}, {"text", "Hello\n\nthere"}, {"size", 0.12}, {"color", "#ffffff"},
                    {"look", {{"bold", true}, {"background", box}, {"outline", "none"}, {"typeface", "inter"}, {"align", "center"}}}}},
          {"range", {{"start", 0}, {"end", 2000}}},
          {"placement", {{"kind", "rect"}, {"rect", {{"x", 0.1}, {"y", 0.3}, {"width", 0.8}, {"height", 0.4}}}}},
          {"opacity", 1}};
}

// One segment spans the whole 4 s recording, so a time in the output is the same time in the
// recording and in the line's range. The name decides the output file, so two renders into one
// folder need different names or the second would replace the first.
fs::path render(const fs::path& dir, const std::string& name, const fs::path& rec, Value overlays) {
  const Value doc = {{"recording", rec.string()},
                     {"output", (dir / (name + ".mp4")).string()},
                     {"source", {{"span", {{"start", 0}, {"end", 4000}}}, {"width", kWidth}, {"height", kHeight},
                                 {"edit", {{"segments", Value::array({{{"media", nullptr}, {"source", {{"start", 0}, {"end", 4000}}}}})}}}}},
                     {"frame", {{"width", kWidth}, {"height", kHeight}}},
                     {"captions", {{"enabled", false}}},
                     {"overlays", std::move(overlays)}};
  return testing_support::render_document(dir, name, doc);
}

// How much redder than green the middle of the frame is, on average.
double red_in_middle(const fs::path& file, double seconds) {
  // The indexing below needs rows of kWidth packed pixels, three bytes each and no padding: 320 *
  // 180 * 3 = 172800 bytes.
  const std::string rgb = testing_support::grab_frame(file, seconds, {kWidth, kHeight});
  double sum = 0;
  int n = 0;
  // The patch is 80x40 pixels around the centre, x 120 to 199 and y 70 to 109, so 3200 samples are
  // averaged.
  for (int y = kHeight / 2 - 20; y < kHeight / 2 + 20; ++y)
    for (int x = kWidth / 2 - 40; x < kWidth / 2 + 40; ++x, ++n) {
      const auto* p = reinterpret_cast<const unsigned char*>(rgb.data()) + 3 * (y * kWidth + x);
      // Grey and white both add about 0 and pure red adds 255, so the white letters dilute the
      // score of a red box but cannot raise it.
      sum += static_cast<double>(p[0]) - p[1];
    }
  return n ? sum / n : 0;
}

class StandInText : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
};

TEST_F(StandInText, TheRenderDrawsALineInItsBoxWhileItShows) {
  const fs::path rec = grey_recording(dir.path());
  const fs::path opaque = render(dir.path(), "opaque", rec, Value::array({line("#ff0000")}));
  // The last two digits are the alpha: 0x80 is 128 of 255, about half.
  const fs::path half = render(dir.path(), "half", rec, Value::array({line("#ff000080")}));
  // Both frames are taken at 1 s, midway through the line's 0 to 2000 ms range. Half-clear red
  // over the grey leaves about 192 red and 64 green, a difference near 128 where opaque red gives
  // 255.
  const double full = red_in_middle(opaque, 1.0), see_through = red_in_middle(half, 1.0);
  EXPECT_GT(full, 60) << "no red box behind the line";
  EXPECT_GT(see_through, 15) << "the half-clear box is not drawn";
  // Were the alpha dropped, both boxes would be equally red and the scores would match; the check
  // above catches the opposite case, a box that vanishes. The margins are wide because the letters
  // and the lossy encoding shift the exact values.
  EXPECT_LT(see_through, full - 20) << "the box's alpha was not kept";
  // At 3 s the line is over but the recording still runs, so the frame should be plain grey; the
  // tolerance of 5 absorbs encoding noise.
  EXPECT_LT(std::abs(red_in_middle(opaque, 3.0)), 5) << "the line stays after its end";
}

TEST_F(StandInText, AnEditKeepsABoxWithAlphaAndRefusesUnreadableColours) {
  const fs::path spec = dir.path() / "clip.spec.json";
  testing_support::write_text(spec, R"({"version":7,"revision":0,"rank":1,
    "source":{"span":{"start":0,"end":4000},"media":[],"width":320,"height":240,"edit":{"segments":[],"removals":[]}},
    "frame":{"reframe":{"layout":"active_speaker","aspect_ratio":{"width":9,"height":16},"keyframes":[]}},
    "captions":{"enabled":false,"track":{"style":{"name":""},"phrases":[]}},"markers":[]})");
  const auto paths = testing_support::engine_paths_under(dir.path() / "data");
  // Only the three colours vary between cases, so a refusal can be put down to the colour under
  // test. A null box or outline is passed where the case is about another colour.
  auto overlay = [](const Value& colour, const Value& box, const Value& outline) {
    return Value{{"overlays", Value::array({{{"kind", "text"}, {"path", ""}, {"text", "Hi"}, {"size", 0.06}, {"color", colour},
                                              {"area", {{"x", 0.1}, {"y", 0.3}, {"width", 0.8}, {"height", 0.1}}}, {"from_ms", 0},
                                              {"start_ms", 0}, {"end_ms", 1000}, {"placement", "rect"}, {"corner", nullptr},
                                              {"scale", nullptr}, {"opacity", 1},
                                              {"look", {{"background", box}, {"outline", outline}, {"bold", true}}}}})}};
  };
  struct Case {
    const char* name;
    Value change;
    const char* refused;  // a piece of the refusal, or nullptr when taken
  };
  const Case cases[] = {
      {"a box with alpha", overlay("#ffffff", "#000000b3", "none"), nullptr},
      {"a text colour with alpha", overlay("#ffffff80", nullptr, nullptr), "six hexadecimal digits"},
      {"a three-digit box", overlay("#ffffff", "#000", nullptr), "six or eight"},
      {"an outline with alpha", overlay("#ffffff", nullptr, "#00000080"), "outline"},
  };
  // The cases share one document and run in order: the first changes it, and the refused ones are
  // then applied to that changed document.
  for (const auto& c : cases) {
    auto edited = editing::apply_change(paths, spec, c.change);
    if (!c.refused) {
      ASSERT_TRUE(edited) << c.name << ": " << edited.error().display();
      // The document is read back from disk, so this checks what was saved and not just what the
      // edit answered.
      const Value doc = *json::parse(testing_support::read_text(spec));
      // The change carries "look" beside "kind", while the saved document nests it inside "kind".
      // The expected colour is that of the only accepted case; another accepted case would need
      // its own expected value.
      EXPECT_EQ(doc["overlays"][0]["kind"]["look"]["background"], "#000000b3") << c.name;
    } else {
      ASSERT_FALSE(edited) << c.name;
      // Matching a piece of the message shows that the edit was refused for this colour's reason
      // and not for some other fault in the change.
      EXPECT_NE(edited.error().display().find(c.refused), std::string::npos) << c.name << ": " << edited.error().display();
    }
  }
}

}  // namespace
