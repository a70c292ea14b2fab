#include <gtest/gtest.h>

#include <string>

#include "json/parse.hpp"
#include "library/store.hpp"
#include "testing/temp_dir.hpp"
#include "util/clock.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::TempDir;
using testing_support::write_text;

constexpr std::uint64_t kSavedAt = 1'700'000'000'000;

struct RelativePaths : ::testing::Test {
  TempDir dir;
  util::ManualClock clock{kSavedAt};
  library::Library lib = *library::Library::open(dir / "library", clock);
  library::Project project = library::Project::create("Talk", dir / "videos" / "talk.mp4",
                                                      library::JobOptions::defaults(), dir / "jobs", clock);
  fs::path folder() const { return lib.record_path(project.id).parent_path(); }

  // The record's JSON as it lies on disk.
  json::Value on_disk() const { return *json::parse(read_text(lib.record_path(project.id))); }
};

library::Clip clip_file_at(const fs::path& file) {
  library::Clip clip;
  clip.rank = 1;
  clip.aspect_ratio = library::vertical();
  clip.path = file;
  return clip;
}

library::ProjectMedia media_file_at(const fs::path& file) {
  library::ProjectMedia item;
  item.id = util::Uuid::random_v4();
  item.kind = "audio";
  item.name = file.filename().string();
  item.path = file.string();
  return item;
}

TEST_F(RelativePaths, FilesInTheProjectsFolderAreStoredRelativeAndReadBackWhole) {
  const fs::path inside = folder();
  // Strictly inside the folder: relative. The folder itself, a sibling whose
  // name merely starts the same, and everything elsewhere: as given.
  project.poster_path = inside / "poster.jpg";
  project.clips.push_back(clip_file_at(inside / "clips" / "one.mp4"));
  project.clips[0].cover_path = inside / "clips" / ".." / "covers" / "one.jpg";
  project.clips[0].subtitle_path = fs::path(inside.string() + "-other") / "one.srt";
  project.clips[0].spec_path = project.job.working_directory / "clips" / "one.json";
  project.clips.push_back(clip_file_at(inside.string() + "//clips/./two.mp4"));
  project.media.push_back(media_file_at(inside / "media" / "voice.wav"));
  project.media[0].proxy_path = inside.string();
  project.media[0].thumbnails_path = (dir / "elsewhere" / "strip.jpg").string();
  ASSERT_TRUE(lib.save(project));

  const auto stored = on_disk();
  struct Row {
    const char* what;
    json::Value value;
    std::string expected;
  };
  const Row rows[] = {
      {"poster in the folder", stored["poster_path"], "./poster.jpg"},
      {"clip in a folder of its folder", stored["clips"][0]["path"], "./clips/one.mp4"},
      {"a step up that stays inside", stored["clips"][0]["cover_path"], "./covers/one.jpg"},
      {"doubled separators and a step in place", stored["clips"][1]["path"], "./clips/two.mp4"},
      {"media item in the folder", stored["media"][0]["path"], "./media/voice.wav"},
      {"a sibling folder named alike", stored["clips"][0]["subtitle_path"], inside.string() + "-other/one.srt"},
      {"the folder itself", stored["media"][0]["proxy_path"], inside.string()},
      {"a file elsewhere", stored["media"][0]["thumbnails_path"], (dir / "elsewhere" / "strip.jpg").string()},
      {"the source recording", stored["source_path"], (dir / "videos" / "talk.mp4").string()},
      {"the work folder", stored["job"]["working_directory"], project.job.working_directory.string()},
      {"a clip document in the work folder", stored["clips"][0]["spec_path"],
       (project.job.working_directory / "clips" / "one.json").string()},
  };
  for (const auto& row : rows) EXPECT_EQ(row.value, row.expected) << row.what;

  // Read back, every path is the absolute one saved (the step up tidied).
  auto expected = project;
  expected.clips[0].cover_path = inside / "covers" / "one.jpg";
  expected.clips[1].path = inside / "clips" / "two.mp4";
  auto loaded = lib.load(project.id);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, expected);
  auto listed = lib.list();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front(), expected);
  // The kept copies read the same: a save that replaced the record kept it
  // with its relative paths, and a backup opened in its place resolves them.
  clock.advance(1000);
  ASSERT_TRUE(lib.save(project));
  auto backup = lib.read_exactly(lib.record_path(project.id).replace_extension("json.backup"));
  ASSERT_TRUE(backup);
  EXPECT_EQ(*backup, expected);
  const auto kept = library::checkpoints(folder() / "checkpoints");
  ASSERT_EQ(kept.size(), 1u);
  auto checkpoint = lib.read_exactly(kept.front());
  ASSERT_TRUE(checkpoint);
  EXPECT_EQ(*checkpoint, expected);
}

