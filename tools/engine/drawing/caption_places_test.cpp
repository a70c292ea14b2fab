// Captions kept clear of faces: where a phrase goes when the clip's height
// would lay it across a face in the window, what the document stores, and
// that the burnt-in script draws each phrase where the document says.
#include "drawing/caption_places.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "drawing/caption_script.hpp"
#include "clip/clip.hpp"
#include "json/value.hpp"
#include "testing/temp_dir.hpp"
#include "util/atomic_file.hpp"

namespace {

using json::Value;
using tolvo::FaceRows;

TEST(CaptionPlaces, APhraseCrossingAFaceGoesBelowTheChinElseAboveTheHead) {
  const FaceRows middle{0.30, 0.38, 0.60};  // head, eyes, chin
  const FaceRows low{0.45, 0.55, 0.78};
  const FaceRows tall{0.08, 0.20, 0.85};
  struct Case {
    const char* name;
    double placement, height;
    std::vector<FaceRows> faces;
    std::optional<double> placed;
  } cases[] = {
      {"no face: it stays", 0.72, 0.06, {}, std::nullopt},
      {"a face above the caption: it stays", 0.72, 0.06, {middle}, std::nullopt},
      {"clear of the chin by its margin: it stays", 0.72, 0.06, {{0.3, 0.4, 0.665}}, std::nullopt},
      {"crossing the chin: below it, clear by the margin", 0.64, 0.06, {middle}, 0.65},
      {"crossing the mouth with no room below: above the head", 0.72, 0.06, {low}, 0.4},
      {"two faces: below the lower chin", 0.5, 0.04, {middle, {0.35, 0.42, 0.66}}, 0.7},
      {"two faces, no room below the lower: above the higher head", 0.6, 0.04, {middle, low}, 0.26},
      {"a face filling the frame: as low as the frame allows", 0.5, 0.06, {tall}, 0.9},
  };
  for (const auto& c : cases) {
    const auto placed = tolvo::clear_placement(c.placement, c.height, c.faces, 0.08, 0.18);
    ASSERT_EQ(placed.has_value(), c.placed.has_value()) << c.name;
    if (placed) {
      EXPECT_NEAR(*placed, *c.placed, 1e-9) << c.name;
    }
  }
}

// Tracks of a face low in the picture (its box from 0.5 to 0.8 of the
// height), each seen four a second over its spans [start, end] in ms, and the
// cuts between shots.
using Spans = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
Value low_faces(const std::vector<Spans>& tracks, const std::vector<std::uint64_t>& cuts) {
  Value list = Value::array();
  for (const auto& spans : tracks) {
    Value points = Value::array();
    for (const auto& [start, end] : spans)
      for (std::uint64_t t = start; t <= end; t += 250)
        points.push_back({{"time", t}, {"bounds", {{"x", 0.45}, {"y", 0.5}, {"width", 0.1}, {"height", 0.3}}}, {"confidence", 0.9}});
    list.push_back({{"id", list.size() + 1}, {"start_ms", spans.front().first}, {"end_ms", spans.back().second}, {"points", points}});
  }
  Value cut_list = Value::array();
  for (auto c : cuts) cut_list.push_back(c);
  return {{"rate", 4}, {"faces", list}, {"cuts", cut_list}};
}

// A 16:9 recording of 20 s: a face low in the picture for its first 8 s (its
// box from 0.5 to 0.8 of the height), high from 12 s on, none between.
Value faces_document() {
  Value points_low = Value::array(), points_high = Value::array();
  for (std::uint64_t t = 0; t <= 8000; t += 250)
    points_low.push_back({{"time", t}, {"bounds", {{"x", 0.45}, {"y", 0.5}, {"width", 0.1}, {"height", 0.3}}}, {"confidence", 0.9}});
  for (std::uint64_t t = 12000; t <= 20000; t += 250)
    points_high.push_back({{"time", t}, {"bounds", {{"x", 0.45}, {"y", 0.1}, {"width", 0.1}, {"height", 0.25}}}, {"confidence", 0.9}});
  return {{"rate", 4},
          {"faces", Value::array({Value{{"id", 1}, {"start_ms", 0}, {"end_ms", 8000}, {"points", points_low}},
                                  Value{{"id", 2}, {"start_ms", 12000}, {"end_ms", 20000}, {"points", points_high}}})},
          {"cuts", Value::array({12000})}};
}

// A word a second, "one" to "twenty".
Value transcript() {
  const char* said[] = {"one",     "two",     "three",    "four",     "five",    "six",     "seven",
                        "eight",   "nine",    "ten",      "eleven",   "twelve",  "thirteen", "fourteen",
                        "fifteen", "sixteen", "seventeen", "eighteen", "nineteen", "twenty"};
  Value words = Value::array();
  for (std::uint64_t i = 0; i < 20; ++i) words.push_back({{"text", said[i]}, {"start", i * 1000 + 100}, {"end", i * 1000 + 600}});
  return {{"segments", Value::array({Value{{"words", words}}})}};
}

class FacesInTheWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(util::write_atomically(dir_ / "faces.json", json::compact(faces_document())));
    ASSERT_TRUE(util::write_atomically(dir_ / "transcript.json", json::compact(transcript())));
  }
  // Whether a phrase shown from `from` to `to` keeps clear of the faces
  // `faces` tracks (a cut at 12 s), across their eyes and chin.
  bool face_avoided(const std::vector<Spans>& faces, std::uint64_t from, std::uint64_t to) const {
    const Value seen = low_faces(faces, {12000});
    const auto rows = tolvo::faces_in_window(made(), tolvo::faces::tracks_of(seen), tolvo::faces::cuts_of(seen), from, to);
    return std::any_of(rows.begin(), rows.end(), [](const FaceRows& f) { return f.eyes > 0.5 && f.chin > 0.8; });
  }
  tolvo::ClipDocument made() const {
    tolvo::NewClip clip;
    clip.rank = 1;
    clip.segments = {{0, 20000}};
    clip.aspect = "9:16";
    clip.layout = "active_speaker";
    clip.caption_style = "bold_social";
    clip.title = "Counting";
    clip.source_width = 1920;
    clip.source_height = 1080;
    clip.recording = "/recordings/count.mp4";
    clip.work_dir = dir_.path();
    clip.output = dir_ / "clip.mp4";
    clip.cover = dir_ / "clip.jpg";
    return tolvo::new_document(clip);
  }
  // Each phrase's own placement as stored, by the source start of its first word.
  static std::vector<std::pair<std::uint64_t, std::optional<double>>> placements(const tolvo::ClipDocument& doc) {
    std::vector<std::pair<std::uint64_t, std::optional<double>>> out;
    for (const auto& phrase : doc.json()["captions"]["track"]["phrases"])
      out.emplace_back(phrase["words"][0]["source"]["start"].get<std::uint64_t>(),
                       phrase.contains("placement") ? std::optional(phrase["placement"].get<double>()) : std::nullopt);
    return out;
  }
  testing_support::TempDir dir_;
};

