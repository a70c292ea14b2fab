#pragma once
// The cookie source one downloader run is given. The downloader rewrites a
// cookies file in place when it ends, so it never sees the kept file: each
// run gets an owner-only copy in a private folder of its own, outside the
// application data folder, removed when the run is over.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "download/cookie_source.hpp"

namespace download {

class RunCookies {
 public:
  // A browser or no source passes through unchanged; a kept file is copied.
  // A kept file that has gone leaves the copy's path empty, so the run sees
  // no cookies there either.
  static std::expected<RunCookies, std::string> prepare(const std::optional<CookieSource>& kept);

  RunCookies(RunCookies&& other) noexcept;
  RunCookies& operator=(RunCookies&&) = delete;
  RunCookies(const RunCookies&) = delete;
  RunCookies& operator=(const RunCookies&) = delete;
  ~RunCookies();

  // What the run's argument list names.
  const std::optional<CookieSource>& source() const { return source_; }

 private:
  RunCookies() = default;

  std::optional<CookieSource> source_;
  std::filesystem::path folder_;  // empty: nothing to remove
};

}  // namespace download
