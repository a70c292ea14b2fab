// The clip document's setters: the JSON text each writes (members changed in place, new ones at
// the end, as the engine always wrote them) and the typed fields read again after it.
#include <gtest/gtest.h>

#include <functional>

#include <fmt/format.h>

#include "clip/clip_document.hpp"
#include "drawing/looks.hpp"
#include "json/parse.hpp"

namespace {

using json::Value;
using tolvo::ClipDocument;

// Puts small JSON documents through the setters and compares two results: the compact JSON text
// afterwards and typed fields turned into one string. The tests only fill tables of Case, while
// check parses the starting text, runs the change and compares. Both results are needed, since a
// setter could store the right JSON and still read the wrong section again, leaving old typed
// values. The shown overloads write none for an absent value, so several fields can be joined in
// one wanted string. Each case has a document of its own, so cases do not depend on their order.
std::string shown(const std::optional<std::uint64_t>& v) { return v ? std::to_string(*v) : "none"; }
std::string shown(const std::optional<std::string>& v) { return v ? *v : "none"; }
// fmt writes the shortest text that reads back as the same double, so 0.25 shows as 0.25 without
// trailing zeros.
std::string shown(const std::optional<double>& v) { return v ? fmt::format("{}", *v) : "none"; }
// Shows the JSON text of a value kept as stored, so a string would come out with its quotes,
// unlike in the overload for optional strings.
std::string shown(const clip_model::Stored& v) { return v ? json::compact(*v) : "none"; }
// The layout a fallback was made from.
std::string asked(const ClipDocument& d) { return shown(clip_model::Stored(&json::member(*d.frame.reframe.fallback, "asked")).text()); }

// One row of a test table. The starting text and the wanted text are raw JSON, so a row shows the
// whole document on both sides of the change.
struct Case {
  // Printed with each failed comparison, which is how a failing row is found in its table.
  const char* change;
  // Has to parse, or check stops at this row.
  const char* before;
  // May call several setters in turn; the comparisons are made only after the last of them.
  std::function<void(ClipDocument&)> set;
  // Compared letter by letter, so the order of members and the form of numbers count: a crop width
  // of 1 given as a double is expected as 1.0.
  const char* after;                                 // the stored text, compact
  // Gets the document as const, so it can look at the typed fields but not change them.
  std::function<std::string(const ClipDocument&)> typed;  // a field read again
  const char* want;
};

// ASSERT_TRUE returns from this function, so a starting text that fails to parse ends its table
// there, with later rows not run. A failed EXPECT_EQ lets the remaining rows go on.
void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    auto before = json::parse(c.before);
    ASSERT_TRUE(before) << c.change;
    // The parsed value is moved in, so before must not be used after this.
    ClipDocument d(std::move(*before));
    c.set(d);
    EXPECT_EQ(json::compact(d.json()), c.after) << c.change;
    // The typed side is a std::string, so this compares the characters of want and not its
    // address.
    EXPECT_EQ(c.typed(d), c.want) << c.change;
  }
}

// Wraps both ends as Stored numbers, the form in which a range read from JSON holds them;
// set_removals turns them back into whole numbers.
tolvo::Removal removal(std::uint64_t a, std::uint64_t b, const char* reason) {
  return {{clip_model::Stored(Value(a)), clip_model::Stored(Value(b))}, reason};
}

