#pragma once
// The release download: streamed into a private file beside the install
// folder, its updater signature (Ed25519ph) and SHA-256 computed as it
// arrives, with a size cap and a stall time-out.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "offline_updates/check.hpp"
#include "offline_updates/settings.hpp"

namespace offline_updates {

inline constexpr std::string_view kDigestMismatch = "The update checksum did not match the signed metadata.";
inline constexpr std::string_view kBadReleaseSignature = "The downloaded update is not signed by the updater key.";
inline constexpr std::string_view kTooLarge = "The update is larger than the updater accepts.";
inline constexpr std::string_view kDownloadStalled = "The update server stopped sending data. Try the update again.";

// A file beside the install folder that is removed when this goes, unless
// kept.
class LocalFile {
 public:
  explicit LocalFile(std::filesystem::path path) : path_(std::move(path)) {}
  LocalFile(LocalFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  LocalFile& operator=(LocalFile&&) = delete;
  ~LocalFile();
  const std::filesystem::path& path() const { return path_; }
  // Keeps the file; answers its path.
  std::filesystem::path release() { return std::exchange(path_, {}); }

 private:
  std::filesystem::path path_;
};

struct Downloaded {
  LocalFile file;      // mode 0600
  std::string sha256;  // lower-case hexadecimal
};

// Where the folder's files are laid out for the exchange, and where a release
// is downloaded: "<install>.update-<random>" beside it.
std::filesystem::path sibling_path(const std::filesystem::path& install_dir, std::string_view suffix = {});

// Downloads `release` and checks its signature against the updater key.
// Nothing is left behind on failure.
std::expected<Downloaded, std::string> download_release(const Settings& settings, const Release& release);

}  // namespace offline_updates