TEST_F(FacesInTheWindow, PhrasesOverALowFaceGoAboveItAndTheOthersKeepTheClipsPlace) {
  const tolvo::ClipDocument doc = made();
  const auto placed = placements(doc);
  ASSERT_FALSE(placed.empty());
  for (const auto& [at, placement] : placed) {
    if (at < 8000) {
      // Eyes at 0.56, chin at 0.83 and the bottom safe zone at 0.82: above the head, its hair from 0.35.
      ASSERT_TRUE(placement) << "the phrase from " << at << " ms stays across the face";
      EXPECT_LT(*placement, 0.35) << at;
    } else {
      EXPECT_FALSE(placement) << "the phrase from " << at << " ms, away from any face, moved to " << *placement;
    }
  }
  // The document reads its placements back, and the script draws each phrase at its own.
  const auto script = tolvo::ass_script(doc, 1080, 1920);
  ASSERT_TRUE(script);
  ASSERT_TRUE(doc.captions.phrases->front().placement);
  const int high = static_cast<int>(std::round(1920 * *doc.captions.phrases->front().placement));
  EXPECT_NE(script->find(fmt::format(",{}.0)", high)), std::string::npos) << "no line at the first phrase's own height";
  EXPECT_NE(script->find(fmt::format(",{}.0)", static_cast<int>(std::round(1920 * 0.72)))), std::string::npos)
      << "no line at the clip's height";
}

