// The view's sections over clip documents the stand-in engine wrote: an edit
// of every layer read back as it was sent, the music bed heard in a render,
// and the pipeline's outline of a recording with pauses in its speech.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "editing/edits.hpp"
#include "editing/render.hpp"
#include "editor/audio.hpp"
#include "editor/captions.hpp"
#include "editor/follow.hpp"
#include "editor/framing.hpp"
#include "editor/overlays.hpp"
#include "editor/sequence.hpp"
#include "platform/process.hpp"
#include "testing/engine_paths.hpp"
#include "testing/headless.hpp"
#include "testing/stand_in.hpp"
#include "testing/temp_dir.hpp"
#include "util/atomic_file.hpp"
#include "testing/clip_document.hpp"

namespace {

namespace fs = std::filesystem;
using editor::Json;
using testing_support::ffmpeg;
using testing_support::grab_frame;
using testing_support::mean_volume;

// 4 s of picture; a tone for the first 2 s, then digital silence.
fs::path make_recording(const fs::path& dir) {
  const fs::path out = dir / "rec.mp4";
  // The volume expression is 1 before 2 s and 0 from then on. It needs eval=frame to be worked out
  // again as the sound goes by; worked out once at the start, it could not change at 2 s.
  ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=4", "-f", "lavfi", "-i", "sine=frequency=440:duration=4",
          "-af", "volume='lt(t,2)':eval=frame", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
          "-shortest", out.string()});
  return out;
}

// The file's extension picks the format ffmpeg writes. The path comes back unchanged, so a call
// can stand where the path is needed.
fs::path make_tone(const fs::path& file, int frequency, int seconds) {
  ffmpeg({"-f", "lavfi", "-i", fmt::format("sine=frequency={}:duration={}", frequency, seconds), file.string()});
  return file;
}

// A clip document as the pipeline writes it, over the whole recording.
fs::path write_document(const fs::path& dir, const fs::path& recording) {
  const fs::path spec = dir / "clip-1-9x16.spec.json";
  // The span and size are fixed here, so a recording handed in has to be 320x240 and last 4 s.
  // Segments and removals start empty: a test that renders makes an edit first, which fills in the
  // pieces.
  Json doc = Json::parse(R"({"version":7,"revision":0,"rank":1,"cover_path":"",
    "source":{"span":{"start":0,"end":4000},"media":[],"width":320,"height":240,"edit":{"segments":[],"removals":[]}},
    "aspect_ratio":{"name":"9:16","width":9,"height":16},
    "frame":{"reframe":{"layout":"active_speaker","aspect_ratio":{"width":9,"height":16},"keyframes":[]}},
    "captions":{"enabled":false,"track":{"style":{"name":""},"phrases":[]},"word_edits":[],"boundaries":[],"highlights":[],
                "look":{},"corrections":[],"colors":[],"hidden":[]},
    "cover":{"at_ms":0},"metadata":{"title":"T","description":null,"hashtags":[]},"markers":[]})");
  // The paths go in through the JSON type and not through the literal above, so characters that
  // need escaping are handled when the document is dumped. The work directory is the test's own
  // directory, where tests put the files a pipeline run would have left.
  doc["recording"] = recording.string();
  doc["work_dir"] = dir.string();
  doc["output"] = (dir / "clip-1-9x16.mp4").string();
  testing_support::write_text(spec, doc.dump());
  return spec;
}

// Each test gets a fresh directory, and within a test the spec file on disk is the shared state.
// An edit changes that file, and a later edit or render starts from what the earlier ones left, so
// the order of the calls in a test matters.
class StandIn : public ::testing::Test {
 protected:
  engine::EnginePaths paths() const { return testing_support::engine_paths_under(dir.path() / "data"); }

  // Applies one change to the document and returns what is on disk afterwards, so the tests judge
  // what was saved. The change goes through text to get from the editor's JSON type to the
  // engine's. A refused change is reported with EXPECT, because ASSERT cannot be used in a
  // function that returns a value; the caller then gets the document as the file holds it.
  Json edit(const fs::path& spec, const Json& change) {
    auto edited = editing::apply_change(paths(), spec, json::Value::parse(change.dump()));
    EXPECT_TRUE(edited) << (edited ? "" : edited.error().display());
    return Json::parse(testing_support::read_text(spec));
  }

  testing_support::TempDir dir;
};

