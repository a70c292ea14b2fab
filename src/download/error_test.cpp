#include "download/error.hpp"

#include <gtest/gtest.h>

namespace download {
namespace {

constexpr std::string_view kNoCookies =
    "The site will not serve a video to a downloader nobody is signed in as. Under Settings, pick a browser to take "
    "cookies from - one you are signed in to that site in - or a cookies file exported from one.";
constexpr std::string_view kFileCookies =
    "The site would not accept the cookies file you chose - they may have expired. Export them again from a browser "
    "signed in to that site, and choose the new file under Settings.";
constexpr std::string_view kFirefoxCookies =
    "The site would not accept the cookies taken from firefox. Sign in to that site in firefox, or choose a "
    "different browser under Settings.";

TEST(Refusal, SignInDemandsAnswerForTheCookieSource) {
  const std::string sign_in = "ERROR: [youtube] abc: Sign in to confirm you're not a bot. Use --cookies-from-browser";
  struct Case {
    std::string output;
    std::optional<CookieSource> source;
    std::string_view expected;
  };
  const Case cases[] = {
      {sign_in, std::nullopt, kNoCookies},
      {sign_in, CookieFile{"/data/cookies.txt"}, kFileCookies},
      {sign_in, CookieBrowser{"firefox"}, kFirefoxCookies},
      {"ERROR: SIGN IN TO CONFIRM your age", std::nullopt, kNoCookies},
      {"ERROR: [site] x: Private video. Use --COOKIES to pass them", std::nullopt, kNoCookies},
      {"WARNING: try --cookies-from-browser\nERROR: Forbidden", CookieFile{"c.txt"}, kFileCookies},
  };
  for (const auto& c : cases) {
    auto error = refusal(c.output, c.source);
    EXPECT_EQ(error.kind(), DownloadError::Kind::SignIn) << c.output;
    EXPECT_EQ(error.message(), c.expected) << c.output;
  }
}

TEST(Refusal, OtherOutputBecomesOneReadableSentence) {
  struct Case {
    std::string output;
    std::string expected;
  };
  const Case cases[] = {
      {"[youtube] abc: Downloading webpage\nERROR: [youtube] dQw4w9WgXcQ: Video unavailable\n", "Video unavailable"},
      {"ERROR: [generic] Unable to download webpage: HTTP Error 404", "Unable to download webpage: HTTP Error 404"},
      {"ERROR: first\nERROR: second\r\nWARNING: later warning\n", "second"},
      {"WARNING: one\n  WARNING: two  \n\n   \n", "WARNING: two"},
      {"ERROR: Something broke; please report this issue on GitHub", "Something broke"},
      {"ERROR: Requested format is not available. Use --list-formats for a list", "Requested format is not available."},
      {"ERROR: [vimeo]   Video gone", "Video gone"},
      {"ERROR: [broken no closing bracket", "[broken no closing bracket"},
      {"  ERROR:   spaced   ", "spaced"},
      {"", "that link could not be read"},
      {"\n \r\n\t\n", "that link could not be read"},
      // nothing left to show: an earlier sentence, else the fixed one
      {"ERROR: Video unavailable\nERROR:   \r\n", "Video unavailable"},
      {"line one\r\nERROR:   \r\n", "line one"},
      {"ERROR: [youtube]", "that link could not be read"},
      {"ERROR: ; please report this issue on GitHub", "that link could not be read"},
  };
  for (const auto& c : cases) {
    auto error = refusal(c.output, CookieBrowser{"chrome"});
    EXPECT_EQ(error.kind(), DownloadError::Kind::Failed) << c.output;
    EXPECT_EQ(error.message(), c.expected) << c.output;
  }
}

TEST(DownloadError, SentencesOfTheFixedKinds) {
  struct Case {
    DownloadError error;
    std::string_view expected;
  };
  const Case cases[] = {
      {DownloadError::not_started("No such file or directory"),
       "the downloader could not be started: No such file or directory"},
      {DownloadError::unreadable(), "that link could not be read"},
      {DownloadError::playlist(), "that link is a playlist, a channel or a page of several videos. Link to a single video."},
      {DownloadError::live(), "that link has no fixed length. A live stream cannot be clipped until it ends."},
      {DownloadError::no_file(), "the download finished but left no file behind"},
      {DownloadError::failed("Video unavailable"), "Video unavailable"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.expected);
}

TEST(DownloadError, OnlyExtractorLikeFailuresMightBeStale) {
  struct Case {
    DownloadError error;
    bool stale;
  };
  const Case cases[] = {
      {DownloadError::failed("Unsupported URL: https://example.com/x"), true},
      {DownloadError::failed("Unable to extract video data"), true},
      {DownloadError::failed("Requested format is not available."), true},
      {DownloadError::failed("Please UPDATE the program"), true},
      {DownloadError::failed("HTTP Error 403: Forbidden"), false},
      {DownloadError::sign_in(std::nullopt), false},
      {DownloadError::live(), false},
      {DownloadError::playlist(), false},
      {DownloadError::not_started("unsupported url"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.might_be_stale(), c.stale) << c.error.message();
}

}  // namespace
}  // namespace download
