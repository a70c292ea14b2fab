/*
 * Turns what a failed download printed into one sentence for the user and one failure kind for the
 * page. refusal() logs the raw output, picks out demands to sign in, and otherwise keeps the
 * single line that readable_refusal() extracts. That line is stored as it is and translated only
 * on request: message() and failure_kind() both pass it through plain(), so sentence and kind come
 * from the same match. The checks in plain() run from specific to general and the first match
 * wins, so their order is part of the behaviour. might_be_stale() searches the stored line, not
 * the translated sentence.
 */
#include "download/error.hpp"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "logging/log.hpp"
#include "util/failure.hpp"
#include "util/text.hpp"

namespace download {
namespace {

// Serves as a result of readable_refusal() and is recognised again in plain(), which returns it
// unchanged.
constexpr std::string_view kUnreadable = "That link could not be read.";

// The signs must be written in lower case, as the text passed in has been lowered already; a
// capital in a sign would never match.
bool has_any(std::string_view lower, std::initializer_list<std::string_view> signs) {
  for (auto sign : signs)
    if (lower.find(sign) != std::string_view::npos) return true;
  return false;
}

// The HTTP status a refusal names: "HTTP Error 404" (the downloader) or
// "Server returned 404" (ffprobe).
std::optional<int> http_status(std::string_view lower) {
  // Only the first place of each mark is looked at, and "http error " is tried before "server
  // returned ".
  for (std::string_view mark : {"http error ", "server returned "}) {
    auto at = lower.find(mark);
    if (at == std::string_view::npos) continue;
    // Fewer than three characters, or a first one outside 1 to 5, moves on to the next mark.
    auto digits = lower.substr(at + mark.size(), 3);
    if (digits.size() == 3 && digits[0] >= '1' && digits[0] <= '5') {
      // ffprobe says "4XX" and "5XX" for statuses it has no name for.
      if (digits.substr(1) == "xx") return (digits[0] - '0') * 100;
      int value = 0;
      for (char c : digits) {
        // A partly numeric status such as "40x" ends the search without trying the other mark.
        if (c < '0' || c > '9') return std::nullopt;
        // "404" builds up as 4, 40, 404.
        value = value * 10 + (c - '0');
      }
      return value;
    }
  }
  return std::nullopt;
}

// Answers nothing for a status below 400, and plain() then goes on to judge the words.
std::optional<std::string> status_sentence(int status) {
  switch (status) {
    case 404:
      return "This page can't be found (404). Check the link and try again.";
    case 401:
    case 403:
      return fmt::format("The site refused to hand over this video ({}). It may be private or not offered where you are.",
                         status);
    case 410:
      return "This video has been taken down (410).";
    case 429:
      return "The site is turning away requests for now (429). Try again later.";
    default:
      break;
  }
  // The exact statuses are handled above, so this takes the rest from 500 up. 400 names no number,
  // and 402 or 451 reach the last sentence.
  if (status >= 500) return "The site is having trouble right now (" + std::to_string(status) + "). Try again later.";
  if (status == 400) return std::string("The site refused that link. Check the link and try again.");
  if (status > 400) return "The site refused that link (" + std::to_string(status) + "). Check the link and try again.";
  return std::nullopt;
}

std::string_view trim_start(std::string_view text) {
  auto trimmed = util::trim(text);
  // trim() gives a view into the same characters, so the distance between the two starts is the
  // count of leading blanks: "  ERROR: x " loses two in front and keeps the one at its end.
  return text.substr(trimmed.data() - text.data());
}

bool has_whitespace(std::string_view text) {
  bool found = false;
  // Goes by whole characters rather than bytes, so white space outside ASCII can be found too.
  util::for_each_scalar(text, [&](char32_t c) { found = found || util::is_whitespace(c); });
  return found;
}

// A start that failed on the cookies file, not on the program (RunCookies::prepare's texts).
bool is_cookies_failure(std::string_view detail) { return detail.starts_with("the cookies file"); }

// A browser as its makers write its name.
std::string browser_name(std::string_view id) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"brave", "Brave"}, {"chrome", "Google Chrome"}, {"chromium", "Chromium"}, {"edge", "Microsoft Edge"},
      {"firefox", "Firefox"}, {"opera", "Opera"}, {"safari", "Safari"}, {"vivaldi", "Vivaldi"}, {"whale", "Whale"}};
  for (const auto& [key, name] : kNames)
    if (key == id) return std::string(name);
  // An id missing from the table is shown as it stands.
  return std::string(id);
}

}  // namespace

