// The partial files an earlier run left, removed at start.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <set>
#include <thread>

#include "app/leftovers.hpp"
#include "brand/kits.hpp"
#include "testing/brand_files.hpp"
#include "testing/headless.hpp"
#include "testing/temp_dir.hpp"
#include "util/random.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_text;

TEST(StrayPartials, ThoseOfTheApplicationsRecordsGoAndNothingElse) {
  TempDir dir;
  const fs::path app = dir.path() / "app";
  const fs::path projects = dir.path() / "projects";
  const fs::path project = projects / "6f1c2a4e-0b7a-4a43-9a4f-1f2d3c4b5a69";
  const std::vector<fs::path> stray = {
      app / "downloads.json.partial",
      app / "cookies.txt.partial",
      app / "session.json.partial",
      app / "vocabulary.json.partial",
      app / "vocabulary.json.0f3a9c1b22d4e5f6.partial",
      project / "project.json.partial",
      project / "checkpoints" / "1700000000000.json.partial",
  };
  const std::vector<fs::path> kept = {
      app / "vocabulary.json",
      app / "vocabulary.json.damaged-1700000000000-ab12cd34",
      app / "vocabulary.json.notes.partial",
      app / "clip.mp4.partial",
      project / "project.json",
      project / "project.json.backup",
      project / "checkpoints" / "1700000000000.json",
      project / "checkpoints" / "notes.json.partial",
      project / "checkpoints" / ".json.partial",
  };
  for (const auto& file : stray) write_text(file, "half");
  for (const auto& file : kept) write_text(file, "whole");
  fs::create_directories(projects / "another" / "project.json.partial");
  fs::create_directories(projects / "another" / "checkpoints" / "1700000000001.json.partial");
  // A checkpoint being written as the start began is not a leftover.
  const auto started = fs::file_time_type::clock::now();
  const fs::path writing = project / "checkpoints" / "1700000600000.json.partial";
  write_text(writing, "half");
  fs::last_write_time(writing, started + std::chrono::seconds(1));

  // Only the project folders named are looked into (those a cut-off run changed).
  const std::vector<std::string> both = {project.filename().native(), "another"};
  EXPECT_EQ(app::remove_stray_partials(app, projects, {"another"}, started), stray.size() - 2);
  EXPECT_TRUE(fs::exists(project / "project.json.partial"));
  EXPECT_EQ(app::remove_stray_partials(app, projects, both, started), 2u);
  for (const auto& file : stray) EXPECT_FALSE(fs::exists(file)) << file;
  for (const auto& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_TRUE(fs::exists(writing));
  EXPECT_TRUE(fs::is_directory(projects / "another" / "project.json.partial")) << "folders are left alone";
  EXPECT_TRUE(fs::is_directory(projects / "another" / "checkpoints" / "1700000000001.json.partial"));
  EXPECT_EQ(app::remove_stray_partials(app, projects, both, started), 0u);
  EXPECT_EQ(app::remove_stray_partials(dir.path() / "missing", dir.path() / "missing", both, started), 0u);
}

}  // namespace

