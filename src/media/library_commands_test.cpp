// The media library's commands over a real store and the stand-in engine:
// imports and their kinds, folders, favourites, paging, and an item's file
// reaching the page or a project.
#include <gtest/gtest.h>

#include "media/library_commands.hpp"
#include "media/project_media.hpp"
#include "repository/local.hpp"
#include "testing/media_files.hpp"
#include "logging/log.hpp"
#include "source/inspect.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;
using media::testing::Files;
using media::testing::Place;

constexpr std::string_view kRefused = "";  // the store's sentence, said as it is

// GoogleTest builds a new fixture object for every test, so each one starts with its own `place`,
// store and scope. The exact item counts below rely on that.
class MediaLibrary : public ::testing::Test {
 protected:
  // The context holds references into `place` and a pointer to its scope, so it must not outlive
  // the fixture. Building one per call costs no state: whatever a command changes lives in
  // `place`.
  media::LibraryContext context() { return {place.gate, place.library, place.paths, place.data, &place.scope}; }

  // A refusal is recorded as a test failure with its sentence, but the test runs on with a default
  // Value. Use it where success is expected; refusals are checked through `error()` directly.
  Value ok(const json::Answer& answer) {
    EXPECT_TRUE(answer) << answer.error();
    return answer ? *answer : Value();
  }
  // Passes no `again`, so a file the library holds already comes back as the held item instead of
  // a second one.
  Value import(const fs::path& file) { return ok(media::offline_import_library(context(), file.string(), std::nullopt)); }

  Place place;
};

// Kind and length are checked against the file's contents: cover.mp3 carries a picture and still
// counts as audio, and the still picture reports a length of 0 rather than null.
TEST_F(MediaLibrary, ImportsTellKindAndLengthFromTheFile) {
  struct Case {
    const char* file;
    const char* kind;
    bool runs;
  };
  for (const auto& c : {Case{"video.mp4", "video", true}, Case{"tone.wav", "audio", true}, Case{"tone.ogg", "audio", true},
                        Case{"tone.opus", "audio", true}, Case{"cover.mp3", "audio", true},
                        Case{"picture.png", "image", false}}) {
    const auto file = Files::get()[c.file];
    auto item = import(file);
    EXPECT_EQ(item["kind"], c.kind) << c.file;
    // The stored path is the canonical one, which is why the expectation resolves the test file's
    // path before comparing.
    EXPECT_EQ(item["local_path"], fs::canonical(file).string()) << c.file;
    EXPECT_EQ(item["durationMs"], c.runs ? media::testing::duration_ms_of(file) : 0u) << c.file;
    // A still picture has no frame rate (ffprobe's 25/1 is the demuxer's default).
    if (c.kind == std::string_view("image")) EXPECT_EQ(item["frame_rate"], nullptr) << c.file;
  }
  // The loop above imported this file already, so this returns the item held since then, and the
  // frame rate is read from that answer.
  auto video = import(Files::get()["video.mp4"]);
  EXPECT_EQ(video["frame_rate"], 15.0);


  // Refused in the library's own terms: pictures and sounds are taken too,
  // and no engine line ("the engine refused: error: no such file") shows.
  const std::pair<fs::path, std::string_view> refusals[] = {
      {Files::get()["text.mp4"], media::kNotMedia},
      {place.dir.path(), "That is a folder. Choose a picture, a sound or a video file inside it."},
      {place.dir / "gone.mp4", "That file isn't there any more. Choose it again."},
  };
  for (const auto& [path, sentence] : refusals)
    EXPECT_EQ(media::offline_import_library(context(), path.string(), std::nullopt).error(), sentence) << path;
}

TEST_F(MediaLibrary, PathsThatAreNoLocalFileNeverStartTheEngine) {
  // With this scenario on, getting the path sentence below shows that the path was turned down
  // before the engine was asked.
  media::testing::Scenario fail("fail");  // a started engine would refuse with its own text
  const std::string video = Files::get()["video.mp4"].string();
  // The explicit length 2 keeps the NUL inside the string. Built from the bare literal, the suffix
  // would be empty and the path would be that of the real video.
  for (const std::string& path : {std::string("video.mp4"), std::string(""), video + std::string("\0x", 2)}) {
    auto answer = media::offline_import_library(context(), path, std::nullopt);
    EXPECT_EQ(answer.error(), "Choose a media file.") << path;
  }
  // The gate counts as updating while `update` is alive. The path here is valid, so the refusal
  // can come from the gate alone.
  auto update = place.gate.update();
  EXPECT_EQ(media::offline_import_library(context(), video, std::nullopt).error(),
            "An update is being installed. Try again after it finishes.");
}

TEST_F(MediaLibrary, ACoverPictureIsNoPictureToCutFrom) {
  // The inspection itself succeeds; the reason there is nothing to cut arrives in the answer's
  // "refused" field, not as an error.
  auto answer = source::inspect_source(place.gate, place.paths, Files::get()["cover.mp3"]);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["refused"], "There is no picture in this file to cut clips from.");
}