// The finished sentence is stored as the detail, and message() returns it untouched.
DownloadError DownloadError::sign_in(const std::optional<CookieSource>& source) {
  if (!source) {
    return {Kind::SignIn,
            "The site will not serve a video to a downloader nobody is signed in as. Under Settings, pick a browser "
            "to take cookies from - one you are signed in to that site in - or a cookies file exported from one."};
  }
  if (std::holds_alternative<CookieFile>(*source)) {
    return {Kind::SignIn,
            "The site would not accept the cookies file you chose - they may have expired. Export them again from a "
            "browser signed in to that site, and choose the new file under Settings."};
  }
  const auto browser = browser_name(std::get<CookieBrowser>(*source).name);
  return {Kind::SignIn, fmt::format("The site would not accept the cookies taken from {0}. Sign in to that site in "
                                    "{0}, or choose a different browser under Settings.",
                                    browser)};
}

DownloadError DownloadError::no_folder(const std::error_code& error) {
  // Stores the translated sentence, not the system's words; message() puts its own opening in
  // front.
  return {Kind::NoFolder, util::failure_sentence(util::failure_of_errno(error.value()))};
}

std::string DownloadError::message() const {
  // What the detail holds depends on the kind: a raw start error for NotStarted, the downloader's
  // line for Failed, a finished sentence for SignIn and NoFolder, and nothing for the others.
  switch (kind_) {
    case Kind::NotStarted:
      if (is_cookies_failure(detail_))
        return "The cookies file chosen under Settings could not be read. Choose it again, or pick a browser.";
      return "The downloader could not be started. Reinstalling TolvoClip should bring it back.";
    case Kind::Unreadable:
      return std::string(kUnreadable);
    case Kind::Playlist:
      return "That link is a playlist, a channel or a page of several videos. Link to a single video.";
    case Kind::Live:
      return "That link has no fixed length. A live stream cannot be clipped until it ends.";
    case Kind::Failed:
      return plain_refusal(detail_);
    case Kind::SignIn:
      return detail_;
    case Kind::NoFile:
      return "The download finished but left no file behind. Try again.";
    case Kind::NoFolder:
      return "Nowhere to put the download. " + detail_;
  }
  // Reached by no named kind; it gives the function a return on every path.
  return detail_;
}

bool DownloadError::might_be_stale() const {
  if (kind_ != Kind::Failed) return false;
  static constexpr std::array<std::string_view, 6> kSigns = {
      "update", "extractor", "unable to extract", "unsupported url", "not a valid url",
      "requested format is not available"};
  // The stored line keeps its capitals, while the signs are in lower case.
  auto lower = util::to_lower(detail_);
  for (auto sign : kSigns) {
    if (lower.find(sign) != std::string::npos) return true;
  }
  return false;
}

DownloadError refusal(std::string_view output, const std::optional<CookieSource>& source) {
  logging::info("tolvo::download", "the downloader refused", {{"output", util::trim(output)}});
  auto lower = util::to_lower(output);
  // Searches the whole output, warnings included, and must come before readable_refusal(), which
  // cuts off ". Use --cookies..." and keeps one line only. "--cookies" also matches
  // "--cookies-from-browser".
  if (lower.find("--cookies") != std::string::npos || lower.find("sign in to confirm") != std::string::npos) {
    return DownloadError::sign_in(source);
  }
  return DownloadError::failed(readable_refusal(output));
}