// Sends one change that touches many sections, then reads each section through the view's own
// function. After that it adds and removes a follow plan, renders, and takes layers away again.
// The steps build on one document, so moving one changes what the later ones see.
TEST_F(StandIn, EveryLayerOfAnEditReadsBackAsSent) {
  const fs::path rec = make_recording(dir.path());
  const fs::path voice = make_tone(dir.path() / "voice.wav", 660, 3);
  const fs::path bed = make_tone(dir.path() / "bed one.wav", 880, 10);
  // The video below is the recording itself, which is why its name is expected to read back as
  // rec.mp4.
  const fs::path below = rec;
  const fs::path spec = write_document(dir.path(), rec);
  // The sequence plays the halves out of order: source 2000 to 4000 first, then 0 to 2000 with a
  // 300 ms fade. The silent half therefore comes first in the render, which lets the sounds laid
  // over it be measured alone.
  Json change = Json::parse(R"({
    "overlays":[{"kind":"text","path":"","text":"Hello","size":0.06,"color":"#ffffff","area":{"x":0.1,"y":0.35,"width":0.8,"height":0.14},
      "from_ms":0,"start_ms":500,"end_ms":2500,"placement":"rect","corner":null,"scale":null,"opacity":1,
      "look":{"bold":true,"uppercase":false,"background":"#00000080","outline":"none","shadow":false,"typeface":"inter","align":"left","tracking":0.05},
      "motion":{"enter":"fade","exit":"none","ms":300}}],
    "audio_layers":[{"kind":"voiceover","start_ms":1000,"end_ms":3000,"from_ms":200,"gain_db":-3,"fade_in_ms":100,"fade_out_ms":0,"muted":false,
      "envelope":[{"at_ms":0,"gain_db":0},{"at_ms":1500,"gain_db":-6}]}],
    "mix":{"speech":{"gain_db":0,"muted":false},"voiceover":{"gain_db":-2,"muted":false},"music":{"gain_db":-1,"muted":false},"effects":{"gain_db":0,"muted":true}},
    "speech_cleanup":{"denoise":true,"enhance":false,"compress":true,"normalize":false},
    "sequence":[{"media":null,"source_start_ms":2000,"source_end_ms":4000,"audio":{"kind":"linked"},"transition":null,"framing":{"kind":"auto"}},
      {"media":null,"source_start_ms":0,"source_end_ms":2000,"transition":{"kind":"fade","ms":300},"framing":{"kind":"fill","x":0.3,"y":0.5},
       "audio":{"kind":"detached","source_start_ms":0,"source_end_ms":1500,"gain_db":-4,"fade_in_ms":0,"fade_out_ms":200}}]
  })");
  // File paths are known only at run time, so they are added to the parsed change here. This has
  // to happen before the edit is sent.
  change["music"] = {{"path", bed.string()}, {"gain_db", -12}, {"duck", false}, {"fade_in_ms", 500}, {"fade_out_ms", 1000}};
  change["audio_layers"][0]["path"] = voice.string();
  change["sequence"][1]["audio"]["media"] = voice.string();
  change["filler"] = {{"path", below.string()}, {"from_ms", 1500}};
  const Json doc = edit(spec, change);

  const Json overlay = editor::overlays(0, testing_support::clip_document(doc).overlays[0], editor::kAssetBase);
  // The section is compared as text, so the order of keys, the form of numbers (2500.0 but 300)
  // and fields that were never sent all count. Here crop, framing and keepAudio are filled in, and
  // the empty path that was sent reads back as null.
  EXPECT_EQ(editor::compact(overlay),
            R"({"area":{"height":0.14,"width":0.8,"x":0.1,"y":0.35},"color":"#ffffff","corner":null,"crop":{"x":0.5,"y":0.5,"zoom":1.0},)"
            R"("framing":null,"fromMs":0.0,"id":"overlay-0","keepAudio":false,"kind":"text","look":{"align":"left","background":"#00000080",)"
            R"("bold":true,"outline":"none","shadow":false,"tracking":0.05,"typeface":"inter","uppercase":false},)"
            R"("motion":{"enter":"fade","exit":"none","ms":300},"opacity":1.0,"path":null,"placement":"rect","range":{"end":2500.0,"start":500.0},)"
            R"("scale":null,"size":0.06,"text":"Hello","url":null})");

  const Json audio = editor::audio({}, testing_support::clip_document(doc), editor::kAssetBase);
  const std::string bed_url = editor::convert_file_src(bed, editor::kAssetBase);
  // What is sent as "duck" reads back as "ducking". The expected address comes from
  // convert_file_src too, so this checks that the view points at the right file, whose name has a
  // space in it, and not how the address is spelled. The path is pasted in as it is, so it must
  // hold nothing that JSON would escape.
  EXPECT_EQ(editor::compact(audio["music"]),
            R"({"beatsMs":[],"ducking":false,"durationMs":null,"fadeInMs":500.0,"fadeOutMs":1000.0,"gainDb":-12.0,"path":")" + bed.string() +
                R"(","url":")" + bed_url + "\"}");
  EXPECT_EQ(editor::compact(audio["layers"][0]),
            R"({"beatsMs":[],"envelope":[{"atMs":0.0,"gainDb":0.0},{"atMs":1500.0,"gainDb":-6.0}],"fadeInMs":100.0,"fadeOutMs":0.0,)"
            R"("fromMs":200.0,"gainDb":-3.0,"id":"layer-0","kind":"voiceover","muted":false,"path":")" +
                voice.string() + R"(","range":{"end":3000.0,"start":1000.0},"url":")" + editor::convert_file_src(voice, editor::kAssetBase) +
                "\"}");
  EXPECT_EQ(editor::compact(audio["mix"]),
            R"({"effects":{"gainDb":0.0,"muted":true},"music":{"gainDb":-1.0,"muted":false},"speech":{"gainDb":0.0,"muted":false},)"
            R"("voiceover":{"gainDb":-2.0,"muted":false}})");
  EXPECT_EQ(editor::compact(audio["cleanup"]), R"({"compress":true,"denoise":true,"enhance":false,"normalize":false})");

  const Json sequence = editor::sequence(testing_support::clip_document(doc));
  // Stops the test here if the count is wrong, since both pieces are read by index below.
  ASSERT_EQ(sequence.size(), 2u) << doc["source"].dump();
  // Neither piece was sent a colour, so both are expected to carry these same values.
  const std::string neutral = R"("colour":{"contrast":1.0,"exposure":0.0,"look":null,"saturation":1.0,"warmth":0.0})";
  EXPECT_EQ(editor::compact(sequence[0]), R"({"audio":{"kind":"linked"},)" + neutral +
                                              R"(,"framing":{"kind":"auto"},"id":"clip-0","media":null,"sourceEndMs":4000.0,)"
                                              R"("sourceStartMs":2000.0,"speed":1.0,"timelineEndMs":2000.0,"timelineStartMs":0.0,"transition":null})");
  // The first piece fills 0 to 2000 on the timeline. The 300 ms fade pulls the second one back to
  // 2000 - 300 = 1700, and its 2000 ms of source then end at 3700. Its detached sound covers only
  // 1500 ms, and that range reads back as sent without being stretched to the piece.
  EXPECT_EQ(editor::compact(sequence[1]),
            R"({"audio":{"fadeInMs":0,"fadeOutMs":200,"gainDb":-4,"kind":"detached","media":")" + voice.string() +
                R"(","sourceEndMs":1500.0,"sourceStartMs":0.0},)" + neutral +
                R"(,"framing":{"kind":"fill","x":0.3,"y":0.5},"id":"clip-1","media":null,"sourceEndMs":2000.0,)"
                R"("sourceStartMs":0.0,"speed":1.0,"timelineEndMs":3700.0,"timelineStartMs":1700.0,"transition":{"kind":"fade","ms":300}})");

  const Json frame = editor::framed({}, testing_support::clip_document(doc), editor::kAssetBase);
  EXPECT_EQ(editor::compact(frame["filler"]),
            R"({"durationMs":null,"fromMs":1500,"name":"rec.mp4","path":")" + below.string() + R"(","proxyUrl":null,"url":")" +
                editor::convert_file_src(below, editor::kAssetBase) + "\"}");

  // Sent as a second edit on the same document. The fields automatic, padding, priority, apart and
  // review are not in the change, yet the view is expected to give them values.
  const Json followed = edit(spec, Json::parse(R"({"follow":{"targets":[{"id":"t1","label":"Ana","kind":"person","track":"k1",
    "anchors":[{"source_ms":1200,"x":0.1,"y":0.2,"width":0.3,"height":0.4,"corrected":true}]}],
    "range":{"start_ms":0,"end_ms":3000},"style":"context","group":"together","show_marker":true}})"));
  EXPECT_EQ(editor::compact(editor::following(testing_support::clip_document(followed).follow)),
            R"({"apart":[],"automatic":"blurred_background","group":"together","padding":0.0,"priority":null,)"
            R"("range":{"end":3000,"start":0},"review":[],"showMarker":true,"style":"context","targets":[{"anchors":[)"
            R"({"area":{"height":0.4,"width":0.3,"x":0.1,"y":0.2},"corrected":true,"sourceMs":1200}],"id":"t1","kind":"person",)"
            R"("label":"Ana","track":"k1"}]})");
  // Removing the plan has to drop the key itself and not leave an empty plan behind. It also means
  // the render below runs without one.
  EXPECT_FALSE(edit(spec, Json::parse(R"({"remove_follow":true})")).contains("follow"));

  // The render follows the pieces in their new order, with every sound in.
  auto rendered = editing::render_one(paths(), spec, false, [](double) {});
  // A failed render has no path to read, so the test must stop before the measurements.
  ASSERT_TRUE(rendered) << rendered.error().display();
  // The second piece's transition overlaps it 300 ms into the first.
  EXPECT_NEAR(testing_support::duration_of(rendered->path), 3.7, 0.1);
  // (The take's volume over time lowers it by up to 3 dB there.)
  EXPECT_GT(mean_volume(rendered->path, 0.2, 1.7), -33) << "the music bed and the layer not heard over the silent piece";

  // Taking the music and the video below away, and cutting, undo the layers
  // they name and leave the rest.
  const Json after = edit(spec, Json::parse(R"({"remove_music":true,"remove_filler":true,"cuts":[{"start_ms":0,"end_ms":1000}]})"));
  EXPECT_TRUE(editor::audio({}, testing_support::clip_document(after), editor::kAssetBase)["music"].is_null());
  EXPECT_TRUE(editor::framed({}, testing_support::clip_document(after), editor::kAssetBase)["filler"].is_null());
  // Cuts and a sequence are two ways to say what plays: after the cut the view has no pieces of
  // its own, although the two sent earlier were never removed by name.
  EXPECT_EQ(editor::compact(editor::sequence(testing_support::clip_document(after))), "[]") << "cuts did not replace the timeline";
  // The voiceover layer was not named in the change, so it has to survive it.
  EXPECT_EQ(editor::audio({}, testing_support::clip_document(after), editor::kAssetBase)["layers"].size(), 1u);
}