// Covers the members under source. The rows also fix the order of writing: removals that exist
// keep their place before segments, while a sequence set for the first time goes after them.
TEST(ClipDocumentSetters, TheSpanTheCutsAndTheTimeline) {
  check({
      {"the span, in place", R"({"source":{"span":{"start":1,"end":2},"width":10}})",
       [](ClipDocument& d) { d.set_span(100, 900); }, R"({"source":{"span":{"start":100,"end":900},"width":10}})",
       [](const ClipDocument& d) { return shown(d.span.start) + "-" + shown(d.span.end); }, "100-900"},
      {"cuts replace the removals", R"({"source":{"edit":{"removals":[{"range":{"start":1,"end":2},"reason":"gap"}],"segments":[]}}})",
       [](ClipDocument& d) { d.set_removals({removal(5, 6, "by_hand"), removal(8, 9, "gap")}); },
       R"({"source":{"edit":{"removals":[{"range":{"start":5,"end":6},"reason":"by_hand"},{"range":{"start":8,"end":9},"reason":"gap"}],"segments":[]}}})",
       [](const ClipDocument& d) { return std::to_string(d.removals.size()) + " " + shown(d.removals[1].reason); }, "2 gap"},
      {"a timeline stored as given", R"({"source":{"edit":{"segments":[]}}})",
       [](ClipDocument& d) { d.set_sequence(Value::array({Value{{"media", nullptr}, {"source", {{"start", 1u}, {"end", 5u}}}, {"speed", 2}}})); },
       R"({"source":{"edit":{"segments":[],"sequence":[{"media":null,"source":{"start":1,"end":5},"speed":2}]}}})",
       [](const ClipDocument& d) { return shown(d.sequence[0].speed) + " " + shown(d.sequence[0].source.end); }, "2 5"},
      {"the timeline dropped", R"({"source":{"edit":{"sequence":[{}],"removals":[]}}})", [](ClipDocument& d) { d.drop_sequence(); },
       R"({"source":{"edit":{"removals":[]}}})", [](const ClipDocument& d) { return std::to_string(d.sequence.size()); }, "0"},
      {"segments: a piece of the timeline copied whole, and a stretch of the recording",
       R"({"source":{"span":{"start":0,"end":9},"edit":{"sequence":[{"media":"/b.mp4","source":{"start":1,"end":3},"speed":1}]}}})",
       [](ClipDocument& d) {
         // The values are the sequence index, the source start and end, then the output start and
         // end. The first entry points at piece 0, so its zero source range is ignored and the
         // stored 1-3 appears in the result. The second has no index and is written from its own
         // numbers, source 4-9 and output 2-7. The wanted text also has an empty removals list,
         // which the document did not have before.
         d.set_segments({{0, 0, 0, 0, 2}, {std::nullopt, 4, 9, 2, 7}});
       },
       R"({"source":{"span":{"start":0,"end":9},"edit":{"sequence":[{"media":"/b.mp4","source":{"start":1,"end":3},"speed":1}],)"
       R"("removals":[],"segments":[{"media":"/b.mp4","source":{"start":1,"end":3},"speed":1,"output":{"start":0,"end":2}},)"
       R"({"source":{"start":4,"end":9},"output":{"start":2,"end":7}}]}}})",
       [](const ClipDocument& d) {
         // The first segment must read as media: its path came along with the copied piece, and
         // without it the segment would pass for a stretch of the recording.
         return std::to_string(d.segments.size()) + " " + (tolvo::of_recording(d.segments[0]) ? "recording" : "media") + " " +
                shown(d.segments[1].output.end);
       },
       "2 media 7"},
      {"the media list", R"({"source":{"media":[]}})", [](ClipDocument& d) { d.set_media(Value::array({"/b.mp4"})); },
       R"({"source":{"media":["/b.mp4"]}})", [](const ClipDocument& d) { return d.json()["source"]["media"][0].get<std::string>(); },
       "/b.mp4"},
  });
}