TEST_F(MediaLibrary, FoldersFavouritesAndRemoval) {
  const auto a = import(Files::get()["tone.wav"])["id"].get<std::string>();
  const auto b = import(Files::get()["tone.ogg"])["id"].get<std::string>();
  // The name is trimmed before it is saved, and the clash below is found without regard to case:
  // "music" meets "Music".
  auto folder = ok(media::save_media_folder(context(), "  Music  ", std::nullopt))["folder"];
  EXPECT_EQ(folder["name"], "Music");
  const auto fid = folder["id"].get<std::string>();
  EXPECT_EQ(media::save_media_folder(context(), "music", std::nullopt).error(),
            std::string(kRefused) + "A folder with that name already exists.");
  // An empty id is not the same as no id: nullopt makes a new folder, while "" is taken as an id
  // and refused as invalid.
  EXPECT_EQ(media::save_media_folder(context(), "x", "").error(), "Choose a valid folder.");
  // Renaming a folder to its own name in other capitals is allowed, so the clash check must leave
  // out the folder being renamed.
  EXPECT_EQ(ok(media::save_media_folder(context(), "MUSIC", fid))["folder"]["name"], "MUSIC");

  EXPECT_EQ(ok(media::move_library_media(context(), a, fid)), (Value{{"saved", true}}));
  EXPECT_EQ(ok(media::favorite_library_media(context(), b, true)), (Value{{"saved", true}}));
  std::string upper = a;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Marking a favourite takes the item id exactly as spelled: the upper-case form finds nothing.
  // Removal further down accepts that same spelling.
  EXPECT_EQ(media::favorite_library_media(context(), upper, true).error(),
            std::string(kRefused) + "The media was not found.");

  auto in_folder = ok(media::list_account_media(context(), {.folder = fid}));
  ASSERT_EQ(in_folder["assets"].size(), 1u);
  EXPECT_EQ(in_folder["assets"][0]["id"], a);
  // Both tones match the trimmed, case-blind query, so the single result shows that the favourites
  // filter is applied along with it.
  auto favourites = ok(media::list_account_media(context(), {.query = "  TONE  ", .filter = "favorites"}));
  ASSERT_EQ(favourites["assets"].size(), 1u);
  EXPECT_EQ(favourites["assets"][0]["id"], b);
  EXPECT_EQ(favourites["counts"]["favorites"], 1);

  EXPECT_EQ(ok(media::list_media_folders(context()))["folders"].size(), 1u);
  // A folder id in braces and capitals still names the same folder when deleting.
  std::string braced = "{" + fid + "}";
  for (auto& ch : braced) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(ok(media::delete_media_folder(context(), braced)), (Value{{"deleted", true}}));
  EXPECT_TRUE(ok(media::list_media_folders(context()))["folders"].empty());
  // `a` was imported before `b`, so it leads when sorted by oldest.
  auto oldest = ok(media::list_account_media(context(), {.sort = "oldest"}));
  EXPECT_EQ(oldest["assets"][0]["id"], a);
  EXPECT_EQ(oldest["assets"][0]["folder_id"], nullptr) << "the item stays, out of the folder";
  EXPECT_EQ(media::move_library_media(context(), a, fid).error(),
            std::string(kRefused) + "The folder was not found.");

  // `upper` is the id of `a` in capitals; the listing below confirms that `a` is the one gone.
  EXPECT_EQ(ok(media::offline_remove_library_media(context(), upper)), (Value{{"deleted", true}}));
  EXPECT_EQ(media::offline_remove_library_media(context(), "nope").error(), "Choose a valid file.");
  auto left = ok(media::list_account_media(context(), {}));
  ASSERT_EQ(left["assets"].size(), 1u);
  EXPECT_EQ(left["assets"][0]["id"], b);
  // An empty id gives a null thumbnail, not a refusal.
  EXPECT_EQ(ok(media::library_media_thumbnail(context(), "")), nullptr);
}

TEST_F(MediaLibrary, AnItemsFileReachesThePageAndProjects) {
  // A private copy, because the test deletes the file later and the shared test files must stay.
  const auto source = place.dir / "clips" / "tone.wav";
  fs::create_directories(source.parent_path());
  fs::copy_file(Files::get()["tone.wav"], source);
  const auto id = import(source)["id"].get<std::string>();
  const std::string asked = id;

  EXPECT_EQ(ok(media::fetch_account_media(context(), asked)), fs::canonical(source).string());
  // Fetching returns the path without opening it to the page; the preview after it is what grants
  // the scope. Swapping the two calls would make this check fail.
  EXPECT_FALSE(place.scope.resolve(source.string()));
  EXPECT_EQ(ok(media::preview_account_media(context(), asked)), fs::canonical(source).string());
  EXPECT_TRUE(place.scope.resolve(source.string())) << "the previewed file is loadable";

  const auto project = place.project();
  auto item = ok(media::import_account_media(context(), project, id));
  EXPECT_EQ(item["kind"], "audio");
  EXPECT_EQ(item["source_url"], nullptr);
  EXPECT_EQ(item["path"], fs::canonical(source).string());
  EXPECT_EQ(place.library.load(project)->media.size(), 1u);

  const auto missing = util::Uuid::random_v4();
  EXPECT_EQ(media::import_account_media(context(), missing, id)
                .error(),
            "That project is no longer in your library.");
  EXPECT_EQ(media::fetch_account_media(context(), "none").error(),
            "The media was not found.");
  // The item stays in the library after its file is gone, so the refusal comes from looking at the
  // disk at preview time.
  fs::remove(source);
  EXPECT_EQ(media::preview_account_media(context(), asked).error(),
            "This file was moved or removed. Import it again from its current location.");
}