// The look is sent whole: a later look replaces the earlier one, an empty one
// goes back to the template's, and the highlights and template stay as sent.
TEST_F(StandIn, ACaptionLookReplacesTheOneKept) {
  const fs::path spec = write_document(dir.path(), make_recording(dir.path()));
  edit(spec, Json::parse(R"({"caption_style":"neon","caption_highlights":[{"text":"castle","color":"#ffd60a"}],
    "caption_look":{"typeface":"anton","outline_color":"none","scale":1.2,"words_per_caption":2}})"));
  // The captions section comes back as text, unlike the other sections, so it is parsed before its
  // fields can be read.
  Json view = Json::parse(editor::captions(testing_support::clip_document(Json::parse(testing_support::read_text(spec))), 0));
  EXPECT_EQ(view["style"], "neon");
  EXPECT_EQ(editor::compact(view["highlights"]), R"([{"color":"#ffd60a","text":"castle"}])");
  EXPECT_EQ(view["look"]["typeface"], "anton");
  EXPECT_EQ(view["look"]["outlineColor"], "none");
  EXPECT_EQ(view["look"]["wordsPerCaption"], 2);

  edit(spec, Json::parse(R"({"caption_look":{"scale":0.8}})"));
  view = Json::parse(editor::captions(testing_support::clip_document(Json::parse(testing_support::read_text(spec))), 0));
  EXPECT_EQ(view["look"]["scale"], 0.8);
  // These three were set by the first look and left out of the second. If looks were merged field
  // by field, they would still be here.
  for (const char* gone : {"typeface", "outlineColor", "wordsPerCaption"}) EXPECT_TRUE(view["look"][gone].is_null()) << gone;

  edit(spec, Json::parse(R"({"caption_look":{}})"));
  view = Json::parse(editor::captions(testing_support::clip_document(Json::parse(testing_support::read_text(spec))), 0));
  EXPECT_TRUE(view["look"]["scale"].is_null());
}

// The rows run in order on one document, and the layout asked for outlives the row that asked. Row
// two sends only a video below and the split screen is drawn; row three takes that video away and
// the fallback returns, though neither row names a layout.
TEST_F(StandIn, ALayoutNeedingMorePeopleThanTheRunSawFallsBackAndSaysWhy) {
  const fs::path rec = make_recording(dir.path());
  const fs::path spec = write_document(dir.path(), rec);
  // Both sightings carry id 1, so this is one person seen twice and not two people. One person is
  // too few for the split screen and the grid, while gameplay and letterbox are drawn as asked.
  testing_support::write_text(dir.path() / "faces.json", R"({"faces":[{"id":1,"at_ms":0},{"id":1,"at_ms":40}]})");
  const Json split_fell_back = Json::parse(R"({"asked":"split_screen","reason":"too_few_people"})");
  const struct {
    const char* change;
    const char* layout;
    Json fallback;
  } rows[] = {
      {R"({"layout":"split_screen"})", "active_speaker", split_fell_back},
      // A video below leaves one pane for the recording: what was asked for is drawn.
      {R"({"filler":{"path":"below.mp4","from_ms":0}})", "split_screen", nullptr},
      {R"({"remove_filler":true})", "active_speaker", split_fell_back},
      {R"({"layout":"gameplay"})", "gameplay", nullptr},
      {R"({"layout":"grid"})", "active_speaker", Json::parse(R"({"asked":"grid","reason":"too_few_people"})")},
      {R"({"layout":"letterbox"})", "letterbox", nullptr},
  };
  for (const auto& row : rows) {
    const Json doc = edit(spec, Json::parse(row.change));
    const Json& reframe = doc["frame"]["reframe"];
    EXPECT_EQ(reframe["layout"], row.layout) << row.change;
    // A document without a fallback counts as null, so that one comparison serves both kinds of
    // row. The key is looked for first because the document is const here and a missing key cannot
    // be added by reading it.
    EXPECT_EQ(reframe.contains("fallback") ? reframe["fallback"] : Json(nullptr), row.fallback) << row.change;
  }
}

// Where the bright square sits across a rendered frame at `at_s`, as a fraction of its width.
double square_across(const fs::path& video, double at_s) {
  // The frame arrives as 100 x 100 grey bytes, row after row, so i % 100 is the column. The
  // middles of the bright columns are averaged: columns 45 to 54 give 50, which is 0.5 of the
  // width. The cast matters where char is signed, since white would otherwise read as -1 and count
  // as dark.
  const std::string grey = grab_frame(video, at_s, {100, 100, "gray", true});
  double sum = 0, weight = 0;
  for (std::size_t i = 0; i < grey.size(); ++i)
    if (static_cast<unsigned char>(grey[i]) > 128) sum += static_cast<double>(i % 100) + 0.5, weight += 1;
  // With nothing bright in the frame there is no average to take, and -1 stands for that; no real
  // position is negative.
  return weight > 0 ? sum / weight / 100 : -1;
}

TEST_F(StandIn, TheWindowFollowsWhatIsFollowedAndSoDoesTheRender) {
  // A 40 px square crossing a 320 px picture: its left edge at 20 + 60 t.
  const fs::path rec = dir.path() / "square.mp4";
  // The white source has no length of its own, so shortest=1 is what ends the overlay with the 4 s
  // background.
  ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=320x240:r=25:d=4", "-f", "lavfi", "-i", "color=c=white:s=40x40:r=25",
          "-f", "lavfi", "-i", "sine=frequency=440:duration=4", "-filter_complex", "[0:v][1:v]overlay=x='20+60*t':y=100:shortest=1[v]",
          "-map", "[v]", "-map", "2:a", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-t", "4",
          rec.string()});
  const fs::path spec = write_document(dir.path(), rec);
  // The same key names the track file and fills the target's track field below. The two must match
  // for the plan to find its samples.
  const std::string key(64, 'a');
  Json samples = Json::array();
  // One sample each 100 ms, with the square's place as fractions of the picture. 60 px a second is
  // 0.06 px a millisecond: at 1000 ms the left edge is at 80 px, so x is 0.25. These numbers must
  // agree with the overlay expression above, or the window would follow something that is not in
  // the picture.
  for (int ms = 0; ms < 4000; ms += 100)
    samples.push_back({{"at_ms", ms}, {"rect", {{"x", (20 + 0.06 * ms) / 320}, {"y", 100.0 / 240}, {"width", 0.125}, {"height", 40.0 / 240}}},
                       {"state", "sure"}});
  testing_support::write_text(dir.path() / "follow" / (key + ".json"), Json{{"samples", samples}, {"rate", 10}, {"cuts", Json::array()}}.dump());
  Json change = Json::parse(R"({"follow":{"targets":[{"id":"t1","label":"","kind":"object","anchors":[]}],"range":{"start_ms":0,"end_ms":4000}}})");
  change["follow"]["targets"][0]["track"] = key;
  const Json doc = edit(spec, change);

  // The window is centred on the square wherever it can be.
  const Json& keys = doc["frame"]["reframe"]["keyframes"];
  // Checked before the loop, which would pass without testing anything on an empty list, and
  // before the first key is read.
  ASSERT_EQ(keys.size(), 8u);
  const double w = keys[0]["crop"]["width"].get<double>();
  for (const auto& k : keys) {
    const double t = k["time"].get<double>();
    // The square's centre is its left edge plus 20 px, hence 40. The clamp keeps the window inside
    // the picture: with a width near 0.42 the centre stays between about 0.21 and 0.79. At 0 ms
    // the square is at 0.125, so 0.21 is expected; at 2000 ms it is at 0.5 and the window is
    // centred on it.
    const double centre = std::clamp((40 + 0.06 * t) / 320, w / 2, 1 - w / 2);
    EXPECT_NEAR(k["crop"]["x"].get<double>() + w / 2, centre, 1e-6) << "at " << t;
  }

  // The render keeps the square in the middle of its picture, early and late.
  auto rendered = editing::render_one(paths(), spec, false, [](double) {});
  ASSERT_TRUE(rendered) << rendered.error().display();
  // Both times fall where the window is free to centre: the square is at 112 px (0.35) at 1.2 s
  // and at 232 px (0.725) at 3.2 s. Nearer the start or the end the window stops at the picture's
  // edge and the square leaves the middle.
  for (double at : {1.2, 3.2}) EXPECT_NEAR(square_across(rendered->path, at), 0.5, 0.08) << "at " << at << " s";

  // A plan taken away leaves the window in the middle, where the square is gone by the end.
  edit(spec, Json::parse(R"({"remove_follow":true})"));
  auto still = editing::render_one(paths(), spec, false, [](double) {});
  ASSERT_TRUE(still) << still.error().display();
  // At 3.8 s the square's left edge is at 20 + 228 = 248 px, while a window about 134 px wide in
  // the middle ends near 227 px. No bright pixel is left, so the exact answer is -1.
  EXPECT_EQ(square_across(still->path, 3.8), -1) << "the square past the middle window";
}

