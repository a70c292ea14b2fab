// The clip document as the application reads it: the shared document the engine's tests build
// (testdata/clip_document/every_field.spec.json) read member by member, its text written back
// unchanged, and the lenient rules of members the shared document leaves out.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <functional>

#include "engine/clip_files.hpp"
#include "json/parse.hpp"
#include "library/clip_document.hpp"
#include "testing/temp_dir.hpp"

namespace {

using json::Value;
using library::ClipDocument;

std::string shared_text() {
  const char* data = std::getenv("TOLVO_TEST_DATA");
  return testing_support::read_text(std::string(data ? data : "testdata") + "/clip_document/every_field.spec.json");
}

ClipDocument read_text(const std::string& text) {
  auto value = json::parse(text);
  return ClipDocument::read(value ? std::move(*value) : Value());
}

// Each typed value as text, so one table holds them all.
// The shortest text that reads back as the same number, as the fixture writes it.
std::string shown(const std::optional<double>& v) {
  if (!v) return "<none>";
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *v);
  return std::string(buf, end);
}
std::string shown(const std::optional<std::uint64_t>& v) { return v ? std::to_string(*v) : "<none>"; }
std::string shown(const std::optional<std::string>& v) { return v ? *v : "<none>"; }
std::string shown(const std::optional<bool>& v) { return v ? (*v ? "true" : "false") : "<none>"; }
std::string shown(bool v) { return v ? "true" : "false"; }
std::string shown(std::size_t v) { return std::to_string(v); }
std::string shown(std::int64_t v) { return std::to_string(v); }
std::string shown(const Value* v) { return v ? json::compact(*v) : "<absent>"; }
std::string shown(const library::Range& r) { return shown(r.start) + ".." + shown(r.end); }

struct Row {
  const char* member;
  std::string got;
  std::string expected;
};

