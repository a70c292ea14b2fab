// Clip work end to end through tolvoclip-headless, on one project made from a
// recording with spoken sentences: its words, an edit, renders checked with
// ffprobe, the editor's view of a clip and the source video, and one change
// given to every other clip.
#include <gtest/gtest.h>

#include <algorithm>

#include "json/parse.hpp"
#include "library/clip_document.hpp"
#include "library/options.hpp"
#include "library/store.hpp"
#include "platform/process.hpp"
#include "testing/headless.hpp"
#include "testing/temp_dir.hpp"
#include "util/text.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;
using testing_support::Headless;
using testing_support::error_of;
using testing_support::value_of;
using namespace std::chrono_literals;

// The wait given to calls that may have an engine run, render or probe to finish; calls without it
// use the harness's own default.
constexpr auto kLong = 240s;

// One spoken line of the recording. `at_ms` is where its speech begins, and `keys` are words
// looked for in the transcript and the captions. Keys must be lower case: transcript text is
// lowered before the search, but caption text is searched as written, so a key should not be the
// word that opens the sentence.
struct Sentence {
  std::uint64_t at_ms;
  const char* text;
  std::vector<std::string> keys;
};

// The sentences start ten seconds apart from second 1, so each falls in its own ten-second clip
// range and the last range ends at 40 s, the length of the recording. Moving or adding one means
// changing that length, the clip count and the ranges together.
const std::vector<Sentence> kSentences = {
    {1000, "Please subscribe to my channel today.", {"subscribe", "today"}},
    {11000, "We planted flowers in the garden near the castle.", {"garden", "castle"}},
    {21000, "My doctor works near the museum.", {"doctor", "museum"}},
    {31000, "The computer sits on the kitchen table.", {"computer", "kitchen"}},
};

// Runs a program to its end and returns its standard output. A failure is recorded but does not
// stop the test: a program that could not be run gives an empty string, so callers have to cope
// with empty output.
std::string run(const std::string& program, std::vector<std::string> args) {
  auto out = platform::run_to_end({program, std::move(args), {}, {}, false});
  EXPECT_TRUE(out && out->status.success()) << program << ": " << (out ? out->stderr_bytes : out.error());
  return out ? out->stdout_bytes : "";
}

// 40 s of test picture with the four sentences spoken at their times.
fs::path make_recording(const fs::path& dir) {
  // The picture is input 0 of ffmpeg, which is why the speech files added in the loop are inputs 1
  // to 4.
  std::vector<std::string> args = {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                   "testsrc2=size=640x360:rate=25:duration=40"};
  std::string graph;
  for (std::size_t i = 0; i < kSentences.size(); ++i) {
    const fs::path wav = dir / fmt::format("s{}.wav", i);
    run("espeak-ng", {"-v", "en-us+klatt", "-s", "170", "-w", wav.string(), kSentences[i].text});
    args.insert(args.end(), {"-i", wav.string()});
    // Each voice is pushed to its time by a delay in milliseconds. The first sentence gives
    // "[1]adelay=1000[a0];", the second "[2]adelay=11000[a1];".
    graph += fmt::format("[{}]adelay={}[a{}];", i + 1, kSentences[i].at_ms, i);
  }
  // Silence of the full 40 s goes in as the last input. With the mix set to the longest input, the
  // sound then lasts as long as the picture instead of ending with the last sentence.
  args.insert(args.end(), {"-f", "lavfi", "-i", "anullsrc=r=22050:cl=mono:d=40"});
  for (std::size_t i = 0; i < kSentences.size(); ++i) graph += fmt::format("[a{}]", i);
  // The same sum serves two purposes: with four sentences, 5 is both the index of the silent input
  // and the number of streams mixed (four voices and the silence). Without normalize=0 the mixer
  // would scale each voice down by the number of inputs.
  graph += fmt::format("[{}]amix=inputs={}:duration=longest:normalize=0[a]", kSentences.size() + 1, kSentences.size() + 1);
  const fs::path out = dir / "talk.mp4";
  args.insert(args.end(), {"-filter_complex", graph, "-map", "0:v", "-map", "[a]", "-c:v", "libx264", "-preset",
                           "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-t", "40", out.string()});
  run("ffmpeg", args);
  return out;
}

// The zeros stand when ffprobe gives nothing readable, so a caller's check on size or length fails
// instead of passing by chance.
struct Probe {
  int width = 0, height = 0;
  double seconds = 0;
};

