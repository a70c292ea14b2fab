/*
 * Checks the cookie settings and their store against real files in temporary folders. Tables of
 * cases cover reading stored JSON, picking a cookie source, checking browser names and importing
 * cookies files. The later tests share a fixture that makes a data folder and run whole sequences,
 * reading the settings back from disk after a change or a refusal. Sentences shown to the user are
 * mostly compared word for word, so rewording one in the code means changing it here as well.
 */
#include "download/settings.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "testing/temp_dir.hpp"

namespace download {
namespace {

using testing_support::TempDir;
using testing_support::read_text;
using testing_support::write_text;

TEST(DownloadStore, PathsInTheAppDataFolder) {
  auto store = DownloadStore::create("/data/app");
  EXPECT_EQ(store.settings_path(), std::filesystem::path("/data/app/downloads.json"));
  EXPECT_EQ(store.cookies_path(), std::filesystem::path("/data/app/cookies.txt"));
}

// Damaged JSON, a wrong type, a repeated key or a document that is no object must give empty
// settings as a whole, never a half-read value. An unknown key is ignored, so the browser beside
// it still loads.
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
    // A new folder for each case keeps one case's file from being loaded by the next, which
    // matters for the case with no file.
    TempDir dir;
    auto store = DownloadStore::create(dir.path());
    if (c.text) write_text(store.settings_path(), *c.text);
    EXPECT_EQ(store.load(), c.expected) << c.text.value_or("(missing)");
  }
}

// Pins the precedence: a file beats a browser, and a name of nothing but white space counts as no
// choice.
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

// Written out by hand rather than built from kBrowsers, so a change to that list or its order
// fails here until this text follows.
const std::string kNineBrowsers = "It knows: brave, chrome, chromium, edge, firefox, opera, safari, vivaldi, whale.";

TEST(DownloadSettings, CheckedKeepsOnlyAKnownBrowserTrimmedAndLowerCased) {
  struct Case {
    std::optional<std::string> browser;
    // Has three outcomes: a name, an accepted choice without a browser (a value holding nullopt),
    // and a refusal (the error).
    std::expected<std::optional<std::string>, std::string> expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {" Firefox ", "firefox"},
      {"CHROMIUM", "chromium"},
      {"whale", "whale"},
      {"safari", "safari"},
      {"", std::nullopt},
      {" \t ", std::nullopt},
      {"whale2", std::unexpected("The downloader cannot read cookies from whale2. " + kNineBrowsers)},
      {" Netscape ", std::unexpected("The downloader cannot read cookies from netscape. " + kNineBrowsers)},
  };
  for (const auto& c : cases) {
    // The cookies file is set in every case to show that checking the browser leaves it alone.
    auto checked = DownloadSettings{c.browser, "/kept/cookies.txt"}.checked();
    // An ASSERT, because the lines below read the value or the error of both sides and need them
    // to agree on which one is there.
    ASSERT_EQ(checked.has_value(), c.expected.has_value()) << c.browser.value_or("(none)");
    if (checked) {
      EXPECT_EQ(checked->cookies_from_browser, *c.expected);
      EXPECT_EQ(checked->cookies_file, std::filesystem::path("/kept/cookies.txt"));
    } else {
      EXPECT_EQ(checked.error(), c.expected.error());
    }
  }
}

// The folder is declared before the store because members are initialised in that order and the
// store's path is built from it. Picked files go beside "data", not into it, so they can't be
// mistaken for the kept copy.
struct StoreFixture {
  TempDir dir;
  DownloadStore store = DownloadStore::create(dir / "data");
  StoreFixture() { std::filesystem::create_directories(dir / "data"); }
};

TEST(DownloadStore, SaveWritesBothKeysPrettyAndLoadReadsThemBack) {
  StoreFixture f;
  ASSERT_TRUE(f.store.save({"firefox", std::nullopt}));
  // The exact text is compared: two-space indents, an absent choice written as null and no line
  // feed at the end.
  EXPECT_EQ(read_text(f.store.settings_path()), "{\n  \"cookies_from_browser\": \"firefox\",\n  \"cookies_file\": null\n}");
  EXPECT_EQ(f.store.load(), (DownloadSettings{"firefox", std::nullopt}));
  // The partial file must be gone once the save has succeeded.
  EXPECT_FALSE(std::filesystem::exists(f.store.settings_path().string() + ".partial"));

  // Saving does not make the data folder, so a store in a folder that isn't there has to report
  // failure.
  DownloadStore nowhere = DownloadStore::create(f.dir / "missing");
  EXPECT_FALSE(nowhere.save({}));
}

TEST(DownloadStore, ChoosingABrowserReplacesAnImportedFile) {
  StoreFixture f;
  // Seven one-letter fields with six tabs between them are enough to count as a cookie.
  write_text(f.dir / "picked.txt", "# Netscape HTTP Cookie File\na\tb\tc\td\te\tf\tg\n");
  ASSERT_TRUE(f.store.import_cookies(f.dir / "picked.txt"));
  ASSERT_TRUE(std::filesystem::exists(f.store.cookies_path()));

  // The name is checked before anything is saved or deleted, so a refusal leaves the imported file
  // in place.
  auto refused = f.store.choose_browser("whale2");
  EXPECT_EQ(refused.error(), "The downloader cannot read cookies from whale2. " + kNineBrowsers);
  EXPECT_TRUE(std::filesystem::exists(f.store.cookies_path())) << "a refused name changes nothing";

  auto chosen = f.store.choose_browser(" Firefox ");
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_EQ(*chosen, (DownloadSettings{"firefox", std::nullopt}));
  EXPECT_EQ(f.store.load(), *chosen);
  EXPECT_FALSE(std::filesystem::exists(f.store.cookies_path()));

  // No browser and a blank one both clear the choice. The cookies file is already gone by now, so
  // these calls also show that deleting a missing file is no error.
  for (std::optional<std::string> none : {std::optional<std::string>{}, std::optional<std::string>{"  "}}) {
    auto cleared = f.store.choose_browser(none);
    ASSERT_TRUE(cleared);
    EXPECT_EQ(*cleared, DownloadSettings{});
    EXPECT_EQ(f.store.load(), DownloadSettings{});
  }
}

