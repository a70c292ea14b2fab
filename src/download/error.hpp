#pragma once
// Why listing or fetching a link failed; each kind shows one sentence.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "download/cookie_source.hpp"
#include "download/failure_kinds.hpp"

namespace download {

class DownloadError {
 public:
  enum class Kind : std::uint8_t { NotStarted, Unreadable, Playlist, Live, Failed, SignIn, NoFile, NoFolder };

  // The child-process facility's error text.
  static DownloadError not_started(std::string error) { return {Kind::NotStarted, std::move(error)}; }
  static DownloadError unreadable() { return {Kind::Unreadable, {}}; }
  static DownloadError playlist() { return {Kind::Playlist, {}}; }
  static DownloadError live() { return {Kind::Live, {}}; }
  // The downloader's own sentence (readable_refusal of its output, or the
  // measuring tool's); message() says it in the application's words.
  static DownloadError failed(std::string sentence) { return {Kind::Failed, std::move(sentence)}; }
  // The sign-in advice for the cookie source in force.
  static DownloadError sign_in(const std::optional<CookieSource>& source);
  static DownloadError no_file() { return {Kind::NoFile, {}}; }
  // The download's folder could not be made: the application's sentence for
  // the system's error, whose own words stay in the log.
  static DownloadError no_folder(const std::error_code& error);

  Kind kind() const { return kind_; }
  // The sentence shown to the user, unchanged.
  std::string message() const;
  // What sort of failure it is for the page (failure_kinds.hpp), which says
  // some sorts in words of its own.
  std::string_view failure_kind() const;
  // Whether a newer downloader might succeed: only failures that name an
  // extractor, an unsupported link or a missing format.
  bool might_be_stale() const;

  friend bool operator==(const DownloadError&, const DownloadError&) = default;

 private:
  DownloadError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  Kind kind_;
  std::string detail_;
};

// The downloader's error output as an error: SignIn when it asks for cookies
// or a signed-in visitor, else Failed with readable_refusal of the output.
// The output itself goes to the log.
DownloadError refusal(std::string_view output, const std::optional<CookieSource>& source);

// The sentence shown for a downloader's (or ffprobe's) refusal: an HTTP
// status, a lookup that found no network, a timeout and the common site
// refusals each have one; any other sentence is kept unless it reads as a
// program's internals (exception text, addresses, error numbers).
std::string plain_refusal(std::string_view refusal);

// One readable sentence from the downloader's error output: its last
// "ERROR:" line (else its last non-blank line) without the site prefix,
// the video id, the bug-report plea and the command-line advice.
std::string readable_refusal(std::string_view output);

}  // namespace download
