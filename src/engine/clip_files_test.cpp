// A clip document's file names and whether its render is current: the one
// rule the editor's view and the engine's pipeline and `edit` answer share.
#include "engine/clip_files.hpp"

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using engine::RenderState;

// A name and a render record stand or fall together in these rows: a path that gives no clip name
// gives no record path either.
TEST(ClipFiles, NamesOfADocumentAndItsRenderRecord) {
  struct Case {
    // Says what would have gone wrong if the row fails. It is streamed after the check, so the
    // failure message reads as the mistake itself.
    const char* fault;
    fs::path spec;
    std::optional<std::string> name;
    std::optional<fs::path> record;
  };
  // The ending alone is not enough: "/w/.spec.json" has nothing before it, so there is no clip to
  // name. The ending must also come last, which is why the ".bak" copy is turned down.
  const Case cases[] = {
      {"a clip's document not named for its clip", "/w/clips/clip-1-9x16.spec.json", "clip-1-9x16",
       fs::path("/w/clips/clip-1-9x16.rendered.json")},
      {"a relative name given a folder", "b.spec.json", "b", fs::path("b.rendered.json")},
      {"another JSON file taken for a document", "/w/b.json", std::nullopt, std::nullopt},
      {"a name only ending in the document's ending taken", "/w/.spec.json", std::nullopt, std::nullopt},
      {"a copy of a document taken for one", "/w/b.spec.json.bak", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(engine::clip_name_of(c.spec), c.name) << c.fault;
    EXPECT_EQ(engine::render_record_of(c.spec), c.record) << c.fault;
  }
  EXPECT_EQ(engine::spec_file("/w/clips", "clip-2-1x1"), fs::path("/w/clips/clip-2-1x1.spec.json"));
  // Building a path and reading the name back must agree, or a document written under one name
  // would be looked up under another.
  EXPECT_EQ(engine::clip_name_of(engine::spec_file("/w", "clip-2-1x1")), "clip-2-1x1");
}

// Nothing here touches the disk, since the names follow from the document's path alone. The last
// row takes the other branch: "clip.json" lacks the ".spec.json" ending, so its stem "clip" names
// the drawing.
TEST(ClipFiles, ADrawingWritesOnlyBesideItsDocument) {
  struct Case {
    fs::path spec;
    bool preview;
    fs::path target, script;
  };
  const Case cases[] = {
      {"/w/clips/clip-1-9x16.spec.json", false, "/w/clips/clip-1-9x16.mp4", "/w/clips/clip-1-9x16.ass"},
      {"/w/clips/clip-1-9x16.spec.json", true, "/w/clips/clip-1-9x16.preview.mp4", "/w/clips/clip-1-9x16.preview.ass"},
      {"/w/clip.json", false, "/w/clip.mp4", "/w/clip.ass"},
  };
  for (const auto& c : cases) {
    const auto files = engine::drawn_files(c.spec, c.preview);
    EXPECT_EQ(files.target, c.target) << c.spec << " " << c.preview;
    EXPECT_EQ(files.script, c.script) << c.spec << " " << c.preview;
  }
}

// Real folders and links are made because the answer depends on where a path leads on disk, not on
// its spelling alone.
TEST(ClipFiles, ADocumentIsTakenOnlyInItsWorkFoldersClipsFolder) {
  testing_support::TempDir dir;
  const fs::path work = dir / "jobs" / "job", clips = work / "clips", away = dir / "away";
  fs::create_directories(clips);
  fs::create_directories(away);
  const fs::path spec = clips / "clip-1-9x16.spec.json";
  // All three files exist, so turning down the notes or the document in the other folder comes
  // from its name or place and not from a missing file.
  for (const auto& file : {spec, clips / "notes.json", away / "clip-1-9x16.spec.json"})
    testing_support::write_text(file, "{}");
  // This link has a proper clip document's name and sits in the right folder; what it leads to is
  // outside, and that decides.
  fs::create_symlink(away / "clip-1-9x16.spec.json", clips / "clip-2-9x16.spec.json");
  // Here the last path component is an ordinary file and the link is a folder in the middle of the
  // path, so checking the document alone for being a link would not catch it.
  fs::create_directory_symlink(away, clips / "out");
  fs::create_directory_symlink(away, work / "linked");
  struct Case {
    const char* what;
    fs::path spec, work;
    bool taken;
  };
  // The accepted rows show that spelling does not matter as long as the path ends up in the
  // folder: "." and ".." steps that return to it and a trailing separator on the work folder
  // change nothing. The same ".." steps are refused once they lead out to the other folder.
  const Case cases[] = {
      {"its own document", spec, work, true},
      {"by a path with steps that stay", work / "." / "clips" / ".." / "clips" / spec.filename(), work, true},
      {"of a work folder named with a trailing separator", spec, work.string() + "/", true},
      {"another file of the folder", clips / "notes.json", work, false},
      {"a document elsewhere", away / "clip-1-9x16.spec.json", work, false},
      {"a step out", clips / ".." / ".." / ".." / "away" / "clip-1-9x16.spec.json", work, false},
      {"a link to a document elsewhere", clips / "clip-2-9x16.spec.json", work, false},
      {"through a folder linked from the clips folder", clips / "out" / "clip-1-9x16.spec.json", work, false},
      {"of another work folder", spec, dir / "jobs" / "other", false},
      {"a relative path", "clips/clip-1-9x16.spec.json", work, false},
      {"not there", clips / "clip-3-9x16.spec.json", work, false},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::in_clips_folder(c.spec, c.work), c.taken) << c.what;
  // A clips folder that is itself a link leading out is no work folder's own.
  fs::rename(clips, dir / "moved-clips");
  // The old path of the clips folder now leads to its moved self, so `spec` still opens the very
  // same file as before.
  fs::create_directory_symlink(dir / "moved-clips", clips);
  // The first row accepted this same path, so the refusal now can come only from the clips folder
  // having become a link.
  EXPECT_FALSE(engine::in_clips_folder(spec, work));
}

// The states are filled in by hand, so the rule is tested apart from reading the disk. In the
// first two rows the drawn file and the record are both there, and the digest alone decides: "abc"
// against "abc" is current, "abd" against "abc" is behind.
TEST(ClipFiles, ARenderIsCurrentOnlyWhenDrawnFromTheDocumentAsItIsNow) {
  struct Case {
    const char* fault;
    RenderState state;
    bool behind;
  };
  // {document, digest, recorded, recorded digest, rendered}
  const Case cases[] = {
      {"a render of this document taken as behind (a wording edit keeps the digest)", {true, "abc", true, "abc", true}, false},
      {"a render of an earlier document taken as current", {true, "abd", true, "abc", true}, true},
      {"a deleted render taken as current", {true, "abc", true, "abc", false}, true},
      {"a render without its record taken as current", {true, "abc", false, std::nullopt, true}, true},
      {"a record naming no digest taken for the document's", {true, "abc", true, std::nullopt, true}, true},
      {"a render of a document without a digest taken as behind", {true, std::nullopt, true, std::nullopt, true}, false},
      {"a document without a digest taken as drawn by a record naming one", {true, std::nullopt, true, "abc", true}, true},
      {"a document without a digest or any render taken as current", {true, std::nullopt, false, std::nullopt, false}, true},
      {"a file holding no document said to be behind", {false, std::nullopt, false, std::nullopt, false}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(engine::render_is_behind(c.state), c.behind) << c.fault;
}

TEST(ClipFiles, TheRecordTheEngineWritesIsTheOneTheRuleReads) {
  testing_support::TempDir dir;
  const fs::path spec = dir / "clip-1-9x16.spec.json", drawn = dir / "clip-1-9x16.mp4";
  // Dereferenced without a check because `spec` ends in ".spec.json", for which a record path is
  // given.
  const fs::path record = *engine::render_record_of(spec);
  struct Case {
    const char* fault;
    std::optional<std::string> text;  // the record's text; nothing: no record
    bool recorded;
    std::optional<std::string> digest;
  };
  const Case cases[] = {
      {"the written record of a digest not read back", engine::render_record("abc").dump(), true, "abc"},
      {"the written record of no digest not read back", engine::render_record(std::nullopt).dump(), true, std::nullopt},
      {"a missing record read", std::nullopt, false, std::nullopt},
      {"a damaged record read", R"({"spec_digest":)", false, std::nullopt},
      {"a record naming nothing taken for one naming no digest", "{}", false, std::nullopt},
      {"a record whose digest is no text read", R"({"spec_digest":5})", false, std::nullopt},
      {"a record that is no object read", R"(["abc"])", false, std::nullopt},
  };
  for (const auto& c : cases) {
    // Clears what the row before wrote, so that the row without text really finds no record.
    // Removing a file that is not there is no error, which the first round relies on.
    fs::remove(record);
    if (c.text) testing_support::write_text(record, *c.text);
    const RenderState state = engine::render_on_disk(spec, drawn);
    // A record that names no digest counts as read, while "{}" does not. Without that difference,
    // a document carrying no digest would be taken as drawn by an empty record.
    EXPECT_EQ(state.recorded, c.recorded) << c.fault;
    EXPECT_EQ(state.recorded_digest, c.digest) << c.fault;
    // The drawn file is written after this loop, so a good record by itself must not make the
    // render count as there.
    EXPECT_FALSE(state.rendered) << c.fault;
  }
  // One byte is enough: the presence of the file is asked about, not whether it plays.
  testing_support::write_text(drawn, "x");
  EXPECT_TRUE(engine::render_on_disk(spec, drawn).rendered) << "the drawn file not seen";
  EXPECT_FALSE(engine::render_on_disk(spec, fs::path()).rendered) << "a document naming no file taken as drawn";
  EXPECT_FALSE(engine::render_on_disk(spec, dir.path()).rendered) << "a folder taken for the drawn file";
}

}  // namespace
