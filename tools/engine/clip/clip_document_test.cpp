// The clip document every side reads: testdata/clip_document/every_field.spec.json holds one with
// every member the engine writes. The engine builds it afresh from a new clip and the choices an
// editor makes, and derives it again unchanged; the application's tests read the same file.
// TOLVO_WRITE_FIXTURES=1 writes the fixture from what the engine builds (to change it on purpose).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "clip/clip.hpp"
#include "json/parse.hpp"
#include "json/value.hpp"
#include "util/atomic_file.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;

fs::path fixture_dir() {
  const char* data = std::getenv("TOLVO_TEST_DATA");
  return fs::path(data ? data : "testdata") / "clip_document";
}

// The work folder's path differs between checkouts; the fixture names it by this mark.
constexpr std::string_view kWorkMark = "<work>";

Value with_work(Value document, const std::string& work) {
  document["work_dir"] = work;
  return document;
}

Value read_fixture() {
  auto text = util::read_file(fixture_dir() / "every_field.spec.json");
  if (!text) return nullptr;
  auto value = json::parse(*text);
  return value ? with_work(std::move(*value), fixture_dir().string()) : Value(nullptr);
}

// A clip of 2-14 s cut at 5-6 s, with every choice the editor can make. The overlays and markers
// are applied as the editor sends them, so that they hold the shape `edit` stores.
Value built_document() {
  tolvo::NewClip clip;
  clip.rank = 2;
  clip.segments = {{2000, 5000}, {6000, 14000}};
  clip.aspect = "9:16";
  clip.layout = "active_speaker";
  clip.caption_style = "bold";
  clip.title = "Why the river floods";
  clip.source_width = 1920;
  clip.source_height = 1080;
  clip.recording = "/recordings/talk.mp4";
  clip.work_dir = fixture_dir();
  clip.output = "/clips/clip-2-9x16.mp4";
  clip.cover = "/clips/clip-2-9x16.jpg";
  Value document = tolvo::new_document(clip).json();
  // The choices as a document stored and read back holds them (whole numbers unsigned).
  const auto choices = json::parse(R"({
    "captions": {
      "placement": {"anywhere": {"fraction": 0.6}},
      "corrections": [{"source_start_ms": 2600, "text": "River"}],
      "colors": [{"source_start_ms": 3100, "color": "#FFCC00"}],
      "hidden": [{"source_start_ms": 7400, "hidden": true}],
      "word_edits": [{"source_start_ms": 6200, "start_shift_ms": 40, "end_shift_ms": -20}],
      "boundaries": [{"source_start_ms": 7000, "kind": "split"}],
      "highlights": [{"text": "floods", "color": "#FF4400"}],
      "look": {"uppercase": true, "scale": 1.2, "text_color": "#FFFFFF", "words_per_caption": 2}
    },
    "manual": {"zoom": 1.5, "keyframes": [{"source_ms": 2000, "center": {"x": 0.4, "y": 0.5}, "punch": 1}],
               "automatic": "active_speaker"},
    "filler": {"path": "/media/b-roll.mp4", "from_ms": 0},
    "audio": {"music": {"path": "/media/music.m4a", "gain_db": -12, "ducking": {"enabled": true}}},
    "cover": {"at_ms": 4000},
    "metadata": {"title": "Why the river floods", "description": "A short answer.", "hashtags": ["#rivers"]}
  })");
  const auto edited = json::parse(R"({
    "overlays": [{"kind": "text", "path": "", "text": "Chapter one", "size": 0.06, "color": "#FFFFFF",
                  "area": {"x": 0.1, "y": 0.1, "width": 0.8, "height": 0.1}, "from_ms": 0, "start_ms": 0, "end_ms": 2000,
                  "placement": "rect", "corner": null, "scale": null, "opacity": 1,
                  "look": {"align": "center", "background": "#00000080", "bold": true, "outline": "none", "shadow": false,
                           "tracking": 0, "typeface": "inter", "uppercase": false}}],
    "markers": [{"at_ms": 1000, "duration_ms": 0, "name": "Name", "description": "", "category": "general",
                 "notes": [{"at_ms": 1000, "author": "You", "text": "check the name"}]}]
  })");
  if (!choices || !edited) return nullptr;
  const Value& c = *choices;
  for (const auto& [key, value] : c["captions"].items())
    if (key == "placement")
      document["captions"]["track"]["style"]["placement"] = value;
    else
      document["captions"][key] = value;
  document["frame"]["manual"] = c["manual"];
  document["frame"]["filler"] = c["filler"];
  for (const char* key : {"audio", "cover", "metadata"}) document[key] = c[key];
  tolvo::ClipDocument derived(std::move(document));
  if (!tolvo::apply_change(derived, *edited)) return nullptr;
  tolvo::derive(derived);
  return derived.json();
}

TEST(ClipDocument, TheEngineBuildsTheSharedFixtureFromANewClipAndEveryChoice) {
  const Value built = built_document();
  ASSERT_TRUE(built.is_object());
  if (std::getenv("TOLVO_WRITE_FIXTURES")) {
    auto written = util::write_atomically(fixture_dir() / "every_field.spec.json",
                                          json::pretty(with_work(built, std::string(kWorkMark))) + "\n");
    ASSERT_TRUE(written.has_value());
  }
  const Value fixture = read_fixture();
  ASSERT_TRUE(fixture.is_object()) << "testdata/clip_document/every_field.spec.json is missing or damaged";
  EXPECT_EQ(built, fixture) << json::pretty(built);
  // What follows from the choices is there: the cut, the phrases with their words' choices, the digest.
  EXPECT_EQ(built["source"]["edit"]["segments"].size(), 2u);
  EXPECT_FALSE(built["captions"]["track"]["phrases"].empty());
  EXPECT_TRUE(built["render_digest"].is_string());
  // The text overlay and the marker's note as `edit` stores them, which the render and the editor read.
  const tolvo::ClipDocument read(built);
  ASSERT_EQ(read.overlays.size(), 1u);
  EXPECT_EQ(read.overlays[0].kind, "text");
  EXPECT_EQ(*read.overlays[0].text, "Chapter one");
  EXPECT_EQ(read.overlays[0].placement, "rect");
  EXPECT_EQ(read.overlays[0].area.rect.width, 0.8);
  EXPECT_TRUE(read.overlays[0].look.bold);
  EXPECT_EQ(built["markers"][0]["notes"][0], (Value{{"at_ms", 1000}, {"author", "You"}, {"text", "check the name"}}));
}

TEST(ClipDocument, TheSharedFixtureDerivesAgainUnchanged) {
  const Value fixture = read_fixture();
  ASSERT_TRUE(fixture.is_object());
  tolvo::ClipDocument again(fixture);
  tolvo::derive(again);
  EXPECT_EQ(again.json(), fixture);
  // A choice changed and derived again moves what follows from it, and only that.
  Value cut_stored = fixture;
  cut_stored["source"]["edit"]["removals"].push_back({{"range", {{"start", 10000u}, {"end", 11000u}}}, {"reason", "by_hand"}});
  tolvo::ClipDocument cut(std::move(cut_stored));
  tolvo::derive(cut);
  EXPECT_EQ(cut.segments.size(), 3u);
  EXPECT_NE(cut.render_digest, fixture["render_digest"].get<std::string>());
  EXPECT_EQ(cut.json()["metadata"], fixture["metadata"]);
}

}  // namespace
