// The clip document's typed view: every field read from the shared fixture
// (testdata/clip_document/every_field.spec.json, which the application's tests
// read too), the stored JSON kept as it is, and each lenient rule: a member of
// another type reads as missing, and its reader's fallback then holds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "clip_document.hpp"
#include "json/parse.hpp"
#include "util/atomic_file.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;
using tolvo::ClipDocument;

// Returns null both when the file can't be read and when it doesn't parse, so each test asserts
// that it got an object before using it. Without TOLVO_TEST_DATA the path is relative to the
// working directory, and the tests have to be started where testdata lies.
Value fixture() {
  const char* data = std::getenv("TOLVO_TEST_DATA");
  auto text = util::read_file(fs::path(data ? data : "testdata") / "clip_document" / "every_field.spec.json");
  if (!text) return nullptr;
  auto value = json::parse(*text);
  return value ? *value : Value(nullptr);
}

// Turns a field into text so that one table can compare fields of many types. An empty optional
// shows as "none". Numbers print in their shortest form, so a double 1.0 shows as "1" and -12.0 as
// "-12", which is what the expected texts rely on.
template <class T>
std::string shown(const std::optional<T>& v) {
  if (!v) return "none";
  // Text is returned bare, without quotes. Fields kept as raw JSON go through dump() instead and
  // do show quotes, so an expected value tells which of the two a field is.
  if constexpr (std::is_same_v<T, std::string>) return *v;
  else return fmt::format("{}", *v);
}
std::string shown(bool v) { return v ? "true" : "false"; }
// dump() keeps the JSON form: a text shows as "\"River\"" and a stored null as "null", distinct
// from the "none" of an empty optional.
std::string shown(const Value& v) { return v.dump(); }
// A full range shows as "2000-14000" and one with neither end readable as "none-none".
std::string shown(const tolvo::StoredRange& r) { return shown(r.start) + "-" + shown(r.end); }