// Covers frame and the document's aspect_ratio. In the window row the shape is written before the
// keyframes, yet it comes after them in the text, because keyframes was already stored and keeps
// its place. In the row that starts from an empty document, aspect_ratio appears as null ahead of
// frame, and an empty list of keyframes is stored as [].
TEST(ClipDocumentSetters, TheFrameAndItsFraming) {
  check({
      {"the window: shape, keyframes (a punch of 1 left out) and size", R"({"aspect_ratio":{"width":9,"height":16},"frame":{"reframe":{"layout":"x","keyframes":[]}}})",
       [](ClipDocument& d) { d.set_window(9, 16, {{0, 0.25, 0, 0.5, 1, 1}, {500, 0.5, 0, 0.5, 1, 2}}, 606, 1080); },
       R"({"aspect_ratio":{"width":9,"height":16},"frame":{"reframe":{"layout":"x","keyframes":[{"time":0,"crop":{"x":0.25,"y":0.0,"width":0.5,"height":1.0}},)"
       R"({"time":500,"crop":{"x":0.5,"y":0.0,"width":0.5,"height":1.0},"punch":2.0}],"aspect_ratio":{"width":9,"height":16}},"width":606,"height":1080}})",
       [](const ClipDocument& d) { return std::to_string(d.frame.reframe.keyframes.size()) + " " + shown(d.frame.reframe.keyframes[1].punch) + " " + shown(d.frame.width); },
       "2 2 606"},
      {"the window of a document without a shape or a frame makes both", R"({})",
       [](ClipDocument& d) { d.set_window(1, 1, {}, 2, 2); },
       R"({"aspect_ratio":null,"frame":{"reframe":{"aspect_ratio":{"width":1,"height":1},"keyframes":[]},"width":2,"height":2}})",
       [](const ClipDocument& d) { return shown(d.frame.reframe.aspect_width); }, "1"},
      {"the aspect ratio, in place", R"({"aspect_ratio":{"name":"9:16"},"frame":{}})", [](ClipDocument& d) { d.set_aspect("1:1", 1, 1); },
       R"({"aspect_ratio":{"name":"1:1","width":1,"height":1},"frame":{}})",
       [](const ClipDocument& d) { return shown(d.aspect_width) + ":" + shown(d.aspect_height); }, "1:1"},
      {"the layout", R"({"frame":{"reframe":{"layout":"active_speaker","keyframes":[]}}})", [](ClipDocument& d) { d.set_layout("grid"); },
       R"({"frame":{"reframe":{"layout":"grid","keyframes":[]}}})", [](const ClipDocument& d) { return shown(d.frame.reframe.layout); }, "grid"},
      {"a layout fallen back from", R"({"frame":{"reframe":{"layout":"grid"}}})",
       [](ClipDocument& d) { d.set_layout_fallback("grid", "too_few_people"); },
       R"({"frame":{"reframe":{"layout":"grid","fallback":{"asked":"grid","reason":"too_few_people"}}}})",
       [](const ClipDocument& d) { return asked(d); }, "grid"},
      {"the fallback dropped", R"({"frame":{"reframe":{"fallback":{"asked":"grid"},"layout":"active_speaker"}}})",
       [](ClipDocument& d) { d.drop_layout_fallback(); }, R"({"frame":{"reframe":{"layout":"active_speaker"}}})",
       [](const ClipDocument& d) { return asked(d); }, "none"},
      {"framing by hand keeps the layout it replaced", R"({"frame":{"reframe":{"layout":"split_screen"},"width":2}})",
       [](ClipDocument& d) {
         // No layout is passed in: the wanted automatic member, split_screen, can only come from
         // the layout stored under reframe, which has to be there still.
         d.set_hand_framing(2, Value::array({Value{{"source_ms", 10}, {"center", {{"x", 0.25}, {"y", 0.5}}}, {"punch", 1}}}));
       },
       R"({"frame":{"reframe":{"layout":"split_screen"},"width":2,"manual":{"zoom":2,"keyframes":[{"source_ms":10,"center":{"x":0.25,"y":0.5},"punch":1}],"automatic":"split_screen"}}})",
       [](const ClipDocument& d) { return std::string(d.frame.manual ? "by hand " : "") + shown(d.frame.manual->zoom) + " " + shown(d.frame.manual->keyframes[0].x); },
       "by hand 2 0.25"},
      {"framing by hand dropped", R"({"frame":{"manual":{"zoom":2},"width":2}})", [](ClipDocument& d) { d.drop_hand_framing(); },
       R"({"frame":{"width":2}})", [](const ClipDocument& d) { return d.frame.manual ? "by hand" : "automatic"; }, "automatic"},
      {"the video below", R"({"frame":{"width":2}})", [](ClipDocument& d) { d.set_filler("/b.mp4", 0); },
       R"({"frame":{"width":2,"filler":{"path":"/b.mp4","from_ms":0}}})",
       [](const ClipDocument& d) { return shown(d.frame.filler.path) + " " + shown(d.frame.filler.from_ms); }, "/b.mp4 0"},
      {"the video below dropped", R"({"frame":{"filler":{"path":"/b.mp4"},"width":2}})", [](ClipDocument& d) { d.drop_filler(); },
       R"({"frame":{"width":2}})", [](const ClipDocument& d) { return std::string(d.frame.filler.given ? "filled" : "plain"); }, "plain"},
  });
}

