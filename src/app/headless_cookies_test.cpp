// The settings screen's cookie commands through tolvoclip-headless: what the
// setters answer is what the next read answers, and the kept cookies file
// comes and goes with the choice.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "testing/headless.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;
using testing_support::error_of;
using testing_support::Headless;
using testing_support::read_text;
using testing_support::TempDir;
using testing_support::value_of;
using testing_support::write_text;

// The steps build on each other in one running app: nothing chosen, a file, a refused browser, a
// browser, a file again, nothing. After each change the answer is compared with a fresh read.
TEST(HeadlessCookies, SettersAnswerWhatTheNextReadAnswers) {
  TempDir dir;
  const auto data = dir / "data";
  // The app's own copy. The settings name this path, never that of the exported file.
  const auto kept = data / "cookies.txt";
  const std::string cookies = "# Netscape HTTP Cookie File\n.example.com\tTRUE\t/\tTRUE\t0\tSID\tabc\n";
  write_text(dir / "exported.txt", cookies);
  Headless app(data);
  const Value none{{"cookies_from_browser", nullptr}, {"cookies_file", nullptr}};

  EXPECT_EQ(value_of(app.call("download_settings")), none);

  auto imported = value_of(app.call("set_cookies_file", Value{{"path", (dir / "exported.txt").string()}}));
  EXPECT_EQ(imported, (Value{{"cookies_from_browser", nullptr}, {"cookies_file", kept.string()}}));
  EXPECT_EQ(value_of(app.call("download_settings")), imported);
  EXPECT_EQ(read_text(kept), cookies);
  struct stat facts {};
  ASSERT_EQ(::stat(kept.c_str(), &facts), 0);
  // Cookies can stand in for a login, so only the owner may read or write the copy. The mask drops
  // the file type bits from st_mode.
  EXPECT_EQ(facts.st_mode & 0777, 0600u);

  // A refused name must leave the imported file in force.
  EXPECT_EQ(error_of(app.call("set_cookie_browser", Value{{"browser", "whale2"}})),
            "The downloader cannot read cookies from whale2. It knows: brave, chrome, chromium, edge, firefox, opera, "
            "safari, vivaldi, whale.");
  EXPECT_EQ(value_of(app.call("download_settings")), imported);

  // Blanks are trimmed and capitals lowered: " Firefox " is stored as "firefox".
  auto firefox = value_of(app.call("set_cookie_browser", Value{{"browser", " Firefox "}}));
  EXPECT_EQ(firefox, (Value{{"cookies_from_browser", "firefox"}, {"cookies_file", nullptr}}));
  EXPECT_EQ(value_of(app.call("download_settings")), firefox);
  EXPECT_FALSE(fs::exists(kept)) << "a browser choice deletes the kept file";

  // Imports again so that the null below has a kept file to delete; this also shows a file
  // replacing a browser choice.
  ASSERT_EQ(value_of(app.call("set_cookies_file", Value{{"path", (dir / "exported.txt").string()}})), imported);
  EXPECT_EQ(value_of(app.call("set_cookie_browser", Value{{"browser", nullptr}})), none);
  EXPECT_EQ(value_of(app.call("download_settings")), none);
  EXPECT_FALSE(fs::exists(kept));

  EXPECT_EQ(error_of(app.call("set_cookies_file", Value{{"path", "cookies.txt"}})),
            "That file could not be read: the path is not absolute");
}

}  // namespace