// Ties each field to the place in the stored document it comes from. A change to the fixture needs
// the matching rows and the sizes below changed with it.
TEST(ClipDocumentFields, EveryFieldOfTheSharedFixtureIsReadAsStored) {
  const Value stored = fixture();
  ASSERT_TRUE(stored.is_object()) << "testdata/clip_document/every_field.spec.json is missing or damaged";
  const ClipDocument d(stored);
  // The table below indexes these lists while it is being built, and an index past the end of a
  // vector is undefined. The sizes are therefore asserted first, which ends the test before any
  // such access.
  ASSERT_EQ(d.segments.size(), 2u);
  ASSERT_EQ(d.frame.reframe.keys.size(), 1u);
  ASSERT_EQ(d.frame.hand_keys.size(), 1u);
  ASSERT_EQ(d.captions.phrases.size(), 7u);
  ASSERT_EQ(d.captions.phrases[1].words.size(), 2u);
  ASSERT_EQ(d.captions.phrases[5].words.size(), 2u);
  ASSERT_EQ(d.captions.word_edits.size(), 1u);
  ASSERT_EQ(d.captions.highlights.size(), 1u);
  ASSERT_EQ(d.overlays.size(), 1u);
  ASSERT_EQ(d.removals.size(), 1u);
  ASSERT_EQ(d.captions.boundaries.size(), 1u);
  ASSERT_EQ(d.captions.corrections.size(), 1u);
  ASSERT_EQ(d.captions.colors.size(), 1u);
  ASSERT_EQ(d.captions.hidden.size(), 1u);
  const auto& look = d.captions.look;
  const auto& zones = d.frame.reframe.safe_zones;
  const auto& key = d.frame.reframe.keys[0];
  // The second word of the second phrase is the one carrying a colour of its own, so it serves to
  // check text, both ranges, colour and the hidden flag together.
  const auto& floods = d.captions.phrases[1].words[1];
  // field is only a label, printed on a mismatch to name the row that failed; it is not looked up
  // in the document.
  struct Case {
    const char* field;
    std::string got, want;
  } cases[] = {
      {"recording", shown(d.recording), "/recordings/talk.mp4"},
      {"work_dir", shown(d.work_dir), "<work>"},
      {"output", shown(d.output), "/clips/clip-2-9x16.mp4"},
      {"source.span", shown(d.span), "2000-14000"},
      {"source.width", shown(d.source_width), "1920"},
      {"source.height", shown(d.source_height), "1080"},
      {"source.edit.segments[0].source", shown(d.segments[0].source), "2000-5000"},
      {"source.edit.segments[1].output", shown(d.segments[1].output), "3000-11000"},
      {"source.edit.segments[1] is of the recording", shown(d.segments[1].of_recording), "true"},
      {"source.edit.segments[1].speed", shown(d.segments[1].speed), "none"},
      {"source.edit.segments[1].transition", shown(d.segments[1].transition.given), "false"},
      {"frame.width", shown(d.frame.width), "606"},
      {"frame.height", shown(d.frame.height), "1080"},
      {"frame.reframe.layout", shown(d.frame.reframe.layout), "active_speaker"},
      {"frame.reframe.aspect_ratio", shown(d.frame.reframe.aspect_width) + ":" + shown(d.frame.reframe.aspect_height), "9:16"},
      {"frame.reframe.keyframes[0].time", shown(key.time), "0"},
      {"frame.reframe.keyframes[0].crop.width", shown(key.crop.width), "0.2109375"},
      {"frame.reframe.keyframes[0].crop.x", shown(key.crop.x), "0.29453125"},
      {"frame.reframe.keyframes[0].punch", shown(key.punch), "none"},
      {"frame.reframe.safe_zones", shown(zones.top) + " " + shown(zones.bottom) + " " + shown(zones.left) + " " + shown(zones.right),
       "0.08 0.18 0.05 0.12"},
      {"frame.manual", shown(d.frame.manual), "true"},
      {"frame.manual.zoom", shown(d.frame.zoom), "1.5"},
      {"frame.manual.keyframes[0]",
       shown(d.frame.hand_keys[0].source_ms) + " " + shown(d.frame.hand_keys[0].x) + "," + shown(d.frame.hand_keys[0].y) + " " +
           shown(d.frame.hand_keys[0].punch),
       "2000 0.4,0.5 1"},
      {"frame.filler", shown(d.frame.filled), "true"},
      {"captions.enabled", shown(d.captions.enabled), "true"},
      {"captions.track.style.name", shown(d.captions.style), "bold"},
      {"captions.track.style.placement", shown(d.captions.placement), "0.6"},
      {"captions.track.style.placement.by_hand", shown(d.captions.placed_by_hand), "false"},
      {"captions.track.phrases[1].placement (clear of the face)", shown(d.captions.phrases[1].placement), "0.297"},
      {"captions.track.phrases[4].placement", shown(d.captions.phrases[4].placement), "none"},
      {"captions.track.phrases[1].words[1].text", shown(floods.text), "floods,"},
      {"captions.track.phrases[1].words[1].range", shown(floods.range), "1100-1600"},
      {"captions.track.phrases[1].words[1].source", shown(floods.source), "3100-3600"},
      {"captions.track.phrases[1].words[1].color", shown(floods.color), "\"#FFCC00\""},
      {"captions.track.phrases[1].words[1].hidden", shown(floods.hidden), "false"},
      {"captions.track.phrases[5].words[1].hidden", shown(d.captions.phrases[5].words[1].hidden), "true"},
      {"captions.word_edits[0].source_start_ms", shown(d.captions.word_edits[0].source_start_ms), "6200"},
      {"captions.word_edits[0] shifts",
       shown(d.captions.word_edits[0].start_shift_ms) + " " + shown(d.captions.word_edits[0].end_shift_ms), "40 -20"},
      {"captions.highlights[0]", shown(d.captions.highlights[0].text) + " " + shown(d.captions.highlights[0].color),
       "floods \"#FF4400\""},
      {"captions.look.uppercase", shown(look.uppercase), "true"},
      {"captions.look.scale", shown(look.scale), "1.2"},
      {"captions.look.text_color", shown(look.text_color), "\"#FFFFFF\""},
      {"captions.look.words_per_caption", shown(look.words_per_caption), "2"},
      {"captions.look.outline_color", shown(look.outline_color), "null"},
      {"audio.speech_gain_db", shown(d.audio.speech_gain_db), "none"},
      {"audio.music", shown(d.audio.music.path) + " " + shown(d.audio.music.level.gain_db) + " " + shown(d.audio.music.ducked),
       "/media/music.m4a -12 true"},
      {"audio.layers", std::to_string(d.audio.layers.size()), "0"},
      {"frame.filler", shown(d.frame.filler_path) + " " + shown(d.frame.filler_from_ms), "/media/b-roll.mp4 0"},
      {"aspect_ratio", shown(d.aspect_width) + ":" + shown(d.aspect_height), "9:16"},
      {"source.edit.removals[0]", shown(d.removals[0].range) + " " + shown(d.removals[0].reason), "5000-6000 gap"},
      {"source.edit.sequence", std::to_string(d.sequence.size()), "0"},
      {"captions.boundaries[0]", shown(d.captions.boundaries[0].source_start_ms) + " " + shown(d.captions.boundaries[0].kind),
       "7000 split"},
      {"captions.corrections[0]", shown(d.captions.corrections[0].source_start_ms) + " " + shown(d.captions.corrections[0].text),
       "2600 \"River\""},
      {"captions.colors[0]", shown(d.captions.colors[0].source_start_ms) + " " + shown(d.captions.colors[0].color),
       "3100 \"#FFCC00\""},
      {"captions.hidden[0]", shown(d.captions.hidden[0].source_start_ms) + " " + shown(d.captions.hidden[0].hidden), "7400 true"},
      {"cover.at_ms", shown(d.cover_ms), "4000"},
      {"revision, rank", shown(d.revision) + " " + shown(d.rank), "0 2"},
      {"cover_path", shown(d.cover_path), "/clips/clip-2-9x16.jpg"},
      {"follow", std::to_string(d.follow.tracks.size()), "0"},
      {"overlays[0].kind", shown(d.overlays[0].kind), "text"},
      {"overlays[0].text", shown(d.overlays[0].text), "\"Chapter one\""},
      {"overlays[0].color, size", shown(d.overlays[0].color) + " " + shown(d.overlays[0].size), "\"#FFFFFF\" 0.06"},
      {"overlays[0].look", shown(d.overlays[0].look.bold) + " " + shown(d.overlays[0].look.align) + " " + shown(d.overlays[0].look.background),
       "true center \"#00000080\""},
      {"overlays[0].placement", shown(d.overlays[0].placement) + " " + shown(d.overlays[0].rect.width), "rect 0.8"},
      {"overlays[0].range", shown(d.overlays[0].range.start) + "-" + shown(d.overlays[0].range.end), "0-2000"},
      {"render_digest", shown(d.render_digest), stored["render_digest"].get<std::string>()},
  };
  // EXPECT rather than ASSERT, so one run reports every field that differs and not just the first.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.field;
}