namespace leftovers_after_kills {

namespace fs = std::filesystem;
using json::Value;
using testing_support::TempDir;
using testing_support::write_text;

// What a stopped engine was writing, named by its rules, goes at the next
// start, in the job folder and the folders in it, and so do the caption
// scripts of drawings killed before they removed their own; the files
// themselves, names that only look alike and a script written since the
// start stay.
TEST(PartialRenders, TheStartRemovesWhatAStoppedEngineLeft) {
  TempDir dir;
  const fs::path data = dir.path() / "data";
  const fs::path job = data / "jobs" / "0d7c3a1e-5f6b-4c2d-8e9f-0a1b2c3d4e5f";
  const fs::path clips = job / "clips";
  const fs::path exports = job / "exports";
  const std::vector<fs::path> stray = {
      clips / "clip-1-9x16.mp4.partial.mp4",
      clips / "clip-2-1x1.preview.mp4.partial.mp4",
      clips / "clip-1-9x16.mp4.0a1b2c3d4e5f.partial.mp4",
      clips / "clip.mp4.partial",
      clips / "clip-1-9x16.spec.json.partial",
      exports / "clip-1-9x16.mov.partial.mov",
      exports / "5d41402abc4b2a76b9719d911017c592.mp4.9f8e7d.partial.mp4",
      job / "sound.pcm.partial",
      job / "audio.json.partial",
      job / "proxy.mp4.partial.mp4",
      clips / "clip-1-9x16.0a1b2c3d4e5f.ass",
      clips / "clip-1-9x16.0a1b2c3d4e5f.text.ass",
      clips / "clip-2-1x1.preview.9f8e7d6c5b4a.ass",
      exports / "5d41402abc4b2a76b9719d911017c592.3c4d5e6f7a8b.ass",
      exports / "5d41402abc4b2a76b9719d911017c592.3c4d5e6f7a8b.srt",
  };
  const std::vector<fs::path> kept = {
      clips / "clip-1-9x16.mp4",
      clips / "clip-1-9x16.spec.json",
      clips / "x.partial.mp4",
      clips / "notes.mp4.partial.txt",
      clips / "clip.mp4.not-a-token.partial.mp4",
      clips / ".partial",
      exports / "clip-1-9x16.mov",
      job / "sound.pcm",
      job / "pipeline.json",
      clips / "clip-1-9x16.ass",
      clips / "clip-1-9x16.0a1b2c.ass",
      clips / "clip-1-9x16.0A1B2C3D4E5F.ass",
      clips / "clip-1-9x16.0a1b2c3d4e5f.txt",
      clips / ".0a1b2c3d4e5f.ass",
      exports / "subtitles.srt",
      job / "captions.0a1b2c3d4e5f.ass",
      job / "follow" / "clip-1-9x16.0a1b2c3d4e5f.ass",
      data / "jobs" / "my-own-folder" / "clips" / "talk.0a1b2c3d4e5f.srt",
  };
  for (const auto& file : stray) write_text(file, "");
  for (const auto& file : kept) write_text(file, "whole");
  // A drawing that began as the host started: its script is not a leftover.
  const fs::path drawing = clips / "clip-3-9x16.1a2b3c4d5e6f.ass";
  write_text(drawing, "whole");
  fs::last_write_time(drawing, fs::file_time_type::clock::now() + std::chrono::minutes(10));

  testing_support::Headless host(data);
  EXPECT_EQ(testing_support::value_of(host.call("safe_mode")), false);
  for (const auto& file : stray) EXPECT_FALSE(fs::exists(file)) << file;
  for (const auto& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_TRUE(fs::exists(drawing));
}

// A child saves brand kits with a logo and music in a loop and is killed at
// random moments; the next start leaves only the copies a kit names, each
// whole.
TEST(UnnamedCopies, KilledKitSavesLeaveOnlyWholeNamedCopiesOnceStarted) {
  TempDir dir;
  const fs::path data = dir.path() / "data";
  const auto& media = brand::testing::Media::get();
  const auto save = [&] {
    return brand::save_brand_kit(data, std::nullopt, {{"name", "Studio"}}, media.logo().string(), media.music().string());
  };
  ASSERT_TRUE(save());
  for (int round = 0; round < 60; ++round) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
      for (;;) (void)save();
    std::this_thread::sleep_for(std::chrono::microseconds(util::random_below(20000)));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  testing_support::Headless host(data);
  const auto kits = testing_support::value_of(host.call("list_brand_kit_choices"))["kits"];
  ASSERT_GE(kits.size(), 1u);
  std::set<std::string> named;
  for (const auto& kit : kits)
    for (const auto& [kind, original] : {std::pair{"logo", media.logo()}, std::pair{"music", media.music()}}) {
      named.insert(kit[std::string(kind) + "_uuid"].get<std::string>());
      EXPECT_EQ(brand::testing::bytes_of(kit[std::string(kind) + "_path"].get<std::string>()),
                brand::testing::bytes_of(original));
    }
  std::vector<std::string> unnamed;
  for (const auto& e : fs::directory_iterator(data / "local" / "assets"))
    if (!named.contains(e.path().filename().string())) unnamed.push_back(e.path().filename().string());
  EXPECT_EQ(unnamed, std::vector<std::string>{});
}

}  // namespace leftovers_after_kills
