/*
 * Tests revealing, opening and measuring files in a temporary tree, with an opener that records
 * calls instead of starting programs. The tree holds an app folder inside the scope, a folder
 * beside it outside the scope, and links that stay in, lead out or lead nowhere. What the opener
 * recorded shows whether a refused path ever got that far.
 */
#include "app_commands/files.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "commands/table.hpp"
#include "testing/temp_dir.hpp"

namespace app_commands {
namespace {

namespace fs = std::filesystem;
using testing_support::write_text;

// Records what it is asked to show; fails when told to.
class FakeOpener final : public platform::Opener {
 public:
  std::vector<fs::path> revealed;
  std::vector<fs::path> opened;
  // Empty means success; a text becomes the error of both calls.
  std::optional<std::string> failure;

  std::expected<void, std::string> reveal(const fs::path& item) override {
    // Recorded before the failure is returned, so a failing call still leaves a trace and differs
    // from one never made.
    revealed.push_back(item);
    if (failure) return std::unexpected(*failure);
    return {};
  }
  std::expected<void, std::string> open(const fs::path& item) override {
    opened.push_back(item);
    if (failure) return std::unexpected(*failure);
    return {};
  }
};

class FilesTest : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
  // Made canonical because the code under test hands out canonical paths; were the temporary
  // folder reached through a link, the comparisons would fail otherwise.
  fs::path app = fs::canonical(dir.path()) / "app";
  asset::Scope scope;
  FakeOpener opener;

  void SetUp() override {
    write_text(app / "exports" / "clip.mp4", "clip");
    write_text(dir / "elsewhere" / "private.txt", "x");
    // link.mp4 stays inside the scope, escape.txt leads out of it, and the target of dangling.mp4
    // is never created.
    fs::create_symlink(app / "exports" / "clip.mp4", app / "link.mp4");
    fs::create_symlink(dir / "elsewhere" / "private.txt", app / "escape.txt");
    fs::create_symlink(app / "gone.mp4", app / "dangling.mp4");
    // Covers app alone; elsewhere lies beside it and stays outside.
    scope.allow_app_data(app);
  }

  json::Answer reveal(const std::string& path) { return reveal_path(path, opener); }
};

TEST_F(FilesTest, RevealShowsAnyExistingItem) {
  struct Case {
    std::string what;
    std::string path;
    std::optional<fs::path> shown;  // none: refused
    std::string error;
  };
  // The NUL case gives the string's length, 3, since a plain literal would end at the NUL. Cut
  // there, the path would name the existing exports folder, so it is the check for NUL that has to
  // refuse it.
  const Case cases[] = {
      {"a file", (app / "exports" / "clip.mp4").string(), app / "exports" / "clip.mp4", ""},
      {"a folder", (app / "exports").string(), app / "exports", ""},
      {"relative parts resolved", (app / "exports" / ".." / "exports" / "clip.mp4").string(),
       app / "exports" / "clip.mp4", ""},
      {"a link selects its target", (app / "link.mp4").string(), app / "exports" / "clip.mp4", ""},
      {"missing", (app / "none.mp4").string(), std::nullopt, std::string(kNoSuchItem)},
      {"a link to nothing", (app / "dangling.mp4").string(), std::nullopt, std::string(kNoSuchItem)},
      // Exports and sources may lie in folders of the user's choosing.
      {"outside the scope", (dir / "elsewhere" / "private.txt").string(), app.parent_path() / "elsewhere" / "private.txt", ""},
      {"a link leading out", (app / "escape.txt").string(), app.parent_path() / "elsewhere" / "private.txt", ""},
      {"relative", "app/exports/clip.mp4", std::nullopt, std::string(kNotAbsolute)},
      {"NUL", (app / "exports").string() + std::string("\0/x", 3), std::nullopt, std::string(kNoSuchItem)},
  };
  for (const auto& c : cases) {
    // The opener is shared by the cases, so what the previous one recorded must go first.
    opener.revealed.clear();
    auto answer = reveal(c.path);
    if (c.shown) {
      ASSERT_TRUE(answer) << c.what << ": " << answer.error();
      EXPECT_EQ(*answer, json::Value(nullptr));
      EXPECT_EQ(opener.revealed, std::vector<fs::path>{*c.shown}) << c.what;
    } else {
      ASSERT_FALSE(answer) << c.what;
      EXPECT_EQ(answer.error(), c.error) << c.what;
      EXPECT_TRUE(opener.revealed.empty()) << c.what << ": nothing is opened";
    }
  }
}

TEST_F(FilesTest, RevealPassesOnArgumentAndOpenerErrors) {
  // Missing and wrongly typed arguments are refused by the command table's reader, before
  // reveal_path would run, so the reader is called directly.
  const auto& command = *commands::find_command("reveal_path");
  auto missing = commands::read_arguments(command, json::Value::object());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("invalid args `path` for command `reveal_path`: "));
  EXPECT_FALSE(commands::read_arguments(command, {{"path", 3}}));
  opener.failure = "The name org.freedesktop.FileManager1 was not provided";
  auto failed = reveal((app / "exports").string());
  ASSERT_FALSE(failed);
  // The opener's own text must not reach the caller.
  EXPECT_EQ(failed.error(), kNoFileManager);
}

