// The downloader's error output: one readable sentence, whatever it printed, shown in the
// application's own words.
#include <optional>

#include "check.hpp"
#include "download/error.hpp"
#include "util/text.hpp"

// Holds two results made from the same bytes to each other: the bare sentence, and the error built
// for each cookie source, whose message must match that sentence's plain form when its kind is
// Failed.
extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::text(data, size);
  const std::string sentence = download::readable_refusal(text);
  FUZZ_CHECK(!sentence.empty());
  FUZZ_CHECK(sentence.find('\n') == std::string::npos);
  FUZZ_CHECK(util::trim(sentence) == sentence);

  // Covers no cookies, a cookie file and a browser; for kinds other than Failed the message need
  // only be non-empty.
  const std::optional<download::CookieSource> sources[] = {
      std::nullopt, download::CookieFile{"/tmp/cookies.txt"}, download::CookieBrowser{"firefox"}};
  for (const auto& source : sources) {
    const auto error = download::refusal(text, source);
    FUZZ_CHECK(!error.message().empty());
    if (error.kind() == download::DownloadError::Kind::Failed)
      FUZZ_CHECK(error.message() == download::plain_refusal(sentence));
    (void)error.might_be_stale();
  }
  return 0;
}