// How wide the bright square is across the middle row of a rendered frame at `at_s`, as a fraction of the picture.
double square_width(const fs::path& video, double at_s) {
  // Only row 100 of 200 is counted, so the square has to cross the middle of the picture. 60
  // bright pixels in that row give 0.3.
  const std::string grey = grab_frame(video, at_s, {200, 200, "gray", true});
  int bright = 0;
  for (std::size_t x = 0; x < 200; ++x) bright += static_cast<unsigned char>(grey[100 * 200 + x]) > 128;
  return bright / 200.0;
}

TEST_F(StandIn, PunchingInAtAKeyframeNarrowsTheRenderedWindow) {
  // A 40 px square held in the middle of a 320 x 240 picture.
  const fs::path rec = dir.path() / "still.mp4";
  // The offsets centre the square: (320 - 40) / 2 is 140 and (240 - 40) / 2 is 100. It has to be
  // in the middle so that it stays in view however far the window closes in.
  ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=320x240:r=25:d=4", "-f", "lavfi", "-i", "color=c=white:s=40x40:r=25", "-f", "lavfi", "-i",
          "sine=frequency=440:duration=4", "-filter_complex", "[0:v][1:v]overlay=x=140:y=100:shortest=1[v]", "-map", "[v]", "-map", "2:a",
          "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-t", "4", rec.string()});
  const fs::path spec = write_document(dir.path(), rec);
  // Punch 1 at the start, 2 at 3 s, held after; the window's middle stays put.
  const Json doc = edit(spec, Json::parse(R"({"framing":{"zoom":1,"keyframes":[{"source_ms":0,"x":0.5,"y":0.5},)"
                                          R"({"source_ms":3000,"x":0.5,"y":0.5,"punch":2}]}})"));
  EXPECT_EQ(doc["frame"]["reframe"]["keyframes"][1]["punch"], 2);
  auto rendered = editing::render_one(paths(), spec, false, [](double) {});
  ASSERT_TRUE(rendered) << rendered.error().display();
  // The window is 134 px wide: the square fills 40 / 134 of it at punch 1.
  const double plain = 40.0 / 134;
  // The punch is expected to grow evenly from 1 at 0 s to 2 at 3 s: 1 + 0.1 / 3 is about 1.03 at
  // 0.1 s, and 1.5 at 1.5 s. At 3.5 s, past the last keyframe, it is still 2.
  const struct {
    double at_s, punch;
  } rows[] = {{0.1, 1.03}, {1.5, 1.5}, {3.5, 2}};
  // The square grows as the window narrows, so its share is the plain 0.30 times the punch: about
  // 0.31, 0.45 and 0.60.
  for (const auto& row : rows) EXPECT_NEAR(square_width(rendered->path, row.at_s), plain * row.punch, 0.03) << "at " << row.at_s << " s";
}

