#pragma once
// Everything the updater is told from outside, in one value: the feed's host,
// the CA bundle that vouches for it, the trusted keys, the target, the
// install folder and the clock. Built from build constants at start; tests
// pass their own.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "offline_updates/build_keys.hpp"
#include "util/clock.hpp"

namespace offline_updates {

inline constexpr std::string_view kBuiltInHost = TOLVO_UPDATE_HOST;
// Key id to standard base64 of an Ed25519 public key.
inline constexpr std::string_view kBuiltInKeys = TOLVO_UPDATE_METADATA_KEYS;
// The key of the release files' signatures (Ed25519ph), standard base64.
inline constexpr std::string_view kBuiltInUpdaterKey = TOLVO_UPDATER_KEY;
inline constexpr std::string_view kDebianCaFile = "/etc/ssl/certs/ca-certificates.crt";

// What the feed is asked about.
struct Target {
  std::string edition;
  std::string platform;
  std::string architecture;
  std::string version;
};

// Exchanges two folders in one step.
using Exchange = std::function<std::expected<void, std::string>(const std::filesystem::path& a,
                                                                 const std::filesystem::path& b)>;

struct Settings {
  std::string host;
  std::filesystem::path ca_file;  // empty: libcurl's default bundle
  std::string metadata_keys;  // the key map's JSON text
  std::string updater_key;
  Target target;
  // The folder the running program was installed in, and its file name
  // there, which a release must hold.
  std::filesystem::path install_dir;
  std::string main_program;
  const util::Clock* clock = &util::system_clock();
  std::chrono::milliseconds feed_timeout{30000};
  std::uint64_t max_release_bytes = std::uint64_t{1} << 30;
  // A download that receives nothing for this long is given up.
  std::chrono::milliseconds stall{30000};
  Exchange exchange;  // empty: renameat2 with RENAME_EXCHANGE
};

// This build's settings for a program installed as `install_dir`/`main_program`,
// whose version is `version`.
Settings built_in(std::filesystem::path install_dir, std::string main_program, std::string version);

}  // namespace offline_updates
