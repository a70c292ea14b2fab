// Listing runs with the fake downloader: which programs run with which
// words, one update and one retry for a stale-looking failure, and the
// sign-in sentence for each cookie source.
#include <gtest/gtest.h>

#include "download/runner.hpp"
#include "testing/fake_downloader.hpp"
#include "testing/temp_dir.hpp"

namespace download {
namespace {

namespace fs = std::filesystem;
using json::Value;
using testing_support::TempDir;

// Members are built in the order they are declared: the paths need dir, and run needs both store
// and shipped. dir comes first, so it is also destroyed last, after everything that was given a
// path inside it. The two environment variables belong to the whole process, so only one Fixture
// may be alive at a time; a second would redirect the first one's log and then unset it.
struct Fixture {
  TempDir dir;
  fs::path shipped = dir / "bin" / "yt-dlp";
  fs::path log = dir / "calls.jsonl";
  DownloadStore store = DownloadStore::create(dir / "data");
  testing_support::ReleaseServer release;
  Runner run{store, "deno", Downloader::create(shipped, dir / "data"), engine::MediaTools("ffmpeg", "ffprobe")};

  Fixture() {
    fs::create_directories(dir / "data");
    testing_support::write_fake_downloader(shipped, 1);
    ::setenv("TOLVO_FAKE_DOWNLOADER_LOG", log.c_str(), 1);
    ::setenv("TOLVO_FAKE_DOWNLOADER_RELEASE", release.url().c_str(), 1);
  }
  // Unset again so that a later test in the same process does not inherit a log path in a folder
  // that is gone.
  ~Fixture() {
    ::unsetenv("TOLVO_FAKE_DOWNLOADER_LOG");
    ::unsetenv("TOLVO_FAKE_DOWNLOADER_RELEASE");
  }

