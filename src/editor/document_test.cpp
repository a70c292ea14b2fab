// The editor's whole view of a clip and the two commands that open one: the
// members built from the project record, the probe file and the render
// record, the error sentences, and which borrowed files the page is granted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include "editor/document.hpp"
#include "editor/open.hpp"
#include "library/clip_document.hpp"
#include "testing/clip_document.hpp"
#include "library/options.hpp"
#include "logging/log.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using editor::Json;

// Sets both the access and the modification time. The ASSERT leaves only this helper, so the
// calling test goes on with the failure recorded.
void set_mtime(const fs::path& file, std::int64_t seconds, long nanoseconds) {
  const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// A project with one clip, ranked 3, whose files lie in a temporary folder. SetUp creates only the
// work folder, so the clip's video, its spec file and the probe file are absent until a test
// writes them. GoogleTest makes a new fixture for each test, so changes to `project` do not carry
// over.
class EditorDocument : public ::testing::Test {
 protected:
  void SetUp() override {
    work = dir.path() / "work";
    fs::create_directories(work);
    project.id = *util::Uuid::parse("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9");
    project.name = "Talk";
    project.options = library::JobOptions::defaults();
    project.job.working_directory = work;
    project.job.source_duration_ms = 40000;
    library::Clip clip;
    clip.rank = 3;
    clip.path = dir.path() / "clip-3.mp4";
    clip.spec_path = dir.path() / "clip-3.spec.json";
    clip.excerpt = "words";
    clip.score = 2;
    project.clips.push_back(clip);
  }

  // The document comes from `spec` in memory, not from clip-3.spec.json. The 3 must stay the rank
  // given in SetUp, or the view would describe an empty clip.
  Json view(const Json& spec, const Json* audio = nullptr) {
    return Json::parse(editor::document(project, 3, testing_support::clip_document(spec), audio, editor::kAssetBase));
  }
  std::string at(const Json& spec, const std::string& pointer) {
    const Json v = view(spec);
    const Json* part = editor::at(v, pointer);
    return part ? editor::compact(*part) : "<nothing>";
  }

  testing_support::TempDir dir;
  fs::path work;
  library::Project project;
};

TEST_F(EditorDocument, MembersOfTheRecordAndTheDocument) {
  EXPECT_EQ(at(Json::array(), "/clip"),
            R"({"description":null,"excerpt":"words","hashtags":[],"id":"0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9-3","rank":3,"score":2.0,)"
            R"("scored":true,"title":null})");
  EXPECT_EQ(at(Json::array(), "/origin"), R"("generated_clip")");
  project.options.clip_length = "full";
  EXPECT_EQ(at(Json::array(), "/origin"), R"("manual_upload")") << "a full-length clip counted as generated";
  // Set back first, so that the ranges alone must bring about the second "manual_upload"; with
  // "full" left in place that check would prove nothing.
  project.options.clip_length = "auto";
  project.options.clip_ranges = {{0, 1000}, {2000, 3000}};
  EXPECT_EQ(at(Json::array(), "/origin"), R"("manual_upload")");
  EXPECT_EQ(at(Json::array(), "/clip/scored"), "false") << "clip ranges given but the clip counted as scored";

  // The view is const, and operator[] on a const Json needs the key to exist, so the loops below
  // rely on the view carrying each listed key even when it is empty or null.
  const Json empty = view(Json::array());
  for (const char* key : {"sequence", "overlays", "shapes", "markers", "brollSlots", "media"})
    EXPECT_EQ(editor::compact(empty[key]), "[]") << key;
  for (const char* key : {"follow", "waveform", "silence", "cover", "editedAtMs", "preparing"})
    EXPECT_TRUE(empty[key].is_null()) << key;
  EXPECT_EQ(editor::compact(empty["edit"]), R"({"removals":[],"segments":[]})");
  EXPECT_EQ(editor::compact(empty["source"]), R"({"durationMs":40000,"frameRate":null,"height":0,"spanEndMs":0.0,"spanStartMs":0.0,"width":0})");

  // A number written as text is no cover time, while a whole 1500 is one and comes out as 1500.0.
  // A revision of -1 or 2.5 gives 0. Among the notes the text "x" is dropped, but the 7 among the
  // markers stays as a marker of defaults, which keeps ids in step with positions. An empty
  // category is kept; a missing one becomes "general".
  struct Case {
    const char* fault;
    const char* spec;
    const char* pointer;
    const char* expected;
  } cases[] = {
      {"a cover written as text read", R"({"cover":{"at_ms":"1500"}})", "/cover", "null"},
      {"a cover time not a float", R"({"cover":{"at_ms":1500}})", "/cover", R"({"atMs":1500.0})"},
      {"null b-roll slots not copied", R"({"broll_slots":null})", "/brollSlots", "null"},
      {"a negative revision kept", R"({"revision":-1})", "/revision", "0"},
      {"a fractional revision kept", R"({"revision":2.5})", "/revision", "0"},
      {"a revision lost", R"({"revision":4})", "/revision", "4"},
      {"markers not read by their rules", R"({"markers":[{"at_ms":4000,"category":"","notes":["x",{"at_ms":5,"text":"hi"}],"resolved":true},7]})",
       "/markers",
       R"([{"atMs":4000,"category":"","description":"","durationMs":0,"id":"marker-0","name":"","notes":[{"atMs":5,"author":"","text":"hi"}],)"
       R"("resolved":true},{"atMs":0,"category":"general","description":"","durationMs":0,"id":"marker-1","name":"","notes":[],"resolved":false}])"},
      {"the cut list not read", R"({"source":{"edit":{"segments":[{"source":{"start":1},"output":{"end":2}}],"removals":[{"range":{"start":3,"end":4}},{"reason":"gap"}]}}})",
       "/edit",
       R"({"removals":[{"range":{"end":4.0,"start":3.0},"reason":""},{"range":{"end":0.0,"start":0.0},"reason":"gap"}],)"
       R"("segments":[{"output":{"end":2.0,"start":0.0},"source":{"end":0.0,"start":1.0}}]})"},
      {"a media path without a record", R"({"source":{"media":["/Volumes/Media/My clip.mp4",5]}})", "/media",
       R"([{"audioChannels":null,"audioCodec":null,"audioSampleRate":null,"beatsMs":[],"durationMs":null,"failure":"This file is not where the project last saw it.",)"
       R"("frameRate":null,"hasAudio":true,"height":null,"id":"My clip.mp4","kind":"video","name":"My clip.mp4","path":"/Volumes/Media/My clip.mp4",)"
       R"("peaks":[],"proxyUrl":null,"sizeBytes":null,"sourceUrl":null,"state":"missing","thumbnailColumns":null,"thumbnailRows":null,)"
       R"("thumbnailsUrl":null,"url":"asset://localhost//Volumes/Media/My%20clip.mp4","videoCodec":null,"width":null}])"},
  };
  for (const auto& c : cases) EXPECT_EQ(at(Json::parse(c.spec), c.pointer), c.expected) << c.fault;
}

// A rate in the project record wins over the probe file: 50.0 stands against the file's 25. The
// same row shows that sides must be JSON integers, since a width of 640.0 reads as 0. A nominal
// denominator of 0 passes the choice on to the average, 25 over 1.
TEST_F(EditorDocument, ProbeFileAndFrameRate) {
  struct Case {
    const char* fault;
    const char* probe;  // "" for no file
    std::optional<double> recorded_rate;
    const char* expected;  // width, height, frameRate
  } cases[] = {
      {"a quarter turn not swapped",
       R"({"video":{"coded_width":1920,"coded_height":1080,"rotation":"quarter","nominal_frame_rate":{"numerator":30000,"denominator":1001}}})",
       std::nullopt, R"([1080,1920,29.97002997002997])"},
      {"another rotation swapped", R"({"video":{"coded_width":1920,"coded_height":1080,"rotation":"half"}})", std::nullopt, "[1920,1080,null]"},
      {"a zero denominator taken, or the average rate not tried",
       R"({"video":{"coded_width":640,"coded_height":360,"nominal_frame_rate":{"numerator":30000,"denominator":0},"average_frame_rate":{"numerator":25,"denominator":1}}})",
       std::nullopt, "[640,360,25.0]"},
      {"the record's rate not preferred", R"({"video":{"coded_width":640.0,"nominal_frame_rate":{"numerator":25,"denominator":1}}})", 50.0,
       "[0,0,50.0]"},
      {"a damaged probe file not ignored", R"({"video":)", std::nullopt, "[0,0,null]"},
      {"no probe file", "", std::nullopt, "[0,0,null]"},
  };
  for (const auto& c : cases) {
    // Each row starts without a file, so one that writes none does not see the file of the row
    // before. Removing a file that is not there gives false, not an error.
    fs::remove(work / "media.json");
    if (*c.probe) testing_support::write_text(work / "media.json", c.probe);
    project.job.source_frame_rate = c.recorded_rate;
    const Json source = view(Json::object())["source"];
    EXPECT_EQ(editor::compact(Json::array({source["width"], source["height"], source["frameRate"]})), c.expected) << c.fault;
  }
}

// The order of the steps matters: each changes the disk or the project a little and relies on what
// the earlier ones left behind.
TEST_F(EditorDocument, RenderStateAndWhatTheEditorMayOffer) {
  // The rule itself is the engine's (engine/clip_files_test.cpp); the view
  // reads the record beside the document and the clip's own file.
  const Json digested = Json::parse(R"({"render_digest":"abc","edited_at_ms":5500})");
  const fs::path rendered = project.clips[0].path;
  testing_support::write_text(rendered, "x");
  EXPECT_EQ(at(digested, "/render/needsRender"), "true") << "a render without its record taken as current";
  testing_support::write_text(dir.path() / "clip-3.rendered.json", R"({"spec_digest":"abd"})");
  EXPECT_EQ(at(digested, "/render/needsRender"), "true") << "a render of an earlier document taken as current";
  testing_support::write_text(dir.path() / "clip-3.rendered.json", R"({"spec_digest":"abc"})");
  // The render is dated 5 s and the last edit 5500 ms, half a second later, so only the equal
  // digests can make this render current.
  set_mtime(rendered, 5, 0);
  EXPECT_EQ(at(digested, "/render/needsRender"), "false") << "a render of this document, older than its last edit, taken as behind";
  fs::remove(rendered);
  EXPECT_EQ(at(digested, "/render/needsRender"), "true") << "a deleted render taken as current";
  // The render is still deleted here, yet needsRender is false, because a document without members
  // does not count as behind. "working" is true because the state of a new job counts as not
  // finished.
  EXPECT_EQ(at(Json::object(), "/render"),
            R"({"coverUrl":null,"failure":null,"needsRender":false,"previewMadeAt":null,"previewUrl":null,"progress":null,"url":")" +
                editor::convert_file_src(rendered, editor::kAssetBase) + R"(","working":true})");
  project.job.state = state::JobState::completed;
  EXPECT_EQ(at(Json::object(), "/render/working"), "false");

  // Following needs the recording and its preview.
  project.source_path = dir.path() / "talk.mp4";
  testing_support::write_text(project.source_path, "x");
  EXPECT_EQ(at(Json::object(), "/capabilities/canFollow"), "false") << "followed without a preview";
  testing_support::write_text(work / "proxy.mp4", "x");
  EXPECT_EQ(at(Json::object(), "/capabilities"),
            R"({"canAddMedia":true,"canChangeAspectRatio":true,"canFindFootage":true,"canFollow":true,"canPreview":true,"rerenderable":true})");
  // Both files are still on the disk, so the removal time alone turns the answer.
  project.source_removed_at_ms = 1;
  EXPECT_EQ(at(Json::object(), "/capabilities/canFollow"), "false") << "a removed recording followed";
}