// A face found only a moment after the cut that starts its shot was there
// from the cut: a phrase showing over the shot's first moments keeps clear of
// it; a face coming in later in the shot, or a shot still to come, is not
// avoided before it shows.
TEST_F(FacesInTheWindow, AFaceFoundJustAfterACutIsAvoidedFromTheCut) {
  struct Case {
    const char* name;
    std::vector<Spans> faces;
    std::uint64_t from, to;  // the phrase, in the recording
    bool avoided;
  } cases[] = {
      {"a phrase from 0.2 s after the cut, the face found 1.25 s after it", {{{13250, 20000}}}, 12200, 13050, true},
      {"a phrase over the cut", {{{13250, 20000}}}, 11600, 12400, true},
      {"the face found 2 s after the cut", {{{14000, 20000}}}, 12200, 13050, true},
      {"a phrase ending before the cut", {{{13250, 20000}}}, 10200, 11900, false},
      {"someone coming in 4 s into the shot", {{{16000, 20000}}}, 12200, 13050, false},
      {"one track over the cut, its face missed for the shot's first second", {{{2000, 11750}, {13250, 20000}}}, 12200,
       13050, true},
  };
  for (const auto& c : cases) EXPECT_EQ(face_avoided(c.faces, c.from, c.to), c.avoided) << c.name;

  // Through the document: the three words said over the shot's first second
  // go above the face found after them.
  ASSERT_TRUE(util::write_atomically(dir_ / "faces.json", json::compact(low_faces({Spans{{13250, 20000}}}, {12000}))));
  Value words = Value::array();
  for (std::uint64_t at : {12200u, 12400u, 12600u, 16000u, 16300u, 16600u})
    words.push_back({{"text", at < 16000 ? "now" : "later"}, {"start", at}, {"end", at + 200}});
  ASSERT_TRUE(util::write_atomically(dir_ / "transcript.json",
                                     json::compact(Value{{"segments", Value::array({Value{{"words", words}}})}})));
  const auto placed = placements(made());
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_EQ(placed[0].first, 12200u);
  ASSERT_TRUE(placed[0].second) << "the phrase just after the cut lies across the face";
  EXPECT_LT(*placed[0].second, 0.35);
  ASSERT_TRUE(placed[1].second);
  EXPECT_LT(*placed[1].second, 0.35);
}

// Where the finder loses a face for a moment, a phrase shown meanwhile keeps
// clear of it as it was last and next seen; a face gone for longer, or for
// good, is not avoided after it left.
TEST_F(FacesInTheWindow, AFaceLostForUpToTwoSecondsIsStillAvoided) {
  struct Case {
    const char* name;
    std::vector<Spans> faces;
    std::uint64_t from, to;  // the phrase, in the recording
    bool avoided;
  } cases[] = {
      {"a phrase inside a 1.5 s gap of the track", {{{2000, 8000}, {9500, 11750}}}, 8200, 9300, true},
      {"a phrase inside the gap between a track and the one taking over", {{{2000, 8000}}, {{9750, 11750}}}, 8300, 9600, true},
      {"a gap of 3 s", {{{2000, 8000}, {11000, 11750}}}, 8500, 10500, false},
      {"a face that left and never came back", {{{2000, 8000}}}, 8500, 9500, false},
      {"a face found again after a cut", {{{2000, 11500}}, {{12250, 20000}}}, 11600, 11900, false},
  };
  for (const auto& c : cases) EXPECT_EQ(face_avoided(c.faces, c.from, c.to), c.avoided) << c.name;
}

TEST_F(FacesInTheWindow, APlacementSetByHandIsKeptForEveryPhraseThroughLaterEdits) {
  tolvo::ClipDocument doc = made();
  ASSERT_TRUE(tolvo::apply_change(doc, Value{{"caption_placement", 0.6}}));
  for (const auto& [at, placement] : placements(doc)) EXPECT_FALSE(placement) << at;
  // A later edit derives the phrases again; the placement set stays the one drawn.
  ASSERT_TRUE(tolvo::apply_change(doc, Value{{"captions_enabled", true}}));
  for (const auto& [at, placement] : placements(doc)) EXPECT_FALSE(placement) << at;
  EXPECT_EQ(doc.captions.placement, 0.6);
  EXPECT_TRUE(doc.captions.placed_by_hand);
}

TEST_F(FacesInTheWindow, CaptionsOffOrAClipShowingTheWholeRecordingMoveNothing) {
  tolvo::ClipDocument off = made();
  ASSERT_TRUE(tolvo::apply_change(off, Value{{"captions_enabled", false}}));
  for (const auto& [at, placement] : placements(off)) EXPECT_FALSE(placement) << at;
  tolvo::ClipDocument whole = made();
  ASSERT_TRUE(tolvo::apply_change(whole, Value{{"layout", "letterbox"}}));
  ASSERT_EQ(whole.frame.reframe.layout, "letterbox");
  for (const auto& [at, placement] : placements(whole)) EXPECT_FALSE(placement) << at;
}

}  // namespace
