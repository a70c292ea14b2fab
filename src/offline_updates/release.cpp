/*
 * Streams a release into a new file next to the install folder and hands it over only once its
 * signature has verified. Every chunk goes through Sink, which checks the running total against
 * the cap, feeds the signature and SHA-256 states, then writes to the descriptor, so the file is
 * not read again for either. LocalFile owns the path until the last line of download_release moves
 * it into the result; a return before that removes the file.
 */
#include "offline_updates/release.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "offline_setup/http.hpp"
#include "offline_updates/metadata.hpp"
#include "util/os_error.hpp"
#include "util/random.hpp"

namespace offline_updates {

namespace {

namespace fs = std::filesystem;

std::string hex(const unsigned char* bytes, std::size_t size) {
  // The extra byte holds the terminator that sodium_bin2hex writes: 32 bytes need a buffer of 65,
  // and pop_back leaves 64 digits.
  std::string out(size * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes, size);
  out.pop_back();
  return out;
}

// Writes what arrives and keeps the signature and the digest up to date.
class Sink final : public offline_setup::http::Receiver {
 public:
  Sink(int fd, std::uint64_t cap) : fd_(fd), cap_(cap) {
    crypto_sign_init(&signature_);
    crypto_hash_sha256_init(&digest_);
  }

  bool head(const offline_setup::http::Head& head) override {
    if (head.status != 200) {
      failure_ = fmt::format("The update server answered with HTTP status {}.", head.status);
      return false;
    }
    // An answer that states no length passes here; the running count in body still holds it to the
    // cap.
    if (head.length && *head.length > cap_) {
      failure_ = std::string(kTooLarge);
      return false;
    }
    return true;
  }

  std::expected<void, std::string> body(std::string_view bytes) override {
    received_ += bytes.size();
    // Counted before the write, so the file never grows past cap_; exactly cap_ bytes are
    // accepted.
    if (received_ > cap_) return std::unexpected(std::string(kTooLarge));
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    crypto_sign_update(&signature_, data, bytes.size());
    crypto_hash_sha256_update(&digest_, data, bytes.size());
    // write may take only part of the chunk, so the rest goes round again. The hashing stands
    // before this loop because remove_prefix shrinks the view.
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) return std::unexpected(util::os_error_text(errno));
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
  }

  const std::optional<std::string>& failure() const { return failure_; }

  // Finishes the signature state, so it can be asked once, after the last chunk.
  bool signed_by(const unsigned char* signature, const unsigned char* key) {
    return crypto_sign_final_verify(&signature_, signature, key) == 0;
  }

  std::string digest() {
    unsigned char out[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&digest_, out);
    return hex(out, sizeof out);
  }

 private:
  int fd_;
  std::uint64_t cap_;
  std::uint64_t received_ = 0;
  crypto_sign_state signature_;
  crypto_hash_sha256_state digest_;
  std::optional<std::string> failure_;
};

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// An empty path means the file was moved on or released, and there is nothing to remove. The
// error_code overload keeps a failed removal from throwing out of the destructor.
LocalFile::~LocalFile() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// For "/opt/app" and ".download" this gives "/opt/app.update-", the random digits, then
// ".download".
fs::path sibling_path(const fs::path& install_dir, std::string_view suffix) {
  auto name = install_dir.filename().string() + ".update-" + util::random_hex(8);
  return install_dir.parent_path() / (name + std::string(suffix));
}

std::expected<Downloaded, std::string> download_release(const Settings& settings, const Release& release) {
  if (sodium_init() < 0) return std::unexpected(std::string("the cryptography library could not start"));
  auto key = base64_decode(settings.updater_key);
  if (!key || key->size() != crypto_sign_PUBLICKEYBYTES)
    return std::unexpected(std::string("Invalid updater public key."));
  auto signature = base64_decode(release.signature);
  if (!signature || signature->size() != crypto_sign_BYTES) return std::unexpected(std::string(kBadReleaseSignature));

  LocalFile file(sibling_path(settings.install_dir, ".download"));
  // O_EXCL makes a name that already exists an error. Declared after file, the descriptor is
  // closed before the file is removed.
  Fd out{::open(file.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
  if (out.fd < 0) return std::unexpected(util::os_error_text(errno));

  Sink sink(out.fd, settings.max_release_bytes);
  offline_setup::http::Get get;
  get.url = release.url;
  get.stall = settings.stall;
  get.stalled = kDownloadStalled;
  get.https_only = true;
  if (!settings.ca_file.empty()) get.ca_file = settings.ca_file.string();
  get.headers = {"Accept: application/octet-stream"};
  auto ended = offline_setup::http::get(get, sink);
  // The sink's own reason comes first, ahead of whatever the transfer reports after a refusal.
  if (sink.failure()) return std::unexpected(*sink.failure());
  if (!ended) return std::unexpected(ended.error());
  if (*ended != offline_setup::http::Ending::complete)
    return std::unexpected(std::string("The update download was stopped."));
  if (::fsync(out.fd) != 0) return std::unexpected(util::os_error_text(errno));

  if (!sink.signed_by(reinterpret_cast<const unsigned char*>(signature->data()),
                      reinterpret_cast<const unsigned char*>(key->data())))
    return std::unexpected(std::string(kBadReleaseSignature));
  return Downloaded{std::move(file), sink.digest()};
}

}  // namespace offline_updates
