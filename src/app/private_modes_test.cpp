/*
 * Has the application create folders and files inside a user's folder and checks that the results
 * are closed to everyone else. Each entry of kCases does one kind of work and returns paths it
 * made; the test gives it a fresh directory tree under a loose file mask. The returned paths must
 * be exactly 0700 or 0600, and a walk of the tree then covers whatever the entry did not list. The
 * user's own folders and file must come out with the modes they had before.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "editing/subtitles.hpp"
#include "engine/invocation.hpp"
#include "library/recovery.hpp"
#include "library/store.hpp"
#include "offline_settings/commands.hpp"
#include "offline_settings/project_move.hpp"
#include "offline_settings/settings.hpp"
#include "platform/process.hpp"
#include "testing/temp_dir.hpp"
#include "vocabulary/vocabulary.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Uses lstat, so a symbolic link is judged itself and not its target. The mask 07777 drops the
// file type and keeps the permission, set-id and sticky bits. An unreadable path gives 0, which
// equals neither expected mode.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The file mask a user's shell commonly has: what is made without a mode of
// its own is readable by everyone.
class UsualFileMask {
 public:
  // umask returns the mask it replaces, which the destructor puts back because the mask belongs to
  // the whole process. Under 022 a file asked for with 0666 becomes 0644 and a folder asked for
  // with 0777 becomes 0755, so a creation that forgets its mode shows up.
  UsualFileMask() : before_(::umask(022)) {}
  ~UsualFileMask() { ::umask(before_); }

 private:
  mode_t before_;
};

// The record goes into the library's folder, while `jobs` only tells the project where its work
// belongs. A failed save is reported with EXPECT because ASSERT cannot be used in a function that
// returns a value.
library::Project saved_project(const library::Library& library, const fs::path& jobs) {
  auto project = library::Project::create("Talk", "/videos/talk.mp4", library::JobOptions::defaults(), jobs);
  EXPECT_TRUE(library.save(project));
  return project;
}

// Each kind of thing the application makes in folders a user chose, made
// in `place` (a folder of the user's, beside `mine`, which the user made
// too); answers what it made. The application data folder is `app`.
struct Case {
  const char* what;
  std::function<std::vector<fs::path>(const fs::path& place, const fs::path& mine, const fs::path& app)> make;
};

const Case kCases[] = {
    {"the folders a settings save names, and those the start makes in them",
     [](const fs::path& place, const fs::path& mine, const fs::path& app) {
       offline_settings::Settings s = offline_settings::Settings::defaults(app);
       // None of these folders exists yet. "chosen" is named only as a parent, and it is in the
       // returned list because folders made on the way must be private as well.
       s.workspace = place / "work space";
       s.projects = place / "chosen" / "projects";
       s.cache = place / "chosen" / "models";
       s.temp = place / "temporary";
       s.exports = mine;  // already there: kept as it is
       offline_settings::SaveContext context;
       // With no work pending and no projects reported, this case is about the folders alone.
       context.work_pending = []() -> std::expected<bool, std::string> { return false; };
       context.project_ids = []() -> std::expected<std::vector<util::Uuid>, std::string> {
         return std::vector<util::Uuid>{};
       };
       context.record_path = [&](const util::Uuid& id) { return s.projects / id.to_string() / "project.json"; };
       auto saved = offline_settings::offline_save_settings(s, app, context);
       EXPECT_TRUE(saved) << saved.error();
       // Filled in by start(), which has to run after the save so that it works from the stored
       // settings.
       offline_settings::EngineFolders folders;
       EXPECT_TRUE(offline_settings::start(app, folders));
       return std::vector<fs::path>{place / "work space", place / "chosen", s.projects, s.cache, s.temp,
                                    folders.work, folders.sources};
     }},
    {"a projects folder with its records, kept copies and listing index",
     [](const fs::path& place, const fs::path&, const fs::path&) {
       util::ManualClock clock{1'700'000'000'000};
       auto library = *library::Library::open(place / "deep" / "projects", clock);
       auto project = saved_project(library, place / "jobs");
       // The second save, at a later time, gives the library an earlier record to keep; the backup
       // and the checkpoint are both expected below.
       clock.advance(1000);
       EXPECT_TRUE(library.save(project));
       EXPECT_TRUE(library.page({}));
       const auto folder = library.record_path(project.id).parent_path();
       return std::vector<fs::path>{place / "deep", library.root(), folder, folder / "project.json",
                                    folder / "project.json.backup", folder / "checkpoints",
                                    library::checkpoints(folder / "checkpoints").at(0)};
     }},
    {"a projects folder made by a move into it",
     [](const fs::path& place, const fs::path&, const fs::path& app) {
       // The source library lies under the application data folder, outside the tree the test
       // walks, so only the destination of the move is judged.
       auto from = *library::Library::open(app / "library");
       auto project = saved_project(from, place / "jobs");
       EXPECT_TRUE(offline_settings::move_projects(from.root(), place / "moved" / "projects"));
       return std::vector<fs::path>{place / "moved", place / "moved" / "projects",
                                    place / "moved" / "projects" / project.id.to_string() / "project.json"};
     }},
    {"a job's work folder with the chapters and corrections of its run",
     [](const fs::path& place, const fs::path&, const fs::path& app) {
       auto project = library::Project::create("Talk", "/videos/talk.mp4", library::JobOptions::defaults(),
                                               place / "workspace" / "jobs");
       // Gives the run a chapter to write; source-chapters.json is expected below.
       project.source_chapters = {{"Opening", 0, 1000}};
       EXPECT_TRUE(engine::prepare_source_chapters(project));
       const auto corrections = vocabulary::Vocabulary::of(app);
       EXPECT_TRUE(corrections.remember("tolvo", "Tolvo"));
       auto written = corrections.write_for_run(project.job.working_directory);
       // Checks both that the call succeeded and that its value reports a file; the correction
       // remembered just before gives it something to write.
       EXPECT_TRUE(written && *written);
       return std::vector<fs::path>{place / "workspace", project.job.working_directory,
                                    project.job.working_directory / "source-chapters.json",
                                    project.job.working_directory / "vocabulary.json"};
     }},
    {"subtitles saved where the user chose",
     [](const fs::path& place, const fs::path&, const fs::path&) {
       EXPECT_TRUE(editing::write_subtitles(place / "talk.srt", "1\n00:00:00,000 --> 00:00:01,000\nHello\n"));
       return std::vector<fs::path>{place / "talk.srt"};
     }},
    {"a recovery copy",
     [](const fs::path& place, const fs::path&, const fs::path&) {
       auto library = *library::Library::open(place / "projects");
       auto project = saved_project(library, place / "jobs");
       // The data folder is placed inside the user's folder here so that the walk covers the
       // copies too. The value returned on success is the copy's path as text.
       auto copy = library::save_recovery_copy(library, place / "data", project.id);
       EXPECT_TRUE(copy);
       return std::vector<fs::path>{place / "data", place / "data" / "copies", copy->get<std::string>()};
     }},
    // The engine, ffmpeg and the downloader write renders, exports and
    // downloads as whatever they are started with.
    {"what a program the application starts writes",
     [](const fs::path& place, const fs::path&, const fs::path&) {
       platform::Command ffmpeg;
       ffmpeg.program = "sh";
       // The last "sh" becomes $0 of the script. The shell and ffmpeg create these entries
       // themselves, so no mode passed by the application's own code applies; under the test's 022
       // they would be 0755 and 0644, and the result rests on the mask the child gets.
       ffmpeg.arguments = {"-c",
                           "mkdir -p exports/talk && ffmpeg -nostdin -v error -f lavfi -i color=c=black:s=16x16:d=0.04 "
                           "-frames:v 1 exports/talk/cover.png",
                           "sh"};
       ffmpeg.working_directory = place;
       auto ran = platform::run_to_end(ffmpeg);
       EXPECT_TRUE(ran && ran->status.success()) << (ran ? ran->stderr_bytes : ran.error());
       return std::vector<fs::path>{place / "exports", place / "exports" / "talk",
                                    place / "exports" / "talk" / "cover.png"};
     }},
};

TEST(PrivateModes, WhatTheApplicationMakesInAUsersFoldersIsTheUsersAlone) {
  UsualFileMask mask;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path app = dir / "app data";
    const fs::path place = dir / "user's folder";
    const fs::path mine = place / "mine";
    fs::create_directories(mine);
    // Set explicitly, so the starting modes do not depend on the mask. They differ from 0700 and
    // 0600, so narrowing something that was already there would be noticed below.
    fs::permissions(place, fs::perms(0755));
    fs::permissions(mine, fs::perms(0750));
    testing_support::write_text(mine / "notes.txt", "mine");
    fs::permissions(mine / "notes.txt", fs::perms(0644));

    const auto made = c.make(place, mine, app);
    for (const auto& path : made) {
      SCOPED_TRACE(path.string());
      // Ends the test if a listed path is missing. Like mode_of, symlink_status looks at a link
      // itself.
      ASSERT_TRUE(fs::exists(fs::symlink_status(path)));
      EXPECT_EQ(mode_of(path), fs::is_directory(fs::symlink_status(path)) ? 0700u : 0600u);
    }
    // Nothing else the case made is open to others either; the user's own
    // folders and files keep their modes.
    for (auto it = fs::recursive_directory_iterator(place); it != fs::recursive_directory_iterator(); ++it) {
      if (it->path() == mine) {
        // Without this the walk would still go down into `mine` after the continue and fail on
        // notes.txt, which is meant to be 0644.
        it.disable_recursion_pending();
        continue;
      }
      // Keeps only the group and other bits: 0640 would leave 040 and fail, while 0700 and 0600
      // both leave 0.
      EXPECT_EQ(mode_of(it->path()) & 077, 0u) << it->path();
    }
    EXPECT_EQ(mode_of(place), 0755u);
    EXPECT_EQ(mode_of(mine), 0750u);
    EXPECT_EQ(mode_of(mine / "notes.txt"), 0644u);
  }
}

}  // namespace
