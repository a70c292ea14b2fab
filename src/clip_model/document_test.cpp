// The clip document's one model: the shared document the engine's tests build
// (testdata/clip_document/every_field.spec.json) read member by member, and the
// lenient rules of members it leaves out, each read as both sides read it.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <functional>

#include "clip_model/document.hpp"
#include "json/parse.hpp"
#include "testing/temp_dir.hpp"

namespace {

using clip_model::Document;
using json::Value;

Document read(const Value& v) {
  Document d;
  clip_model::read_all(d, v);
  return d;
}

// The shared document as a plain value. It is parsed anew on each call, so a test may copy and
// change what it gets without affecting another.
Value shared() {
  // The variable names the folder that holds clip_document. Without it the path is relative, so
  // the test must then run from the directory that contains testdata.
  const char* data = std::getenv("TOLVO_TEST_DATA");
  auto v = json::parse(testing_support::read_text(std::string(data ? data : "testdata") + "/clip_document/every_field.spec.json"));
  // A failed parse becomes a default Value, which is null and not an object. The tests that use
  // this function assert is_object() first, so bad data stops them there with a message that names
  // the file.
  return v ? *v : Value();
}

// Each reading as text, so one table holds them all; numbers in their shortest form.
std::string shown(const std::optional<double>& v) {
  if (!v) return "<none>";
  // The longest shortest-form double takes 24 characters, such as -1.7976931348623157e+308, so 32
  // leave room to spare.
  char buf[32];
  // to_chars writes no terminating null, which is why the text is built from buf up to end. A
  // double without a fraction gets no ".0": 7.0 reads "7", and the expected texts rely on that.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, *v);
  return std::string(buf, end);
}
std::string shown(const std::optional<std::uint64_t>& v) { return v ? std::to_string(*v) : "<none>"; }
// The text comes without quotes, unlike a text held in a Stored. A row can thus tell the two
// apart: floods is a read string, "#FF4400" with its quotes a stored value.
std::string shown(const std::optional<std::string>& v) { return v ? *v : "<none>"; }
std::string shown(const std::optional<bool>& v) { return v ? (*v ? "true" : "false") : "<none>"; }
std::string shown(bool v) { return v ? "true" : "false"; }
// An exact match for the size() of a list. Without it such a call would be ambiguous, since an
// unsigned count converts equally well to bool and to a signed integer.
std::string shown(std::size_t v) { return std::to_string(v); }
std::string shown(std::int64_t v) { return std::to_string(v); }
// Prints the JSON itself, so null shows as null and only a member that was not found as
// "<absent>". Numbers keep their stored form too: 100.0 stays "100.0" here, while the overload for
// a read double would give "100".
std::string shown(const clip_model::Stored& v) { return v ? json::compact(*v) : "<absent>"; }
// Each end follows the rule for Stored, so a range with no members reads "<absent>..<absent>".
std::string shown(const clip_model::Range& r) { return shown(r.start) + ".." + shown(r.end); }

// One reading beside its expected text. `got` is worked out while the table is being built, not
// when it is compared, so whatever a row dereferences or indexes has to exist by then.
struct Row {
  const char* member;
  std::string got;
  std::string expected;
};

// Reads the document once and compares its members as text in one table. The rows also agree with
// one another: the span 2000..14000 lasts 12000 ms, the removal 5000..6000 takes 1000 of them, and
// segment 1 therefore ends at 11000 on the output.
TEST(ClipModel, EveryMemberOfTheSharedDocumentIsReadAsTheEngineWroteIt) {
  // Kept beside the Document because one row, render_digest, takes its expected text from the JSON
  // itself instead of a literal.
  const Value stored = shared();
  ASSERT_TRUE(stored.is_object()) << "testdata/clip_document/every_field.spec.json is missing or damaged";
  const Document d = read(stored);
  // These size checks are fatal because the table below indexes into the lists while it is built.
  // With EXPECT here, a list that came out short would be read past its end before any row was
  // compared.
  ASSERT_EQ(d.segments.size(), 2u);
  ASSERT_EQ(d.removals.size(), 1u);
  ASSERT_EQ(d.frame.reframe.keyframes.size(), 1u);
  // `manual` is an optional, so its presence is tested first and && keeps the size from being read
  // when there is none.
  ASSERT_TRUE(d.frame.manual && d.frame.manual->keyframes.size() == 1);
  // `phrases` is present only when the track holds an array, so this checks presence and count
  // together. The rows go up to index 5.
  ASSERT_TRUE(d.captions.phrases && d.captions.phrases->size() == 7);
  ASSERT_EQ((*d.captions.phrases)[1].words.size(), 2u);
  ASSERT_EQ((*d.captions.phrases)[5].words.size(), 2u);
  ASSERT_EQ(d.captions.word_edits.size(), 1u);
  ASSERT_EQ(d.captions.highlights.size(), 1u);
  ASSERT_EQ(d.captions.boundaries.size(), 1u);
  ASSERT_EQ(d.captions.corrections.size(), 1u);
  ASSERT_EQ(d.captions.colors.size(), 1u);
  ASSERT_EQ(d.captions.hidden.size(), 1u);
  ASSERT_EQ(d.markers.size(), 1u);
  ASSERT_EQ(d.overlays.size(), 1u);
  ASSERT_TRUE(d.audio.music);
  const auto& phrases = *d.captions.phrases;
  // The second word of the second phrase. Its source 3100..3600 lies in segment 0, which puts
  // source 2000 at output 0, so its output range is 1100..1600. Its source start 3100 is also the
  // key of the colour choice checked further down.
  const auto& floods = phrases[1].words[1];
  const auto& plan = d.frame.reframe;
  // The crop is in shares of the source frame. Its width 0.2109375 of 1920 is 405 pixels and its
  // height 0.6667 of 1080 is 720, which makes 9:16. The height is 1 / 1.5, the manual zoom, and x
  // is 0.4 - 0.2109375 / 2 = 0.29453125, the manual centre less half the width.
  const auto& key = plan.keyframes[0];
  const auto& manual = *d.frame.manual;
  const auto& look = d.captions.look;
  const auto& music = *d.audio.music;
  const auto& overlay = d.overlays[0];
  // Members that belong together share a row, their texts joined, so a mismatch shows the whole
  // group. When a member is added to the document, give it a row here, and a size check above if
  // the row indexes a new list.
  const Row rows[] = {
      {"has members", shown(d.has_members), "true"},
      {"version", shown(d.version), "7"},
      {"revision, rank", shown(d.revision) + " " + shown(d.rank), "0 2"},
      {"edited_at_ms", shown(d.edited_at_ms), "<none>"},
      {"recording", shown(d.recording), "/recordings/talk.mp4"},
      {"work_dir", shown(d.work_dir), "<work>"},
      {"output", shown(d.output), "/clips/clip-2-9x16.mp4"},
      {"cover_path", shown(d.cover_path), "/clips/clip-2-9x16.jpg"},
      {"cover.at_ms", shown(d.cover_at_ms) + " " + shown(d.cover_at_ms.whole()), "4000 4000"},
      {"render_digest", shown(d.render_digest), stored["render_digest"].get<std::string>()},
      {"aspect_ratio", shown(d.aspect_width) + ":" + shown(d.aspect_height), "9:16"},
      {"follow", shown(d.follow.has_value()), "false"},
      {"broll_slots", shown(d.broll_slots), "<absent>"},
      {"source.span", shown(d.span), "2000..14000"},
      {"source.span as whole ms", shown(d.span.start.whole()) + ".." + shown(d.span.end.whole()), "2000..14000"},
      {"source.width, height", shown(d.source_width) + "x" + shown(d.source_height), "1920x1080"},
      {"source.media", shown(d.media.size()), "0"},
      {"segments", shown(d.has_segments), "true"},
      {"segment 0 source", shown(d.segments[0].source), "2000..5000"},
      {"segment 0 output", shown(d.segments[0].output), "0..3000"},
      {"segment 1 source", shown(d.segments[1].source), "6000..14000"},
      {"segment 1 output", shown(d.segments[1].output), "3000..11000"},
      {"segment 1 speed", shown(d.segments[1].speed), "<none>"},
      {"segment 1 media", shown(d.segments[1].media), "<absent>"},
      {"segment 1 transition", shown(d.segments[1].transition.value), "<absent>"},
      {"segment 1 audio kind", shown(d.segments[1].audio.kind), "<none>"},
      {"segment 1 framing kind", shown(d.segments[1].framing.kind), "<none>"},
      {"segment 1 colour look", shown(d.segments[1].colour.look), "<none>"},
      {"removal", shown(d.removals[0].range) + " " + shown(d.removals[0].reason), "5000..6000 gap"},
      {"sequence", shown(d.sequence.size()), "0"},
      {"frame width, height", shown(d.frame.width) + "x" + shown(d.frame.height), "606x1080"},
      {"reframe layout", shown(plan.layout), "active_speaker"},
      {"reframe aspect", shown(plan.aspect_width) + ":" + shown(plan.aspect_height), "9:16"},
      {"reframe keyframe time", shown(key.time), "0"},
      {"reframe keyframe crop", shown(key.crop.x) + "," + shown(key.crop.y) + " " + shown(key.crop.width),
       "0.29453125,0.16666666666666669 0.2109375"},
      {"reframe keyframe punch", shown(key.punch), "<none>"},
      {"reframe first crop", shown(plan.crop_width) + "x" + shown(plan.crop_height), "0.2109375x0.6666666666666666"},
      {"safe zones",
       shown(plan.safe_zones.top) + " " + shown(plan.safe_zones.bottom) + " " + shown(plan.safe_zones.left) + " " +
           shown(plan.safe_zones.right),
       "0.08 0.18 0.05 0.12"},
      {"reframe fallback, fitted", shown(plan.fallback) + " " + shown(plan.fitted), "<absent> false"},
      {"manual zoom, automatic", shown(manual.zoom) + " " + shown(manual.automatic), "1.5 active_speaker"},
      {"manual keyframe",
       shown(manual.keyframes[0].source_ms) + " " + shown(manual.keyframes[0].x) + "," + shown(manual.keyframes[0].y) + " " +
           shown(manual.keyframes[0].punch),
       "2000 0.4,0.5 1"},
      {"drawn marker, shots", shown(d.frame.marker.has_value()) + " " + shown(d.frame.shots.size()), "false 0"},
      {"filler", shown(d.frame.filler.given) + " " + shown(d.frame.filler.path) + " " + shown(d.frame.filler.from_ms),
       "true /media/b-roll.mp4 0"},
      {"captions enabled", shown(d.captions.enabled), "true"},
      {"caption style, placement", shown(d.captions.style) + " " + shown(d.captions.placement), R"("bold" 0.6)"},
      {"caption placement by hand", shown(d.captions.placed_by_hand), "false"},
      {"phrase 1 range", shown(phrases[1].range), "600..1600"},
      {"phrase 1 placement (clear of the face)", shown(phrases[1].placement), "0.177"},
      {"phrase 4 placement", shown(phrases[4].placement), "<none>"},
      {"phrase 1 word 1 text", shown(floods.text), "floods,"},
      {"phrase 1 word 1 range", shown(floods.range), "1100..1600"},
      {"phrase 1 word 1 source", floods.source ? shown(*floods.source) : "<none>", "3100..3600"},
      {"phrase 1 word 1 colour, hidden", shown(floods.color) + " " + shown(floods.hidden), R"("#FFCC00" false)"},
      {"phrase 1 word 0 (corrected) text", shown(phrases[1].words[0].text), "River"},
      {"phrase 3 word 0 (cut out) range", shown(phrases[3].words[0].range), "3000..3000"},
      {"phrase 5 words hidden", shown(phrases[5].words[0].hidden) + " " + shown(phrases[5].words[1].hidden), "false true"},
      {"word edit",
       shown(d.captions.word_edits[0].source_start_ms) + " " + shown(d.captions.word_edits[0].start_shift_ms) + " " +
           shown(d.captions.word_edits[0].end_shift_ms),
       "6200 40 -20"},
      {"highlight", shown(d.captions.highlights[0].text) + " " + shown(d.captions.highlights[0].color), R"(floods "#FF4400")"},
      {"boundary", shown(d.captions.boundaries[0].source_start_ms) + " " + shown(d.captions.boundaries[0].kind), "7000 split"},
      {"correction", shown(d.captions.corrections[0].source_start_ms) + " " + shown(d.captions.corrections[0].text),
       R"(2600 "River")"},
      {"colour", shown(d.captions.colors[0].source_start_ms) + " " + shown(d.captions.colors[0].color), R"(3100 "#FFCC00")"},
      {"hidden", shown(d.captions.hidden[0].source_start_ms) + " " + shown(d.captions.hidden[0].hidden), "7400 true"},
      {"look uppercase, scale", shown(look.uppercase) + " " + shown(look.scale), "true 1.2"},
      {"look text colour, outline colour", shown(look.text_color) + " " + shown(look.outline_color), R"("#FFFFFF" <absent>)"},
      {"look words per caption, typeface", shown(look.words_per_caption) + " " + shown(look.typeface), "2 <none>"},
      {"metadata", shown(d.metadata.title) + " / " + shown(d.metadata.description), "Why the river floods / A short answer."},
      {"hashtags", d.metadata.hashtags.size() == 1 ? d.metadata.hashtags[0] : "<not one>", "#rivers"},
      {"marker", shown(d.markers[0].at_ms) + " " + shown(d.markers[0].name) + " " + shown(d.markers[0].category) + " " +
                     shown(d.markers[0].resolved),
       "1000 Name general false"},
      {"marker note",
       shown(d.markers[0].notes.size()) + " " + shown(d.markers[0].notes[0].at_ms) + " " + shown(d.markers[0].notes[0].author) +
           ": " + shown(d.markers[0].notes[0].text),
       "1 1000 You: check the name"},
      {"speech gain", shown(d.audio.speech_gain_db), "<none>"},
      {"music", shown(music.path) + " " + shown(music.level.gain_db) + " " + shown(music.ducking), "/media/music.m4a -12 true"},
      {"sound layers", shown(d.audio.layers.size()), "0"},
      {"overlays", shown(d.has_overlays), "true"},
      {"overlay kind, text", shown(overlay.kind) + " " + shown(overlay.text), R"(text "Chapter one")"},
      {"overlay colour, size", shown(overlay.color) + " " + shown(overlay.size), R"("#FFFFFF" 0.06)"},
      {"overlay look", shown(overlay.look.bold) + " " + shown(overlay.look.align) + " " + shown(overlay.look.background),
       R"(true center "#00000080")"},
      {"overlay placement", shown(overlay.placement) + " " + shown(overlay.area.value) + " " + shown(overlay.area.rect.width),
       R"(rect {"x":0.1,"y":0.1,"width":0.8,"height":0.1} 0.8)"},
      {"overlay corner, scale", shown(overlay.corner) + " " + shown(overlay.scale), "null <none>"},
      {"overlay range", shown(overlay.range), "0..2000"},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports each wrong row, with its
  // member's name beside the two texts.
  for (const auto& r : rows) EXPECT_EQ(r.got, r.expected) << r.member;
}

// Members the shared document leaves out, each with its rule: of another kind it is nothing; a
// switch is on only when `true`; a whole number is an integer that is not negative; null is kept
// apart from absent; a member kept as stored reads by each rule.
TEST(ClipModel, MembersOfAnotherKindReadAsNothing) {
  // A small JSON document with one point to prove, and the reading that proves it. Each is read
  // whole by read_all, so a case also runs the other sections over a document that lacks nearly
  // everything.
  struct Case {
    const char* fault;
    const char* document;
    // A std::function, so that lambdas of different types fit in one table. Their `const auto&`
    // parameter is a Document, and each turns what it looks at into one text.
    std::function<std::string(const Document&)> read;
    const char* expected;
  };
  // Where a result joins several readings without a space, read it piece by piece: "false0" is
  // has_segments followed by the number of segments. Many lambdas index or dereference directly,
  // so the document of a case must hold the element its lambda asks for.
  const Case cases[] = {
      {"a number as text", R"({"version":"7"})", [](const auto& d) { return shown(d.version); }, "<none>"},
      {"a text as a number", R"({"recording":5})", [](const auto& d) { return shown(d.recording); }, "<none>"},
      {"a negative revision", R"({"revision":-1})", [](const auto& d) { return shown(d.revision); }, "<none>"},
      {"a fractional revision", R"({"revision":1.5})", [](const auto& d) { return shown(d.revision); }, "<none>"},
      {"an empty object for a document", "{}", [](const auto& d) { return shown(d.has_members); }, "false"},
      {"an array for a document", "[1, 2]",
       [](const auto& d) { return shown(d.has_members) + shown(d.has_overlays) + shown(d.captions.enabled); }, "falsefalsefalse"},
      {"a span of a negative and a fraction", R"({"source":{"span":{"start":-5,"end":1.5}}})",
       [](const auto& d) {
         // Both ends are read by both rules. whole() refuses -5 for its sign and 1.5 for its
         // fraction, while number() gives them as they are, since a Stored member leaves the
         // choice of rule to whoever reads it.
         return shown(d.span.start.whole()) + ".." + shown(d.span.end.whole()) + " " + shown(d.span.start.number()) + ".." +
                shown(d.span.end.number());
       },
       "<none>..<none> -5..1.5"},
      {"a switch on by text", R"({"captions":{"enabled":"true"}})", [](const auto& d) { return shown(d.captions.enabled); },
       "false"},
      {"segments of another kind", R"({"source":{"edit":{"segments":{"source":{}}}}})",
       [](const auto& d) { return shown(d.has_segments) + shown(d.segments.size()); }, "false0"},
      {"a segment that is no object", R"({"source":{"edit":{"segments":[7,{}]}}})",
       [](const auto& d) { return shown(d.segments.size()); }, "2"},
      {"a speed as text and a null media", R"({"source":{"edit":{"segments":[{"speed":"fast","media":null}]}}})",
       [](const auto& d) { return shown(d.segments[0].speed) + " " + shown(d.segments[0].media); }, "<none> null"},
      {"a transition as text", R"({"source":{"edit":{"segments":[{"media":{"path":"/b.mp4"},"transition":"fade"}]}}})",
       [](const auto& d) { return shown(d.segments[0].media) + " " + shown(d.segments[0].transition.value); },
       R"({"path":"/b.mp4"} "fade")"},
      {"a null transition", R"({"source":{"edit":{"segments":[{"transition":null}]}}})",
       [](const auto& d) { return shown(d.segments[0].transition.value); }, "null"},
      {"a transition's kind and length of other kinds", R"({"source":{"edit":{"segments":[{"transition":{"kind":3,"ms":"400"}}]}}})",
       [](const auto& d) {
         // The transition is an object, so `value` holds it, yet neither of its members has the
         // kind its reader wants: 3 is no text and "400" is no number. The stored and the read
         // forms are filled independently.
         const auto& t = d.segments[0].transition;
         return shown(t.value->is_object()) + " " + shown(t.kind) + " " + shown(t.ms);
       },
       "true <none> <none>"},
      {"media elements that are not text", R"({"source":{"media":["/a.mp4",3]}})",
       [](const auto& d) { return shown(d.media.size()) + shown(d.media[1]); }, "2<none>"},
      {"a null music bed", R"({"audio":{"music":null}})", [](const auto& d) { return shown(d.audio.music.has_value()); },
       "false"},
      {"ducking of another kind", R"({"audio":{"music":{"ducking":{"enabled":1}}}})",
       [](const auto& d) { return shown(d.audio.music->ducking); }, "<none>"},
      {"a follow without a list of targets", R"({"follow":{"targets":{}}})",
       [](const auto& d) { return shown(d.follow.has_value()); }, "false"},
      {"targets and anchors that are no objects", R"({"follow":{"targets":[{"anchors":[1,{"corrected":true}]},2]}})",
       [](const auto& d) {
         // The three digits are three counts. `listed` takes in both elements of "targets", 2
         // included, giving 2; only one of them is an object, giving 1; and of its two anchors
         // only the object is kept, giving 1.
         return shown(d.follow->listed) + shown(d.follow->targets.size()) + shown(d.follow->targets[0].anchors.size());
       },
       "211"},
      {"a hand framing that is no object", R"({"frame":{"manual":[1],"filler":"b.mp4"}})",
       [](const auto& d) { return shown(d.frame.manual.has_value()) + " " + shown(d.frame.filler.given); }, "false false"},
      {"keyframes named by number", R"({"frame":{"reframe":{"keyframes":{"0":{"crop":{"width":0.5}}}}}})",
       [](const auto& d) { return shown(d.frame.reframe.crop_width) + " " + shown(d.frame.reframe.keyframes.size()); }, "0.5 0"},
      {"a caption track without phrases", R"({"captions":{"track":{}}})",
       [](const auto& d) { return shown(d.captions.phrases.has_value()); }, "false"},
      {"words held by name", R"({"captions":{"track":{"phrases":[{"words":{"a":{"text":"Hi"}}}]}}})",
       [](const auto& d) {
         // "words" is an object here, so words_listed is false, but its member values still become
         // words: the one under "a" is the first, and its name is dropped.
         const auto& p = (*d.captions.phrases)[0];
         return shown(p.words_listed) + shown(p.words.size()) + shown(p.words[0].text);
       },
       "false1Hi"},
      {"a word's text and switch of other kinds", R"({"captions":{"track":{"phrases":[{"words":[{"text":4,"hidden":1}]}]}}})",
       [](const auto& d) {
         // The word itself is kept though both its members are of another kind. `hidden` holds 1,
         // which is not `true`, so the switch stays off.
         const auto& w = (*d.captions.phrases)[0].words[0];
         return shown(w.text) + " " + shown(w.hidden);
       },
       "<none> false"},
      {"a phrase's placement and a by-hand switch of other kinds",
       R"({"captions":{"track":{"style":{"placement":{"by_hand":1}},"phrases":[{"placement":"0.3"}]}}})",
       [](const auto& d) { return shown((*d.captions.phrases)[0].placement) + " " + shown(d.captions.placed_by_hand); },
       "<none> false"},
      {"a word edit without a number key", R"({"captions":{"word_edits":[{"source_start_ms":"1"},{"source_start_ms":2}]}})",
       [](const auto& d) { return shown(d.captions.word_edits.size()); }, "1"},
      {"shifts past signed 64 bits, fractional or negative",
       R"({"captions":{"word_edits":[{"source_start_ms":100.0,"start_shift_ms":18446744073709551615,"end_shift_ms":1.5},)"
       R"({"source_start_ms":2,"start_shift_ms":-3}]}})",
       [](const auto& d) {
         // Both edits are kept, because 100.0 and 2 are numbers. 18446744073709551615 is above
         // 9223372036854775807, the largest signed 64-bit value, so that shift is 0, as is the
         // fractional 1.5. The -3 fits and keeps its sign.
         const auto& e = d.captions.word_edits;
         return shown(e[0].source_start_ms) + " " + shown(e[0].start_shift_ms) + " " + shown(e[0].end_shift_ms) + " " +
                shown(e[1].start_shift_ms);
       },
       "100.0 0 0 -3"},
      {"a look that is no object", R"({"captions":{"look":[{"scale":2}]}})",
       [](const auto& d) { return shown(d.captions.look.scale); }, "<none>"},
      {"look members of other kinds",
       R"({"captions":{"look":{"uppercase":"no","scale":"2","words_per_caption":2.5,"outline_color":"none"}}})",
       [](const auto& d) {
         // `uppercase` is an optional, so "no" reads as nothing rather than as false, leaving the
         // caller to apply its own default. "none" survives because the outline colour is kept as
         // stored.
         const auto& l = d.captions.look;
         return shown(l.uppercase) + " " + shown(l.scale) + " " + shown(l.words_per_caption) + " " + shown(l.outline_color);
       },
       R"(<none> <none> <none> "none")"},
      {"an overlay's kind and placement of other kinds",
       R"({"overlays":[{"kind":"image","placement":{"kind":"corner","scale":"big"},"opacity":true}]})",
       [](const auto& d) {
         // An overlay's kind is looked up inside the object "kind", so the plain text "image"
         // gives none. The placement is an object and yields "corner" although its scale is text,
         // and `true` is not a number for the opacity.
         const auto& o = d.overlays[0];
         return shown(o.kind) + " " + shown(o.placement) + " " + shown(o.scale) + " " + shown(o.opacity);
       },
       "<none> corner <none> <none>"},
      {"an overlay's look that is no object", R"({"overlays":[{"kind":{"look":"bold"}}]})",
       [](const auto& d) { return shown(d.overlays[0].look.background) + shown(d.overlays[0].look.bold); }, "<absent>false"},
      {"a motion length of a fraction", R"({"overlays":[{"motion":{"ms":250.5}}]})",
       [](const auto& d) { return shown(d.overlays[0].motion_ms.number()) + " " + shown(d.overlays[0].motion_ms.whole()); },
       "250.5 <none>"},
      {"hashtags that are not text", R"({"metadata":{"hashtags":["a",3,"b"]}})",
       [](const auto& d) { return shown(d.metadata.hashtags.size()); }, "2"},
      {"markers and notes that are no objects", R"({"markers":[{"notes":["x",{"text":"y"}]},5]})",
       [](const auto& d) { return shown(d.markers.size()) + shown(d.markers[0].notes.size()) + shown(d.markers[0].notes[0].text); },
       "21y"},
      {"envelope points that are no objects", R"({"audio":{"layers":[{"envelope":[3,{"at_ms":5}]}]}})",
       [](const auto& d) { return shown(d.audio.layers[0].envelope.size()) + " " + shown(d.audio.layers[0].envelope[0].at_ms); },
       "1 5"},
  };
  // Each case is read from its own text, so the order of the table has no effect on the results.
  for (const auto& c : cases) {
    auto v = json::parse(c.document);
    // Fatal, since the parsed value is dereferenced next. A mistyped document in the table thus
    // ends the test and shows the text at fault.
    ASSERT_TRUE(v) << c.document;
    // The inner `read` is the helper at the top, which fills the Document; `c.read` is the lambda
    // of the case, applied to the result.
    EXPECT_EQ(c.read(read(*v)), c.expected) << c.fault;
  }
}

// The shape a clip document keeps: each kind of member the engine writes by
// kind refused when of another kind (by its pointer, or its parent's when the
// parent is of another kind), missing and null members and the members it
// writes by no kind left to the readers, and the recording, span and pieces
// it cannot draw without. Each case changes the shared document at one place.
TEST(ClipModel, TheShapeRuleRefusesAMemberOfAnotherKindThanTheEngineWrites) {
  // The base that each case copies and changes at one pointer.
  const Value stored = shared();
  ASSERT_TRUE(stored.is_object()) << "testdata/clip_document/every_field.spec.json is missing or damaged";
  // The unchanged document must have no fault. Only then can a fault found in a case be put down
  // to the one change it made.
  EXPECT_EQ(clip_model::shape_fault(stored), std::nullopt) << "the engine's own document";
  // A mark for "remove this member", needed because null is a value the cases also store. It is
  // recognised by comparing values, so no case can use {"gone": true} as real content.
  const Value gone = Value::object({{"gone", true}});
  struct Case {
    // A JSON pointer into the shared document. A number after an array's name picks an element:
    // "/source/edit/segments/1" is the second segment.
    const char* pointer;
    Value value;  // `gone`: the member removed
    // The whole message, compared word for word, or nullopt when the change must be accepted.
    // Rewording a message in shape_fault means changing it here too.
    std::optional<std::string> fault;
  };
  // A refused whole number is reported only by its JSON kind, so -3 and 1.5 both give "is a
  // number". The shot with "keyframes" set to 5 is accepted, although the same member in the main
  // reframe is refused. The span 9000 to 1000 has two valid whole numbers and fails only because
  // it ends before it starts.
  const Case cases[] = {
      // A kind each.
      {"/version", "3", "/version is a string"},
      {"/frame/reframe/aspect_ratio/height", true, "/frame/reframe/aspect_ratio/height is a boolean"},
      {"/revision", -3, "/revision is a number"},
      {"/source/span/start", 1.5, "/source/span/start is a number"},
      {"/source/span/start", std::int64_t{-5}, "/source/span/start is a number"},
      // The engine's own values, held signed until they are stored, are whole numbers all the same.
      {"/revision", std::int64_t{4}, std::nullopt},
      {"/source/span", Value::object({{"start", std::int64_t{0}}, {"end", std::int64_t{1000}}}), std::nullopt},
      {"/frame/width", std::int64_t{1080}, std::nullopt},
      {"/source/width", "1920", "/source/width is a string"},
      {"/output", 5, "/output is a number"},
      {"/render_digest", Value::array(), "/render_digest is a array"},
      {"/captions/enabled", "yes", "/captions/enabled is a string"},
      {"/follow", Value::array(), "/follow is a array"},
      {"/captions/look", "bold", "/captions/look is a string"},
      {"/metadata/hashtags", "#a #b", "/metadata/hashtags is a string"},
      {"/frame/reframe/keyframes", Value::object(), "/frame/reframe/keyframes is a object"},
      {"/audio/layers", 1, "/audio/layers is a number"},
      // A parent of another kind is named, not what it would hold.
      {"/source/edit", 5, "/source/edit is a number"},
      {"/captions/track", Value::array({1}), "/captions/track is a array"},
      // Missing, null, or written by no kind: the readers' fallbacks.
      {"/frame/width", nullptr, std::nullopt},
      {"/cover", gone, std::nullopt},
      {"/aspect_ratio", nullptr, std::nullopt},
      {"/frame/reframe/layout", 5, std::nullopt},
      {"/frame/shots", Value::array({{{"reframe", {{"keyframes", 5}}}}}), std::nullopt},
      {"/audio/cleanup", "all", std::nullopt},
      {"/captions/corrections", 5, std::nullopt},
      // What a clip cannot be drawn without.
      {"/recording", "", "it names no recording"},
      {"/recording", nullptr, "it names no recording"},
      {"/source/span", Value::parse(R"({"start": 9000, "end": 1000})"), "its span holds no time"},
      {"/source/span/end", gone, "its span holds no time"},
      {"/source/edit/segments", Value::array(), "it has no piece to draw"},
      {"/source/edit/segments", gone, "it has no piece to draw"},
      {"/source/edit/segments/1", "cut", "a piece is a string"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so that changes do not add up.
    Value changed = stored;
    const Value::json_pointer at(c.pointer);
    // Removal goes through the parent, since a member can only be erased from the object that
    // holds it, by its last key. For "/source/span/end" the parent is "/source/span" and the key
    // "end". The other branch assigns through the pointer, which also creates a member its parent
    // lacks, so a case may name one the document does not have.
    if (c.value == gone)
      changed[at.parent_pointer()].erase(at.back());
    else
      changed[at] = c.value;
    // The pointer alone would not tell cases apart, since "/source/span/start" appears twice, so
    // the value is printed too. A removal prints as {"gone":true}.
    EXPECT_EQ(clip_model::shape_fault(changed), c.fault) << c.pointer << " = " << c.value.dump();
  }
  // An array, a text and null share one message, which names neither a pointer nor the kind found.
  for (const Value& other : {Value::array({1, 2}), Value("clip"), Value(nullptr)})
    EXPECT_EQ(clip_model::shape_fault(other), "it is not an object") << other.dump();
}

// A whole number is read from either integer form, as the engine's own values and parsed ones hold it.
TEST(ClipModel, AWholeNumberIsAnIntegerOfEitherSign) {
  // The signed and unsigned 7 are distinct integer forms inside a Value and must read alike. 7.0
  // is a floating-point value, so it is no whole number even though it has no fraction.
  const clip_model::Stored kinds[] = {clip_model::Stored(Value(std::int64_t{7})), clip_model::Stored(Value(std::uint64_t{7})),
                                      clip_model::Stored(Value(7.0)), clip_model::Stored(Value(std::int64_t{-7})),
                                      clip_model::Stored(Value("7")), clip_model::Stored()};
  std::string got;
  // Each value adds its whole() and its number(), split by a slash, with a space after the pair.
  for (const auto& k : kinds) got += shown(k.whole()) + "/" + shown(k.number()) + " ";
  // Read in the order of the list: both integer forms pass both rules, 7.0 and -7 pass number()
  // only, and the text "7" and the absent member pass neither.
  EXPECT_EQ(got, "7/7 7/7 <none>/7 <none>/-7 <none>/<none> <none>/<none> ");
}

}  // namespace

namespace {

// Covers both halves of change_files: which texts it hands to `change`, and in what order, and
// whether the answers end up where the readers look for them.
TEST(ClipModel, EveryFileADocumentNamesIsChangedWhereItIsStored) {
  // One path in each place that change_files covers, among values it has to leave alone: the
  // recording, the 3 in the media list, and an overlay text that merely looks like a path.
  Value d = {{"recording", "/r/talk.mp4"},
             {"cover_path", "/r/cover.jpg"},
             {"source", {{"media", Value::array({"/r/a.mp4", 3, "/r/b.png"})}}},
             {"frame", {{"filler", {{"path", "/r/below.mp4"}, {"from_ms", 0}}}}},
             {"overlays", Value::array({{{"kind", {{"kind", "image"}, {"path", "/r/logo.png"}}}},
                                        {{"kind", {{"kind", "text"}, {"text", "/r/not-a-file"}}}}})},
             {"audio", {{"music", {{"path", "/r/bed.m4a"}}},
                        {"layers", Value::array({{{"kind", "effect"}, {"path", "/r/ding.wav"}}})}}}};
  std::vector<std::string> seen;
  // The return type is spelled out because the two returns, nullopt and a string, have different
  // types and none could be deduced. The result is true as soon as one text changed, even though
  // "/r/b.png" is kept.
  const bool changed = clip_model::change_files(d, [&](std::string_view path) -> std::optional<std::string> {
    // Copied into a string at once, since the view points at text it does not own and the list is
    // compared after the call has ended.
    seen.emplace_back(path);
    if (path == "/r/b.png") return std::nullopt;  // kept as it is
    // substr(2) drops the leading "/r", so "/r/a.mp4" becomes "/s/a.mp4".
    return "/s" + std::string(path.substr(2));
  });
  EXPECT_TRUE(changed);
  // The exact list proves what was left out as well as the order. "/r/b.png" is in it, because a
  // path is offered before the answer can decline to change it.
  EXPECT_EQ(seen, (std::vector<std::string>{"/r/cover.jpg", "/r/a.mp4", "/r/b.png", "/r/below.mp4", "/r/logo.png",
                                            "/r/bed.m4a", "/r/ding.wav"}));
  // Checked through the readers rather than the raw JSON, so a text written to the wrong member
  // would show up as an unchanged path.
  const Document read_back = read(d);
  EXPECT_EQ(read_back.cover_path, "/s/cover.jpg");
  // The 3 stays as an element with no path, so the entries after it keep their positions in the
  // list.
  EXPECT_EQ(read_back.media, (std::vector<std::optional<std::string>>{"/s/a.mp4", std::nullopt, "/r/b.png"}));
  EXPECT_EQ(read_back.frame.filler.path, "/s/below.mp4");
  // Fatal, as the next checks index both overlays.
  ASSERT_EQ(read_back.overlays.size(), 2u);
  EXPECT_EQ(read_back.overlays[0].path, "/s/logo.png");
  // The text of a text overlay is Stored, hence the comparison with a Value instead of a string.
  EXPECT_EQ(*read_back.overlays[1].text, Value("/r/not-a-file"));
  ASSERT_TRUE(read_back.audio.music);
  EXPECT_EQ(read_back.audio.music->path, "/s/bed.m4a");
  ASSERT_EQ(read_back.audio.layers.size(), 1u);
  EXPECT_EQ(read_back.audio.layers[0].path, "/s/ding.wav");
  // The recording keeps its "/r" start and was absent from `seen`: change_files does not offer it,
  // so a caller that moves the recording must change that member itself.
  EXPECT_EQ(read_back.recording, "/r/talk.mp4");
  // Nothing to change: none changed.
  EXPECT_FALSE(clip_model::change_files(d, [](std::string_view) { return std::nullopt; }));
}

}  // namespace
