/*
 * Tests the report against a temporary folder, a library inside it and a clock set by hand. The
 * fixture supplies paths and projects; the tests then check the written bytes, the lookup of tools
 * on PATH, the tally by state and what is answered when the file system refuses.
 */
#include "app_commands/diagnostics.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "json/parse.hpp"
#include "testing/temp_dir.hpp"

namespace app_commands {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::write_text;

// Member order matters: app and library are initialised from dir and clock, which must be built
// before them.
class DiagnosticsTest : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
  // A fixed time makes the report's file name and at_ms predictable.
  util::ManualClock clock{1'700'000'000'123};
  fs::path app = dir / "app";
  library::Library library = *library::Library::open(dir / "projects", clock);
  engine::EnginePaths paths;

  void SetUp() override {
    // An empty file is enough to count as found when the path is given in full.
    write_text(dir / "bin" / "ffprobe", "");
    paths.ffmpeg = dir / "bin" / "ffmpeg";  // missing
    paths.ffprobe = dir / "bin" / "ffprobe";
  }

  // Returns void because ASSERT_TRUE needs it; a failed save leaves this helper, not the calling
  // test.
  void add(state::JobState s) {
    auto p = library::Project::create("p", "/v.mp4", library::JobOptions::defaults(), dir / "jobs", clock);
    p.job.state = s;
    ASSERT_TRUE(library.save(p));
  }
};

TEST_F(DiagnosticsTest, WritesTheReportAndAnswersItsPath) {
  auto answer = diagnostic_bundle(app, library, paths, "1.0.4", clock);
  ASSERT_TRUE(answer) << answer.error();
  const fs::path file = app / "diagnostics" / "diagnostics 1700000000123.json";
  EXPECT_EQ(*answer, json::Value(file.string()));
  const std::string text = read_text(file);
  // Compared whole, so key order, indentation and the lack of a final line break are all held
  // fixed. The system line ties the test to Linux on x86_64.
  EXPECT_EQ(text,
            std::string("{\n") +
            "  \"at_ms\": 1700000000123,\n"
            "  \"app\": \"1.0.4\",\n"
            "  \"system\": \"linux x86_64\",\n"
            "  \"tools\": [\n"
            "    {\n"
            "      \"name\": \"ffmpeg\",\n"
            "      \"found\": false,\n"
            "      \"path\": \"\"\n"
            "    },\n"
            "    {\n"
            "      \"name\": \"ffprobe\",\n"
            "      \"found\": true,\n"
            "      \"path\": \"" + paths.ffprobe.string() + "\"\n"
            "    }\n"
            "  ],\n"
            "  \"projects\": {\n"
            "    \"held\": 0,\n"
            "    \"finished\": 0,\n"
            "    \"failed\": 0,\n"
            "    \"running\": 0,\n"
            "    \"queued\": 0\n"
            "  }\n"
            "}");
}

// PATH is the process's own for the test's length.
class SearchPath {
 public:
  explicit SearchPath(const fs::path& folder) {
    // Copied before setenv, which may invalidate the pointer getenv gave. An unset PATH leaves
    // was_ empty, and the destructor then unsets it again.
    if (const char* was = std::getenv("PATH")) was_ = was;
    ::setenv("PATH", folder.c_str(), 1);
  }
  ~SearchPath() {
    if (was_) ::setenv("PATH", was_->c_str(), 1);
    else ::unsetenv("PATH");
  }
  // A copy would restore PATH a second time, possibly while another object still relies on its
  // own.
  SearchPath(const SearchPath&) = delete;
  SearchPath& operator=(const SearchPath&) = delete;

 private:
  std::optional<std::string> was_;
};

