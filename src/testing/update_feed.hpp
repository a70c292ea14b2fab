#pragma once
// A local update feed over HTTPS for tests: signs its metadata and release
// files with keys of its own, and hands out updater settings that trust
// exactly those keys and its certificate.
#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "json/value.hpp"
#include "offline_updates/settings.hpp"
#include "testing/tls_server.hpp"
#include "testing/update_signing.hpp"
#include "util/clock.hpp"

namespace testing_support {

class UpdateFeed {
 public:
  static constexpr std::uint64_t kNowMs = 1'800'000'000'500;
  static constexpr const char* kRunning = "1.0.4";
  static constexpr const char* kReleasePath = "/releases/tolvoclip-1.1.0.tar.gz";

  explicit UpdateFeed(const std::filesystem::path& folder);

  // Settings aimed at this feed, for a program at `install_dir`/`main_program`.
  offline_updates::Settings settings(const std::filesystem::path& install_dir,
                                     const std::string& main_program = "tolvoclip") const;

  // Claims that hold for the release `package` (signed by the updater key)
  // at the feed's release address, and the feed answer that carries them.
  json::Value claims(const std::string& package, const std::string& version = "1.1.0") const;
  json::Value answer(const json::Value& claims, const std::string& package) const;

  // Every feed request is answered by `reply` given its number (0 first).
  void on_feed(std::function<TlsReply(int nth)> reply);
  // The same answer (status 200) to every feed request.
  void serve(const json::Value& answer);
  void on_release(std::function<TlsReply()> reply);
  // The release file served whole.
  void serve_release(const std::string& bytes);

  std::string url(const std::string& path) const { return server_.url(path); }
  int feed_requests() const { return feed_requests_; }
  int release_requests() const { return release_requests_; }

  SigningKey metadata_key;
  SigningKey updater_key;
  util::ManualClock clock{kNowMs};

 private:
  std::mutex mutex_;
  std::function<TlsReply(int)> feed_;
  std::function<TlsReply()> release_;
  std::atomic<int> feed_requests_{0};
  std::atomic<int> release_requests_{0};
  TlsServer server_;
};

// A gzip'd tar of everything in `folder`.
std::string tar_gz(const std::filesystem::path& folder);

// The SHA-256 of `bytes` as lower-case hexadecimal.
std::string sha256_hex(const std::string& bytes);

}  // namespace testing_support