Probe probe(const fs::path& file) {
  auto text = run("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height:format=duration",
                              "-of", "json", file.string()});
  auto v = json::parse(text);
  if (!v) return {};
  const Value& s = (*v)["streams"][0];
  // ffprobe writes the duration as text, unlike width and height, so it is read as a string and
  // converted.
  return {s.value("width", 0), s.value("height", 0), std::stod((*v)["format"].value("duration", "0"))};
}

// One grey frame at `seconds`, as raw bytes.
std::string frame_at(const fs::path& file, double seconds) {
  // Grey raw video has one byte per pixel and no header, so two frames of the same size give
  // strings of equal length that can be compared directly.
  return run("ffmpeg", {"-nostdin", "-v", "error", "-ss", fmt::format("{:.3f}", seconds), "-i", file.string(),
                        "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
}

// Finds a clip by its rank, not by its place in the array. With no match it records a failure and
// returns an empty object, so the caller goes on with missing members.
Value clip_of(const Value& project, std::uint64_t rank) {
  for (const auto& c : project["clips"])
    if (c["rank"] == rank) return c;
  ADD_FAILURE() << "no clip ranked " << rank;
  return Value::object();
}

// Reads the clip's document from disk at each call. An edit keeps the same path, so even a clip
// value taken before the edit leads to the edited document.
Value document_of(const Value& clip) { return Value::parse(testing_support::read_text(clip["spec_path"].get<std::string>())); }

class ClipWork : public ::testing::Test {
 protected:
  fs::path data() const { return dir.path() / "data"; }

  void install_models() { testing_support::install_models(data()); }

  // Holds the recording, the library and the documents written by hand. The host is a local of the
  // test body and so ends before this directory is removed.
  testing_support::TempDir dir;
};

TEST_F(ClipWork, WordsEditsRendersAndChangesForEveryClip) {
  install_models();
  const fs::path source = make_recording(dir.path());
  auto options = library::JobOptions::defaults();
  options.describe_clips = false;
  options.clip_count = 4;
  options.aspect_ratios = {"9:16"};
  // The ranges are fixed here, so what each clip contains is known: a sentence at 11000 gives
  // 10000 to 20000. The times are unsigned, so a sentence may not start before 1000.
  for (const auto& s : kSentences) options.clip_ranges.push_back({s.at_ms - 1000, s.at_ms + 9000});

  // Optional so that the host can be ended and started again on the same data with another
  // environment, as the last part of the test does.
  std::optional<Headless> host(std::in_place, data());
  auto finished = testing_support::made_project(*host, "Talk", source, *json::to_value(options), kLong);
  ASSERT_TRUE(finished);
  // A snapshot from before any edit. Later checks compare against it, so it must not be refreshed.
  const Value project = *finished;
  const std::string id = project["id"];
  ASSERT_EQ(project["clips"].size(), 4u);
  EXPECT_TRUE(fs::is_regular_file(fs::path(project["job"]["working_directory"].get<std::string>()) / "proxy.mp4"));

  {
    SCOPED_TRACE("transcript words and captions");
    auto lines = value_of(host->call("transcript_words", Value{{"id", id}}));
    std::size_t heard = 0, in_captions = 0, keys = 0;
    for (const auto& s : kSentences) {
      // The clip that holds the sentence starts a second before it.
      Value clip;
      // Clips are matched by start time, since rank need not follow the order of the recording.
      for (const auto& c : project["clips"])
        if (c["start_ms"] == s.at_ms - 1000) clip = c;
      const std::string captions = json::compact(document_of(clip)["captions"]["track"]);
      for (const auto& key : s.keys) {
        ++keys;
        for (const auto& line : lines) {
          if (util::to_lower(line["text"].get<std::string>()).find(key) == std::string::npos) continue;
          // A line may begin up to 300 ms early and must end within 6 s of the sentence's start:
          // for the one at 11000, no earlier than 10700 and no later than 17000. The slack is
          // added on the left to keep clear of unsigned subtraction.
          EXPECT_GE(line["start_ms"].get<std::uint64_t>() + 300, s.at_ms) << key;
          EXPECT_LE(line["end_ms"].get<std::uint64_t>(), s.at_ms + 6000) << key;
          ++heard;
          // One matching line is enough for a key, so `heard` can't exceed `keys`.
          break;
        }
        if (captions.find(key) != std::string::npos) ++in_captions;
      }
      EXPECT_NE(clip["excerpt"], "") << s.text;
    }
    // Speech recognition may miss a word, so three quarters is enough, written without division:
    // with 8 keys, heard * 4 must reach 24, which is 6 words.
    EXPECT_GE(heard * 4, keys * 3) << lines.dump();
    EXPECT_GE(in_captions * 4, keys * 3);
  }

  const Value first = clip_of(project, 1);
  const std::uint64_t start = first["start_ms"];
  {
    SCOPED_TRACE("an edit");
    // The cut is given in the recording's time, hence the clip's own start is added. Taking 1000
    // ms out of a ten-second clip gives the 9000 and 1000 expected below.
    auto edited = value_of(host->call(
        "edit_clip",
        Value{{"id", id},
              {"rank", 1},
              {"change",
               {{"cuts", {{{"start_ms", start + 7000}, {"end_ms", start + 8000}}}},
                {"aspect_ratio", "1:1"},
                {"word_text", {{{"phrase", 0}, {"word", 0}, {"text", "Hello"}}}},
                {"title", "A new title"}}}},
        kLong));
    EXPECT_EQ(edited["spec_path"], first["spec_path"]);
    EXPECT_EQ(edited["duration_ms"], 9000);
    EXPECT_EQ(edited["removed_ms"], 1000);
    EXPECT_EQ(edited["needs_render"], true);
    auto record = clip_of(value_of(host->call("get_project", Value{{"id", id}})), 1);
    EXPECT_TRUE(record["edited_at_ms"].is_number_unsigned()) << record.dump();
    EXPECT_EQ(record["title"], "A new title");
    EXPECT_EQ(value_of(host->call("get_project", Value{{"id", id}}))["sync"]["state"], "pending");
    auto document = document_of(first);
    EXPECT_EQ(document["captions"]["track"]["phrases"][0]["words"][0]["text"], "Hello");
    EXPECT_EQ(document["revision"], 1);

    // The edit above raised the document to revision 1, so a change based on revision 0 is out of
    // date and must be refused.
    EXPECT_TRUE(error_of(host->call("edit_clip", Value{{"id", id}, {"rank", 1}, {"change", {{"base_revision", 0}, {"title", "x"}}}},
                                    kLong))
                    .starts_with("edit conflict: "));
    // Refusals start no engine: the document stays as it was.
    EXPECT_EQ(error_of(host->call("edit_clip", Value{{"id", id}, {"rank", 9}, {"change", Value::object()}})),
              "There is no clip ranked 9 to edit in this project.");
    // A copy of the project under a new id, saved straight into the library as still rendering.
    // The new id keeps the real project, which later steps need, from being overwritten.
    auto running = *json::from_value<library::Project>(value_of(host->call("get_project", Value{{"id", id}})));
    running.id = util::Uuid::random_v4();
    running.job.state = state::JobState::rendering;
    ASSERT_TRUE(library::Library::open(data() / "library")->save(running));
    for (const char* cmd : {"edit_clip", "render_clip", "apply_to_project_clips"})
      EXPECT_EQ(error_of(host->call(cmd, Value{{"id", running.id.to_string()}, {"rank", 1}, {"exceptRank", 2},
                                               {"preview", true}, {"change", {{"title", "x"}}}})),
                "That project is still running.")
          << cmd;
    EXPECT_EQ(error_of(host->call("render_clip", Value{{"id", id}, {"rank", 9}, {"preview", true}})),
              "There is no clip ranked 9 to edit in this project.");
    // A document gone from disk, damaged, or valid JSON of another shape than
    // a clip's (here the real document with one member changed) is said so,
    // not with the engine's line and its path, nor as a stop.
    const Value whole = document_of(first);
    // Returns the text of the real document with one member replaced at a JSON pointer. It works
    // on a copy, so the cases do not add up.
    auto changed = [&](const std::string& pointer, Value value) {
      Value document = whole;
      document[json::Value::json_pointer(pointer)] = std::move(value);
      return document.dump();
    };
    // The label is also the file name below, so labels have to differ or one case would overwrite
    // another.
    const std::pair<const char*, std::string> damaged_texts[] = {
        {"cut short", "{\"version\": 3, \"segm"},
        {"a list", "[1, 2]"},
        {"empty", "{}"},
        {"overlays a number", R"({"overlays": 5})"},
        {"overlays a number in a clip", changed("/overlays", 5)},
        {"sound a text", changed("/audio", "loud")},
        {"source a number", changed("/source", 5)},
        {"span a text", changed("/source/span", "0-9000")},
        {"span reversed", changed("/source/span", {{"start", 9000}, {"end", 1000}})},
        {"span start negative", changed("/source/span/start", -1)},
        {"no pieces", changed("/source/edit/segments", Value::array())},
        {"a piece a number", changed("/source/edit/segments", Value::array({1}))},
        {"recording a number", changed("/recording", 7)},
        {"no recording", changed("/recording", "")},
        {"captions a list", changed("/captions", Value::array())},
        {"frame width a text", changed("/frame/width", "wide")},
        {"markers an object", changed("/markers", Value::object())},
        {"revision negative", changed("/revision", -3)},
    };
    // The file, the sentence, and the text it holds (which no refusal changes).
    std::vector<std::tuple<fs::path, std::string_view, std::string>> documents = {
        {data() / "gone" / "spec.json", library::kDocumentMissing, ""}};
    for (const auto& [label, text] : damaged_texts) {
      documents.emplace_back(data() / (std::string(label) + ".spec.json"), library::kDocumentDamaged, text);
      testing_support::write_text(std::get<0>(documents.back()), text);
    }
    const Value ask = {{"range", {{"start_ms", 0}, {"end_ms", 2000}}},
                       {"targets", {{{"kind", "object"},
                                     {"anchors", {{{"source_ms", 1000}, {"x", 0.4}, {"y", 0.4}, {"width", 0.1}, {"height", 0.1}}}}}}}};
    // Each bad document gets its own project copy in which all clips point to it, so whichever
    // rank a command picks, it meets that document.
    for (const auto& [spec, sentence, text] : documents) {
      auto orphan = *json::from_value<library::Project>(value_of(host->call("get_project", Value{{"id", id}})));
      orphan.id = util::Uuid::random_v4();
      for (auto& clip : orphan.clips) clip.spec_path = spec;
      ASSERT_TRUE(library::Library::open(data() / "library")->save(orphan));
      for (const char* cmd : {"edit_clip", "render_clip", "export_clips", "track_subject"})
        EXPECT_EQ(error_of(host->call(cmd, Value{{"id", orphan.id.to_string()}, {"rank", 1}, {"preview", true},
                                                 {"change", {{"title", "x"}}}, {"ask", ask}})),
                  sentence)
            << cmd << " " << spec;
      // Once more without a rank, so that the export covers the project and not one clip.
      EXPECT_EQ(error_of(host->call("export_clips", Value{{"id", orphan.id.to_string()}})), sentence) << spec;
      // The missing document carries an empty text and has no file to read back, so it is skipped
      // here.
      if (!text.empty()) EXPECT_EQ(testing_support::read_text(spec), text) << spec;
    }
    // Still 1: neither the conflict nor the refusals above added a revision to the real document.
    EXPECT_EQ(document_of(first)["revision"], 1);
  }

  {
    SCOPED_TRACE("renders");
    auto preview = value_of(host->call("render_clip", Value{{"id", id}, {"rank", 1}, {"preview", true}}, kLong));
    auto shape = probe(preview.get<std::string>());
    EXPECT_LE(shape.height, 360);
    EXPECT_NEAR(static_cast<double>(shape.width) / shape.height, 1.0, 0.02);
    EXPECT_NEAR(shape.seconds, 9.0, 0.3);
    // A preview must leave the record's file and render time alone; only the full render further
    // down replaces them.
    auto untouched = clip_of(value_of(host->call("get_project", Value{{"id", id}})), 1);
    EXPECT_EQ(untouched["path"], first["path"]);
    EXPECT_EQ(untouched["rendered_at_ms"], first["rendered_at_ms"]);

    // A caption's time: the first visible word of the edited clip.
    const Value word = document_of(first)["captions"]["track"]["phrases"][0]["words"][0];
    // The middle of the word, where its caption should be on screen. Start and end are in
    // milliseconds, so dividing their sum by 2000 halves it and turns it into seconds: 200 and 600
    // give 0.4.
    const double at = (word["range"]["start"].get<double>() + word["range"]["end"].get<double>()) / 2000.0;
    // This frame has to be taken before the next preview, which is written to the same path.
    const std::string with_captions = frame_at(preview.get<std::string>(), at);
    value_of(host->call("edit_clip", Value{{"id", id}, {"rank", 1}, {"change", {{"captions_enabled", false}}}}, kLong));
    auto plain = value_of(host->call("render_clip", Value{{"id", id}, {"rank", 1}, {"preview", true}}, kLong));
    EXPECT_EQ(plain, preview);
    const std::string without = frame_at(plain.get<std::string>(), at);
    // Equal sizes first, so that a difference below comes from the pixels and not from another
    // frame size.
    ASSERT_EQ(with_captions.size(), without.size());
    EXPECT_NE(with_captions, without) << "the caption at " << at << " s is not drawn";

    auto full = value_of(host->call("render_clip", Value{{"id", id}, {"rank", 1}, {"preview", false}}, kLong));
    EXPECT_EQ(probe(full.get<std::string>()).width, probe(full.get<std::string>()).height);
    auto record = clip_of(value_of(host->call("get_project", Value{{"id", id}})), 1);
    EXPECT_EQ(record["path"], full);
    EXPECT_TRUE(record["rendered_at_ms"].is_number_unsigned());
    EXPECT_NE(record["rendered_at_ms"], first["rendered_at_ms"]);
    // Progress of this clip, then exactly one "job:finished", after it.
    std::size_t progress = 0, finishes = 0, last_progress = 0, finish_at = 0, n = 0;
    for (const auto& line : host->lines()) {
      // Lines are counted from 1, which leaves 0 to mean that no such event was seen.
      ++n;
      const Value& payload = json::member(line, "payload");
      if (line.value("event", "") == "render:progress" && payload["project"] == id && payload["rank"] == 1) {
        ++progress;
        last_progress = n;
      }
      if (line.value("event", "") == "job:finished" && payload["id"] == id) {
        ++finishes;
        finish_at = n;
      }
    }
    EXPECT_GT(progress, 0u);
    // Two previews were rendered as well, so this count also shows that a preview sends no
    // "job:finished".
    EXPECT_EQ(finishes, 2u) << "one for the run, one for the render";
    EXPECT_LT(last_progress, finish_at);
  }

  {
    SCOPED_TRACE("the editor's view and the source video");
    // Captions of an untouched clip: the transcript's words inside its span.
    const Value second = clip_of(project, 2);
    auto view = value_of(host->call("clip_spec", Value{{"id", id}, {"rank", 2}}, kLong));
    auto lines = value_of(host->call("transcript_words", Value{{"id", id}}));
    // The transcript joined into one lower-case string, so a caption word can be looked up
    // whichever line it came from.
    std::string said;
    for (const auto& line : lines) said += " " + util::to_lower(line["text"].get<std::string>());
    std::size_t words = 0;
    for (const auto& phrase : view["captions"]["phrases"])
      for (const auto& w : phrase["words"]) {
        ++words;
        EXPECT_NE(said.find(util::to_lower(w["text"].get<std::string>())), std::string::npos) << w.dump();
        EXPECT_GE(w["sourceRange"]["start"].get<double>(), second["start_ms"].get<double>()) << w.dump();
        EXPECT_LE(w["sourceRange"]["end"].get<double>(), second["end_ms"].get<double>()) << w.dump();
      }
    EXPECT_GT(words, 2u);
    EXPECT_EQ(view["source"]["width"], 640);
    EXPECT_EQ(view["source"]["height"], 360);
    EXPECT_TRUE(view["waveform"].is_object() && view["silence"].is_array()) << "the pipeline's audio.json not read";
    EXPECT_EQ(view["clip"]["id"], id + "-2");

    // Rendered in full above; a title is no reason to render again, captions are.
    auto needs = [&] { return value_of(host->call("clip_spec", Value{{"id", id}, {"rank", 1}}, kLong))["render"]["needsRender"]; };
    EXPECT_EQ(needs(), false);
    value_of(host->call("edit_clip", Value{{"id", id}, {"rank", 1}, {"change", {{"title", "Only the title"}}}}, kLong));
    EXPECT_EQ(needs(), false);
    // The full render was made with captions off, so turning them on makes that file out of date.
    value_of(host->call("edit_clip", Value{{"id", id}, {"rank", 1}, {"change", {{"captions_enabled", true}}}}, kLong));
    EXPECT_EQ(needs(), true);
    EXPECT_EQ(error_of(host->call("clip_spec", Value{{"id", id}, {"rank", 7}}, kLong)), "There is no clip ranked 7 in this project.");

    auto where = value_of(host->call("project_source", Value{{"id", id}}, kLong));
    EXPECT_EQ(where["path"], fs::canonical(source).string());
    EXPECT_EQ(where["on_disk"], true);
    EXPECT_EQ(where["proxy"], fs::canonical(fs::path(project["job"]["working_directory"].get<std::string>()) / "proxy.mp4").string());
    fs::rename(source, dir.path() / "moved.mp4");
    auto moved = value_of(host->call("project_source", Value{{"id", id}}, kLong));
    // Put back before the checks, so the steps that follow find the recording in its place again.
    fs::rename(dir.path() / "moved.mp4", source);
    // The expected path is the plain one, as a canonical path can't be taken of a file that is
    // gone. The outer parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ(moved, (Value{{"path", source.string()}, {"on_disk", false}, {"proxy", nullptr}}));
    auto removed = *json::from_value<library::Project>(value_of(host->call("get_project", Value{{"id", id}})));
    removed.id = util::Uuid::random_v4();
    // The recording is still on disk, so it is this mark alone that brings the refusal.
    removed.source_removed_at_ms = 1;
    ASSERT_TRUE(library::Library::open(data() / "library")->save(removed));
    EXPECT_EQ(error_of(host->call("project_source", Value{{"id", removed.id.to_string()}}, kLong)),
              "The video this project was made from is not on this machine.");
  }

  {
    SCOPED_TRACE("one change for every other clip");
    // A dry run answers with the number of clips the change would go to: four less the excepted
    // one.
    EXPECT_EQ(value_of(host->call("apply_to_project_clips",
                                  Value{{"id", id}, {"exceptRank", 1}, {"change", Value::object()}, {"dryRun", true}})),
              3);
    // A change that is not an object is refused before any clip is touched.
    for (const Value& change : {Value(5), Value("x"), Value::array({1}), Value(nullptr)})
      EXPECT_TRUE(error_of(host->call("apply_to_project_clips", Value{{"id", id}, {"exceptRank", 1}, {"change", change}}))
                      .starts_with("invalid args `change` for command `apply_to_project_clips`: "))
          << change;
    // Taken afresh because the edits above changed the project; the edit times in it are the
    // baseline for the checks after the change.
    auto before = value_of(host->call("get_project", Value{{"id", id}}));
    std::vector<Value> others;
    for (const auto& c : before["clips"])
      if (c["rank"] != 1) others.push_back(c);
    ASSERT_EQ(others.size(), 3u);
    host.reset();

    // The middle clip refuses the change.
    host.emplace(data(), std::map<std::string, std::string>{
                             {"TOLVO_ENGINE_SCENARIO", "complain:1@edit=" + others[1]["spec_path"].get<std::string>()}});
    const Value look = {{"caption_look", {{"text_color", "#ffee00"}}}};
    // The answer counts the clips that took the change: three were asked and one refused. The
    // refusal does not stop the clip after it.
    EXPECT_EQ(value_of(host->call("apply_to_project_clips", Value{{"id", id}, {"exceptRank", 1}, {"change", look}}, kLong)), 2);
    auto after = value_of(host->call("get_project", Value{{"id", id}}));
    for (std::size_t i = 0; i < 3; ++i) {
      auto now = clip_of(after, others[i]["rank"]);
      // The clip that refused keeps its old edit time, while the two around it must get a new one.
      if (i == 1)
        EXPECT_EQ(now["edited_at_ms"], others[i]["edited_at_ms"]);
      else
        EXPECT_TRUE(now["edited_at_ms"].is_number_unsigned() && now["edited_at_ms"] != others[i]["edited_at_ms"]) << i;
    }
    EXPECT_TRUE(host->log_shows("a clip did not take the change given to every clip"));
    host.reset();

    // Every clip refuses: the first one's reason is the answer.
    host.emplace(data(), std::map<std::string, std::string>{
                             {"TOLVO_ENGINE_SCENARIO",
                              "complain:1@edit=" + others[0]["spec_path"].get<std::string>() + ";several:1@edit"}});
    // With no clip changed the command fails instead of answering 0.
    EXPECT_EQ(error_of(host->call("apply_to_project_clips", Value{{"id", id}, {"exceptRank", 1}, {"change", look}}, kLong)),
              "the engine gave up here");
  }
}

}  // namespace