TEST(DownloadStore, ImportCookiesKeepsOnlyANetscapeFileWithCookies) {
  const std::string header = "# Netscape HTTP Cookie File\n";
  const std::string cookie = ".example.com\tTRUE\t/\tTRUE\t0\tSID\tvalue\n";
  const std::string not_netscape =
      "That is not a cookies.txt file. Export the cookies in the Netscape format - the one the steps under Settings "
      "produce - rather than as JSON.";
  const std::string no_cookies = "That file has no cookies in it. Export it again while signed in to the site.";
  const std::string too_large =
      "That file is too large to be a cookies file. Choose the cookies.txt the browser extension exported.";
  // Exactly 2 MiB: a header, one cookie, and comment lines to fill.
  std::string full = header + cookie;
  // The header has 28 bytes and the cookie 37, so 2,097,152 - 65 - 1 = 2,097,086 '#' signs and one
  // line feed fill the file to the limit. The filler is a single comment line, so the one real
  // cookie still decides.
  full += std::string(kMaxCookiesBytes - full.size() - 1, '#') + "\n";
  ASSERT_EQ(full.size(), kMaxCookiesBytes);

  struct Case {
    const char* label;
    std::string text;
    // The expected sentence, or nullopt when the import must succeed.
    std::optional<std::string> refusal;
  };
  // Cases sit on both sides of each rule: 2 MiB and one byte more, six tabs and five or seven, a
  // header within the first line and one on the second. The last line of "comments only" has six
  // tabs as well, so only its leading '#' rules it out.
  const Case cases[] = {
      {"header and a cookie", header + cookie, std::nullopt},
      {"older header, CRLF lines", "# HTTP Cookie File\r\n" + std::string(".a.com\tTRUE\t/\tFALSE\t0\tx\ty\r\n"),
       std::nullopt},
      {"header inside the first line", "  # Netscape HTTP Cookie File for you\n" + cookie, std::nullopt},
      {"HttpOnly line with six tabs counts", header + "#HttpOnly_.a.com\tTRUE\t/\tTRUE\t0\tx\ty\n", std::nullopt},
      {"exactly 2 MiB", full, std::nullopt},
      {"one byte more", full + "#", too_large},
      {"JSON", "[{\"domain\": \".a.com\"}]\n", not_netscape},
      {"header after a blank line", "\n" + header + cookie, not_netscape},
      {"empty file", "", not_netscape},
      {"comments only", header + "# a comment\n#\tTRUE\t/\tTRUE\t0\tx\ty\n", no_cookies},
      {"five tabs", header + ".a.com\tTRUE\t/\tTRUE\t0\tx\n", no_cookies},
      {"seven tabs", header + ".a.com\tTRUE\t/\tTRUE\t0\tx\ty\tz\n", no_cookies},
  };
  for (const auto& c : cases) {
    StoreFixture f;
    // A browser is chosen first so that a refused import can be seen to leave it, and an accepted
    // one to clear it.
    ASSERT_TRUE(f.store.choose_browser("chrome"));
    write_text(f.dir / "picked.txt", c.text);
    auto imported = f.store.import_cookies(f.dir / "picked.txt");
    if (c.refusal) {
      ASSERT_FALSE(imported) << c.label;
      EXPECT_EQ(imported.error(), *c.refusal) << c.label;
      // Every refusal in the table comes before the first write, so no kept file may appear.
      EXPECT_FALSE(std::filesystem::exists(f.store.cookies_path())) << c.label;
      EXPECT_EQ(f.store.load(), (DownloadSettings{"chrome", std::nullopt})) << c.label;
      continue;
    }
    ASSERT_TRUE(imported) << c.label << ": " << imported.error();
    EXPECT_EQ(*imported, (DownloadSettings{std::nullopt, f.store.cookies_path()})) << c.label;
    EXPECT_EQ(f.store.load(), *imported) << c.label;
    EXPECT_EQ(read_text(f.store.cookies_path()), c.text) << c.label << ": kept byte for byte";
    struct stat facts {};
    ASSERT_EQ(::stat(f.store.cookies_path().c_str(), &facts), 0);
    // The mask drops the file type bits and leaves the permissions; 0600 lets only the owner read
    // and write.
    EXPECT_EQ(facts.st_mode & 0777, 0600u) << c.label;
  }
}

TEST(DownloadStore, ImportCookiesReadsOnlyARegularFileAndNeverWaits) {
  StoreFixture f;
  // Only the start is compared, since the rest of the sentence depends on the system's error.
  EXPECT_TRUE(f.store.import_cookies(f.dir / "absent.txt").error().starts_with("That file could not be read: "));
  // A folder can be opened for reading, so it is the file type check that turns it away, not the
  // open.
  EXPECT_EQ(f.store.import_cookies(f.dir.path()).error(), "That file could not be read: it is not a regular file");
  // Opening a FIFO for reading would wait for a writer that never comes.
  const auto fifo = f.dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(f.store.import_cookies(fifo).error(), "That file could not be read: it is not a regular file");
  // None of the three refusals above may have stored anything.
  EXPECT_EQ(f.store.load(), DownloadSettings{});
}

}  // namespace
}  // namespace download
