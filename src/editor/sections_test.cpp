// The sections of the editor's view (sound, overlays, frame, sequence and
// follow targets) as tables: a clip document fragment, where to look in what
// the builder gives, and the exact compact text expected there, so that
// 1 against 1.0 and the order of keys count.
#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include "editor/audio.hpp"
#include "editor/follow.hpp"
#include "editor/framing.hpp"
#include "editor/overlays.hpp"
#include "editor/sequence.hpp"
#include "testing/temp_dir.hpp"
#include "util/atomic_file.hpp"
#include "testing/clip_document.hpp"

namespace {

namespace fs = std::filesystem;
using editor::Json;
using Builder = std::function<Json(const Json&)>;

// One row of a table. `fault` names the mistake a failing row points to, not the behaviour wanted,
// and `expected` is compared byte for byte with the compact text.
struct Case {
  const char* fault;
  std::string input;
  std::string pointer;  // "" for the whole answer
  std::string expected;
};

// Runs each row through the builder. The answer is kept in a local because `part` points into it,
// and a pointer that leads nowhere shows as "<nothing>", which differs from a member that is
// present and null.
void check(const Builder& build, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    const Json got = build(Json::parse(c.input));
    const Json* part = editor::at(got, c.pointer);
    EXPECT_EQ(part ? editor::compact(*part) : "<nothing>", c.expected) << c.fault << "\n  input: " << c.input;
  }
}

library::ProjectMedia media_item(std::string path, std::vector<std::uint64_t> beats, std::optional<std::uint64_t> ms) {
  library::ProjectMedia m;
  m.path = std::move(path);
  // Made before the beats are moved; in the other order the size would be read from a moved-from
  // vector.
  m.name = "Named " + std::to_string(beats.size());
  m.beats_ms = std::move(beats);
  m.duration_ms = ms;
  return m;
}