TEST_F(StandIn, ZoomingTheFramingByHandKeepsTheAskedSize) {
  // A 40 px square held in the middle of a 320 x 240 picture; a 9:16 window over it is 134 x 240.
  const fs::path rec = dir.path() / "still.mp4";
  ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=320x240:r=25:d=4", "-f", "lavfi", "-i", "color=c=white:s=40x40:r=25", "-f", "lavfi", "-i",
          "sine=frequency=440:duration=4", "-filter_complex", "[0:v][1:v]overlay=x=140:y=100:shortest=1[v]", "-map", "[v]", "-map", "2:a",
          "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-t", "4", rec.string()});
  const fs::path spec = write_document(dir.path(), rec);
  const Json doc = edit(spec, Json::parse(R"({"framing":{"zoom":2,"keyframes":[{"source_ms":0,"x":0.5,"y":0.5}]}})"));
  // A 9:16 window over 240 px would be 135 wide; 134 is the even size that yuv420p can hold.
  // Zooming makes the window smaller, not the frame it is drawn into.
  EXPECT_EQ(doc["frame"]["width"], 134) << "zooming in shrank the frame";
  EXPECT_EQ(doc["frame"]["height"], 240);
  auto rendered = editing::render_one(paths(), spec, false, [](double) {});
  ASSERT_TRUE(rendered) << rendered.error().display();
  grab_frame(rendered->path, 1.0, {134, 240, "gray"});  // a whole frame of the asked size, else it fails
  // Half the window, drawn at the whole size: the square fills 40 / 66 of the width.
  EXPECT_NEAR(square_width(rendered->path, 1.0), 40.0 / 66, 0.03);
}

