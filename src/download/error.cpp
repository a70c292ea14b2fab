#include "download/error.hpp"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "util/text.hpp"

namespace download {
namespace {

constexpr std::string_view kUnreadable = "that link could not be read";

std::string_view trim_start(std::string_view text) {
  auto trimmed = util::trim(text);
  return text.substr(trimmed.data() - text.data());
}

bool has_whitespace(std::string_view text) {
  bool found = false;
  util::for_each_scalar(text, [&](char32_t c) { found = found || util::is_whitespace(c); });
  return found;
}

}  // namespace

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
  const auto& browser = std::get<CookieBrowser>(*source).name;
  return {Kind::SignIn, fmt::format("The site would not accept the cookies taken from {0}. Sign in to that site in "
                                    "{0}, or choose a different browser under Settings.",
                                    browser)};
}

std::string DownloadError::message() const {
  switch (kind_) {
    case Kind::NotStarted:
      return "the downloader could not be started: " + detail_;
    case Kind::Unreadable:
      return std::string(kUnreadable);
    case Kind::Playlist:
      return "that link is a playlist, a channel or a page of several videos. Link to a single video.";
    case Kind::Live:
      return "that link has no fixed length. A live stream cannot be clipped until it ends.";
    case Kind::Failed:
    case Kind::SignIn:
      return detail_;
    case Kind::NoFile:
      return "the download finished but left no file behind";
  }
  return detail_;
}

bool DownloadError::might_be_stale() const {
  if (kind_ != Kind::Failed) return false;
  static constexpr std::array<std::string_view, 6> kSigns = {
      "update", "extractor", "unable to extract", "unsupported url", "not a valid url",
      "requested format is not available"};
  auto lower = util::to_lower(detail_);
  for (auto sign : kSigns) {
    if (lower.find(sign) != std::string::npos) return true;
  }
  return false;
}

DownloadError refusal(std::string_view output, const std::optional<CookieSource>& source) {
  auto lower = util::to_lower(output);
  if (lower.find("--cookies") != std::string::npos || lower.find("sign in to confirm") != std::string::npos) {
    return DownloadError::sign_in(source);
  }
  return DownloadError::failed(readable_refusal(output));
}

std::string readable_refusal(std::string_view output) {
  constexpr std::string_view kErrorMark = "ERROR:";
  auto lines = util::lines(output);

  std::optional<std::string_view> sentence;
  for (auto it = lines.rbegin(); it != lines.rend() && !sentence; ++it) {
    auto line = trim_start(*it);
    // An "ERROR:" with nothing after it says nothing; an earlier one may.
    if (line.starts_with(kErrorMark) && !util::is_blank(line.substr(kErrorMark.size())))
      sentence = util::trim(line.substr(kErrorMark.size()));
  }
  for (auto it = lines.rbegin(); it != lines.rend() && !sentence; ++it) {
    if (!util::is_blank(*it) && util::trim(*it) != kErrorMark) sentence = util::trim(*it);
  }
  std::string_view text = sentence.value_or(kUnreadable);

  if (auto plea = text.find("; please report this"); plea != std::string_view::npos) {
    text = util::trim(text.substr(0, plea));
  }
  if (auto advice = text.find(". Use --"); advice != std::string_view::npos) text = text.substr(0, advice + 1);
  if (text.starts_with('[')) {
    if (auto close = text.find(']'); close != std::string_view::npos) {
      text = trim_start(text.substr(close + 1));
      if (auto colon = text.find(": "); colon != std::string_view::npos && !has_whitespace(text.substr(0, colon))) {
        text = trim_start(text.substr(colon + 2));
      }
    }
  }
  // Nothing left once the prefix, plea or advice is gone: no sentence to show.
  if (text.empty()) text = kUnreadable;
  return std::string(text);
}

}  // namespace download