// Covers captions, where lists of choices by word are found by source_start_ms and phrases by
// their index. Replacing the colour at 100 puts its entry after the one at 200, so the typed check
// looks at index 1.
TEST(ClipDocumentSetters, TheCaptionsAndTheirWords) {
  check({
      {"a word's colour replaced: the old entry goes, the new one comes last",
       R"({"captions":{"colors":[{"source_start_ms":100,"color":"#111111"},{"source_start_ms":200,"color":"#222222"}]}})",
       [](ClipDocument& d) { d.set_word_choice("colors", 100, "color", "#333333"); },
       R"({"captions":{"colors":[{"source_start_ms":200,"color":"#222222"},{"source_start_ms":100,"color":"#333333"}]}})",
       [](const ClipDocument& d) { return shown(d.captions.colors[1].source_start_ms) + " " + d.captions.colors[1].color->dump(); },
       R"(100 "#333333")"},
      {"a null choice removes the word's entry; a list that is none is made",
       R"({"captions":{"boundaries":"x","hidden":[{"source_start_ms":7,"hidden":true}]}})",
       [](ClipDocument& d) {
         // The only entry goes, and the list stays as [] instead of being erased.
         d.set_word_choice("hidden", 7, "hidden", nullptr);
         // The stored boundaries is the text "x", so the setter has to make a list before it can
         // add the entry.
         d.set_word_choice("boundaries", 9, "kind", "split");
       },
       R"({"captions":{"boundaries":[{"source_start_ms":9,"kind":"split"}],"hidden":[]}})",
       [](const ClipDocument& d) { return std::to_string(d.captions.hidden.size()) + " " + shown(d.captions.boundaries[0].kind); },
       "0 split"},
      {"a word's timing, and a timing of no shift removed",
       R"({"captions":{"word_edits":[{"source_start_ms":5,"start_shift_ms":1,"end_shift_ms":0}]}})",
       [](ClipDocument& d) {
         // Both shifts are zero, so the stored entry for 5 is removed and none takes its place.
         d.set_word_timing(5, 0, 0);
         // A word without an entry gets one. The shifts are signed, and -40 has to come through
         // both the text and the typed field.
         d.set_word_timing(6, -40, 20);
       },
       R"({"captions":{"word_edits":[{"source_start_ms":6,"start_shift_ms":-40,"end_shift_ms":20}]}})",
       [](const ClipDocument& d) {
         // One entry is left, the one for 6, so e[0] is the edit just added.
         const auto& e = d.captions.word_edits;
         return std::to_string(e.size()) + " " + std::to_string(e[0].start_shift_ms);
       },
       "1 -40"},
      {"phrases: an empty one left out, a word's colour and hidden flag written",
       R"({"captions":{"enabled":true,"track":{"style":{},"phrases":[]}}})",
       [](ClipDocument& d) {
         // Each word gives its text, start, end, source start and source end, then colour and
         // hidden. The empty first phrase is left out, so one phrase is stored with the range
         // 0-900. "Hi" has no hidden member since it holds none, while "there" stores its explicit
         // false.
         d.set_phrases({{}, {{"Hi", 0, 400, 1000, 1400, Value("#FFCC00"), std::nullopt}, {"there", 400, 900, 1400, 1900, std::nullopt, false}}});
       },
       R"({"captions":{"enabled":true,"track":{"style":{},"phrases":[{"range":{"start":0,"end":900},"words":[)"
       R"({"text":"Hi","range":{"start":0,"end":400},"source":{"start":1000,"end":1400},"color":"#FFCC00"},)"
       R"({"text":"there","range":{"start":400,"end":900},"source":{"start":1400,"end":1900},"hidden":false}]}]}}})",
       [](const ClipDocument& d) { return std::to_string(d.captions.phrases->size()) + " " + shown((*d.captions.phrases)[0].words[1].text); },
       "1 there"},
      {"phrases' own placements: one given, one dropped, one not asked about left without",
       R"({"captions":{"track":{"phrases":[{"range":{},"words":[]},{"range":{},"words":[],"placement":0.3},{"words":[]}]}}})",
       [](ClipDocument& d) { d.set_phrase_placements({0.25, std::nullopt}); },
       R"({"captions":{"track":{"phrases":[{"range":{},"words":[],"placement":0.25},{"range":{},"words":[]},{"words":[]}]}}})",
       [](const ClipDocument& d) {
         // Three phrases are stored but only two placements given: the first takes 0.25, the
         // second loses its 0.3 and the third, beyond the list, stays without. The loop leaves a
         // space after each, hence the one at the end of the wanted string.
         std::string out;
         for (const auto& p : *d.captions.phrases) out += shown(p.placement) + " ";
         return out;
       },
       "0.25 none none "},
      {"style, place (set by hand), switch, highlights and look",
       R"({"captions":{"enabled":true,"track":{"style":{"name":"bold","placement":null}},"look":{}}})",
       [](ClipDocument& d) {
         // Style and placement share the object track.style, so setting one must leave the other
         // in place.
         d.set_caption_style("clean");
         // Replaces the stored null with an object that also holds by_hand, which the typed check
         // reads back as placed_by_hand.
         d.set_caption_placement(0.5);
         d.set_captions_enabled(false);
         // Set before the look and still written after it, because look was already stored and
         // highlights is new.
         d.set_highlights(Value::array({Value{{"text", "big"}, {"color", "#FF0000"}}}));
         d.set_caption_look(Value{{"scale", 1.5}});
       },
       R"({"captions":{"enabled":false,"track":{"style":{"name":"clean","placement":{"anywhere":{"fraction":0.5},"by_hand":true}}},"look":{"scale":1.5},)"
       R"("highlights":[{"text":"big","color":"#FF0000"}]}})",
       [](const ClipDocument& d) {
         // Five setters have read the captions again by now, so this also shows that a later one
         // does not lose what an earlier one set.
         return shown(d.captions.style.text()) + " " + shown(d.captions.placement) + " " + (d.captions.enabled ? "on" : "off") + " " +
                shown(d.captions.look.scale) + " " + shown(d.captions.highlights[0].text) +
                (d.captions.placed_by_hand ? " by hand" : "");
       },
       "clean 0.5 off 1.5 big by hand"},
  });
}

// Covers audio and the members at the top of the document, where a member already stored keeps its
// place and a new one is added at the end.
TEST(ClipDocumentSetters, SoundDetailsAndWhatIsOverThePicture) {
  check({
      {"sound on a document whose audio is none: an object made, members set and dropped", R"({"audio":null,"markers":[]})",
       [](ClipDocument& d) {
         // Audio is stored as null here and becomes an empty object, still standing before
         // markers.
         d.make_audio();
         d.set_sound("music", Value{{"path", "/m.m4a"}, {"gain_db", -6}});
         d.set_sound("mix", Value{{"music", {{"muted", true}}}});
         // No cleanup was set, so this must leave music and mix as they are.
         d.drop_sound("cleanup");
       },
       R"({"audio":{"music":{"path":"/m.m4a","gain_db":-6},"mix":{"music":{"muted":true}}},"markers":[]})",
       [](const ClipDocument& d) { return shown(d.audio.music->path) + " " + shown(d.audio.music->level.gain_db) + " " + (d.audio.mix.music.muted ? "muted" : "heard"); },
       "/m.m4a -6 muted"},
      {"overlays and markers stored as given", R"({"markers":[],"render_digest":"d"})",
       [](ClipDocument& d) {
         // Markers exist and are replaced where they stand, while the overlays on the next line
         // are new and land after render_digest.
         d.set_markers(Value::array({Value{{"at_ms", 5}}}));
         d.set_overlays(Value::array({Value{{"kind", {{"kind", "text"}, {"text", "Hi"}}}}}));
       },
       R"({"markers":[{"at_ms":5}],"render_digest":"d","overlays":[{"kind":{"kind":"text","text":"Hi"}}]})",
       [](const ClipDocument& d) { return shown(d.overlays[0].kind) + " " + d.overlays[0].text->dump(); }, R"(text "Hi")"},
      {"cover, wording, follow, revision and time stamp",
       R"({"revision":3,"cover":{"at_ms":1},"metadata":{"title":"a"},"follow":{"targets":[]}})",
       [](ClipDocument& d) {
         // This row mixes stored and new members. Revision, cover and metadata keep their places,
         // whatever the order of the calls.
         d.set_cover(2000);
         // The title stays in the document as null; hashtags is then added behind it.
         d.set_metadata("title", nullptr);
         d.set_metadata("hashtags", Value::array({"#x"}));
         // Dropping erases the member, so the follow set next is added at the end. It was the last
         // member before, which is why it still comes right after metadata.
         d.drop_follow();
         d.set_follow(Value{{"targets", Value::array({Value{{"track", "t1"}}})}});
         d.set_revision(4);
         // The first of three members the document did not have. They are added in the order of
         // the calls: edited_at_ms, output, render_digest.
         d.set_edited_at(99);
         d.set_output("/c.mp4");
         d.set_render_digest("e");
       },
       R"({"revision":4,"cover":{"at_ms":2000},"metadata":{"title":null,"hashtags":["#x"]},"follow":{"targets":[{"track":"t1"}]},)"
       R"("edited_at_ms":99,"output":"/c.mp4","render_digest":"e"})",
       [](const ClipDocument& d) {
         // The values come from both ends of the run, the cover set first and the digest set last,
         // so reads after later setters must keep the earlier values.
         return shown(d.revision) + " " + shown(d.cover_at_ms) + " " + shown(d.follow->targets[0].track) + " " + shown(d.output) + " " + shown(d.render_digest);
       },
       "4 2000 t1 /c.mp4 e"},
      {"a member touched is made null at the end, one already there kept", R"({"frame":{"width":2}})",
       [](ClipDocument& d) {
         // Frame is already an object, so touching it must not clear its width.
         d.touch({"frame"});
         d.touch({"metadata"});
         // Source does not exist yet: it is made on the way and turned into an object, and only
         // edit, the last key, is left as null.
         d.touch({"source", "edit"});
       },
       R"({"frame":{"width":2},"metadata":null,"source":{"edit":null}})",
       [](const ClipDocument& d) { return shown(d.frame.width); }, "2"},
  });
}

}  // namespace