// A library item that is one of the kept secrets is refused with a sentence,
// never handed to the player; each refused grant is in the log.
TEST_F(MediaLibrary, AKeptSecretIsNeverPreviewed) {
  const auto secret = place.data / "session.json";
  // The contents are real audio, so the refusals below cannot be put down to an unreadable file.
  fs::copy_file(Files::get()["tone.wav"], secret);
  // The whole data folder is allowed first, to show that the secret stays refused even inside an
  // allowed folder.
  place.scope.allow_app_data(place.data);
  // The import refuses it; an item an older version let in is still never shown.
  EXPECT_EQ(media::offline_import_library(context(), secret.string(), std::nullopt).error(), source::kOwnData);
  // Writing through the store directly goes around the import command's own check, which has just
  // refused this file.
  auto store = repository::local::account_client(place.data);
  ASSERT_TRUE(store);
  auto item = store->import_media(secret, 1000, std::nullopt, repository::Sighting{false, true});
  ASSERT_TRUE(item);
  const auto id = (*item)["id"].get<std::string>();
  const std::string asked = id;

  // Must exist before the preview and the project import, whose log lines are checked at the end.
  logging::Capture capture;
  EXPECT_EQ(media::preview_account_media(context(), asked).error(), media::kKeptSecret);
  EXPECT_FALSE(place.scope.resolve(secret.string()));
  // Adding the item to a project succeeds even though the page is refused the file: the grant
  // fails on its own and is logged.
  ok(media::import_account_media(context(), place.project(), id));
  EXPECT_FALSE(place.scope.resolve(secret.string()));
  EXPECT_TRUE(capture.contains("the page was refused a file to preview"));
  EXPECT_TRUE(capture.contains("the page was refused a project's media file"));
}

TEST_F(MediaLibrary, APictureIsItsOwnThumbnail) {
  struct Case {
    const char* file;
    bool thumbnail;
  };
  // The cover inside cover.mp3 does not serve as a thumbnail; of these four, the picture alone has
  // one.
  for (const auto& c : {Case{"picture.png", true}, Case{"video.mp4", false}, Case{"tone.wav", false}, Case{"cover.mp3", false}}) {
    const auto source = place.dir / "thumbs" / c.file;
    fs::create_directories(source.parent_path());
    fs::copy_file(Files::get()[c.file], source, fs::copy_options::overwrite_existing);
    const auto id = import(source)["id"].get<std::string>();
    const auto thumbnail = ok(media::library_media_thumbnail(context(), id));
    if (!c.thumbnail) {
      EXPECT_EQ(thumbnail, nullptr) << c.file;
      continue;
    }
    EXPECT_EQ(thumbnail, fs::canonical(source).string()) << c.file;
    EXPECT_TRUE(place.scope.resolve(source.string())) << "the page cannot load the thumbnail of " << c.file;
    // With the file gone the answer turns to null rather than an error, though the item is still
    // listed.
    fs::remove(source);
    EXPECT_EQ(ok(media::library_media_thumbnail(context(), id)), nullptr) << "a gone picture has one";
  }
}

TEST_F(MediaLibrary, TheSameFileImportedAgainIsOfferedBack) {
  const auto source = place.dir / "twice" / "tone.wav";
  fs::create_directories(source.parent_path());
  fs::copy_file(Files::get()["tone.wav"], source);
  const auto first = import(source);
  EXPECT_FALSE(first.contains("already"));
  // The same file by another spelling of its path.
  const auto again = import(place.dir / "twice" / ".." / "twice" / "tone.wav");
  EXPECT_EQ(again["id"], first["id"]);
  EXPECT_EQ(again["already"], true);
  // Still one item: the repeated import added nothing.
  EXPECT_EQ(ok(media::list_account_media(context(), {}))["assets"].size(), 1u);

  // With `again` set, the same path gets a new id and no "already" mark, and the count goes from 1
  // to 2.
  const auto second = ok(media::offline_import_library(context(), source.string(), true));
  EXPECT_NE(second["id"], first["id"]);
  EXPECT_FALSE(second.contains("already"));
  EXPECT_EQ(ok(media::list_account_media(context(), {}))["assets"].size(), 2u);
}

}  // namespace