  // Each run as program and words.
  std::vector<std::pair<std::string, Value>> runs() const {
    std::vector<std::pair<std::string, Value>> out;
    // Entries with an "updated" key are left out, so tests can compare the remaining calls, in log
    // order, as a whole list.
    for (const auto& call : testing_support::downloader_calls(log))
      if (!call.contains("updated")) out.emplace_back(call["program"], call["arguments"]);
    return out;
  }
};

// The full argument list when no cookie source is set. The "--" ends the options, so whatever
// follows is taken as an address even if it begins with a dash.
Value listing_words(const std::string& link) {
  return Value{"--ignore-config", "--dump-single-json", "--no-playlist", "--flat-playlist", "--no-warnings",
               "--no-progress",   "-f", "bv*[height<=1440]+ba/b[height<=1440]/bv*+ba/b", "--", link};
}

TEST(ReadListing, StaleFailureUpdatesOnceAndListsAgainWithTheNewCopy) {
  Fixture f;
  const std::string link = "https://video.example/stale";
  auto listing = f.run.read_listing(link);
  ASSERT_TRUE(listing) << listing.error().message();
  EXPECT_EQ(listing->title, "Fake video");

  // After the update the second listing must run the working copy, not the shipped program, so the
  // two paths are told apart in the expected runs. The --version run between them is what decides
  // whether the copy counts as usable.
  const auto copy = f.run.downloader().copy().string();
  EXPECT_EQ(f.runs(), (std::vector<std::pair<std::string, Value>>{
                          {f.shipped.string(), listing_words(link)},
                          {copy, Value{"--update", "--no-warnings"}},
                          {copy, Value{"--version"}},
                          {copy, listing_words(link)},
                      }));
  // The last call is the second listing. It reports 2, while the fixture wrote the shipped fake
  // with 1.
  EXPECT_EQ(testing_support::downloader_calls(f.log).back()["version"], 2);
}

TEST(ReadListing, StaleFailureThatStaysIsAnsweredAfterTheSecondTry) {
  // The release address is replaced after the fixture has set it, and the fixture's destructor
  // still clears it.
  Fixture f;
  ::setenv("TOLVO_FAKE_DOWNLOADER_RELEASE", "http://127.0.0.1:9/yt-dlp", 1);  // no release to be had
  auto listing = f.run.read_listing("https://video.example/stale");
  ASSERT_FALSE(listing);
  EXPECT_EQ(listing.error().message(), "That address isn't a video TolvoClip can fetch. Link to the page of a single video.");
  // The four runs are listing, --update, --version and listing. The failed update does not stop
  // the second try, and the second failure is returned as it is.
  EXPECT_EQ(f.runs().size(), 4u) << "never a third listing";
}

TEST(ReadListing, RefusalsThatNoUpdateMendsMakeOneRun) {
  struct Case {
    const char* link;
    std::string message;
  };
  const Case cases[] = {
      {"https://video.example/live", "That link has no fixed length. A live stream cannot be clipped until it ends."},
      {"https://video.example/several",
       "That link is a playlist, a channel or a page of several videos. Link to a single video."},
      {"https://video.example/signin",
       "The site will not serve a video to a downloader nobody is signed in as. Under Settings, pick a browser to take "
       "cookies from - one you are signed in to that site in - or a cookies file exported from one."},
  };
  for (const auto& c : cases) {
    // A new fixture for each case starts with an empty log and data folder, so the count of one
    // and the absent copy say something about this link alone.
    Fixture f;
    auto listing = f.run.read_listing(c.link);
    ASSERT_FALSE(listing) << c.link;
    EXPECT_EQ(listing.error().message(), c.message);
    EXPECT_EQ(f.runs().size(), 1u) << c.link;
    EXPECT_FALSE(fs::exists(f.run.downloader().copy()));
  }
}

TEST(ReadListing, SignInSentenceFollowsTheCookieSource) {
  Fixture f;
  testing_support::write_text(f.dir / "exported.txt", "# Netscape HTTP Cookie File\na\tb\tc\td\te\tf\tg\n");
  ASSERT_TRUE(f.store.import_cookies(f.dir / "exported.txt"));
  EXPECT_EQ(f.run.read_listing("https://video.example/signin").error().message(),
            "The site would not accept the cookies file you chose - they may have expired. Export them again from a "
            "browser signed in to that site, and choose the new file under Settings.");
  // The run was given a copy, never the kept file, which stays as imported.
  const auto call = testing_support::downloader_calls(f.log).back();
  EXPECT_NE(call["cookies"]["path"], f.store.cookies_path().string());
  EXPECT_EQ(testing_support::read_text(f.store.cookies_path()), "# Netscape HTTP Cookie File\na\tb\tc\td\te\tf\tg\n");

  // Choosing a browser takes over from the imported file in the same store. The log keeps growing,
  // so the newest call is read with back().
  ASSERT_TRUE(f.store.choose_browser("firefox"));
  EXPECT_EQ(f.run.read_listing("https://video.example/signin").error().message(),
            "The site would not accept the cookies taken from Firefox. Sign in to that site in Firefox, or choose a "
            "different browser under Settings.");
  // The cookie words follow the format choice at index 7 and push "--" and the link from 8 and 9
  // to 10 and 11.
  auto words = testing_support::downloader_calls(f.log).back()["arguments"];
  EXPECT_EQ(words[8], "--cookies-from-browser");
  EXPECT_EQ(words[9], "firefox");
}

// Takes the result through a real process run and parse_listing. The sorting rules themselves,
// ties included, are covered by the parser's own tests.
TEST(ReadListing, ChaptersComeBackSorted) {
  Fixture f;
  auto listing = f.run.read_listing("https://video.example/chapters");
  ASSERT_TRUE(listing) << listing.error().message();
  EXPECT_EQ(listing->chapters, (std::vector<Chapter>{{"First", 0, 12000}, {"Second", 12000, 24000}}));
  EXPECT_EQ(listing->tags, (std::vector<std::string>{"fake", "listed"}));
}

}  // namespace
}  // namespace download