// The list has its own order, whatever the document's: media, overlays, audio layers, the frame's
// filler, then the music. A path named twice is listed twice, and an element without a path, or
// with one that is not text, is left out.
TEST(EditorBorrowed, TheFilesADocumentNames) {
  const Json spec = Json::parse(R"({"source":{"media":["/a.mp4",3,"/a.mp4"]},"overlays":[{"kind":{"path":"/o.png"}},{"kind":{"path":4}},{}],
    "audio":{"layers":[{"path":"/l.wav"},{}],"music":{"path":"/m.mp3"}},"frame":{"filler":{"path":"/f.mp4"}}})");
  EXPECT_EQ(editor::borrowed(testing_support::clip_document(spec)), (std::vector<std::string>{"/a.mp4", "/a.mp4", "/o.png", "/l.wav", "/f.mp4", "/m.mp3"}));
  EXPECT_TRUE(editor::borrowed(testing_support::clip_document(Json::array())).empty());
}

// The commands under test take a library and an id, so the project is saved to disk, and a later
// change to `project` counts only after another save. Clip 1 has a spec path but no file there
// yet; clip 2 has no spec path at all, and the two must give different errors.
class OpeningAClip : public ::testing::Test {
 protected:
  void SetUp() override {
    library = std::make_unique<library::Library>(*library::Library::open(dir.path() / "data" / "projects"));
    scope.allow_file(dir.path() / "nothing-yet");
    project = library::Project::create("Talk", dir.path() / "talk.mp4", library::JobOptions::defaults(), dir.path() / "data" / "jobs");
    fs::create_directories(project.job.working_directory);
    library::Clip clip;
    clip.rank = 1;
    clip.path = dir.path() / "clip-1.mp4";
    clip.spec_path = dir.path() / "clip-1.spec.json";
    project.clips.push_back(clip);
    library::Clip old;
    old.rank = 2;
    project.clips.push_back(old);
    ASSERT_TRUE(library->save(project));
  }
  // A success gives a text of its own, so a test that expects an error fails readably and does not
  // ask an answer for its error.
  std::string error_of(const json::Answer& a) const { return a ? "<answered>" : a.error(); }