std::string readable_refusal(std::string_view output) {
  constexpr std::string_view kErrorMark = "ERROR:";
  auto lines = util::lines(output);

  std::optional<std::string_view> sentence;
  // Walks from the end and stops at the first hit, so the last "ERROR:" line with text wins, even
  // when a warning follows it.
  for (auto it = lines.rbegin(); it != lines.rend() && !sentence; ++it) {
    auto line = trim_start(*it);
    // An "ERROR:" with nothing after it says nothing; an earlier one may.
    if (line.starts_with(kErrorMark) && !util::is_blank(line.substr(kErrorMark.size())))
      sentence = util::trim(line.substr(kErrorMark.size()));
  }
  // Without such a line, the last line that is neither blank nor a bare "ERROR:" is taken.
  for (auto it = lines.rbegin(); it != lines.rend() && !sentence; ++it) {
    if (!util::is_blank(*it) && util::trim(*it) != kErrorMark) sentence = util::trim(*it);
  }
  std::string_view text = sentence.value_or(kUnreadable);

  if (auto plea = text.find("; please report this"); plea != std::string_view::npos) {
    text = util::trim(text.substr(0, plea));
  }
  // The + 1 keeps the full stop: "Not available. Use --list-formats" becomes "Not available."
  if (auto advice = text.find(". Use --"); advice != std::string_view::npos) text = text.substr(0, advice + 1);
  // "[youtube] abc: Video unavailable" loses "[youtube]" and then "abc: ". Without a closing
  // bracket the text stays whole.
  if (text.starts_with('[')) {
    if (auto close = text.find(']'); close != std::string_view::npos) {
      text = trim_start(text.substr(close + 1));
      // A part with white space in it is no id but the sentence itself: "Unable to download
      // webpage: timed out" is kept in full.
      if (auto colon = text.find(": "); colon != std::string_view::npos && !has_whitespace(text.substr(0, colon))) {
        text = trim_start(text.substr(colon + 2));
      }
    }
  }
  // Nothing left once the prefix, plea or advice is gone: no sentence to show.
  if (text.empty()) text = kUnreadable;
  return std::string(text);
}

namespace {

// A refusal in the application's words, and whether it says the site could not be reached.
struct Plain {
  std::string sentence;
  // Stays false unless a network failure sets it, so page refusals never count as unreachable.
  bool unreachable = false;
};

Plain plain(std::string_view refusal) {
  const auto lower = util::to_lower(refusal);
  // The status goes first, so "HTTP Error 504" is judged by its number whatever words follow it. A
  // status without a sentence falls through.
  if (auto status = http_status(lower))
    if (auto sentence = status_sentence(*status)) return {*sentence};
  // The network checks precede the test for internals below, because these lines often contain
  // "<urlopen error" and would otherwise get the general sentence.
  if (has_any(lower, {"name or service not known", "temporary failure in name resolution", "failed to resolve",
                      "getaddrinfo", "nodename nor servname", "no address associated", "network is unreachable"}))
    return {"The site could not be reached. This computer seems to be offline; check its connection and try again.", true};
  if (has_any(lower, {"timed out", "timeout", "took too long to answer"}))
    return {"The site took too long to answer. Try again later.", true};
  if (has_any(lower, {"connection refused", "connection reset", "connection aborted"}))
    return {"The site could not be reached just now. Try again later.", true};
  if (has_any(lower, {"unsupported url", "not a valid url"}))
    return {"That address isn't a video TolvoClip can fetch. Link to the page of a single video."};
  if (has_any(lower, {"private video"})) return {"This video is private."};
  if (has_any(lower, {"video unavailable", "this video is not available", "has been removed"}))
    return {"This video is unavailable. It may have been removed or made private."};
  if (has_any(lower, {"requested format is not available"}))
    return {"The site offers no copy of this video that can be downloaded."};
  if (has_any(lower, {"unable to extract", "extractor"}))
    return {"The site's page could not be understood; it may have changed. Try again later."};
  // Also ensures that the first and last characters read below exist.
  if (refusal.empty() || refusal == kUnreadable) return {std::string(kUnreadable)};
  // Whatever reads as a program's inner workings stays in the log.
  if (has_any(lower, {"<", ">", "caused by", "errno", "traceback", "exception", "http error", "urlopen", "://",
                      "[", "]", "; "}))
    return {"The downloader could not fetch that link. Check the link and try again."};
  std::string sentence(refusal);
  // Touches ASCII letters only, so a sentence that begins with another script is left intact.
  if (sentence[0] >= 'a' && sentence[0] <= 'z') sentence[0] = static_cast<char>(sentence[0] - 'a' + 'A');
  if (sentence.back() != '.' && sentence.back() != '!' && sentence.back() != '?') sentence += '.';
  return {std::move(sentence)};
}

}  // namespace

std::string plain_refusal(std::string_view refusal) { return plain(refusal).sentence; }

std::string_view DownloadError::failure_kind() const {
  switch (kind_) {
    case Kind::NotStarted:
      return is_cookies_failure(detail_) ? failure_kinds::kUnusable : failure_kinds::kNotStarted;
    case Kind::Failed:
      // Translates the stored line again, as only the line is kept and not the outcome.
      return plain(detail_).unreachable ? failure_kinds::kUnreachable : failure_kinds::kUnusable;
    default:
      return failure_kinds::kUnusable;
  }
}

}  // namespace download
