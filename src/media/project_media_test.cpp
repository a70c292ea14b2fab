// A project's media list: reading the engine's answer into an item, listing
// (and granting the page the files), and removing an item with only what was
// made for it.
#include <gtest/gtest.h>

#include "media/add.hpp"
#include "media/project_media.hpp"
#include "testing/media_files.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;
using media::testing::Place;

// One answer mixes good and bad values, to show that a bad field is left unset without spoiling
// the rest, while in a list only the bad entries drop out.
TEST(MediaFromAnswer, TakesEachFieldOnlyInItsOwnForm) {
  const auto id = util::Uuid::random_v4();
  auto answer = Value::parse(R"({
    "proxy": "/p/proxy.mp4", "thumbnails": "", "thumbnail_columns": 5, "thumbnail_rows": 4294967296,
    "duration_ms": 6000, "width": 640.0, "height": 360, "frame_rate": 30, "video_codec": 7,
    "audio_codec": "aac", "audio_channels": -1, "audio_sample_rate": 48000, "size_bytes": 12,
    "peaks": [0.5, "x", 1, null, -2], "beats_ms": [120, -5, 2.5, 480], "other": true})");
  auto m = media::media_from_answer(id, "/Users/a/Take 1.MOV", "https://example.invalid/v", answer);
  EXPECT_EQ(m.id, id);
  EXPECT_EQ(m.name, "Take 1.MOV");
  EXPECT_EQ(m.path, "/Users/a/Take 1.MOV");
  EXPECT_EQ(m.source_url, "https://example.invalid/v");
  EXPECT_EQ(m.proxy_path, "/p/proxy.mp4");
  EXPECT_EQ(m.thumbnails_path, "");
  EXPECT_EQ(m.thumbnail_columns, 5u);
  EXPECT_EQ(m.thumbnail_rows, std::nullopt) << "past 32 bits";
  EXPECT_EQ(m.duration_ms, 6000u);
  EXPECT_EQ(m.width, std::nullopt) << "written with a fraction";
  EXPECT_EQ(m.height, 360u);
  // The whole number 30 is accepted for a fractional field, though 640.0 above is not accepted for
  // a whole one.
  EXPECT_EQ(m.frame_rate, 30.0);
  EXPECT_EQ(m.video_codec, std::nullopt);
  EXPECT_EQ(m.audio_channels, std::nullopt);
  EXPECT_EQ(m.audio_sample_rate, 48000u);
  // "x" and null are dropped; the whole numbers 1 and -2 are taken as doubles, and a negative peak
  // is allowed.
  EXPECT_EQ(m.peaks, (std::vector<double>{0.5, 1.0, -2.0}));
  // Beats must be whole and not negative, so of 120, -5, 2.5 and 480 the middle two go.
  EXPECT_EQ(m.beats_ms, (std::vector<std::uint64_t>{120, 480}));

  // An answer that is a list has no fields to read, so the kind comes from the .mp3 ending alone.
  auto bare = media::media_from_answer(id, "/a/b.mp3", std::nullopt, Value::parse("[1]"));
  EXPECT_EQ(bare.kind, "audio");
  EXPECT_EQ(bare.duration_ms, std::nullopt);
  EXPECT_TRUE(bare.peaks.empty() && bare.beats_ms.empty());
  // The root path has no last component, so the path itself serves as the name.
  EXPECT_EQ(media::media_from_answer(id, "/", std::nullopt, std::nullopt).name, "/");
}

