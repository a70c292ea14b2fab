/*
 * Checks the sentence shown, the kind reported and the staleness guess for failed downloads. The
 * Refusal tests send sample output through refusal(), so they cover both the choice of a line and
 * its translation. The DownloadError tests build errors directly and thus skip the choice of a
 * line. Expected sentences are spelled out in full, so a change of wording in the code must be
 * made here as well.
 */
#include "download/error.hpp"

#include <gtest/gtest.h>

namespace download {
namespace {

// These texts repeat the application's wording instead of calling sign_in(), so an accidental
// change there is noticed.
constexpr std::string_view kNoCookies =
    "The site will not serve a video to a downloader nobody is signed in as. Under Settings, pick a browser to take "
    "cookies from - one you are signed in to that site in - or a cookies file exported from one.";
constexpr std::string_view kFileCookies =
    "The site would not accept the cookies file you chose - they may have expired. Export them again from a browser "
    "signed in to that site, and choose the new file under Settings.";
// The source names the browser "firefox"; the sentence must show it as "Firefox", in both places.
constexpr std::string_view kFirefoxCookies =
    "The site would not accept the cookies taken from Firefox. Sign in to that site in Firefox, or choose a "
    "different browser under Settings.";

TEST(Refusal, SignInDemandsAnswerForTheCookieSource) {
  // Holds both signs of a sign-in demand, "Sign in to confirm" and "--cookies". The first three
  // rows share it and differ only in the cookie source, which alone decides the sentence.
  const std::string sign_in = "ERROR: [youtube] abc: Sign in to confirm you're not a bot. Use --cookies-from-browser";
  struct Case {
    std::string output;
    std::optional<CookieSource> source;
    std::string_view expected;
  };
  // The fourth and fifth rows carry one sign each, in capitals, to show that either is enough and
  // that case does not matter. In the last row the sign stands in a warning while the error says
  // only "Forbidden", so the whole output has to be searched.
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
    // The kind is checked as well as the text, since a sentence kept as Failed would go through
    // plain_refusal() again.
    EXPECT_EQ(error.kind(), DownloadError::Kind::SignIn) << c.output;
    EXPECT_EQ(error.message(), c.expected) << c.output;
  }
}

TEST(Refusal, OtherOutputBecomesOneReadableSentence) {
  struct Case {
    // Raw output with its line ends; some rows mix "\n" and "\r\n", and no "\r" may reach the
    // sentence.
    std::string output;
    std::string expected;
  };
  // Most rows take both steps. "ERROR: [vimeo]   Video gone" first becomes "Video gone", then
  // gains its full stop; "second" also gains a capital. The row with the unclosed bracket keeps
  // its "[", which plain() takes for a program's internals. "ERROR: [youtube]" and the row holding
  // only the plea are cut down to nothing and end in the fixed sentence.
  const Case cases[] = {
      {"[youtube] abc: Downloading webpage\nERROR: [youtube] dQw4w9WgXcQ: Video unavailable\n",
       "This video is unavailable. It may have been removed or made private."},
      {"ERROR: first\nERROR: second\r\nWARNING: later warning\n", "Second."},
      {"WARNING: one\n  WARNING: two  \n\n   \n", "WARNING: two."},
      {"ERROR: Something broke; please report this issue on GitHub", "Something broke."},
      {"ERROR: Requested format is not available. Use --list-formats for a list",
       "The site offers no copy of this video that can be downloaded."},
      {"ERROR: [vimeo]   Video gone", "Video gone."},
      {"ERROR: [broken no closing bracket", "The downloader could not fetch that link. Check the link and try again."},
      {"  ERROR:   spaced   ", "Spaced."},
      {"", "That link could not be read."},
      {"\n \r\n\t\n", "That link could not be read."},
      // nothing left to show: an earlier sentence, else the fixed one
      {"ERROR: Video unavailable\nERROR:   \r\n", "This video is unavailable. It may have been removed or made private."},
      {"line one\r\nERROR:   \r\n", "Line one."},
      {"ERROR: [youtube]", "That link could not be read."},
      {"ERROR: ; please report this issue on GitHub", "That link could not be read."},
  };
  for (const auto& c : cases) {
    // A browser is passed although no row asks to sign in, which shows that the source has no
    // effect on other refusals.
    auto error = refusal(c.output, CookieBrowser{"chrome"});
    EXPECT_EQ(error.kind(), DownloadError::Kind::Failed) << c.output;
    EXPECT_EQ(error.message(), c.expected) << c.output;
  }
}

// The downloader's and ffprobe's own words never reach the page: each common
// refusal has a sentence, and anything that reads as internals a plain one.
TEST(Refusal, RawRefusalsBecomeTheApplicationsSentences) {
  // The general answer for text that reads as internals and matches no known refusal.
  constexpr std::string_view kPlain = "The downloader could not fetch that link. Check the link and try again.";
  struct Case {
    std::string output;
    // A view is enough here, as the expected texts are literals that live as long as the program.
    std::string_view expected;
  };
  // Several rows would also match the signs of internals, such as "<", "://" or "[", and prove
  // that the specific checks come first. The 404 from ffprobe has no "ERROR:" line, so its last
  // line is used, and "5XX" is read as 500. Only the last two rows match nothing specific: one is
  // caught by "traceback", the other by "://".
  const Case cases[] = {
      {"ERROR: [generic] None: Unable to download webpage: HTTP Error 404: File not found (caused by "
       "<HTTPError 404: 'File not found'>); please report this issue on https://github.com/yt-dlp/yt-dlp/issues",
       "This page can't be found (404). Check the link and try again."},
      {"[https @ 0x55] HTTP error 404 Not Found\nhttps://cdn.example/v.mp4: Server returned 404 Not Found",
       "This page can't be found (404). Check the link and try again."},
      {"ERROR: [generic] x: Unable to download webpage: HTTP Error 403: Forbidden",
       "The site refused to hand over this video (403). It may be private or not offered where you are."},
      {"ERROR: HTTP Error 410: Gone", "This video has been taken down (410)."},
      {"ERROR: HTTP Error 429: Too Many Requests", "The site is turning away requests for now (429). Try again later."},
      {"ERROR: HTTP Error 503: Service Unavailable", "The site is having trouble right now (503). Try again later."},
      {"https://cdn.example/v.mp4: Server returned 5XX Server Error reply",
       "The site is having trouble right now (500). Try again later."},
      {"ERROR: [generic] Unable to download webpage: <urlopen error [Errno -2] Name or service not known>",
       "The site could not be reached. This computer seems to be offline; check its connection and try again."},
      {"ERROR: Unable to download webpage: <urlopen error [Errno -3] Temporary failure in name resolution>",
       "The site could not be reached. This computer seems to be offline; check its connection and try again."},
      {"ERROR: [generic] Unable to download webpage: The read operation timed out",
       "The site took too long to answer. Try again later."},
      {"ERROR: Unsupported URL: https://example.com/x",
       "That address isn't a video TolvoClip can fetch. Link to the page of a single video."},
      {"ERROR: [youtube] abc: Private video", "This video is private."},
      {"ERROR: [generic] Unable to extract title", "The site's page could not be understood; it may have changed. Try again later."},
      {"ERROR: Traceback (most recent call last): KeyError 'id'", kPlain},
      {"ERROR: unknown failure at https://example.com/x", kPlain},
  };
  // No cookie source is needed, because none of these outputs asks to sign in.
  for (const auto& c : cases) EXPECT_EQ(refusal(c.output, std::nullopt).message(), c.expected) << c.output;
}

// Covers the kinds whose sentence does not depend on downloader output, with one Failed row at the
// end to show that message() translates the stored line.
TEST(DownloadError, SentencesOfTheFixedKinds) {
  struct Case {
    DownloadError error;
    std::string_view expected;
  };
  // Two rows have the same kind, NotStarted, and differ only in the detail: one that begins with
  // "the cookies file" blames the chosen file, any other the program. The permission error carries
  // a plain errno value, which no_folder() turns into the sentence after "Nowhere to put the
  // download."
  const Case cases[] = {
      {DownloadError::not_started("No such file or directory"),
       "The downloader could not be started. Reinstalling TolvoClip should bring it back."},
      {DownloadError::not_started("the cookies file could not be prepared: Permission denied"),
       "The cookies file chosen under Settings could not be read. Choose it again, or pick a browser."},
      {DownloadError::unreadable(), "That link could not be read."},
      {DownloadError::playlist(), "That link is a playlist, a channel or a page of several videos. Link to a single video."},
      {DownloadError::live(), "That link has no fixed length. A live stream cannot be clipped until it ends."},
      {DownloadError::no_file(), "The download finished but left no file behind. Try again."},
      {DownloadError::no_folder(std::make_error_code(std::errc::permission_denied)),
       "Nowhere to put the download. TolvoClip isn't allowed to use a file or folder it needs. Check the folder's "
       "permissions, then try again."},
      {DownloadError::failed("Video unavailable"), "This video is unavailable. It may have been removed or made private."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.expected);
}

// The page sorts link failures by these kinds, never by the sentence's words.
TEST(DownloadError, KindsForThePage) {
  struct Case {
    DownloadError error;
    // Compared with the shared constants of failure_kinds, not with text repeated here.
    std::string_view kind;
  };
  // The third row is a sentence the application writes itself; it must still count as unreachable
  // when it comes back as a stored line. "[Errno 111] Connection refused" does so too, although
  // its bracket alone would make it internals. The cookies row counts as unusable, not as not
  // started, because the program is not at fault.
  const Case cases[] = {
      {DownloadError::failed("Temporary failure in name resolution"), failure_kinds::kUnreachable},
      {DownloadError::failed("The read operation timed out"), failure_kinds::kUnreachable},
      {DownloadError::failed("The site took too long to answer. Try again later."), failure_kinds::kUnreachable},
      {DownloadError::failed("[Errno 111] Connection refused"), failure_kinds::kUnreachable},
      // The status named wins over the words around it.
      {DownloadError::failed("HTTP Error 504: Gateway Time-out"), failure_kinds::kUnusable},
      {DownloadError::failed("Private video"), failure_kinds::kUnusable},
      {DownloadError::not_started("No such file or directory"), failure_kinds::kNotStarted},
      {DownloadError::not_started("the cookies file could not be prepared: Permission denied"), failure_kinds::kUnusable},
      {DownloadError::sign_in(std::nullopt), failure_kinds::kUnusable},
      {DownloadError::live(), failure_kinds::kUnusable},
      {DownloadError::no_folder(std::make_error_code(std::errc::not_a_directory)), failure_kinds::kUnusable},
  };
  // The sentence is printed on a failure to tell which row it was.
  for (const auto& c : cases) EXPECT_EQ(c.error.failure_kind(), c.kind) << c.error.message();
}

// Staleness needs both the Failed kind and a telling word in the stored line.
TEST(DownloadError, OnlyExtractorLikeFailuresMightBeStale) {
  struct Case {
    DownloadError error;
    bool stale;
  };
  // "Please UPDATE the program" shows that case is ignored, and the 403 that a Failed error
  // without a sign is not stale. The last row contains "unsupported url" yet must answer false,
  // because its kind is NotStarted and the words are then not looked at.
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
