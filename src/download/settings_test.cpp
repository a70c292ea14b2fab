#include "download/settings.hpp"

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"

namespace download {
namespace {

using testing_support::TempDir;
using testing_support::write_text;

TEST(DownloadStore, PathsInTheAppDataFolder) {
  auto store = DownloadStore::create("/data/app");
  EXPECT_EQ(store.settings_path(), std::filesystem::path("/data/app/downloads.json"));
  EXPECT_EQ(store.cookies_path(), std::filesystem::path("/data/app/cookies.txt"));
}

TEST(DownloadStore, LoadReadsTheFileOrFallsBackToNoCookies) {
  struct Case {
    std::optional<std::string> text;  // nullopt: no file
    DownloadSettings expected;
  };
  const Case cases[] = {
      {std::nullopt, {}},
      {"", {}},
      {"[1, 2, 3]", {}},
      {"{\"cookies_from_browser\": 5}", {}},
      {"{\"cookies_from_browser\": \"firefox\", \"cookies_from_browser\": \"chrome\"}", {}},
      {"{\"cookies_from_browser\": \"firefox\", \"cookies_file\": nul", {}},
      {"{}", {}},
      {"{\"cookies_from_browser\": null, \"cookies_file\": null}", {}},
      {"{\"cookies_from_browser\": \"firefox\", \"cookies_file\": null, \"extra\": 1}", {"firefox", std::nullopt}},
      {"{\n  \"cookies_from_browser\": null,\n  \"cookies_file\": \"/data/app/cookies.txt\"\n}",
       {std::nullopt, "/data/app/cookies.txt"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto store = DownloadStore::create(dir.path());
    if (c.text) write_text(store.settings_path(), *c.text);
    EXPECT_EQ(store.load(), c.expected) << c.text.value_or("(missing)");
  }
}

TEST(DownloadSettings, CookieSourceForARun) {
  struct Case {
    const char* label;
    DownloadSettings settings;
    std::optional<CookieSource> expected;
  };
  const Case cases[] = {
      {"nothing chosen", {}, std::nullopt},
      {"browser", {"firefox", std::nullopt}, CookieBrowser{"firefox"}},
      {"browser trimmed", {"  chrome\t", std::nullopt}, CookieBrowser{"chrome"}},
      {"blank browser", {"   ", std::nullopt}, std::nullopt},
      {"empty browser", {"", std::nullopt}, std::nullopt},
      {"file", {std::nullopt, "/a/cookies.txt"}, CookieFile{"/a/cookies.txt"}},
      {"file wins over browser", {"firefox", "/a/cookies.txt"}, CookieFile{"/a/cookies.txt"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.settings.cookies(), c.expected) << c.label;
}

}  // namespace
}  // namespace download