TEST_F(RelativePaths, EarlierRecordsReadAsTheyWereWritten) {
  // Absolute paths inside the folder (as every earlier record has them), a
  // relative path an earlier record held, and a relative one leading out.
  const fs::path inside = folder();
  project.clips.push_back(clip_file_at(inside / "clips" / "one.mp4"));
  project.media.push_back(media_file_at(inside / "media" / "voice.wav"));
  project.media.push_back(media_file_at("talk.wav"));
  project.media.push_back(media_file_at("./../../etc/passwd"));
  project.poster_path = "./poster.jpg/..";
  write_text(lib.record_path(project.id), *library::to_pretty(project));

  auto loaded = lib.load(project.id);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, project);
}

// A data folder copied or moved: the paths of the record's work, source and
// media folders are read in the folders' present place while that one is
// there, whether the first place is kept or gone; nothing else moves.
TEST_F(RelativePaths, FoldersOfAMovedDataFolderAreReadInTheirNewPlace) {
  const fs::path old_data = dir / "old-data", data = dir / "data";
  const library::WorkFolders homes{data / "jobs", data / "sources", data / "media"};
  const std::string job = project.job.engine_job_id.to_string(), id = project.id.to_string();
  project.job.working_directory = old_data / "jobs" / job;
  project.source_url = "https://example.com/talk";
  project.source_path = old_data / "sources" / id / "talk.mp4";
  project.poster_path = old_data / "sources" / id / "poster.jpg";
  project.clips.push_back(clip_file_at(old_data / "jobs" / job / "clips" / "clip-1-9x16.mp4"));
  project.clips[0].spec_path = old_data / "jobs" / job / "clips" / "clip-1-9x16.spec.json";
  project.clips[0].subtitle_path = dir / "exports" / "clip-1.srt";
  project.media.push_back(media_file_at(old_data / "media" / id / "voice.wav"));
  project.media[0].thumbnails_path = (old_data / "media" / id / "strip.jpg").string();
  project.media.push_back(media_file_at(dir / "music" / "song.mp3"));
  ASSERT_TRUE(lib.save(project));

  auto moved = project;
  moved.job.working_directory = homes.jobs / job;
  moved.source_path = homes.sources / id / "talk.mp4";
  moved.poster_path = homes.sources / id / "poster.jpg";
  moved.clips[0].path = homes.jobs / job / "clips" / "clip-1-9x16.mp4";
  moved.clips[0].spec_path = homes.jobs / job / "clips" / "clip-1-9x16.spec.json";
  moved.media[0].path = (homes.media / id / "voice.wav").string();
  moved.media[0].thumbnails_path = (homes.media / id / "strip.jpg").string();

  // Before the folders are there, and before the library knows them, the record reads as stored.
  lib.set_work_folders(homes);
  EXPECT_EQ(*lib.load(project.id), project);
  for (const auto& folder : {homes.jobs / job, homes.sources / id, homes.media / id}) fs::create_directories(folder);
  EXPECT_EQ(*lib.load(project.id), moved) << "the first place gone";
  for (const auto& folder : {old_data / "jobs" / job, old_data / "sources" / id, old_data / "media" / id})
    fs::create_directories(folder);
  EXPECT_EQ(*lib.load(project.id), moved) << "the first place kept";
  auto listed = lib.list();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front(), moved);

  // A folder named by the id in a folder of another name is not one of these.
  auto local = project;
  local.source_url.reset();
  local.source_path = dir / id / "talk.mp4";
  local.poster_path.reset();
  local.job.working_directory = dir / "elsewhere" / job;
  local.clips.clear();
  local.media.clear();
  ASSERT_TRUE(lib.save(local));
  EXPECT_EQ(*lib.load(project.id), local);
}

}  // namespace
