/*
 * Checks that model files are present and have the expected SHA-256, and remembers successful
 * checks for the life of the process. require_paths walks a table in order, compares each file's
 * size and modification time with what it remembered, and calls verify_file only on a difference.
 * The memory and the set of files being hashed are shared between threads under one mutex.
 */
#include "offline_setup/models.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "offline_setup/model_table.hpp"
#include "util/os_error.hpp"

namespace offline_setup {
namespace {

struct Stamp {
  std::uint64_t size = 0;
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  friend bool operator==(const Stamp&, const Stamp&) = default;
};

// VERIFIED: files verified by this process, by path. The lock is held only to
// look up and record; hashing runs outside it, so a check that the cache
// answers never waits for another check's hashing. Two checks of one file
// share a single hashing: the second waits for the first's answer.
struct Verified {
  std::mutex mutex;
  std::condition_variable settled;
  std::map<std::filesystem::path, Stamp> files;
  std::set<std::filesystem::path> hashing;
};

Verified& verified() {
  static Verified v;
  return v;
}

}  // namespace

const std::array<ModelFile, 4> MODELS = TOLVO_MODEL_TABLE;

std::string install_first(std::string_view name) { return fmt::format("Install {} before processing videos.", name); }

std::expected<void, std::string> verify_file(const std::filesystem::path& path, std::string_view expected) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(install_first(path.filename().string()));
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  // Reading in blocks of 1 MiB keeps memory use constant whatever the size of the model.
  std::vector<unsigned char> block(1 << 20);
  for (;;) {
    ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because close() may overwrite errno.
      int err = errno;
      ::close(fd);
      return std::unexpected(util::os_error_text(err));
    }
    if (n == 0) break;
    crypto_hash_sha256_update(&state, block.data(), static_cast<unsigned long long>(n));
  }
  ::close(fd);
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  if (std::string_view(hex) != expected) return std::unexpected(std::string(kChecksumFailed));
  return {};
}

std::expected<void, std::string> require_paths(const std::filesystem::path& folder, std::span<const ModelFile> table) {
  auto& cache = verified();
  for (const auto& model : table) {
    const auto path = folder / model.name;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(install_first(model.name));
    // The stamp is taken before hashing. If the file is replaced meanwhile, the new time differs
    // from the recorded one and the next check hashes again.
    const Stamp stamp{static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec,
                      static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
    std::unique_lock lock(cache.mutex);
    cache.settled.wait(lock, [&] { return !cache.hashing.contains(path); });
    if (auto it = cache.files.find(path); it != cache.files.end() && it->second == stamp) continue;
    cache.hashing.insert(path);
    lock.unlock();
    auto ok = verify_file(path, model.sha256);
    lock.lock();
    // Erased after a failure too, or waiting threads would never wake. A failure is not recorded,
    // so a waiter then hashes the file itself.
    cache.hashing.erase(path);
    if (ok) cache.files[path] = stamp;
    lock.unlock();
    // Waiters may be waiting for different paths, so all of them must look again.
    cache.settled.notify_all();
    if (!ok) return ok;
  }
  return {};
}

}  // namespace offline_setup