// Compares dumps as text, which catches a member that was moved, added or lost as well as a
// changed value.
TEST(ClipDocumentFields, TheStoredDocumentIsKeptAsItIsAndAChangeReadsItAgain) {
  const Value stored = fixture();
  ASSERT_TRUE(stored.is_object());
  ClipDocument d(stored);
  EXPECT_EQ(d.json().dump(), stored.dump()) << "read and written again, the members keep their stored order";
  // The fixture has one overlay, so the new one lands at index 1. Its path sits inside the nested
  // "kind" object, where Overlay looks for it.
  d.add_overlay({{"kind", {{"kind", "image"}, {"path", "/kit/logo.png"}}}, {"opacity", 0.5}});
  ASSERT_EQ(d.overlays.size(), 2u);
  EXPECT_EQ(shown(d.overlays[1].path), "/kit/logo.png");
  EXPECT_EQ(shown(d.overlays[1].opacity), "0.5");
  Value expected = stored;
  // The added overlay is taken from the document under test, so this comparison shows that nothing
  // else in the JSON changed. The overlay's own content is covered by the two checks on its path
  // and opacity above.
  expected["overlays"].push_back(d.json()["overlays"][1]);
  EXPECT_EQ(d.json().dump(), expected.dump());
  // Starts with no overlays member at all, so add_overlay has to create the array before it can
  // append.
  ClipDocument bare(Value::object());
  bare.add_overlay({{"opacity", 1}});
  EXPECT_TRUE(bare.has_overlays);
  EXPECT_EQ(bare.json().dump(), R"({"overlays":[{"opacity":1}]})");
}

