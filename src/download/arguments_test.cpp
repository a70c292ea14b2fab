/*
 * Pins the exact words and their order for the fetch, listing and update runs, and when the script
 * runtime words appear. Expected lists are built as a fixed head, a tail that varies by case, then
 * "--" and the link, and are compared whole, so an added, dropped or moved word fails. Nothing is
 * launched and no file has to exist, because the builders only assemble text.
 */
#include "download/arguments.hpp"

#include <gtest/gtest.h>

namespace download {
namespace {

using Words = std::vector<std::string>;

// Spelled out instead of built from kMaxHeight and kProgressTag, so changing either constant fails
// here until this list is changed too. The paths match the folder and ffmpeg arguments passed in
// the first test.
const Words kFetchHead = {
    "--ignore-config",
    "--no-playlist",
    "--continue",
    "--no-warnings",
    "--newline",
    "--progress-template",
    "download:tolvo-progress %(progress.downloaded_bytes)s %(progress.total_bytes)s "
    "%(progress.total_bytes_estimate)s",
    "-f",
    "bv*[height<=1440]+ba/b[height<=1440]/bv*+ba/b",
    "--merge-output-format",
    "mp4",
    "--ffmpeg-location",
    "/opt/tools/ffmpeg",
    "-o",
    "/data/sources/42/source.%(ext)s",
    "--write-thumbnail",
    "-o",
    "thumbnail:/data/sources/42/poster.%(ext)s",
};

TEST(FetchArguments, FixedWordsThenRuntimeThenCookiesThenTheLink) {
  struct Case {
    const char* label;
    std::filesystem::path deno;
    std::optional<CookieSource> source;
    Words tail;
  };
  // The tail holds only what the runtime and cookies add. A bare "deno" adds nothing, so the
  // browser cases start straight at the cookie option; the cookies file case has both pairs and
  // fixes their order.
  const Case cases[] = {
      {"bare runtime, no cookies", "deno", std::nullopt, {}},
      {"runtime path", "/opt/tools/deno", std::nullopt, {"--js-runtimes", "deno:/opt/tools/deno"}},
      {"cookies file",
       "/opt/tools/deno",
       CookieFile{"/data/cookies.txt"},
       {"--js-runtimes", "deno:/opt/tools/deno", "--cookies", "/data/cookies.txt"}},
      {"browser", "deno", CookieBrowser{"firefox"}, {"--cookies-from-browser", "firefox"}},
      {"browser name is one word", "deno", CookieBrowser{"x; rm -rf ~"}, {"--cookies-from-browser", "x; rm -rf ~"}},
  };
  // The "&" and "?" would matter to a shell; here they must arrive unchanged within a single word.
  const std::string link = "https://example.com/watch?v=1&t=2";
  for (const auto& c : cases) {
    Words expected = kFetchHead;
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    expected.insert(expected.end(), {"--", link});
    EXPECT_EQ(fetch_arguments(link, "/data/sources/42", "/opt/tools/ffmpeg", c.deno, c.source), expected) << c.label;
  }
}

TEST(FetchArguments, LinkStaysOneUnalteredWordAfterTheOptionsEnd) {
  // Covers outer and inner blanks, a long option and a short one. "-f" is also a real option in
  // the fixed words, so only its place after "--" marks it as a link.
  for (std::string link : {"  https://example.com/a b  ", "--exec=touch /tmp/pwned", "-f"}) {
    auto words = fetch_arguments(link, "/f", "ffmpeg", "deno", std::nullopt);
    // Stops the test before the size() - 2 index below, which would wrap around on a shorter list.
    ASSERT_GE(words.size(), 2u);
    EXPECT_EQ(words.back(), link);
    EXPECT_EQ(words[words.size() - 2], "--");
  }
}

TEST(FetchArguments, InvalidUtf8InPathsIsReplaced) {
  auto words = fetch_arguments("https://example.com/v", "/data/\xFF", "/bin/ffmpeg", "deno", CookieFile{"/c\xFE.txt"});
  // Word 14 is the value of the first "-o": seven words up to the progress template, two for the
  // format, two for merging, two for ffmpeg, then "-o" at 13. Adding a fixed word ahead of it
  // shifts this index.
  EXPECT_EQ(words[14], "/data/\uFFFD/source.%(ext)s");
  // The cookie path sits third from the end, just before "--" and the link.
  EXPECT_EQ(words[words.size() - 3], "/c\uFFFD.txt");
}

TEST(ListingArguments, FixedWordsThenRuntimeThenCookiesThenTheLinkAfterTheOptionsEnd) {
  const Words head = {"--ignore-config", "--dump-single-json", "--no-playlist", "--flat-playlist",
                      "--no-warnings",   "--no-progress",      "-f",            "bv*[height<=1440]+ba/b[height<=1440]/bv*+ba/b"};
  struct Case {
    const char* label;
    std::string link;
    std::filesystem::path deno;
    std::optional<CookieSource> source;
    Words tail;
  };
  const Case cases[] = {
      {"bare runtime, no cookies: ten words", "https://example.com/v", "deno", std::nullopt, {}},
      {"runtime before cookies file",
       "https://example.com/v",
       "/opt/tools/deno",
       CookieFile{"/tmp/run/cookies.txt"},
       {"--js-runtimes", "deno:/opt/tools/deno", "--cookies", "/tmp/run/cookies.txt"}},
      {"browser", "https://example.com/v", "deno", CookieBrowser{"firefox"}, {"--cookies-from-browser", "firefox"}},
      {"link that looks like an option", "--exec=touch /tmp/x", "deno", std::nullopt, {}},
      {"link with spaces kept", "  https://example.com/v  ", "deno", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    Words expected = head;
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    expected.insert(expected.end(), {"--", c.link});
    EXPECT_EQ(listing_arguments(c.link, c.deno, c.source), expected) << c.label;
  }
  // Eight fixed words plus "--" and the link; a bare runtime and no cookies add none.
  EXPECT_EQ(listing_arguments("https://example.com/v", "deno", std::nullopt).size(), 10u);
  // Eighteen fixed words plus the same two at the end.
  EXPECT_EQ(fetch_arguments("https://example.com/v", "/f", "/usr/bin/ffmpeg", "deno", std::nullopt).size(), 20u);
}

TEST(UpdateArguments, UpdateQuietlyAndNothingElse) { EXPECT_EQ(update_arguments(), (Words{"--update", "--no-warnings"})); }

TEST(ScriptRuntimeArguments, OnlyForAPathWithAFolder) {
  EXPECT_EQ(script_runtime_arguments("deno"), Words{});
  // A relative path still counts as long as it names a folder, and it is passed on without being
  // made absolute.
  EXPECT_EQ(script_runtime_arguments("./deno"), (Words{"--js-runtimes", "deno:./deno"}));
  EXPECT_EQ(script_runtime_arguments("/usr/bin/deno"), (Words{"--js-runtimes", "deno:/usr/bin/deno"}));
}

}  // namespace
}  // namespace download