// Each row gives a path, the engine's answer and the kind expected. A found codec outweighs the
// ending: .ogg is audio with vorbis alone but video once theora is there too, and a .mp4 holding
// only a png without a duration is an image. With nothing found the ending decides, in either
// letter case, and .opus counts as video.
TEST(MediaFromAnswer, WhatTheEngineFoundCorrectsTheKindTheNameGives) {
  const auto id = util::Uuid::random_v4();
  struct Case {
    const char* path;
    const char* answer;  // null: no answer
    const char* kind;
  };
  const Case cases[] = {
      {"/m/a.ogg", R"({"audio_codec": "vorbis", "duration_ms": 3000})", "audio"},
      {"/m/a.opus", R"({"audio_codec": "opus", "duration_ms": 3000})", "audio"},
      {"/m/a.mka", R"({"audio_codec": "flac", "duration_ms": 3000})", "audio"},
      {"/m/a.mp4", R"({"video_codec": "png", "width": 4})", "image"},
      {"/m/a.ogg", R"({"video_codec": "theora", "audio_codec": "vorbis", "duration_ms": 3000})", "video"},
      {"/m/a.mkv", R"({"video_codec": "h264", "duration_ms": 3000})", "video"},
      {"/m/a.Mp3", nullptr, "audio"},
      {"/m/a.JPEG", nullptr, "image"},
      {"/m/a.opus", nullptr, "video"},
      {"/m/a.opus", "{}", "video"},  // an answer that found nothing says nothing
  };
  for (const auto& c : cases) {
    std::optional<Value> answer;
    if (c.answer) answer = Value::parse(c.answer);
    EXPECT_EQ(media::media_from_answer(id, c.path, std::nullopt, answer).kind, c.kind)
        << c.path << " " << (c.answer ? c.answer : "none");
  }
}

// Gives each test a fresh project whose items are written into the record directly, so no import
// has to run. Items from stored() look like videos the engine has read, and remove() carries out a
// removal together with its deletions.
class ProjectMedia : public ::testing::Test {
 protected:
  // An item stored straight into the record, as an import left it, with
  // its prepared folder.
  library::ProjectMedia stored(const std::string& path, std::optional<std::string> link = std::nullopt) {
    library::ProjectMedia m;
    m.id = util::Uuid::random_v4();
    m.kind = "video";
    // Makes read_by_engine true, so listing will grant an existing file unless a test clears this.
    m.video_codec = "h264";
    m.name = fs::path(path).filename().string();
    m.path = path;
    m.source_url = std::move(link);
    // The prepared folder must exist on disk, or the checks that it has gone would prove nothing.
    testing_support::write_text(prepared(m) / "proxy.mp4", "proxy");
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this method returns
    // the item.
    EXPECT_TRUE(place.library.update(project, [&](library::Project& p) -> std::expected<void, std::string> {
      p.media.push_back(m);
      return {};
    }));
    return m;
  }
  fs::path prepared(const library::ProjectMedia& m) {
    return media::prepared_folder(place.paths.media_dir, project, m.id);
  }
  fs::path project_folder() { return place.paths.media_dir / project.to_string(); }

  json::Answer remove(const library::ProjectMedia& m) {
    auto removal = media::remove_project_media(place.library, place.paths.media_dir,
                                               project, m.id);
    if (!removal) return std::unexpected(removal.error());
    // Done here rather than on a thread of its own, so the test sees it.
    for (const auto& f : removal->folders) fs::remove_all(f);
    return removal->remaining;
  }

  // Declared before project, whose initialiser calls it; members are set up in this order.
  Place place;
  util::Uuid project = place.project();
};

// Stores three items: a link to a real file, a path with no file, and a text file with no engine
// facts. All three are listed, but only the link's target becomes loadable.
TEST_F(ProjectMedia, ListingLetsThePageLoadEachFile) {
  const auto file = place.dir / "mine" / "clip.mp4";
  testing_support::write_text(file, "video");
  const auto link = place.dir / "link.mp4";
  fs::create_symlink(file, link);
  auto a = stored(link.string());
  auto gone = stored((place.dir / "gone.mp4").string());
  // An item stored without anything the engine read from its file.
  const auto text = place.dir / "notes.txt";
  testing_support::write_text(text, "not media");
  stored(text.string());
  ASSERT_TRUE(place.library.update(project, [&](library::Project& p) -> std::expected<void, std::string> {
    // stored() appends, so back() is the notes.txt item. With its codec cleared, none of the
    // fields read_by_engine looks at is set.
    p.media.back().video_codec.reset();
    return {};
  }));
  EXPECT_FALSE(place.scope.resolve(file.string())) << "not loadable before";

  auto listed = media::list_project_media(place.library, &place.scope, project);
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ((*listed)[0]["id"], a.id.to_string());
  EXPECT_EQ((*listed)[1]["path"], gone.path) << "a missing file is still listed";
  EXPECT_EQ(place.scope.resolve(file.string()), fs::canonical(file)) << "the link's target is granted";
  EXPECT_FALSE(place.scope.resolve(text.string())) << "a file the engine found nothing in is not granted";

  const auto missing = util::Uuid::random_v4();
  EXPECT_EQ(media::list_project_media(place.library, &place.scope, missing).error(),
            "That project is no longer in your library.");
}