// Renders one document three times: without music, with it, and with its bus muted. The stretch
// from 2.5 to 3.5 s lies in the recording's silent half, so whatever is heard there is the music.
// The document names a single output, so each render is measured before the next one is made.
TEST_F(StandIn, TheMusicBedIsHeardUntilMuted) {
  const fs::path rec = make_recording(dir.path());
  const fs::path bed = make_tone(dir.path() / "bed.wav", 880, 10);
  const fs::path spec = write_document(dir.path(), rec);
  // Uses EXPECT because the lambda returns a value. After a failed render it gives an empty path,
  // and the measurement that follows has no file to read.
  auto render = [&] {
    auto rendered = editing::render_one(paths(), spec, false, [](double) {});
    EXPECT_TRUE(rendered) << (rendered ? "" : rendered.error().display());
    return rendered ? rendered->path : fs::path();
  };
  edit(spec, Json{{"title", "Bed"}});  // the engine works out the segments
  const fs::path plain = render();
  // The starting point for the two checks below: if this stretch had a sound of its own, neither
  // would show anything about the music. It begins half a second after the tone stops, clear of
  // the change.
  EXPECT_LT(mean_volume(plain, 2.5, 3.5), -80) << "the recording's silent stretch is not silent";

  // Ducking is on, but the stretch measured has no sound in the recording for the music to drop
  // under.
  edit(spec, Json{{"music", {{"path", bed.string()}, {"gain_db", -6}, {"duck", true}, {"fade_in_ms", 0}, {"fade_out_ms", 0}}}});
  const fs::path with_music = render();
  EXPECT_GT(mean_volume(with_music, 2.5, 3.5), -30) << "the music bed is not mixed in";

  // The music stays in the document and only its bus is muted, so silence here shows that the
  // render obeys the mix. The first second and a half is measured too, since a mix that silenced
  // everything would pass the first check.
  edit(spec, Json::parse(R"({"mix":{"speech":{"gain_db":0,"muted":false},"voiceover":{"gain_db":0,"muted":false},)"
                         R"("music":{"gain_db":0,"muted":true},"effects":{"gain_db":0,"muted":false}}})"));
  const fs::path muted = render();
  EXPECT_LT(mean_volume(muted, 2.5, 3.5), -80) << "a muted music bus still heard";
  EXPECT_GT(mean_volume(muted, 0.5, 1.5), -30) << "the speech lost with the music";
}