TEST_F(FilesTest, OpenOnlyInsideTheScope) {
  ASSERT_TRUE(open_path((app / "link.mp4").string(), scope, opener));
  // The link is opened as its target, the path the scope was asked about.
  EXPECT_EQ(opener.opened, std::vector<fs::path>{app / "exports" / "clip.mp4"});
  EXPECT_EQ(open_path((dir / "elsewhere" / "private.txt").string(), scope, opener).error(), kOutsideScope);
  // The root exists and contains the scope, yet allowing a folder does not allow those above it.
  EXPECT_EQ(open_path("/", scope, opener).error(), kOutsideScope);
  // Still only the first item: neither refusal reached the opener.
  EXPECT_EQ(opener.opened.size(), 1u);
}

TEST_F(FilesTest, SourcesUsageCountsLinksByTheirOwnSize) {
  engine::EnginePaths paths;
  paths.sources_dir = dir / "sources";
  EXPECT_EQ(sources_usage(paths), json::Value(0)) << "missing folder";
  fs::create_directories(paths.sources_dir);
  EXPECT_EQ(sources_usage(paths), json::Value(0)) << "empty folder";

  write_text(paths.sources_dir / "a.mp4", std::string(1000, 'a'));
  write_text(paths.sources_dir / "nested" / "b.mp4", std::string(234, 'b'));
  // Lies outside sources and is large, so following either link would show plainly in the sum.
  write_text(dir / "big" / "c.mp4", std::string(100'000, 'c'));
  const fs::path link = paths.sources_dir / "c.mp4";
  fs::create_symlink(dir / "big" / "c.mp4", link);
  fs::create_directory_symlink(dir / "big", paths.sources_dir / "linked-folder");
  // A symbolic link's own size is the length of its target's text. With targets /tmp/t/big/c.mp4
  // (16) and /tmp/t/big (10), links is 26 and the expected total 1000 + 234 + 26 = 1260.
  const auto links = (dir / "big" / "c.mp4").string().size() + (dir / "big").string().size();
  EXPECT_EQ(sources_usage(paths), json::Value(1000 + 234 + links));
}

TEST_F(FilesTest, DiskSpaceOfTheNearestExistingFolder) {
  engine::EnginePaths paths;
  // None of these three folders exists, so the figures must come from the volume of the temporary
  // folder above them.
  paths.sources_dir = dir / "not" / "yet" / "sources";
  auto answer = disk_space(paths);
  ASSERT_TRUE(answer);
  ASSERT_TRUE((*answer)["free_bytes"].is_number_unsigned()) << answer->dump();
  ASSERT_TRUE((*answer)["total_bytes"].is_number_unsigned());
  EXPECT_LE((*answer)["free_bytes"].get<std::uint64_t>(), (*answer)["total_bytes"].get<std::uint64_t>());
  EXPECT_GT((*answer)["total_bytes"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(answer->begin().key(), "free_bytes");

  // Nothing along a relative path exists: both unknown.
  paths.sources_dir = "no-such-folder-" + dir.path().filename().string() + "/sources";
  // The temporary folder's name in the first part makes it unlikely that the working directory
  // holds such a folder.
  EXPECT_EQ(disk_space(paths), (json::Value{{"free_bytes", nullptr}, {"total_bytes", nullptr}}));
}

}  // namespace
}  // namespace app_commands