// Five items share one project, and each removal is checked against the disk. Items b to e all
// carry a link, so only where their file lies, and how its path is written, decides whether a
// folder beyond the prepared one goes.
TEST_F(ProjectMedia, RemovingDeletesOnlyWhatWasMadeForTheItem) {
  // A file of the user's: only its prepared folder goes.
  const auto own = place.dir / "own.mp4";
  testing_support::write_text(own, "mine");
  auto a = stored(own.string());
  // A linked file fetched into a folder of its own: that folder goes too.
  const auto fetched = project_folder() / "fetched-1" / "video.mp4";
  testing_support::write_text(fetched, "fetched");
  auto b = stored(fetched.string(), "https://example.invalid/1");
  // A linked file lying directly in the project's media folder, one reached
  // through "..", and one outside: nothing but their prepared folders.
  const auto loose = project_folder() / "loose.mp4";
  testing_support::write_text(loose, "loose");
  auto c = stored(loose.string(), "https://example.invalid/2");
  const auto outside = place.data / "outside" / "x.mp4";
  testing_support::write_text(outside, "outside");
  // The ".." step alone rules this path out, before anything is resolved; e below has no such step
  // and is ruled out because its folder isn't under the project's.
  auto d = stored((project_folder() / ".." / ".." / "outside" / "x.mp4").string(), "https://example.invalid/3");
  auto e = stored(outside.string(), "https://example.invalid/4");

  auto left = remove(a);
  ASSERT_TRUE(left) << left.error();
  EXPECT_EQ(left->size(), 4u);
  EXPECT_FALSE(fs::exists(prepared(a)));
  EXPECT_TRUE(fs::exists(prepared(a).parent_path())) << "the folder named by the media id stays";
  EXPECT_TRUE(fs::exists(own));

  ASSERT_TRUE(remove(b));
  EXPECT_FALSE(fs::exists(fetched.parent_path()));
  EXPECT_FALSE(fs::exists(prepared(b))) << "a linked item's prepared folder goes too";

  for (const auto& m : {c, d, e}) {
    ASSERT_TRUE(remove(m));
    EXPECT_FALSE(fs::exists(prepared(m)));
  }
  EXPECT_TRUE(fs::exists(loose));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::is_directory(project_folder()));
  EXPECT_TRUE(place.library.load(project)->media.empty());
}

TEST_F(ProjectMedia, AnItemNotHeldLeavesTheRecordUntouched) {
  auto a = stored((place.dir / "a.mp4").string());
  const auto record = place.library.record_path(project);
  const auto before = fs::last_write_time(record);
  library::ProjectMedia other;
  other.id = util::Uuid::random_v4();
  auto left = remove(other);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->size(), 1u);
  // An unchanged write time shows that removal returned before the save, not that it saved the
  // same list again.
  EXPECT_EQ(fs::last_write_time(record), before);
  EXPECT_TRUE(fs::exists(prepared(a)));
}

// A refused save must come back as an error with no folder list, so the caller has nothing to
// delete.
TEST_F(ProjectMedia, AFailedSaveDeletesNothing) {
  auto a = stored((place.dir / "a.mp4").string());
  // The record cannot be written: its partial file's place is taken.
  testing_support::write_text(place.library.record_path(project).parent_path() / "project.json.partial" / "x", "");
  auto removal = media::remove_project_media(place.library, place.paths.media_dir,
                                             project, a.id);
  ASSERT_FALSE(removal);
  EXPECT_TRUE(fs::exists(prepared(a)));
  fs::remove_all(place.library.record_path(project).parent_path() / "project.json.partial");
  EXPECT_EQ(place.library.load(project)->media.size(), 1u);
}

}  // namespace
