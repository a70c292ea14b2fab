#include "platform/tools.hpp"

#include <gtest/gtest.h>

#include "log/log.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_text;

TEST(ResolveTool, LooksBesideTheExecutableThenTheDevelopmentTreeThenPath) {
  TempDir beside, source;
  write_text(beside / "ffmpeg", "");
  fs::create_directories(beside / "ffprobe");  // a folder is not the program
  write_text(source.path() / "binaries" / ("ffprobe-" + std::string(platform::target_triple())), "");

  struct Case {
    const char* name;
    fs::path expected;
    bool warns;
  } cases[] = {
      {"ffmpeg", beside / "ffmpeg", false},
      {"ffprobe", source.path() / "binaries" / ("ffprobe-" + std::string(platform::target_triple())), false},
      {"yt-dlp", "yt-dlp", true},
  };
  for (const auto& c : cases) {
    logging::Capture capture;
    EXPECT_EQ(platform::resolve_tool_in(c.name, beside.path(), source.path()), c.expected) << c.name;
    auto records = capture.records();
    bool warned = !records.empty() && records.back().message == "no bundled binary; falling back to PATH" &&
                  records.back().field("tool") == c.name;
    EXPECT_EQ(warned, c.warns) << c.name;
  }
  EXPECT_EQ(platform::resolve_tool_in("deno", std::nullopt, source.path()), fs::path("deno"));
}

TEST(ResolveTool, ShippedProgramsSitBesideTheRunningExecutable) {
  auto dir = platform::executable_dir();
  ASSERT_TRUE(dir);
  auto engine = platform::shipped_program("tolvo");
  ASSERT_TRUE(engine);
  EXPECT_EQ(*engine, *dir / "tolvo");
}

}  // namespace