  testing_support::TempDir dir;
  std::unique_ptr<library::Library> library;
  asset::Scope scope;
  library::Project project;
};

// Goes from clips that cannot be opened to one that can: unknown rank, no spec path, no spec file,
// a damaged one, then an empty one. The last part checks which named files become loadable.
TEST_F(OpeningAClip, SentencesAndGrants) {
  EXPECT_EQ(error_of(editor::clip_spec(*library, &scope, project.id, 7)), "There is no clip ranked 7 in this project.");
  EXPECT_EQ(error_of(editor::clip_spec(*library, &scope, project.id, 2)),
            "That clip was made before TolvoClip could edit one. Run the project again.");
  // The reader's own words ("[json.exception.parse_error.101] ...") stay in the log.
  EXPECT_EQ(error_of(editor::clip_spec(*library, &scope, project.id, 1)), library::kDocumentMissing);
  // Two kinds of damage: 1e400 is well formed but too large for a double, and the second text
  // breaks off before its value. Both must give the same sentence.
  for (const char* damaged : {R"({"a":1e400})", "{\"title\": "}) {
    testing_support::write_text(dir.path() / "clip-1.spec.json", damaged);
    EXPECT_EQ(error_of(editor::clip_spec(*library, &scope, project.id, 1)), library::kDocumentDamaged) << damaged;
  }
  // "[]" is valid JSON, so the clip opens though its document has no members; the broken
  // audio.json costs only the sections drawn from it.
  testing_support::write_text(dir.path() / "clip-1.spec.json", "[]");
  testing_support::write_text(project.job.working_directory / "audio.json", R"({"envelope":)");
  auto empty = editor::clip_spec(*library, &scope, project.id, 1);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(json::Value::parse(json::compact(*empty))["waveform"].is_null()) << "a half-written audio.json not ignored";

  // A document naming the app's secrets, a folder, a missing file and a real
  // file: only the real file becomes loadable, and the secret's refusal is logged.
  const fs::path data = dir.path() / "data";
  // session.json lies under this folder and bed.mp3 outside it. The folder must be set before
  // clip_spec runs, since that call makes the grants.
  scope.allow_app_data(data);
  testing_support::write_text(data / "session.json", "{}");
  testing_support::write_text(dir.path() / "bed.mp3", "x");
  // One path for each outcome: bed.mp3 is granted, session.json is refused, and the folder and the
  // missing gone.mp4 are passed over without a log record. They are spread over the music, the
  // layers and the media.
  Json spec = {{"audio", {{"music", {{"path", (dir.path() / "bed.mp3").string()}}},
                          {"layers", Json::array({{{"path", (data / "session.json").string()}}, {{"path", dir.path().string()}}})}}},
               {"source", {{"media", Json::array({(dir.path() / "gone.mp4").string()})}}}};
  testing_support::write_text(dir.path() / "clip-1.spec.json", spec.dump());
  logging::Capture capture;
  auto answered = editor::clip_spec(*library, &scope, project.id, 1);
  ASSERT_TRUE(answered) << answered.error();
  // The scope is asked about resolved paths, so each goes through fs::canonical first; a temporary
  // folder may itself be reached through a link.
  EXPECT_TRUE(scope.allows_canonical(fs::canonical(dir.path() / "bed.mp3")));
  EXPECT_FALSE(scope.allows_canonical(fs::canonical(data / "session.json"))) << "a secret named by a clip document became loadable";
  EXPECT_FALSE(scope.allows_canonical(fs::canonical(dir.path()))) << "a folder granted";
  EXPECT_TRUE(capture.contains(editor::kNotGranted));
  std::size_t warnings = 0;
  for (const auto& r : capture.records())
    if (r.message == editor::kNotGranted) {
      ++warnings;
      EXPECT_EQ(r.target, "tolvo_desktop");
      EXPECT_EQ(r.field("path"), fs::canonical(data / "session.json").string());
    }
  EXPECT_EQ(warnings, 1u) << "a missing file or a folder logged as refused";
  // clip_spec answers with a parsed value and clip_view with text, so the two agree only if the
  // value keeps its members in the order they were written.
  EXPECT_EQ(json::compact(*answered), *editor::clip_view(*library, &scope, project.id, 1, editor::current_base()))
      << "the answer does not keep the view's key order";
}

