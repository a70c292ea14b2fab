/*
 * Answers two kinds of request over HTTPS, for the feed and for the release file, with replies a
 * test can swap while the server runs. A package's bytes go through claims() and then answer(),
 * which signs them, and reach the handler through serve() and serve_release(). The replies sit
 * under one mutex, and the counters are atomic, because the server calls in on its own threads.
 */
#include "testing/update_feed.hpp"

#include <cstdlib>
#include <stdexcept>

#include "job_model/models.hpp"
#include "offline_setup/status.hpp"
#include "testing/temp_dir.hpp"

namespace testing_support {

// server_ is the last member, so the mutex, replies and counters its handler uses exist before the
// first request and outlive the server's thread.
UpdateFeed::UpdateFeed(const std::filesystem::path& folder)
    : server_(folder, [this](const TlsRequest& request) {
        // The replies are copied under the lock but called after it is released, so a slow one
        // does not hold up on_feed() or other requests.
        std::function<TlsReply(int)> feed;
        std::function<TlsReply()> release;
        {
          std::lock_guard lock(mutex_);
          feed = feed_;
          release = release_;
        }
        if (request.path.starts_with("/api/v1/updates/")) {
          const int nth = feed_requests_++;
          if (feed) return feed(nth);
        } else if (request.path == kReleasePath) {
          ++release_requests_;
          if (release) return release();
        }
        return TlsReply{404, {}, "not here", {}, {}};
      }) {}

offline_updates::Settings UpdateFeed::settings(const std::filesystem::path& install_dir,
                                               const std::string& main_program) const {
  offline_updates::Settings settings;
  settings.host = server_.url("");
  settings.ca_file = server_.ca_file();
  // Both key_map() here and sign_claims() in answer() use their default key id, and the two have
  // to agree for the key to be found.
  settings.metadata_keys = key_map(metadata_key);
  settings.updater_key = updater_key.public_base64();
  settings.target = {"offline", "linux", std::string(offline_setup::architecture_name()), kRunning};
  settings.install_dir = install_dir;
  settings.main_program = main_program;
  settings.clock = &clock;
  return settings;
}

// `exp` is in seconds while kNowMs is in milliseconds: 1'800'000'000'500 / 1000 + 3600 gives
// 1'800'003'600, an hour past the clock's starting time. The notes carry outer whitespace that
// answer() leaves out.
json::Value UpdateFeed::claims(const std::string& package, const std::string& version) const {
  return json::Value{{"iss", "tolvo"},
                     {"aud", "tolvo-updater"},
                     {"edition", "offline"},
                     {"channel", "offline-stable"},
                     {"platform", "linux"},
                     {"architecture", std::string(offline_setup::architecture_name())},
                     {"exp", kNowMs / 1000 + 3600},
                     {"version", version},
                     {"url", server_.url(kReleasePath)},
                     {"signature", sign_release(package, updater_key)},
                     {"sha256", sha256_hex(package)},
                     {"notes", "  Faster exports.\n"}};
}

// Only the version is taken from `claims`; the address and signature are worked out afresh. Claims
// altered in those fields therefore disagree with the unsigned ones beside them.
json::Value UpdateFeed::answer(const json::Value& claims, const std::string& package) const {
  return json::Value{{"signed_metadata", sign_claims(claims, metadata_key)},
                     {"version", json::member(claims, "version")},
                     {"url", server_.url(kReleasePath)},
                     {"signature", sign_release(package, updater_key)},
                     {"notes", "Faster exports."},
                     {"pub_date", "2027-01-15T10:00:00Z"}};
}

void UpdateFeed::on_feed(std::function<TlsReply(int)> reply) {
  std::lock_guard lock(mutex_);
  feed_ = std::move(reply);
}

void UpdateFeed::serve(const json::Value& answer) {
  on_feed([body = answer.dump()](int) { return TlsReply{200, {{"Content-Type", "application/json"}}, body, {}, {}}; });
}

void UpdateFeed::on_release(std::function<TlsReply()> reply) {
  std::lock_guard lock(mutex_);
  release_ = std::move(reply);
}

void UpdateFeed::serve_release(const std::string& bytes) {
  on_release([bytes] { return TlsReply{200, {}, bytes, {}, {}}; });
}

// Packing `.` from inside the folder keeps its own path out of the archive. The archive is written
// to a separate temporary folder and read back before that folder is removed on return.
std::string tar_gz(const std::filesystem::path& folder) {
  TempDir out;
  const auto file = out / "package.tar.gz";
  const std::string command = "tar -czf '" + file.string() + "' -C '" + folder.string() + "' .";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("tar failed: " + command);
  return read_text(file);
}

std::string sha256_hex(const std::string& bytes) { return models::sha256_hex(bytes); }

}  // namespace testing_support