// Each row feeds in a small document with a wrongly typed member and states what the field must
// then read as. Reading must not throw, and a bad member must not disturb the good ones beside it.
TEST(ClipDocumentFields, AMemberOfAnotherTypeReadsAsMissing) {
  // Text that doesn't parse becomes a null document, so a typing slip in a row shows up as a
  // document with nothing in it. Rows that index a list need their JSON to be valid.
  const auto read = [](const char* text) {
    auto v = json::parse(text);
    return ClipDocument(v ? *v : Value(nullptr));
  };
  struct Case {
    const char* document;
    // A plain function pointer is enough because the lambdas capture nothing, and it lets every
    // row have the same type.
    std::string (*field)(const ClipDocument&);
    std::string want;
  } cases[] = {
      {R"({"recording": 5})", [](const ClipDocument& d) { return shown(d.recording); }, "none"},
      {R"({"source": {"span": {"start": -5, "end": 1.5}}})", [](const ClipDocument& d) { return shown(d.span); }, "none-none"},
      {R"({"source": {"edit": {"segments": [{"speed": "fast", "media": null}]}}})",
       [](const ClipDocument& d) { return shown(d.segments[0].speed) + " " + shown(d.segments[0].of_recording); }, "none true"},
      {R"({"source": {"edit": {"segments": [{"media": {"path": "/b.mp4"}, "transition": "fade"}]}}})",
       [](const ClipDocument& d) { return shown(d.segments[0].of_recording) + " " + shown(d.segments[0].transition.given); },
       "false false"},
      {R"({"source": {"edit": {"segments": [{"transition": {"kind": 3, "ms": "400"}}]}}})",
       [](const ClipDocument& d) {
         // The transition is given because it is an object, although its kind is a number and its
         // ms a text. Each of those is refused on its own.
         const auto& t = d.segments[0].transition;
         return shown(t.given) + " " + shown(t.kind) + " " + shown(t.ms);
       },
       "true none none"},
      {R"({"source": {"edit": {"segments": {"source": {}}}}})",
       [](const ClipDocument& d) { return shown(d.has_segments) + " " + std::to_string(d.segments.size()); }, "false 0"},
      {R"({"captions": {"enabled": "yes"}})", [](const ClipDocument& d) { return shown(d.captions.enabled); }, "false"},
      {R"({"captions": {"track": {"phrases": [{"words": [{"text": 4, "hidden": 1}]}]}}})",
       [](const ClipDocument& d) {
         // The number 4 is not turned into the text "4", and a hidden of 1 is not taken for true.
         const auto& w = d.captions.phrases[0].words[0];
         return shown(w.text) + " " + shown(w.hidden);
       },
       "none false"},
      {R"({"captions": {"word_edits": [{"source_start_ms": 100.0, "start_shift_ms": 1.5, "end_shift_ms": -3}]}})",
       [](const ClipDocument& d) {
         // Three rules in one row: the start is raw JSON and keeps its "100.0", the fractional
         // shift 1.5 is refused, and the negative shift -3 is accepted because shifts are signed.
         const auto& e = d.captions.word_edits[0];
         return shown(e.source_start_ms) + " " + shown(e.start_shift_ms) + " " + shown(e.end_shift_ms);
       },
       "100.0 none -3"},
      {R"({"captions": {"look": {"uppercase": "no", "scale": "2", "words_per_caption": 2.5, "outline_color": "none"}}})",
       [](const ClipDocument& d) {
         // "no" leaves uppercase not given rather than false, and neither the text "2" nor the
         // fraction 2.5 is converted. outline_color is raw JSON, so its text "none" comes back in
         // quotes, unlike the bare none of the empty fields.
         const auto& l = d.captions.look;
         return shown(l.uppercase) + " " + shown(l.scale) + " " + shown(l.words_per_caption) + " " + shown(l.outline_color);
       },
       "none none none \"none\""},
      {R"({"frame": {"manual": [], "filler": "b.mp4"}})",
       [](const ClipDocument& d) { return shown(d.frame.manual) + " " + shown(d.frame.filled); }, "false false"},
      {R"({"overlays": [{"kind": "image", "placement": {"kind": "corner", "scale": "big"}, "opacity": true}]})",
       [](const ClipDocument& d) {
         // The plain text "image" gives no kind because the kind's name is looked up inside an
         // object. The placement is an object, so its kind is read even though the scale next to
         // it is refused.
         const auto& o = d.overlays[0];
         return shown(o.kind) + " " + shown(o.placement) + " " + shown(o.scale) + " " + shown(o.opacity);
       },
       "none corner none none"},
      {R"([1, 2])", [](const ClipDocument& d) { return shown(d.has_overlays) + " " + shown(d.captions.enabled); }, "false false"},
  };
  // Each row gets a document of its own, which lives only until the end of this statement. That is
  // enough, since the field functions return their text by value.
  for (const auto& c : cases) EXPECT_EQ(c.field(read(c.document)), c.want) << c.document;
}

}  // namespace
