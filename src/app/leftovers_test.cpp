// The partial files an earlier run left, removed at start.
#include <gtest/gtest.h>

#include "app/leftovers.hpp"
#include "testing/temp_dir.hpp"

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
  };
  const std::vector<fs::path> kept = {
      app / "vocabulary.json",
      app / "vocabulary.json.damaged-1700000000000-ab12cd34",
      app / "vocabulary.json.notes.partial",
      app / "clip.mp4.partial",
      project / "project.json",
      project / "project.json.backup",
  };
  for (const auto& file : stray) write_text(file, "half");
  for (const auto& file : kept) write_text(file, "whole");
  fs::create_directories(projects / "another" / "project.json.partial");

  EXPECT_EQ(app::remove_stray_partials(app, projects), stray.size());
  for (const auto& file : stray) EXPECT_FALSE(fs::exists(file)) << file;
  for (const auto& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_TRUE(fs::is_directory(projects / "another" / "project.json.partial")) << "folders are left alone";
  EXPECT_EQ(app::remove_stray_partials(app, projects), 0u);
  EXPECT_EQ(app::remove_stray_partials(dir.path() / "missing", dir.path() / "missing"), 0u);
}

}  // namespace