// Follows one project through its states: recording absent, recording behind a link, preview
// present as well, and at last recorded as removed.
TEST_F(OpeningAClip, TheRecordingAndItsPreview) {
  const util::Uuid id = project.id;
  // talk.mp4 has not been written yet, which is no error: the stored path is answered with
  // "on_disk" false.
  auto moved = editor::project_source(*library, &scope, id);
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(json::compact(*moved), R"({"path":")" + (dir.path() / "talk.mp4").string() + R"(","on_disk":false,"proxy":null})");

  testing_support::write_text(dir.path() / "real.mp4", "x");
  // The link takes the name the project has stored, so the answer must change to the target's
  // path, and the grant checked below is for the target too.
  fs::create_symlink(dir.path() / "real.mp4", dir.path() / "talk.mp4");
  auto linked = editor::project_source(*library, &scope, id);
  ASSERT_TRUE(linked) << linked.error();
  const std::string real = fs::canonical(dir.path() / "real.mp4").string();
  EXPECT_EQ(json::compact(*linked), R"({"path":")" + real + R"(","on_disk":true,"proxy":null})") << "the link not followed";
  EXPECT_TRUE(scope.allows_canonical(real));

  testing_support::write_text(project.job.working_directory / "proxy.mp4", "x");
  auto both = editor::project_source(*library, &scope, id);
  ASSERT_TRUE(both) << both.error();
  EXPECT_EQ((*both)["proxy"], fs::canonical(project.job.working_directory / "proxy.mp4").string());

  // Without the save the command would still see the old record, as it is given the library and
  // not `project`.
  project.source_removed_at_ms = 5;
  ASSERT_TRUE(library->save(project));
  EXPECT_EQ(error_of(editor::project_source(*library, &scope, id)), editor::kSourceGone)
      << "a removed recording answered though a file is still there";
}

}  // namespace