struct Sentence {
  // Where the sentence's wave file is laid in the recording. The voice itself may begin a little
  // later, which is why the waves are measured with voiced.
  std::uint64_t at_ms;
  const char* text;
};

// Where each spoken wave is above -40 dBFS, in ms from its start.
std::pair<std::uint64_t, std::uint64_t> voiced(const fs::path& wav) {
  // Takes the file as a 44-byte header followed by 16-bit mono samples at 22050 Hz, the form
  // espeak-ng writes. The file must be at least as long as the header, because the sizes are
  // unsigned.
  const std::string bytes = testing_support::read_text(wav);
  const std::size_t samples = (bytes.size() - 44) / 2;
  std::optional<std::size_t> first;
  std::size_t last = 0;
  for (std::size_t i = 0; i < samples; ++i) {
    std::int16_t s;
    // Copied byte by byte into the sample because the buffer is plain characters and may not be
    // aligned for a 16-bit read.
    std::memcpy(&s, bytes.data() + 44 + 2 * i, 2);
    // -40 dB is a hundredth of full scale: 32768 / 100 is about 328.
    if (std::abs(s) > 328) {
      if (!first) first = i;
      last = i;
    }
  }
  // Multiplied before dividing, so whole numbers do not lose the fraction: sample 11025 gives 500
  // ms. A wave that never passes the level gives 0 and 0.
  return {first.value_or(0) * 1000 / 22050, last * 1000 / 22050};
}