TEST_F(DiagnosticsTest, ToolsNamedBareAreFoundOnThePath) {
  const fs::path tools = dir / "tools on path";
  for (const char* name : {"ffmpeg", "ffprobe"}) {
    write_text(tools / name, "#!/bin/sh\n");
    // The lookup on PATH wants files that can run, so the execute bit is set here and taken away
    // from ffprobe further down.
    fs::permissions(tools / name, fs::perms::owner_all);
  }
  paths.ffmpeg = "ffmpeg";
  paths.ffprobe = "ffprobe";
  // Lives to the end of the test, so both reports below search this folder alone.
  const SearchPath search(tools);
  const Diagnostics report = diagnostics(library, paths, "1.0.4", clock);
  ASSERT_EQ(report.tools.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string name = i == 0 ? "ffmpeg" : "ffprobe";
    EXPECT_EQ(report.tools[i].name, name);
    EXPECT_TRUE(report.tools[i].found) << name;
    EXPECT_EQ(report.tools[i].path, (tools / name).string());
  }

  // A bare name that no folder of PATH holds, or holds only as a file that does not run, is not found.
  fs::permissions(tools / "ffprobe", fs::perms::owner_read);
  paths.ffmpeg = "ffmpeg-missing";
  const Diagnostics without = diagnostics(library, paths, "1.0.4", clock);
  for (const auto& tool : without.tools) {
    EXPECT_FALSE(tool.found) << tool.name;
    EXPECT_EQ(tool.path, "") << tool.name;
  }
}

TEST_F(DiagnosticsTest, CountsJobStates) {
  using S = state::JobState;
  // One project per state. Transcribing and rendering both count as running, and cancelled shows
  // up in held only: 1 + 1 + 1 + 2 makes 5 of the 6.
  for (S s : {S::completed, S::failed, S::cancelled, S::queued, S::transcribing, S::rendering}) add(s);
  const Diagnostics report = diagnostics(library, paths, "1.0.4", clock);
  EXPECT_EQ(report.projects.held, 6u);
  EXPECT_EQ(report.projects.finished, 1u);
  EXPECT_EQ(report.projects.failed, 1u) << "cancelled is not failed";
  EXPECT_EQ(report.projects.queued, 1u);
  EXPECT_EQ(report.projects.running, 2u) << "the stages between queued and completed";
}

TEST_F(DiagnosticsTest, AnUnreadableLibraryCountsNothing) {
  add(state::JobState::completed);
  // The library is already open when its folder is replaced by a file, so listing it fails. The
  // project saved before shows that the zero comes from that failure and not from an empty
  // library.
  fs::remove_all(dir / "projects");
  write_text(dir / "projects", "not a folder");
  const Diagnostics report = diagnostics(library, paths, "1.0.4", clock);
  EXPECT_EQ(report.projects.held, 0u);
  // The report goes under app, apart from the projects folder, so it can still be written.
  EXPECT_TRUE(diagnostic_bundle(app, library, paths, "1.0.4", clock));
}

TEST_F(DiagnosticsTest, FileSystemFailuresNameTheirAction) {
  // The report folder cannot be made: the application data folder is a file.
  write_text(app, "file");
  // Only the start of the message is compared; the system's text after the colon is left open.
  auto no_folder = diagnostic_bundle(app, library, paths, "1.0.4", clock);
  ASSERT_FALSE(no_folder);
  EXPECT_TRUE(no_folder.error().starts_with("could not make the folder for the report " +
                                            (app / "diagnostics").string() + ": "))
      << no_folder.error();

  // The report file cannot be written: a folder holds its name.
  fs::remove(app);
  const fs::path file = app / "diagnostics" / "diagnostics 1700000000123.json";
  // The clock stands still, so the next report would take exactly this name, now held by a folder.
  fs::create_directories(file);
  auto no_file = diagnostic_bundle(app, library, paths, "1.0.4", clock);
  ASSERT_FALSE(no_file);
  EXPECT_EQ(no_file.error(), "could not write the report " + file.string() + ": Is a directory (os error 21)");
}

}  // namespace
}  // namespace app_commands