// Sound settings, from an empty document to layers, music and buses. Gains read from the document
// come out as floating-point numbers, while the beats and duration of a media record stay
// integers: gain_db -6 is written -6.0 beside a duration of 5000.
TEST(EditorSound, AudioObject) {
  // Two records share the path /m.mp3 and the first must win, which shows as beats [1,2] and 5000
  // ms rather than [9] and 7. With /a.mp3 ahead of them, taking the first record without comparing
  // paths fails too.
  const std::vector<library::ProjectMedia> media = {media_item("/a.mp3", {}, 1), media_item("/m.mp3", {1, 2}, 5000),
                                                    media_item("/m.mp3", {9}, 7)};
  // Layer ids count positions in the document: after the numbers 1 and 2 the object is layer-2. An
  // envelope instead drops elements that are not objects, so the 5 leaves no point. Music that is
  // 5 or {} still gives an object with defaults, while null or a missing member gives null.
  check([&](const Json& spec) { return editor::audio(media, testing_support::clip_document(spec), editor::kAssetBase); },
        {
            {"defaults of a clip without sound wrong", "{}", "",
             R"({"cleanup":{"compress":false,"denoise":false,"enhance":false,"normalize":false},"layers":[],)"
             R"("mix":{"effects":{"gainDb":0.0,"muted":false},"music":{"gainDb":0.0,"muted":false},)"
             R"("speech":{"gainDb":0.0,"muted":false},"voiceover":{"gainDb":0.0,"muted":false}},"music":null,"speechGainDb":0.0})"},
            {"empty music not given its defaults", R"({"audio":{"music":{}}})", "/music",
             R"({"beatsMs":[],"ducking":true,"durationMs":null,"fadeInMs":0.0,"fadeOutMs":0.0,"gainDb":-18.0,"path":"","url":"asset://localhost/"})"},
            {"music of another type dropped", R"({"audio":{"music":5}})", "/music/gainDb", "-18.0"},
            {"null music made", R"({"audio":{"music":null}})", "/music", "null"},
            {"not the first matching media item", R"({"audio":{"music":{"path":"/m.mp3","ducking":{"enabled":false},"gain_db":-6}}})",
             "/music", R"({"beatsMs":[1,2],"ducking":false,"durationMs":5000,"fadeInMs":0.0,"fadeOutMs":0.0,"gainDb":-6.0,"path":"/m.mp3","url":"asset://localhost//m.mp3"})"},
            {"a layer's defaults or its envelope wrong",
             R"({"audio":{"layers":[{"path":"/v.wav","envelope":[{"at_ms":1,"gain_db":-3},5],"range":{"start":2,"end":"3"}}]}})",
             "/layers/0",
             R"({"beatsMs":[],"envelope":[{"atMs":1.0,"gainDb":-3.0}],"fadeInMs":0.0,"fadeOutMs":0.0,"fromMs":0.0,"gainDb":0.0,)"
             R"("id":"layer-0","kind":"voiceover","muted":false,"path":"/v.wav","range":{"end":0.0,"start":2.0},"url":"asset://localhost//v.wav"})"},
            {"a layer that is not an object skipped or misnumbered", R"({"audio":{"layers":[1,2,{"kind":"","path":"/m.mp3","muted":true}]}})",
             "/layers/2", R"({"beatsMs":[1,2],"envelope":[],"fadeInMs":0.0,"fadeOutMs":0.0,"fromMs":0.0,"gainDb":0.0,)"
             R"("id":"layer-2","kind":"","muted":true,"path":"/m.mp3","range":{"end":0.0,"start":0.0},"url":"asset://localhost//m.mp3"})"},
            {"a bus read from the wrong member", R"({"audio":{"mix":{"music":{"gain_db":-4,"muted":true},"speech":3}}})", "/mix",
             R"({"effects":{"gainDb":0.0,"muted":false},"music":{"gainDb":-4.0,"muted":true},"speech":{"gainDb":0.0,"muted":false},"voiceover":{"gainDb":0.0,"muted":false}})"},
            {"clean-up switches taken from non-booleans", R"({"audio":{"cleanup":{"denoise":true,"enhance":1},"speech_gain_db":2.5}})", "",
             R"({"cleanup":{"compress":false,"denoise":true,"enhance":false,"normalize":false},"layers":[],)"
             R"("mix":{"effects":{"gainDb":0.0,"muted":false},"music":{"gainDb":0.0,"muted":false},)"
             R"("speech":{"gainDb":0.0,"muted":false},"voiceover":{"gainDb":0.0,"muted":false}},"music":null,"speechGainDb":2.5})"},
        });
}

// An analysis with windows of 100 ms whose level i is -(i % 90): index 7 holds -7 and index 1500
// holds -60. Text in `more` lands just before the last brace and has to begin with a comma.
Json analysis_of(std::size_t levels, const std::string& more = "") {
  std::string text = R"({"envelope":{"window":100,"levels_db":[)";
  for (std::size_t i = 0; i < levels; ++i) text += (i ? "," : "") + std::to_string(-static_cast<int>(i % 90));
  return Json::parse(text + "]}" + more + "}");
}

// Waveforms are cut to the span by whole windows and thinned when they hold more than 1500 levels;
// silences are clipped to the exact span. Both answer null when there is no analysis.
TEST(EditorSound, WaveformAndSilence) {
  // 1500 values need no finer copy; 1501 halve the coarse one.
  const Json a1500 = analysis_of(1500);
  // The second number of a span is its end, not its length: 1500 windows of 100 ms reach 150000.
  Json w = editor::waveform_of(&a1500, {0, 150000});
  EXPECT_EQ(w["levelsDb"].size(), 1500u);
  EXPECT_EQ(editor::compact(w["windowMs"]), "100.0");
  EXPECT_TRUE(w["detail"].is_null());
  const Json a1501 = analysis_of(1501);
  // Halving 1501 levels gives 750 pairs and a last chunk of one, so 751 levels with a window of
  // 200 ms. The full set is kept under "detail" with its own window.
  w = editor::waveform_of(&a1501, {0, 150100});
  EXPECT_EQ(w["levelsDb"].size(), 751u);
  EXPECT_EQ(editor::compact(w["windowMs"]), "200.0");
  EXPECT_EQ(w["detail"]["levelsDb"].size(), 1501u);
  EXPECT_EQ(editor::compact(w["detail"]["windowMs"]), "100.0");
  // Chunk 750 holds level 1500 alone, so its maximum must equal that level, -60.
  EXPECT_EQ(w["levelsDb"][750], w["detail"]["levelsDb"][1500]) << "the last short chunk lost";

  const std::vector<double> ten = {1, 5, 2, 7, 3, 0, 4, 4, 9, 6};
  // Ten values held to four need a step of 3: (1,5,2), (7,3,0), (4,4,9) and (6) give 5, 7, 9 and
  // 6, and the window grows from 100 to 300.
  EXPECT_EQ(editor::compact(editor::reduced(ten, 100, 4)), R"({"levelsDb":[5.0,7.0,9.0,6.0],"windowMs":300.0})")
      << "chunk maxima of step 3";
  EXPECT_EQ(editor::compact(editor::reduced(ten, 100, 10)),
            R"({"levelsDb":[1.0,5.0,2.0,7.0,3.0,0.0,4.0,4.0,9.0,6.0],"windowMs":100.0})");

  // Spans against the levels they select. From 250 to 720 ms the first window is 2, since 250 /
  // 100 rounds down, and the last is 7, which holds 720; with 5 levels the same span stops at
  // window 4. A start below zero is held to window 0, and an end of 1e300, too large to convert to
  // an index, to the last level.
  struct Span {
    const char* fault;
    Json analysis;
    editor::Span span;
    const char* expected;
  } spans[] = {
      {"first and last not from the span", analysis_of(20), {250, 720},
       R"({"detail":null,"levelsDb":[-2.0,-3.0,-4.0,-5.0,-6.0,-7.0],"windowMs":100.0})"},
      {"last not held to the levels", analysis_of(5), {250, 720}, R"({"detail":null,"levelsDb":[-2.0,-3.0,-4.0],"windowMs":100.0})"},
      {"an empty span drawn", analysis_of(5), {250, 0}, "null"},
      {"a negative start read before the levels", analysis_of(5), {-500, 150}, R"({"detail":null,"levelsDb":[0.0,-1.0],"windowMs":100.0})"},
      {"a level that is not a number kept", Json::parse(R"({"envelope":{"window":100,"levels_db":[-3,"n/a",null]}})"), {0, 300},
       R"({"detail":null,"levelsDb":[-3.0,-100.0,-100.0],"windowMs":100.0})"},
      {"a window of 0 used", Json::parse(R"({"envelope":{"window":0,"levels_db":[-3]}})"), {0, 300}, "null"},
      {"a window given as text used", Json::parse(R"({"envelope":{"window":"100","levels_db":[-3]}})"), {0, 300}, "null"},
      {"a huge span end not held to the levels", analysis_of(3), {0, 1e300}, R"({"detail":null,"levelsDb":[0.0,-1.0,-2.0],"windowMs":100.0})"},
  };
  // Levels that are not numbers count as -100.0, so they keep their places and later levels do not
  // slide forward in time. A window that is zero or a text gives null.
  for (const auto& s : spans) EXPECT_EQ(editor::compact(editor::waveform_of(&s.analysis, s.span)), s.expected) << s.fault;
  EXPECT_TRUE(editor::waveform_of(nullptr, {0, 100}).is_null());

  // Against the span 300 to 900, the range 100-500 becomes 300-500 and 400-1000 becomes 400-900.
  // The ranges 100-300 and 900-950 meet the span at one point and are dropped, as are the entry
  // whose start is a text and the bare 7. The two kept ranges overlap and are not merged.
  const Json silent = Json::parse(
      R"({"silence":[{"range":{"start":100,"end":500}},{"range":{"start":100,"end":300}},{"range":{"start":900,"end":950}},)"
      R"({"range":{"start":400,"end":1000}},{"range":{"start":"1","end":2}},7]})");
  EXPECT_EQ(editor::compact(editor::silence_of(&silent, {300, 900})), R"([{"end":500.0,"start":300.0},{"end":900.0,"start":400.0}])")
      << "silence not clipped to the span, or ranges that only touch it kept";
  EXPECT_EQ(editor::compact(editor::silence_of(nullptr, {300, 900})), "null");
  // An analysis without silence gives an empty list, which stays distinct from the null given for
  // no analysis.
  const Json none = Json::object();
  EXPECT_EQ(editor::compact(editor::silence_of(&none, {300, 900})), "[]");
}

// Alpha decides by its kind as well as its value: integer 0 removes a background and turns an
// outline into "none", while 0.0 is not an integer and leaves the plain six-digit colour. A
// background gets alpha digits, 128 giving the suffix 80; an outline does not.
TEST(EditorOverlays, Items) {
  // The element sits at index 0 of its document while 3 is passed in, so "overlay-3" proves that
  // the id comes from the argument. Motion time has to be a whole JSON number: 250 is kept, 250.0
  // and -1 fall back to 400. An empty typeface is a value, not an absence, and stays empty.
  check([](const Json& e) { return editor::overlays(3, testing_support::clip_document(Json{{"overlays", Json::array({e})}}).overlays[0], editor::kAssetBase); },
        {
            {"the defaults of an element without a kind", "{}", "",
             R"({"area":null,"color":null,"corner":null,"crop":{"x":0.5,"y":0.5,"zoom":1.0},"framing":null,"fromMs":0.0,)"
             R"("id":"overlay-3","keepAudio":false,"kind":"image","look":null,"motion":{"enter":"none","exit":"none","ms":400},)"
             R"("opacity":1.0,"path":null,"placement":"fill","range":{"end":0.0,"start":0.0},"scale":null,"size":null,"text":null,"url":null})"},
            {"a text overlay without a look", R"({"kind":{"kind":"text"}})", "/look",
             R"({"align":"center","background":null,"bold":false,"outline":null,"shadow":false,"tracking":0.0,"typeface":"inter","uppercase":false})"},
            {"a look given to a kind that is not exactly text", R"({"kind":{"kind":"Text","look":{"bold":true}}})", "/look", "null"},
            {"alpha 128 not appended", R"({"kind":{"kind":"text","look":{"background":{"r":255,"g":255,"b":255,"a":128}}}})",
             "/look/background", R"("#ffffff80")"},
            {"alpha 255 appended", R"({"kind":{"kind":"text","look":{"background":{"r":255,"g":255,"b":255,"a":255}}}})",
             "/look/background", R"("#ffffff")"},
            {"an integer alpha 0 drawn", R"({"kind":{"kind":"text","look":{"background":{"r":255,"g":255,"b":255,"a":0}}}})",
             "/look/background", "null"},
            {"a fractional alpha 0.0 taken for none", R"({"kind":{"kind":"text","look":{"background":{"r":255,"g":255,"b":255,"a":0.0}}}})",
             "/look/background", R"("#ffffff")"},
            {"a fractional alpha appended", R"({"kind":{"kind":"text","look":{"background":{"r":255,"g":255,"b":255,"a":0.5}}}})",
             "/look/background", R"("#ffffff")"},
            {"a stored eight-digit text changed", R"({"kind":{"kind":"text","look":{"background":"#ffffff80"}}})", "/look/background",
             R"("#ffffff80")"},
            {"a null outline is the automatic one, not an unreadable colour", R"({"kind":{"kind":"text","look":{"outline":null}}})",
             "/look/outline", "null"},
            {"an outline with alpha 0 not none", R"({"kind":{"kind":"text","look":{"outline":{"a":0}}}})", "/look/outline", R"("none")"},
            {"an outline with alpha 0.0 taken for none", R"({"kind":{"kind":"text","look":{"outline":{"a":0.0}}}})", "/look/outline",
             R"("#000000")"},
            {"an outline number not the empty text", R"({"kind":{"kind":"text","look":{"outline":5}}})", "/look/outline", R"("")"},
            {"an outline given alpha digits", R"({"kind":{"kind":"text","look":{"outline":{"r":1,"a":128}}}})", "/look/outline",
             R"("#010000")"},
            {"the typeface and align rules", R"({"kind":{"kind":"text","look":{"typeface":"","align":"LEFT","tracking":1}}})", "/look",
             R"({"align":"center","background":null,"bold":false,"outline":null,"shadow":false,"tracking":1.0,"typeface":"","uppercase":false})"},
            {"align right refused", R"({"kind":{"kind":"text","look":{"align":"right"}}})", "/look/align", R"("right")"},
            {"align center taken as given", R"({"kind":{"kind":"text","look":{"align":"justify"}}})", "/look/align", R"("center")"},
            {"motion ms of another kind taken", R"({"motion":{"enter":"","ms":250.0}})", "/motion", R"({"enter":"","exit":"none","ms":400})"},
            {"a negative motion ms taken", R"({"motion":{"exit":"fade","ms":-1}})", "/motion", R"({"enter":"none","exit":"fade","ms":400})"},
            {"a whole motion ms dropped", R"({"motion":{"ms":250}})", "/motion/ms", "250"},
            {"speaker defaults", R"({"framing":{"kind":"picture_in_picture","speaker":{"x":0.7}}})", "/framing",
             R"({"kind":"picture_in_picture","speaker":{"height":0.36,"width":0.36,"x":0.7,"y":0.04}})"},
            {"a split's speaker kept", R"({"framing":{"kind":"split","speaker":{"x":0.7}}})", "/framing", R"({"kind":"split"})"},
            {"a path not named by its URL, colour not made text",
             R"({"kind":{"kind":"video","path":"/m/My clip.mp4","color":[255,0,0],"size":0.06,"from_ms":1500,"keep_audio":true,"text":5},)"
             R"("placement":{"kind":"rect","rect":{"x":0.1,"width":1},"corner":"top_left"},"opacity":0,"range":{"start":1,"end":2}})",
             "",
             R"({"area":{"width":1,"x":0.1},"color":"#ff0000","corner":"top_left","crop":{"x":0.5,"y":0.5,"zoom":1.0},"framing":null,)"
             R"("fromMs":1500.0,"id":"overlay-3","keepAudio":true,"kind":"video","look":null,"motion":{"enter":"none","exit":"none","ms":400},)"
             R"("opacity":0.0,"path":"/m/My clip.mp4","placement":"rect","range":{"end":2.0,"start":1.0},"scale":null,"size":0.06,)"
             R"("text":5,"url":"asset://localhost//m/My%20clip.mp4"})"},
            {"a null rect not copied", R"({"placement":{"rect":null,"scale":2}})", "/area", "null"},
        });
  // An object where the array should be counts as no overlays, although it has a member to walk
  // over.
  EXPECT_EQ(editor::compact(editor::overlay_list(testing_support::clip_document(Json::parse(R"({"overlays":{"a":1}})")), editor::kAssetBase)), "[]");
  // The number and the null still take up places, so the third element's position agrees with the
  // document.
  EXPECT_EQ(editor::overlay_list(testing_support::clip_document(Json::parse(R"({"overlays":[1,null,{}]})")), editor::kAssetBase).size(), 3u)
      << "elements that are not objects left out";
}

TEST(EditorFrame, CropPlanAndFrame) {
  const std::vector<library::ProjectMedia> none;
  // Defaults apply to each member alone: an aspect with just a width of 4 gives 4:16. `fitted` is
  // written when it is true and otherwise left out. The crop size comes from the first keyframe,
  // 0.3 by 0.9, and the keyframe "x" is kept with default values. Missing panes give [], but a
  // stored null is copied. In a marker the path 5 stays as an empty list, while the point 7
  // vanishes from its path.
  check([&](const Json& spec) { return editor::framed(none, testing_support::clip_document(spec), editor::kAssetBase); },
        {
            {"the defaults of a clip without a frame", "{}", "",
             R"({"aspectRatio":"9:16","cropHeight":1.0,"cropWidth":1.0,"fallback":null,"filler":null,"frameStrip":0.0,"height":1920.0,)"
             R"("keyframes":[],"layout":"blurred_background","manual":null,"marker":null,"panes":[],)"
             R"("safeZones":{"bottom":0.18,"left":0.05,"right":0.12,"top":0.08},"subjectCoverage":0.0,"width":1080.0})"},
            {"fitted written for a value that is not true", R"({"frame":{"reframe":{"fitted":1}}})", "/fitted", "<nothing>"},
            {"fitted true left out", R"({"frame":{"reframe":{"fitted":true}}})", "/fitted", "true"},
            {"a fractional aspect side taken", R"({"frame":{"reframe":{"aspect_ratio":{"width":4.0,"height":-4}}}})", "/aspectRatio",
             R"("9:16")"},
            {"the sides not taken each on its own", R"({"frame":{"reframe":{"aspect_ratio":{"width":4}}}})", "/aspectRatio", R"("4:16")"},
            {"null panes not copied", R"({"frame":{"reframe":{"panes":null}}})", "/panes", "null"},
            {"the plan's keyframes and first crop",
             R"({"frame":{"width":720,"reframe":{"layout":"split","keyframes":[{"time":5,"crop":{"x":0.1,"width":0.3,"height":0.9},"punch":1.2},"x"],)"
             R"("safe_zones":{"top":0.1},"subject_coverage":0.5,"fallback":{"why":"none"},"frame_strip":2}}})",
             "",
             R"({"aspectRatio":"9:16","cropHeight":0.9,"cropWidth":0.3,"fallback":{"why":"none"},"filler":null,"frameStrip":2.0,"height":1920.0,)"
             R"("keyframes":[{"punch":1.2,"timeMs":5.0,"x":0.1,"y":0.0},{"punch":1.0,"timeMs":0.0,"x":0.0,"y":0.0}],"layout":"split",)"
             R"("manual":null,"marker":null,"panes":[],"safeZones":{"bottom":0.18,"left":0.05,"right":0.12,"top":0.1},"subjectCoverage":0.5,"width":720.0})"},
            {"manual defaults", R"({"frame":{"manual":{}}})", "/manual", R"({"automatic":"blurred_background","keyframes":[],"zoom":1.0})"},
            {"a manual source time that is not whole kept",
             R"({"frame":{"manual":{"keyframes":[{"source_ms":-5},{"source_ms":12.5},{"source_ms":40,"center":{"x":0.2},"punch":2}]}}})",
             "/manual/keyframes",
             R"([{"punch":1.0,"sourceMs":0,"x":0.5,"y":0.5},{"punch":1.0,"sourceMs":0,"x":0.5,"y":0.5},{"punch":2.0,"sourceMs":40,"x":0.2,"y":0.5}])"},
            {"marker times not truncated toward zero or not saturated",
             R"({"frame":{"marker":{"paths":[[{"time":1999.9,"x":0.2},7,{"time":-3.5}],5,[{"time":1e300},{"time":-1e300}]]}}})", "/marker",
             R"({"paths":[[{"size":0.0,"timeMs":1999,"x":0.2,"y":0.0},{"size":0.0,"timeMs":-3,"x":0.0,"y":0.0}],[],)"
             R"([{"size":0.0,"timeMs":9223372036854775807,"x":0.0,"y":0.0},{"size":0.0,"timeMs":-9223372036854775808,"x":0.0,"y":0.0}]]})"},
            {"a marker without paths made", R"({"frame":{"marker":{"paths":{}}}})", "/marker", "null"},
        });

  // Crop keyframe times of version 6 documents with a hand framing move from
  // the output timeline to the span; later versions keep them.
  const std::string body =
      R"("source":{"span":{"start":35000},"edit":{"segments":[{"output":{"start":0,"end":5000},"source":{"start":0}},)"
      R"({"output":{"start":10000,"end":15000},"source":{"start":40000}},{"media":"/b.mp4","output":{"start":16000,"end":25000},"source":{"start":0}}]}},)"
      R"("frame":{"reframe":{"keyframes":[{"time":12000},{"time":15000},{"time":7000},{"time":20000}]})";
  // The time 12000 lies 2000 past the output start of the second segment, so it becomes 40000 +
  // 2000 - 35000 = 7000. That segment's end, 15000, still belongs to it and gives 10000. 7000
  // falls in a gap between segments and 20000 in a segment of another file, and both stay as they
  // were.
  struct Version {
    const char* fault;
    std::string spec;
    const char* times;
  } versions[] = {
      {"version 6 with a hand framing not converted", R"({"version":6,)" + body + R"(,"manual":{}}})", "[7000.0,10000.0,7000.0,20000.0]"},
      {"no version counted as new", "{" + body + R"(,"manual":{}}})", "[7000.0,10000.0,7000.0,20000.0]"},
      {"version 7 converted", R"({"version":7,)" + body + R"(,"manual":{}}})", "[12000.0,15000.0,7000.0,20000.0]"},
      {"version 7.5 converted", R"({"version":7.5,)" + body + R"(,"manual":{}}})", "[12000.0,15000.0,7000.0,20000.0]"},
      {"version 6 without a hand framing converted", R"({"version":6,)" + body + "}}", "[12000.0,15000.0,7000.0,20000.0]"},
  };
  // `body` stops inside the frame object, so each row adds "manual" or nothing and then closes the
  // braces. An empty hand framing is enough to convert a version 6 document.
  for (const auto& v : versions) {
    Json times = Json::array();
    const Json frame = editor::framed(none, testing_support::clip_document(Json::parse(v.spec)), editor::kAssetBase);
    for (const auto& k : frame["keyframes"]) times.push_back(k["timeMs"]);
    EXPECT_EQ(editor::compact(times), v.times) << v.fault;
  }

  // Boxes take x and y of 0.5 and a zoom of 1.0 where nothing is stored. A shape is written when
  // it is a number, 2 becoming 2.0; "oval" is left out, and the element 7 becomes a box of
  // defaults.
  const Json boxes = Json::parse(R"([{"x":0.3,"shape":"oval"},{"shape":2},7])");
  EXPECT_EQ(editor::compact(editor::boxes_of(testing_support::clip_document(Json{{"frame", {{"shots", Json::array({Json{{"boxes", boxes}}})}}}}).frame.shots[0].boxes)),
            R"([{"x":0.3,"y":0.5,"zoom":1.0},{"shape":2.0,"x":0.5,"y":0.5,"zoom":1.0},{"x":0.5,"y":0.5,"zoom":1.0}])");
  EXPECT_EQ(editor::compact(editor::boxes_of({})), "[]");
}

// Whether the filler's file exists decides its URLs, so real files are made in a temporary
// directory. `known` has a record and a proxy but no file; `present` has a record and a file but
// no proxy.
TEST(EditorFrame, FillerLooksForItsFileOnce) {
  testing_support::TempDir dir;
  const fs::path there = dir.path() / "below one.mp4", proxy = dir.path() / "proxy.mp4";
  ASSERT_TRUE(util::write_atomically(there, "x"));
  ASSERT_TRUE(util::write_atomically(proxy, "x"));
  library::ProjectMedia known = media_item((dir.path() / "gone.mp4").string(), {}, 9000);
  known.name = "Gone clip";
  known.proxy_path = proxy.string();
  library::ProjectMedia present = media_item(there.string(), {}, 4000);
  present.name = "Below";
  present.proxy_path = (dir.path() / "no-proxy.mp4").string();
  // `from` is parsed as JSON, so a row can pass a whole, negative or fractional number and keep
  // its kind. Paths go into the expected texts unescaped, so the directory's name may hold no
  // quote or backslash.
  auto filler = [&](const std::vector<library::ProjectMedia>& media, const std::string& path, const std::string& from) {
    Json spec = {{"frame", {{"filler", {{"path", path}, {"from_ms", Json::parse(from)}}}}}};
    return editor::compact(editor::framed(media, testing_support::clip_document(spec), editor::kAssetBase)["filler"]);
  };
  const std::string url = editor::convert_file_src(there, editor::kAssetBase);
  // The record says 9000 ms and its proxy exists, yet the duration and both URLs are null: without
  // the source file the record gives just its name.
  EXPECT_EQ(filler({known}, known.path, "1500"),
            R"({"durationMs":null,"fromMs":1500,"name":"Gone clip","path":")" + known.path + R"(","proxyUrl":null,"url":null})")
      << "a deleted file given URLs or its record's name lost";
  // With no record the name comes from the file and the duration is unknown. A negative start
  // becomes 0.
  EXPECT_EQ(filler({}, there.string(), "-2"),
            R"({"durationMs":null,"fromMs":0,"name":"below one.mp4","path":")" + there.string() + R"(","proxyUrl":null,"url":")" + url + "\"}")
      << "a file with no record not named by its file name";
  // The record supplies the name and 4000 ms, and the missing proxy leaves the file's own URL in
  // place. The fraction 2.5 becomes 0.
  EXPECT_EQ(filler({present}, there.string(), "2.5"),
            R"({"durationMs":4000,"fromMs":0,"name":"Below","path":")" + there.string() + R"(","proxyUrl":null,"url":")" + url + "\"}")
      << "a proxy that is not there given a URL";
  EXPECT_EQ(editor::compact(editor::framed({}, testing_support::clip_document(Json::parse(R"({"frame":{"filler":{"path":5}}})")), editor::kAssetBase)["filler"]), "null");
}

// Puts the segment texts into a document at /source/edit/segments. `more` goes right after the
// opening brace, so it must end with a comma, as `shots` below does.
std::string segments(const std::vector<std::string>& list, const std::string& more = "") {
  std::string text = R"({)" + more + R"("source":{"edit":{"segments":[)";
  for (std::size_t i = 0; i < list.size(); ++i) text += (i ? "," : "") + list[i];
  return text + "]}}}";
}

// The sequence is empty when the clip is a plain run of cuts from the recording, and lists an item
// per segment as soon as one departs from that. The first table checks which side a clip falls on,
// the second what an item holds.
TEST(EditorSequence, ItemsOrNone) {
  // Three cuts whose sources go forward and whose outputs follow without a gap: 0-5000, 5000-6000
  // and 6000-14000, each as long as its source.
  const std::string a = R"({"source":{"start":0,"end":5000},"output":{"start":0,"end":5000}})";
  const std::string b = R"({"source":{"start":8000,"end":9000},"output":{"start":5000,"end":6000}})";
  const std::string c = R"({"source":{"start":12000,"end":20000},"output":{"start":6000,"end":14000}})";
  // The segment is taken by value, so a, b and c stay unchanged. The member goes in after the
  // opening brace with a comma, which needs a segment that already has a member.
  auto with = [](std::string seg, const std::string& member) { return seg.insert(1, member + ","); };
  auto ids = [](const Json& seq) {
    Json out = Json::array();
    for (const auto& item : seq) out.push_back(item["id"]);
    return editor::compact(out);
  };
  // A member set to its neutral value must not bring items: a null transition, linked sound,
  // automatic framing, a grade with contrast 1 and a speed of 1.0000000005 still give []. A speed
  // of 1.01, fitted framing or a look gives items for all segments, not just the changed one.
  struct Plain {
    const char* fault;
    std::string spec;
    const char* ids;
  } plains[] = {
      {"no segments given items", "{}", "[]"},
      {"the recording cut in order given items", segments({a, b, c}), "[]"},
      {"sources out of order taken as plain", segments({a, c, b}), R"(["clip-0","clip-1","clip-2"])"},
      {"a speed within 1e-9 of 1 not plain", segments({a, with(b, R"("speed":1.0000000005)"), c}), "[]"},
      {"a speed of 1.01 plain", segments({a, with(b, R"("speed":1.01)"), c}), R"(["clip-0","clip-1","clip-2"])"},
      {"linked sound and automatic framing not plain", segments({with(a, R"("audio":{"kind":"linked"},"framing":{"kind":"auto"})"), b}), "[]"},
      {"fitted framing plain", segments({a, with(b, R"("framing":{"kind":"fit"})")}), R"(["clip-0","clip-1"])"},
      {"a null transition not plain", segments({with(a, R"("transition":null)"), b}), "[]"},
      {"a neutral grade not plain", segments({with(a, R"("colour":{"contrast":1,"look":null})"), b}), "[]"},
      {"a look plain", segments({with(a, R"("colour":{"look":"film"})"), b}), R"(["clip-0","clip-1"])"},
  };
  for (const auto& p : plains) EXPECT_EQ(ids(editor::sequence(testing_support::clip_document(Json::parse(p.spec)))), p.ids) << p.fault;
  Json spec = Json::parse(segments({a, b}));
  // The segments are plain; the media file listed in the source is what brings the items.
  spec["source"]["media"] = Json::array({"/b.mp4"});
  EXPECT_EQ(ids(editor::sequence(testing_support::clip_document(spec))), R"(["clip-0","clip-1"])") << "a clip using other media given no items";

  // Both shots have the range of b and were asked for as "split"; they differ in their box, the
  // first having shape 2. The layouts "one" and "two" show which was chosen.
  const std::string shots =
      R"("frame":{"shots":[{"source":{"start":8000,"end":9000},"asked":"split","boxes":[{"x":0.3,"shape":2}],"reframe":{"layout":"one"}},)"
      R"({"source":{"start":8000,"end":9000},"asked":"split","boxes":[{"x":0.3,"y":0.5,"zoom":1}],"reframe":{"layout":"two"}}]},)";
  // A layout framing finds its shot by range, layout and boxes. A box with just x 0.3 is first
  // filled to y 0.5 and zoom 1, which equals the box of shot "two"; with shape 2 it matches "one".
  // Segment a has another range and gets a null frame. Detached sound copies gain and fades as
  // stored, so 0 and 2.5 keep their form, while its source times are floating-point.
  check([](const Json& s) { return editor::sequence(testing_support::clip_document(s)); },
        {
            {"a plain item's members", segments({a, c, b}), "/2",
             R"({"audio":{"kind":"linked"},"colour":{"contrast":1.0,"exposure":0.0,"look":null,"saturation":1.0,"warmth":0.0},)"
             R"("framing":{"kind":"auto"},"id":"clip-2","media":null,"sourceEndMs":9000.0,"sourceStartMs":8000.0,"speed":1.0,)"
             R"("timelineEndMs":6000.0,"timelineStartMs":5000.0,"transition":null})"},
            {"detached sound defaults", segments({a, with(b, R"("audio":{"kind":"detached"})")}), "/1/audio",
             R"({"fadeInMs":0,"fadeOutMs":0,"gainDb":0,"kind":"detached","media":null,"sourceEndMs":0.0,"sourceStartMs":0.0})"},
            {"detached sound values not copied",
             segments({a, with(b, R"("audio":{"kind":"detached","media":"/v.wav","source":{"start":5,"end":9},"gain_db":-3,"fade_in_ms":2.5})")}),
             "/1/audio",
             R"({"fadeInMs":2.5,"fadeOutMs":0,"gainDb":-3,"kind":"detached","media":"/v.wav","sourceEndMs":9.0,"sourceStartMs":5.0})"},
            {"an unknown sound kind not linked", segments({with(a, R"("audio":{"kind":"mute"},"speed":2)")}), "/0/audio", R"({"kind":"linked"})"},
            {"fill framing defaults", segments({with(a, R"("framing":{"kind":"fill","x":0.2})")}), "/0/framing",
             R"({"kind":"fill","x":0.2,"y":0.5})"},
            {"a layout framing without shots", segments({with(a, R"("framing":{"kind":"layout"})")}), "/0/framing",
             R"({"frame":null,"kind":"layout","layout":"active_speaker"})"},
            {"boxes not normalised before matching a shot",
             segments({with(b, R"("framing":{"kind":"layout","layout":"split","boxes":[{"x":0.3}]})")}, shots), "/0/framing",
             R"({"boxes":[{"x":0.3,"y":0.5,"zoom":1.0}],"frame":{"cropHeight":1.0,"cropWidth":1.0,"frameStrip":0.0,"keyframes":[],)"
             R"("layout":"two","panes":[]},"kind":"layout","layout":"split"})"},
            {"a box with a shape matched to one without",
             segments({with(b, R"("framing":{"kind":"layout","layout":"split","boxes":[{"x":0.3,"shape":2}]})")}, shots), "/0/framing/frame/layout",
             R"("one")"},
            {"a shot of another range matched",
             segments({with(a, R"("framing":{"kind":"layout","layout":"split","boxes":[{"x":0.3}]})")}, shots), "/0/framing/frame", "null"},
        });
}

// Follow settings need a `targets` member, even an empty list; a style alone gives null.
TEST(EditorFollow, Targets) {
  // Times are cut toward zero: 1234.9 gives 1234, -5.7 gives -5, and 1e300 is held to the largest
  // signed 64-bit value. Targets, anchors, reviews and `apart` entries that are not objects are
  // dropped, unlike overlays, which keep their places. A review takes start and end from its own
  // members, so 1000-2000 wins over the inner range's 5.
  check([](const Json& v) { return editor::following(testing_support::clip_document(v).follow); },
        {
            {"follow made without a document member", "{}", "", "null"},
            {"follow made without targets", R"({"follow":{"style":"tight"}})", "", "null"},
            {"the defaults", R"({"follow":{"targets":[]}})", "",
             R"({"apart":[],"automatic":"blurred_background","group":"together","padding":0.0,"priority":null,)"
             R"("range":{"end":0,"start":0},"review":[],"showMarker":false,"style":"tight","targets":[]})"},
            {"targets and anchors not read by their rules",
             R"({"follow":{"targets":[{"id":5,"anchors":[{"source_ms":1234.9,"rect":{"x":0.1}},3]},7]}})", "/targets",
             R"([{"anchors":[{"area":{"height":0.0,"width":0.0,"x":0.1,"y":0.0},"corrected":false,"sourceMs":1234}],)"
             R"("id":"","kind":"object","label":null,"track":""}])"},
            {"a range not truncated or a text read", R"({"follow":{"targets":[],"range":{"start_ms":-5.7,"end_ms":"9"}}})", "/range",
             R"({"end":0,"start":-5})"},
            {"a range of another kind read", R"({"follow":{"targets":[],"range":[1]}})", "/range", R"({"end":0,"start":0})"},
            {"a text taken for true", R"({"follow":{"targets":[],"show_marker":"true"}})", "/showMarker", "false"},
            {"a review's inner range read instead of its own",
             R"({"follow":{"targets":[],"review":[{"target":"t1","start_ms":1000,"end_ms":2000,"range":{"start_ms":5}},4]}})", "/review",
             R"([{"range":{"end":2000,"start":1000},"reason":"lost","target":"t1"}])"},
            {"apart elements that are not objects kept", R"({"follow":{"targets":[],"apart":[{"start_ms":10,"end_ms":20},null]}})",
             "/apart", R"([{"end":20,"start":10}])"},
            {"the settings not copied",
             R"({"follow":{"targets":[{"id":"a","label":"Me","kind":"face","track":"t","anchors":[{"corrected":true,"source_ms":1e300}]}],)"
             R"("style":"loose","padding":0.1,"group":"apart","priority":"a","show_marker":true,"automatic":"fit"}})", "",
             R"({"apart":[],"automatic":"fit","group":"apart","padding":0.1,"priority":"a","range":{"end":0,"start":0},"review":[],)"
             R"("showMarker":true,"style":"loose","targets":[{"anchors":[{"area":{"height":0.0,"width":0.0,"x":0.0,"y":0.0},"corrected":true,)"
             R"("sourceMs":9223372036854775807}],"id":"a","kind":"face","label":"Me","track":"t"}]})"},
        });
}

}  // namespace