// Builds a talk from three spoken sentences at known times, runs the pipeline on it, and compares
// the silences and the waveform the view draws from audio.json with where the voice was measured
// to be.
TEST_F(StandIn, PausesInSpeechAreSilence) {
  const std::vector<Sentence> sentences = {{1000, "Please subscribe to my channel today."},
                                           {6000, "We planted flowers in the garden."},
                                           {11000, "The computer sits on the table."}};
  std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=15"};
  std::string graph;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spoken;
  for (std::size_t i = 0; i < sentences.size(); ++i) {
    const fs::path wav = dir.path() / fmt::format("s{}.wav", i);
    testing_support::run_tool("espeak-ng", {"-v", "en-us+klatt", "-s", "170", "-w", wav.string(), sentences[i].text});
    auto [from, to] = voiced(wav);
    // Moves the measured voice from the wave's own time to the recording's: a voice from 50 ms in
    // a wave laid at 6000 starts at 6050.
    spoken.push_back({sentences[i].at_ms + from, sentences[i].at_ms + to});
    args.insert(args.end(), {"-i", wav.string()});
    // Input 0 is the picture, so wave i is input i + 1. The delay is in milliseconds: the first
    // part reads [1]adelay=1000[a0];
    graph += fmt::format("[{}]adelay={}[a{}];", i + 1, sentences[i].at_ms, i);
  }
  // 15 s of silence as the last input keeps the sound going to the end of the picture, after the
  // last sentence is over.
  args.insert(args.end(), {"-f", "lavfi", "-i", "anullsrc=r=22050:cl=mono:d=15"});
  for (std::size_t i = 0; i < sentences.size(); ++i) graph += fmt::format("[a{}]", i);
  // The same number serves twice: with three sentences the silence is input 4, after the picture
  // and the waves, and four sounds are mixed. normalize=0 keeps the voices at their own level;
  // otherwise amix would turn them down for the number of inputs, and the levels checked below
  // would shift.
  graph += fmt::format("[{0}]amix=inputs={1}:duration=longest:normalize=0[a]", sentences.size() + 1, sentences.size() + 1);
  const fs::path talk = dir.path() / "talk.mp4";
  args.insert(args.end(), {"-filter_complex", graph, "-map", "0:v", "-map", "[a]", "-c:v", "libx264", "-preset", "ultrafast",
                           "-pix_fmt", "yuv420p", "-c:a", "aac", "-t", "15", talk.string()});
  ffmpeg(args);

  const fs::path work = dir.path() / "work";
  // Transcription and subject tracking are off, so the pauses have to come from the sound alone
  // and not from the times of words.
  auto out = platform::run_to_end({testing_support::bin_dir() / "tolvo",
                                   {"pipeline", talk.string(), "--output", work.string(), "--no-transcription",
                                    "--no-subject-tracking", "--count", "1", "--aspect", "9:16"},
                                   {},
                                   {},
                                   false});
  ASSERT_TRUE(out && out->status.success()) << (out ? out->stderr_bytes : out.error());
  const Json analysis = Json::parse(testing_support::read_text(work / "audio.json"));
  // The tolerances of 100 ms below are one such window, so a different window would call for
  // different tolerances.
  ASSERT_EQ(analysis["envelope"]["window"], 100);

  // The pauses between sentences, and before the first.
  std::vector<std::pair<double, double>> pauses = {{0, static_cast<double>(spoken[0].first)}};
  for (std::size_t i = 1; i < spoken.size(); ++i)
    pauses.push_back({static_cast<double>(spoken[i - 1].second), static_cast<double>(spoken[i].first)});
  const Json silence = editor::silence_of(&analysis, {0, 15000});
  for (const auto& [from, to] : pauses) {
    bool found = false;
    // Both ends have to fit the same range. Other ranges in the list do no harm, such as the
    // silence after the last sentence.
    for (const auto& r : silence)
      if (std::fabs(r["start"].get<double>() - from) <= 100 && std::fabs(r["end"].get<double>() - to) <= 100) found = true;
    EXPECT_TRUE(found) << "no silence within 100 ms of " << from << ".." << to << " in " << silence.dump();
  }

  // The waveform drops in each pause and rises in speech.
  const Json waveform = editor::waveform_of(&analysis, {0, 15000});
  ASSERT_TRUE(waveform.is_object());
  const double window = waveform["windowMs"].get<double>();
  // The index is the window the moment falls in: 2550 ms with windows of 100 ms reads level 25.
  // The moment has to lie inside the 15 s.
  auto level_at = [&](double ms) { return waveform["levelsDb"][static_cast<std::size_t>(ms / window)].get<double>(); };
  for (const auto& [from, to] : pauses) EXPECT_LT(level_at((from + to) / 2), -60) << "pause " << from << ".." << to;
  for (const auto& [from, to] : spoken) {
    // The loudest window is taken because a sentence has quiet moments between its words. Starting
    // at -100 makes the check fail when no voice was measured and the loop never runs.
    double loudest = -100;
    for (double t = static_cast<double>(from); t < static_cast<double>(to); t += window) loudest = std::max(loudest, level_at(t));
    EXPECT_GT(loudest, -30) << "speech " << from << ".." << to;
  }
}

}  // namespace
