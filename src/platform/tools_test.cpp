/*
 * Checks the lookup order of resolve_tool_in on temporary folders, with the log level of each
 * fallback, and that shipped_program names a path beside the running test. No program is run;
 * empty files stand in for them.
 */
#include "platform/tools.hpp"

#include <gtest/gtest.h>

#include "logging/log.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_text;

TEST(ResolveTool, LooksBesideTheExecutableThenTheDevelopmentTreeThenPath) {
  TempDir beside, source, system_bin;
  write_text(beside / "ffmpeg", "");
  fs::create_directories(beside / "ffprobe");  // a folder is not the program
  write_text(source.path() / "binaries" / ("ffprobe-" + std::string(platform::target_triple())), "");
  write_text(system_bin / "deno", "");
  fs::permissions(system_bin / "deno", fs::perms::owner_exec, fs::perm_options::add);
  write_text(system_bin / "yt-dlp", "");  // not executable: does not count
  // The missing first folder shows that the search moves on to the next entry.
  const std::string search_path = "/nonexistent:" + system_bin.path().string();

  // The bare name is normal when the system has the program; only a required
  // program found nowhere is worth a warning.
  using platform::Need;
  struct Case {
    const char* name;
    Need need;
    fs::path expected;
    std::optional<logging::Level> logged;
  } cases[] = {
      {"ffmpeg", Need::required, beside / "ffmpeg", std::nullopt},
      {"ffprobe", Need::required, source.path() / "binaries" / ("ffprobe-" + std::string(platform::target_triple())),
       std::nullopt},
      {"deno", Need::required, "deno", logging::Level::debug},
      {"yt-dlp", Need::required, "yt-dlp", logging::Level::warn},
      {"bun", Need::optional, "bun", logging::Level::debug},
  };
  for (const auto& c : cases) {
    // One capture per case, so that a record from one lookup is not counted for the next.
    logging::Capture capture;
    EXPECT_EQ(platform::resolve_tool_in(c.name, beside.path(), source.path(), search_path, c.need), c.expected)
        << c.name;
    // Stays empty when nothing was logged, as the two cases found as files expect.
    std::optional<logging::Level> logged;
    for (const auto& r : capture.records())
      if (r.message == "no bundled binary; falling back to PATH" && r.field("tool") == c.name) logged = r.level;
    EXPECT_EQ(logged, c.logged) << c.name;
  }
  // With no executable folder and an empty search path the bare name is still the answer.
  EXPECT_EQ(platform::resolve_tool_in("deno", std::nullopt, source.path(), ""), fs::path("deno"));
}

TEST(ResolveTool, ShippedProgramsSitBesideTheRunningExecutable) {
  auto dir = platform::executable_dir();
  ASSERT_TRUE(dir);
  auto engine = platform::shipped_program("tolvo");
  ASSERT_TRUE(engine);
  // Only the path is compared; no "tolvo" file need exist there.
  EXPECT_EQ(*engine, *dir / "tolvo");
}

}  // namespace