TEST(ClipDocumentShared, EveryMemberIsReadAsTheEngineWroteIt) {
  const ClipDocument d = read_text(shared_text());
  ASSERT_TRUE(d.json().is_object()) << "the shared clip document is missing or damaged";
  ASSERT_EQ(d.segments.size(), 2u);
  ASSERT_EQ(d.removals.size(), 1u);
  ASSERT_EQ(d.frame.reframe.keyframes.size(), 1u);
  ASSERT_TRUE(d.frame.manual && d.frame.manual->keyframes.size() == 1);
  ASSERT_TRUE(d.captions.phrases && d.captions.phrases->size() == 7);
  ASSERT_EQ(d.captions.word_edits.size(), 1u);
  ASSERT_EQ(d.captions.boundaries.size(), 1u);
  ASSERT_EQ(d.captions.highlights.size(), 1u);
  ASSERT_EQ(d.markers.size(), 1u);
  ASSERT_EQ(d.overlays.size(), 1u);
  ASSERT_TRUE(d.audio.music);
  const auto& phrases = *d.captions.phrases;
  const auto& plan = d.frame.reframe;
  const auto& manual = *d.frame.manual;
  const auto& look = d.captions.look;
  const auto& music = *d.audio.music;
  const Row rows[] = {
      {"has members", shown(d.has_members), "true"},
      {"version", shown(d.version), "7"},
      {"revision", shown(d.revision), "0"},
      {"edited_at_ms", shown(d.edited_at_ms), "<none>"},
      {"cover.at_ms", shown(d.cover_at_ms), "4000"},
      {"render_digest", shown(d.render_digest), "2d1df14e10a91f8c6adf25776290be061b05b3becd134e040e4427eacbe6a99c"},
      {"source.span", shown(d.span), "2000..14000"},
      {"source.media", shown(d.media.size()), "0"},
      {"segment 0 source", shown(d.segments[0].source), "2000..5000"},
      {"segment 0 output", shown(d.segments[0].output), "0..3000"},
      {"segment 1 source", shown(d.segments[1].source), "6000..14000"},
      {"segment 1 output", shown(d.segments[1].output), "3000..11000"},
      {"segment speed", shown(d.segments[1].speed), "<none>"},
      {"segment media", shown(d.segments[1].media), "<absent>"},
      {"segment transition", shown(d.segments[1].transition), "<absent>"},
      {"segment audio kind", shown(d.segments[1].audio.kind), "<none>"},
      {"segment framing kind", shown(d.segments[1].framing.kind), "<none>"},
      {"segment colour look", shown(d.segments[1].colour.look), "<none>"},
      {"removal range", shown(d.removals[0].range), "5000..6000"},
      {"removal reason", shown(d.removals[0].reason), "gap"},
      {"reframe layout", shown(plan.layout), "active_speaker"},
      {"reframe aspect width", shown(plan.aspect_width), "9"},
      {"reframe aspect height", shown(plan.aspect_height), "16"},
      {"reframe keyframe time", shown(plan.keyframes[0].time), "0"},
      {"reframe keyframe x", shown(plan.keyframes[0].x), "0.29453125"},
      {"reframe keyframe y", shown(plan.keyframes[0].y), "0.16666666666666669"},
      {"reframe keyframe punch", shown(plan.keyframes[0].punch), "<none>"},
      {"reframe crop width", shown(plan.crop_width), "0.2109375"},
      {"reframe crop height", shown(plan.crop_height), "0.6666666666666666"},
      {"safe zone top", shown(plan.safe_zones.top), "0.08"},
      {"safe zone bottom", shown(plan.safe_zones.bottom), "0.18"},
      {"safe zone left", shown(plan.safe_zones.left), "0.05"},
      {"safe zone right", shown(plan.safe_zones.right), "0.12"},
      {"reframe fallback", shown(plan.fallback), "<absent>"},
      {"reframe fitted", shown(plan.fitted), "false"},
      {"frame width", shown(d.frame.width), "606"},
      {"frame height", shown(d.frame.height), "1080"},
      {"manual zoom", shown(manual.zoom), "1.5"},
      {"manual automatic", shown(manual.automatic), "active_speaker"},
      {"manual keyframe source_ms", shown(manual.keyframes[0].source_ms), "2000"},
      {"manual keyframe centre x", shown(manual.keyframes[0].x), "0.4"},
      {"manual keyframe centre y", shown(manual.keyframes[0].y), "0.5"},
      {"manual keyframe punch", shown(manual.keyframes[0].punch), "1"},
      {"drawn marker", shown(d.frame.marker.has_value()), "false"},
      {"shots", shown(d.frame.shots.size()), "0"},
      {"filler path", shown(d.frame.filler.path), "/media/b-roll.mp4"},
      {"filler from_ms", shown(d.frame.filler.from_ms), "0"},
      {"captions enabled", shown(d.captions.enabled), "true"},
      {"caption style", shown(d.captions.style), R"("bold")"},
      {"caption placement", shown(d.captions.placement), "0.6"},
      {"phrase 1 range", shown(phrases[1].range), "600..1600"},
      {"phrase 1 placement (clear of the face)", shown(phrases[1].placement), "0.297"},
      {"phrase 4 placement", shown(phrases[4].placement), "<none>"},
      {"phrase 1 word 1 text", shown(phrases[1].words[1].text), "floods,"},
      {"phrase 1 word 1 range", shown(phrases[1].words[1].range), "1100..1600"},
      {"phrase 1 word 1 source", phrases[1].words[1].source ? shown(*phrases[1].words[1].source) : "<none>", "3100..3600"},
      {"phrase 1 word 1 colour", shown(phrases[1].words[1].color), R"("#FFCC00")"},
      {"phrase 1 word 0 (corrected) text", shown(phrases[1].words[0].text), "River"},
      {"phrase 3 word 0 (cut out) range", shown(phrases[3].words[0].range), "3000..3000"},
      {"phrase 5 word 1 hidden", shown(phrases[5].words[1].hidden), "true"},
      {"phrase 5 word 0 hidden", shown(phrases[5].words[0].hidden), "false"},
      {"word edit key", shown(std::optional(d.captions.word_edits[0].source_start)), "6200"},
      {"word edit start shift", shown(d.captions.word_edits[0].start_shift), "40"},
      {"word edit end shift", shown(d.captions.word_edits[0].end_shift), "-20"},
      {"boundary kind", shown(d.captions.boundaries[0].kind), "split"},
      {"boundary source_start_ms", shown(d.captions.boundaries[0].source_start_ms), "7000"},
      {"highlight text", shown(d.captions.highlights[0].text), "floods"},
      {"highlight colour", shown(d.captions.highlights[0].color), R"("#FF4400")"},
      {"look uppercase", shown(look.uppercase), "true"},
      {"look scale", shown(look.scale), "1.2"},
      {"look text colour", shown(look.text_color), R"("#FFFFFF")"},
      {"look words per caption", shown(look.words_per_caption), "2"},
      {"look typeface", shown(look.typeface), "<none>"},
      {"title", shown(d.metadata.title), "Why the river floods"},
      {"description", shown(d.metadata.description), "A short answer."},
      {"hashtags", d.metadata.hashtags.size() == 1 ? d.metadata.hashtags[0] : "<not one>", "#rivers"},
      {"marker at_ms", shown(d.markers[0].at_ms), "1000"},
      {"marker notes", shown(d.markers[0].notes.size()), "1"},
      {"marker note", shown(d.markers[0].notes[0].at_ms) + " " + shown(d.markers[0].notes[0].author) + ": " +
                          shown(d.markers[0].notes[0].text),
       "1000 You: check the name"},
      {"marker name, category", shown(d.markers[0].name) + " " + shown(d.markers[0].category), "Name general"},
      {"marker resolved", shown(d.markers[0].resolved), "false"},
      {"music path", shown(music.path), "/media/music.m4a"},
      {"music gain_db", shown(music.gain_db), "-12"},
      {"music ducking", shown(music.ducking), "true"},
      {"sound layers", shown(d.audio.layers.size()), "0"},
      {"overlay range", shown(d.overlays[0].range), "0..2000"},
      {"overlay kind", shown(d.overlays[0].kind), "text"},
      {"overlay text", shown(d.overlays[0].text), R"("Chapter one")"},
      {"overlay colour, size", shown(d.overlays[0].color) + " " + shown(d.overlays[0].size), R"("#FFFFFF" 0.06)"},
      {"overlay placement", shown(d.overlays[0].placement) + " " + shown(d.overlays[0].area), R"(rect {"x":0.1,"y":0.1,"width":0.8,"height":0.1})"},
      {"overlay look", shown(d.overlays[0].look.bold) + " " + shown(d.overlays[0].look.align) + " " + shown(d.overlays[0].look.background),
       R"(true center "#00000080")"},
      {"follow", shown(d.follow.has_value()), "false"},
      {"broll_slots", shown(d.broll_slots), "<absent>"},
  };
  for (const auto& r : rows) EXPECT_EQ(r.got, r.expected) << r.member;
}

TEST(ClipDocumentShared, ReadingThenWritingGivesTheStoredTextBack) {
  const std::string text = shared_text();
  const ClipDocument d = read_text(text);
  EXPECT_EQ(d.text(), text);
  // Members in their stored order, not sorted: the engine's digest hashes them in that order.
  const auto& keys = d.json().items();
  ASSERT_NE(keys.begin(), keys.end());
  EXPECT_EQ(keys.begin().key(), "version");
}

ClipDocument parsed(const char* text) { return ClipDocument::read(Value::parse(text)); }

// Members the shared document leaves out, each with the rule its reader keeps: of another kind
// it is nothing; a switch is on only when `true`; null is kept apart from absent.
TEST(ClipDocumentRules, MembersOfAnotherKindReadAsNothing) {
  struct Case {
    const char* fault;
    const char* document;
    std::function<std::string(const ClipDocument&)> read;
    const char* expected;
  };
  const Case cases[] = {
      {"a number as text read", R"({"version":"7"})", [](const auto& d) { return shown(d.version); }, "<none>"},
      {"a negative revision read as whole", R"({"revision":-1})", [](const auto& d) { return shown(d.revision); }, "<none>"},
      {"a fraction read as whole", R"({"revision":1.5})", [](const auto& d) { return shown(d.revision); }, "<none>"},
      {"an empty object taken for a document", "{}", [](const auto& d) { return shown(d.has_members); }, "false"},
      {"an array taken for a document", "[1]", [](const auto& d) { return shown(d.has_members); }, "false"},
      {"the digest's key not the engine's", R"({"render_digest":"abc"})",
       [](const auto& d) { return shown(d.json().contains(engine::kRenderDigest) ? d.render_digest : std::nullopt); }, "abc"},
      {"a switch on by text", R"({"captions":{"enabled":"true"}})", [](const auto& d) { return shown(d.captions.enabled); },
       "false"},
      {"segments of another kind read", R"({"source":{"edit":{"segments":{"a":1}}}})",
       [](const auto& d) { return shown(d.segments.size()); }, "0"},
      {"a segment that is no object dropped", R"({"source":{"edit":{"segments":[7,{}]}}})",
       [](const auto& d) { return shown(d.segments.size()); }, "2"},
      {"a null transition taken for absent", R"({"source":{"edit":{"segments":[{"transition":null}]}}})",
       [](const auto& d) { return shown(d.segments[0].transition); }, "null"},
      {"media elements that are not text counted out", R"({"source":{"media":["/a.mp4",3]}})",
       [](const auto& d) { return shown(d.media.size()) + shown(d.media[1]); }, "2<none>"},
      {"a null music bed read", R"({"audio":{"music":null}})", [](const auto& d) { return shown(d.audio.music.has_value()); },
       "false"},
      {"ducking of another kind taken as off", R"({"audio":{"music":{"ducking":{"enabled":1}}}})",
       [](const auto& d) { return shown(d.audio.music->ducking); }, "<none>"},
      {"a follow without a list of targets read", R"({"follow":{"targets":{}}})",
       [](const auto& d) { return shown(d.follow.has_value()); }, "false"},
      {"anchors that are no objects kept", R"({"follow":{"targets":[{"anchors":[1,{"corrected":true}]},2]}})",
       [](const auto& d) { return shown(d.follow->targets.size()) + shown(d.follow->targets[0].anchors.size()); }, "11"},
      {"a hand framing that is no object read", R"({"frame":{"manual":[1]}})",
       [](const auto& d) { return shown(d.frame.manual.has_value()); }, "false"},
      {"the first crop of keyframes named by number not read", R"({"frame":{"reframe":{"keyframes":{"0":{"crop":{"width":0.5}}}}}})",
       [](const auto& d) { return shown(d.frame.reframe.crop_width) + shown(d.frame.reframe.keyframes.size()); }, "0.50"},
      {"a caption track without phrases taken for no words", R"({"captions":{"track":{}}})",
       [](const auto& d) { return shown(d.captions.phrases.has_value()); }, "false"},
      {"words held by name listed", R"({"captions":{"track":{"phrases":[{"words":{"a":{"text":"Hi"}}}]}}})",
       [](const auto& d) {
         const auto& p = (*d.captions.phrases)[0];
         return shown(p.words_listed) + shown(p.words.size());
       },
       "false1"},
      {"a word edit without a number key kept", R"({"captions":{"word_edits":[{"source_start_ms":"1"},{"source_start_ms":2}]}})",
       [](const auto& d) { return shown(d.captions.word_edits.size()); }, "1"},
      {"a shift past signed 64 bits kept", R"({"captions":{"word_edits":[{"source_start_ms":2,"start_shift_ms":18446744073709551615,"end_shift_ms":1.5}]}})",
       [](const auto& d) { return shown(d.captions.word_edits[0].start_shift) + shown(d.captions.word_edits[0].end_shift); },
       "00"},
      {"a look that is no object read", R"({"captions":{"look":[{"scale":2}]}})",
       [](const auto& d) { return shown(d.captions.look.scale); }, "<none>"},
      {"uppercase of another kind read", R"({"captions":{"look":{"uppercase":1}}})",
       [](const auto& d) { return shown(d.captions.look.uppercase); }, "<none>"},
      {"an overlay's look that is no object read", R"({"overlays":[{"kind":{"look":"bold"}}]})",
       [](const auto& d) { return shown(d.overlays[0].look.background) + shown(d.overlays[0].look.bold); }, "<absent>false"},
      {"hashtags that are not text kept", R"({"metadata":{"hashtags":["a",3,"b"]}})",
       [](const auto& d) { return shown(d.metadata.hashtags.size()); }, "2"},
      {"notes that are no objects kept", R"({"markers":[{"notes":["x",{"text":"y"}]},5]})",
       [](const auto& d) { return shown(d.markers.size()) + shown(d.markers[0].notes.size()) + shown(d.markers[0].notes[0].text); },
       "21y"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(parsed(c.document)), c.expected) << c.fault;
}

}  // namespace
